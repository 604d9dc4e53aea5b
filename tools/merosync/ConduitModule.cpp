/*
 * Locates the conduit module and binds it: the default path is worked out from the executable's
 * folder, and loading turns six exported names into typed function pointers. Those may be called
 * only after a load that returned true.
 */
#include "merosync/ConduitModule.h"

#include <filesystem>

namespace merosync {
namespace {

template <typename Fn>
bool Resolve(const mero::host::LoadedModule& module, const char* name, Fn* fn, std::string* error) {
  *fn = reinterpret_cast<Fn>(module.Find(name));
  if (!*fn) *error = std::string("the conduit module has no entry point ") + name;
  return *fn != nullptr;
}

}  // namespace

std::string DefaultConduitPath() {
  const std::string folder = mero::host::ExecutableFolder();
  if (folder.empty()) return MERO_CONDUIT_FILE_NAME;  // left to the loader's search
  const std::string beside = folder + mero::host::PathSeparator() + MERO_CONDUIT_FILE_NAME;
  if (mero::host::PathExists(beside)) return beside;
  const std::filesystem::path installed =
      std::filesystem::path(folder) / MERO_CONDUIT_LIBRARY_FOLDER / MERO_CONDUIT_FILE_NAME;
  // Returned without checking that the file exists, so a missing module shows up as a load error
  // naming this path.
  return installed.lexically_normal().string();
}

bool ConduitModule::Load(const std::string& path, std::string* error) {
  std::string why;
  if (!m_module.Load(path, &why)) {
    *error = "cannot load the conduit module " + path + ": " + why;
    return false;
  }
  // Stops at the first missing name, which is the one *error reports.
  return Resolve(m_module, "OpenConduit", &openConduit, error) &&
         Resolve(m_module, "GetConduitName", &getConduitName, error) &&
         Resolve(m_module, "GetConduitVersion", &getConduitVersion, error) &&
         Resolve(m_module, "GetConduitInfo", &getConduitInfo, error) &&
         Resolve(m_module, "ConfigureConduit", &configureConduit, error) &&
         Resolve(m_module, "CfgConduit", &cfgConduit, error);
}

}  // namespace merosync
