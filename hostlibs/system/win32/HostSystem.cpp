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

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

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
