// The commands of merosync. Each returns the process's exit status.
#pragma once

#include <string>

#include "merosync/HostSession.h"

namespace merosync {

struct Options {
  SyncRequest request;
  std::string creator = "MERO";
  std::string syncType = "fast";
  std::string conduitPath = MERO_DEFAULT_CONDUIT;
  std::string demoFolder;
};

int SyncCommand(Options& options);
int InfoCommand(Options& options);
int DemoCommand(Options& options);

}  // namespace merosync
