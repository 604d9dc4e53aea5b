// The host's system calls on Windows, through the ANSI calls as the rest of
// the Windows build: every path is 8-bit text in the ANSI code page.
#include "system/HostSystem.h"

#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32/WinApi.h"
#include "platform/win32/WinFileSystem.h"
#include "platform/win32/WinRegistry.h"

namespace mero::host {
namespace {

// FILETIME counts 100 ns steps from 1601-01-01; this many seconds lie
// between that day and 1970-01-01.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::string SystemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text ? std::string(text, length) : std::string();
  if (text) LocalFree(text);
  // The system's texts end with a full stop and a line break.
  while (!message.empty() && std::strchr("\r\n. ", message.back())) message.pop_back();
  if (message.empty()) message = "error " + std::to_string(error);
  return message;
}

PathKind KindOfAttributes(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::kOther;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

class SearchHandle {
 public:
  explicit SearchHandle(HANDLE handle) : m_handle(handle) {}
  ~SearchHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) FindClose(m_handle);
  }
  SearchHandle(const SearchHandle&) = delete;
  SearchHandle& operator=(const SearchHandle&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
  return folder + '\\' + name;
}

// The file's identity: its volume and its index there, which every name of
// the file shares.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

FileSystem& SystemFiles() {
  static WinFileSystem files;
  return files;
}

// Win32 calls record their failure in GetLastError; the C runtime's (fopen)
// in errno.
std::string LastErrorText(const char* fallback) {
  const DWORD error = GetLastError();
  if (error != ERROR_SUCCESS) return SystemMessage(error);
  return errno != 0 ? std::strerror(errno) : fallback;
}

void ClearLastError() {
  SetLastError(ERROR_SUCCESS);
  errno = 0;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each folder on the way is made when missing; those that cannot be (a drive
// or a share's name) must exist, which the last one shows.
Status MakeFolders(const std::string& folder) {
  if (folder.empty() || IsFolder(folder)) return kStatusOk;
  for (std::size_t at = 1; at < folder.size(); ++at) {
    if (IsPathSeparator(folder[at]) && !IsPathSeparator(folder[at - 1])) {
      CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    }
  }
  if (CreateDirectoryA(folder.c_str(), nullptr) || IsFolder(folder)) {
    SetLastError(ERROR_SUCCESS);
    return kStatusOk;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_DIRECTORY);
  return kStatusFailed;
}

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

std::string AbsolutePath(const std::string& path) {
  std::vector<char> full(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) return std::string(full.data(), length);
    full.resize(length + 1);
  }
}

PathKind KindOfPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return KindOfAttributes(attributes);
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::kNothing
                                                                        : PathKind::kOther;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
  entries->clear();
  WIN32_FIND_DATAA found;
  SearchHandle search(FindFirstFileA(InFolder(folder, "*").c_str(), &found));
  if (search.Get() == INVALID_HANDLE_VALUE) return kStatusFailed;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") {
      entries->push_back({name, KindOfAttributes(found.dwFileAttributes)});
    }
  } while (FindNextFileA(search.Get(), &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) return kStatusFailed;
  SetLastError(ERROR_SUCCESS);
  return kStatusOk;
}

// The folder inherits who may use it from the folder above, as every other
// file of the user's does.
Status MakeFolder(const std::string& folder) {
  return CreateDirectoryA(folder.c_str(), nullptr) ? kStatusOk : kStatusFailed;
}

// A link (a reparse point) is removed as the entry it is; what it names is
// never entered.
Status RemoveTree(const std::string& path) {
  const PathKind kind = KindOfPath(path);
  if (kind == PathKind::kNothing) return kStatusOk;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (kind != PathKind::kFolder) {
    const bool folderLink =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const BOOL removed = folderLink ? RemoveDirectoryA(path.c_str()) : DeleteFileA(path.c_str());
    return removed ? kStatusOk : kStatusFailed;
  }
  std::vector<FolderEntry> entries;
  if (ListFolder(path, &entries) != kStatusOk) return kStatusFailed;
  for (const FolderEntry& entry : entries) {
    if (RemoveTree(InFolder(path, entry.name)) != kStatusOk) return kStatusFailed;
  }
  return RemoveDirectoryA(path.c_str()) ? kStatusOk : kStatusFailed;
}

Status LinkFile(const std::string& target, const std::string& link) {
  return CreateHardLinkA(link.c_str(), target.c_str(), nullptr) ? kStatusOk : kStatusFailed;
}

bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return FileIdentity(a, &x) && FileIdentity(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Windows writes renames and removals through as they are made
// (MOVEFILE_WRITE_THROUGH); a folder cannot be flushed.
void SyncFolder(const std::string&) {}

std::unique_ptr<Registry> OpenHostRegistry(std::string* where) {
  *where = "the registry (HKEY_CURRENT_USER)";
  return std::make_unique<WinRegistry>();
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::int64_t LocalClockSeconds() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  FILETIME asFileTime;
  if (!SystemTimeToFileTime(&local, &asFileTime)) return 0;
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(asFileTime.dwHighDateTime) << 32 | asFileTime.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000ULL) - kSecondsFrom1601To1970;
}

std::string ExecutableFolder() {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    if (length < path.size()) {
      const std::string text(path.data(), length);
      const std::size_t separator = text.find_last_of("\\/");
      return separator == std::string::npos ? "" : text.substr(0, separator);
    }
    if (path.size() >= 32768) return "";
    path.resize(path.size() * 2);
  }
}

LoadedModule::~LoadedModule() {
  if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
}

bool LoadedModule::Load(const std::string& path, std::string* error) {
  m_handle = LoadLibraryA(path.c_str());
  if (m_handle) return true;
  *error = SystemMessage(GetLastError());
  return false;
}

void* LoadedModule::Find(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}

}  // namespace mero::host
