#include "platform/win32/WinFileSystem.h"

#include <algorithm>

#include "platform/ReplacementNames.h"
#include "platform/win32/WinApi.h"
#include "platform/win32/WindowsError.h"

namespace mero {
namespace {

constexpr int kCreateAttempts = 100;
constexpr DWORD kLockPollMilliseconds = 50;

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() {
    if (IsOpen()) CloseHandle(m_handle);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }
  HANDLE Release() {
    HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE m_handle;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : m_handle(handle) {}
  ~FindHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) FindClose(m_handle);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

class WinFile : public File {
 public:
  explicit WinFile(HANDLE handle) : m_handle(handle) {}

  Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
    DWORD read = 0;
    *got = 0;
    if (!ReadFile(m_handle.Get(), data, size, &read, nullptr)) return LastWindowsError();
    *got = read;
    return kStatusOk;
  }

  Status Write(const void* data, std::uint32_t size) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      DWORD written = 0;
      if (!WriteFile(m_handle.Get(), next, size, &written, nullptr)) return LastWindowsError();
      if (written == 0) return WindowsError(ERROR_WRITE_FAULT);
      next += written;
      size -= written;
    }
    return kStatusOk;
  }

  Status Seek(std::uint64_t position) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(m_handle.Get(), distance, nullptr, FILE_BEGIN)) {
      return LastWindowsError();
    }
    return kStatusOk;
  }

  Status Flush() override {
    return FlushFileBuffers(m_handle.Get()) ? kStatusOk : LastWindowsError();
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_handle.Get(), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  FileHandle m_handle;
};

Status Open(const std::string& path, DWORD access, DWORD share, DWORD disposition,
            std::unique_ptr<File>* file) {
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  file->reset(new WinFile(handle));
  return kStatusOk;
}

Status FlushToDisk(const std::string& path) {
  FileHandle handle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.IsOpen()) return LastWindowsError();
  return FlushFileBuffers(handle.Get()) ? kStatusOk : LastWindowsError();
}

// ASCII only: the locale the conduit runs in must not change which files match.
bool EndsWithIgnoringCase(const std::string& name, const std::string& ending) {
  if (name.size() < ending.size()) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  return std::equal(ending.begin(), ending.end(), name.end() - ending.size(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

std::string SearchPattern(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + "*";
  return folder + "\\*";
}

}  // namespace

// As close to POSIX files as Windows allows: a file open for reading may still
// be read again, copied or removed by name. Renaming over an open file stays
// refused by the system, so every File must be closed before ReplaceFile.
constexpr DWORD kShareForRead = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareForWrite = FILE_SHARE_READ | FILE_SHARE_DELETE;

Status WinFileSystem::OpenForRead(const std::string& path, std::unique_ptr<File>* file) {
  return Open(path, GENERIC_READ, kShareForRead, OPEN_EXISTING, file);
}

Status WinFileSystem::OpenToKeep(const std::string& path, std::unique_ptr<File>* file) {
  file->reset();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastWindowsError();
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return WindowsError(ERROR_ACCESS_DENIED);
  }
  return Open(path, GENERIC_READ | GENERIC_WRITE, kShareForRead, OPEN_EXISTING, file);
}

Status WinFileSystem::CreateForWrite(const std::string& path, std::unique_ptr<File>* file) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, kShareForWrite, CREATE_ALWAYS, file);
}

Status WinFileSystem::CreateReplacement(const std::string& target, const std::string&,
                                        std::unique_ptr<File>* file, std::string* tempPath) {
  file->reset();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string path = ReplacementPath(target, ReplacementRandom());
    // CREATE_NEW never opens what is already there, a link included.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareForWrite, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return LastWindowsError();
    }
    file->reset(new WinFile(handle));
    *tempPath = path;
    return kStatusOk;
  }
  return WindowsError(ERROR_FILE_EXISTS);
}

// A copy that is cut short keeps its temporary name, which ends in none of
// the extensions the conduit looks for: it is never taken for a file to
// install.
Status WinFileSystem::CopyFile(const std::string& from, const std::string& to) {
  std::string temporary;
  for (int attempt = 0; attempt < kCreateAttempts && temporary.empty(); ++attempt) {
    const std::string path = ReplacementPath(to, ReplacementRandom());
    if (CopyFileA(from.c_str(), path.c_str(), TRUE)) {
      temporary = path;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      return LastWindowsError();
    }
  }
  if (temporary.empty()) return WindowsError(ERROR_FILE_EXISTS);
  Status status = FlushToDisk(temporary);
  if (status == kStatusOk) status = ReplaceFile(temporary, to);
  if (status != kStatusOk) DeleteFileA(temporary.c_str());
  return status;
}

Status WinFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastWindowsError();
  }
  return kStatusOk;
}

Status WinFileSystem::RemoveFile(const std::string& path) {
  return DeleteFileA(path.c_str()) ? kStatusOk : LastWindowsError();
}

// Anything at the path counts, a folder too: a caller that took the place for
// free would write over it, or fail later for a reason it cannot name.
bool WinFileSystem::FileExists(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

Status WinFileSystem::FindFiles(const std::string& folder, const std::string& extension,
                                std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA found;
  FindHandle search(FindFirstFileA(SearchPattern(folder).c_str(), &found));
  if (search.Get() == INVALID_HANDLE_VALUE) {
    // An existing folder with nothing in it is an empty list, not a failure.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? kStatusOk : LastWindowsError();
  }
  do {
    // The pattern is "*" and the ending is checked here: a "*.cdb" pattern
    // would also match longer endings through their short 8.3 names.
    const std::string name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        EndsWithIgnoringCase(name, extension)) {
      names->push_back(name);
    }
  } while (FindNextFileA(search.Get(), &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    names->clear();
    return LastWindowsError();
  }
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return kStatusOk;
}

namespace {

class WinFolderLock : public FolderLock {
 public:
  explicit WinFolderLock(HANDLE handle) : m_handle(handle) {}
  // Closing the handle releases the lock.

 private:
  FileHandle m_handle;
};

}  // namespace

Status WinFileSystem::LockFolder(const std::string& folder, const std::string& lockName,
                                 std::uint32_t waitMilliseconds,
                                 std::unique_ptr<FolderLock>* lock) {
  lock->reset();
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += lockName;
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastWindowsError();
  FileHandle file(handle);
  // A lock taken through one handle excludes every other handle, in this
  // process as in any other.
  std::uint32_t waited = 0;
  for (;;) {
    OVERLAPPED whole = {};
    if (LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &whole)) {
      break;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
      return LastWindowsError();
    }
    if (waited >= waitMilliseconds) return kStatusFolderBusy;
    const DWORD step = std::min<DWORD>(kLockPollMilliseconds, waitMilliseconds - waited);
    Sleep(step);
    waited += step;
  }
  lock->reset(new WinFolderLock(file.Release()));
  return kStatusOk;
}

// Windows takes names without regard to ASCII letter case.
std::string WinFileSystem::FileNameKey(const std::string& path) {
  std::string key = path;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return key;
}

FolderProblem WinFileSystem::CheckFolder(const std::string& folder) {
  // "\\?\" opens a path that the system is to take as it is.
  const std::size_t nameStart = folder.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
  if (folder.find_first_of("?*", nameStart) != std::string::npos) {
    return FolderProblem::kOutsideCodePage;
  }
  if (!folder.empty() && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, folder.data(),
                                             static_cast<int>(folder.size()), nullptr, 0) == 0) {
    return FolderProblem::kOutsideCodePage;
  }
  const DWORD attributes = GetFileAttributesA(folder.empty() ? "." : folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FolderProblem::kMissing;
  }
  return FolderProblem::kNone;
}

}  // namespace mero
