// The host's system calls on Linux.
#include "system/HostSystem.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixIo.h"
#include "platform/posix/PosixRegistry.h"

namespace mero::host {
namespace {

namespace fs = std::filesystem;

PathKind KindOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::not_found:
      return PathKind::kNothing;
    case fs::file_type::regular:
      return PathKind::kFile;
    case fs::file_type::directory:
      return PathKind::kFolder;
    default:
      return PathKind::kOther;
  }
}

// The standard library's failures carry the system's error number: kept
// in errno, so that LastErrorText tells them as it tells every other.
Status Failed(const std::error_code& error) {
  // An error value of 0 would make LastErrorText give its fallback instead of a reason, so EIO
  // stands in for it.
  errno = error.value() != 0 ? error.value() : EIO;
  return kStatusFailed;
}

}  // namespace

FileSystem& SystemFiles() {
  static PosixFileSystem files;
  return files;
}

// Calls that succeed need not reset errno, so the text is only about the latest failure if
// ClearLastError ran before the call in question.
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
  // Cleared first, so that a zero after a failure can only mean that the call set no reason.
  errno = 0;
  const Status status = mero::MakeFolders(folder);
  if (status != kStatusOk && errno == 0) errno = ENOTDIR;
  return status;
}

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  // The cleanup is textual: "/a/../b" becomes "/b" even when "a" is a link to elsewhere.
  return error ? path : absolute.lexically_normal().string();
}

PathKind KindOfPath(const std::string& path) {
  std::error_code error;
  // Links are not followed, so a link to a folder is kOther here although IsFolder accepts it. A
  // failure other than a missing path also ends as kOther, not as kNothing.
  return KindOf(fs::symlink_status(path, error));
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::error_code error;
  // A failed step also ends the loop; the entries read before it stay in the list although the
  // result is a failure.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    entries->push_back({it->path().filename().string(), KindOf(it->symlink_status(ignored))});
  }
  return error ? Failed(error) : kStatusOk;
}

Status MakeFolder(const std::string& folder) {
  // An existing folder fails here, before its permissions could be changed.
  if (::mkdir(folder.c_str(), 0700) != 0) return kStatusFailed;
  // Exactly the owner's, whatever the process's umask.
  return ::chmod(folder.c_str(), 0700) == 0 ? kStatusOk : kStatusFailed;
}

Status RemoveTree(const std::string& path) {
  std::error_code error;
  // A missing path is no error, and a link is removed without touching what it names.
  fs::remove_all(path, error);
  return error ? Failed(error) : kStatusOk;
}

Status LinkFile(const std::string& target, const std::string& link) {
  return ::link(target.c_str(), link.c_str()) == 0 ? kStatusOk : kStatusFailed;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

void SyncFolder(const std::string& folder) { mero::SyncFolder(folder); }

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
  // tm_gmtoff is the seconds east of UTC: at UTC+1, 1000 becomes 4600.
  return static_cast<std::int64_t>(now) + local.tm_gmtoff;
}

std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills the buffer
  // is treated as cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
  std::string text(path.data(), static_cast<std::size_t>(length));
  return text.substr(0, text.rfind('/'));
}

LoadedModule::~LoadedModule() {
  // Pointers obtained from Find must not be used after this.
  if (m_handle) ::dlclose(m_handle);
}

bool LoadedModule::Load(const std::string& path, std::string* error) {
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the module's symbols from libraries loaded later.
  m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle) return true;
  const char* why = ::dlerror();
  *error = why ? why : "unknown error";
  return false;
}

void* LoadedModule::Find(const char* name) const { return ::dlsym(m_handle, name); }

}  // namespace mero::host
