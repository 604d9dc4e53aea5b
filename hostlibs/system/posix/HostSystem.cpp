// The host's system calls on Linux.
#include "system/HostSystem.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixIo.h"
#include "platform/posix/PosixRegistry.h"

namespace mero::host {

FileSystem& SystemFiles() {
  static PosixFileSystem files;
  return files;
}

std::string LastErrorText(const char* fallback) {
  return errno != 0 ? std::strerror(errno) : fallback;
}

void ClearLastError() { errno = 0; }

bool PathExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// mero::MakeFolders leaves errno alone when a file has the folder's name.
Status MakeFolders(const std::string& folder) {
  errno = 0;
  const Status status = mero::MakeFolders(folder);
  if (status != kStatusOk && errno == 0) errno = ENOTDIR;
  return status;
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

std::unique_ptr<Registry> OpenHostRegistry(std::string* where) {
  auto registry = std::make_unique<PosixRegistry>();
  *where = registry->Path();
  return registry;
}

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

std::int64_t LocalClockSeconds() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
  std::string text(path.data(), static_cast<std::size_t>(length));
  return text.substr(0, text.rfind('/'));
}

LoadedModule::~LoadedModule() {
  if (m_handle) ::dlclose(m_handle);
}

bool LoadedModule::Load(const std::string& path, std::string* error) {
  m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle) return true;
  const char* why = ::dlerror();
  *error = why ? why : "unknown error";
  return false;
}

void* LoadedModule::Find(const char* name) const { return ::dlsym(m_handle, name); }

}  // namespace mero::host
