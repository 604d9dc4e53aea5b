#include "merosync/ConduitModule.h"

#include <dlfcn.h>

namespace merosync {
namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn* fn, std::string* error) {
  *fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!*fn) *error = std::string("the conduit module has no entry point ") + name;
  return *fn != nullptr;
}

}  // namespace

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
