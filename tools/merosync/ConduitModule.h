// A conduit module loaded at run time, with its six entry points.
#pragma once

#include <string>

#include "conduit/ConduitApi.h"
#include "system/HostSystem.h"

namespace merosync {

class ConduitModule {
 public:
  ConduitModule() = default;
  ConduitModule(const ConduitModule&) = delete;
  ConduitModule& operator=(const ConduitModule&) = delete;

  /// Loads the module at `path`; false with *error set when it cannot be
  /// loaded or lacks an entry point.
  bool Load(const std::string& path, std::string* error);

  OpenConduitFn openConduit = nullptr;
  GetConduitNameFn getConduitName = nullptr;
  GetConduitVersionFn getConduitVersion = nullptr;
  GetConduitInfoFn getConduitInfo = nullptr;
  ConfigureConduitFn configureConduit = nullptr;
  CfgConduitFn cfgConduit = nullptr;

 private:
  mero::host::LoadedModule m_module;
};

/// The conduit module merosync loads unless told otherwise: the one beside
/// its own executable (the build tree), else the one in the library folder
/// an install puts it in, relative to the executable (bin/../lib).
std::string DefaultConduitPath();

}  // namespace merosync
