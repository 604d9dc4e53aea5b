#include "merosync/ConduitModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace merosync {
namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* fn, std::string* error) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*fn) *error = std::string("the conduit module has no entry point ") + name;
  return *fn != nullptr;
}

// The folder of the running executable; empty when the system cannot say.
std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
  std::string text(path.data(), static_cast<std::size_t>(length));
  return text.substr(0, text.rfind('/'));
}

}  // namespace

std::string DefaultConduitPath() {
  const std::string folder = ExecutableFolder();
  if (folder.empty()) return MERO_CONDUIT_FILE_NAME;  // left to the loader's search
  const std::string beside = folder + "/" + MERO_CONDUIT_FILE_NAME;
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  const std::filesystem::path installed =
      std::filesystem::path(folder) / MERO_CONDUIT_LIBRARY_FOLDER / MERO_CONDUIT_FILE_NAME;
  return installed.lexically_normal().string();
}

ConduitModule::~ConduitModule() {
  if (m_handle) dlclose(m_handle);
}

bool ConduitModule::Load(const std::string& path, std::string* error) {
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* why = dlerror();
    *error = "cannot load the conduit module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  return Resolve(m_handle, "OpenConduit", &openConduit, error) &&
         Resolve(m_handle, "GetConduitName", &getConduitName, error) &&
         Resolve(m_handle, "GetConduitVersion", &getConduitVersion, error) &&
         Resolve(m_handle, "GetConduitInfo", &getConduitInfo, error) &&
         Resolve(m_handle, "ConfigureConduit", &configureConduit, error) &&
         Resolve(m_handle, "CfgConduit", &cfgConduit, error);
}

}  // namespace merosync
