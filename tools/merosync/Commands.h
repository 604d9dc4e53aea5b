// The commands of merosync. Each returns the process's exit status: 0 for
// success, 1 when the synchronization or the command's work failed, 2 for a
// command that could not start (bad arguments, no conduit module), 3 when
// another synchronization holds the image or the user folder.
#pragma once

#include <string>
#include <vector>

#include "merosync/ConduitModule.h"
#include "merosync/HostSession.h"

namespace merosync {

constexpr int kExitLocked = 3;

struct Options {
  SyncRequest request;
  std::string imageFolder;
  std::string creator = "MERO";
  std::string syncType = "auto";
  double waitSeconds = 0;  // sync: how long to wait for another sync of the same folders
  std::string conduitPath = DefaultConduitPath();
  std::string demoFolder;
  std::string action;  // configure: empty for the dialog
  bool makeDefault = false;
  std::string file;  // show, export
  bool csv = false;
  bool json = false;
  std::string dsn;       // show, export: `file` names a table of this data source
  std::string encoding;  // show, export: the output's charset; empty for the usual one
  std::vector<std::string> installFiles;  // install
  bool force = false;                     // install: replace files already there
};

int SyncCommand(Options& options);
int ConfigureCommand(Options& options);
int InfoCommand(Options& options);
int ShowCommand(Options& options);
int ExportCommand(Options& options);
int DemoCommand(Options& options);
int InstallCommand(Options& options);

}  // namespace merosync
