#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/posix/AtomicFileWriter.h"
#include "platform/posix/PosixError.h"
#include "platform/posix/PosixIo.h"

namespace mero {
namespace {

constexpr std::size_t kWriteBufferSize = 64 * 1024;
constexpr std::size_t kCopyChunkSize = 64 * 1024;
// A file that will be flushed has its bytes sent on their way to the disk
// every time this many more are written, while the writer goes on: the flush
// at the end then waits for the last of them only.
constexpr std::uint64_t kWritebackBytes = 1024 * 1024;

class PosixFile : public File {
 public:
  /// `flushedLater`: the file is written to be flushed (a replacement).
  explicit PosixFile(int fd, bool flushedLater = false)
      : m_fd(fd), m_startWriteback(flushedLater) {}
  // Buffered bytes are written on a best-effort basis: the contract asks
  // callers to Flush before trusting them.
  ~PosixFile() override { static_cast<void>(Drain()); }

  Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
    *got = 0;
    Status status = Drain();
    if (status != kStatusOk) return status;
    std::size_t count = 0;
    status = ReadFully(m_fd.Get(), data, size, &count);
    *got = static_cast<std::uint32_t>(count);
    return status;
  }

  Status Write(const void* data, std::uint32_t size) override {
    if (m_pending.size() + size > kWriteBufferSize) {
      Status status = Drain();
      if (status != kStatusOk) return status;
      if (size >= kWriteBufferSize) return WriteThrough(data, size);
    }
    const char* bytes = static_cast<const char*>(data);
    m_pending.insert(m_pending.end(), bytes, bytes + size);
    return kStatusOk;
  }

  Status Seek(std::uint64_t position) override {
    Status status = Drain();
    if (status != kStatusOk) return status;
    if (::lseek(m_fd.Get(), static_cast<off_t>(position), SEEK_SET) < 0) return LastPosixError();
    m_written = m_writebackFrom = position;
    return kStatusOk;
  }

  Status Flush() override {
    Status status = Drain();
    if (status != kStatusOk) return status;
    // A read-only file has nothing to push; EINVAL/EROFS there is no failure.
    if (::fsync(m_fd.Get()) != 0 && errno != EINVAL && errno != EROFS) return LastPosixError();
    return kStatusOk;
  }

  std::uint64_t Size() override {
    struct stat info;
    if (Drain() != kStatusOk || ::fstat(m_fd.Get(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
  }

 private:
  Status Drain() {
    if (m_pending.empty()) return kStatusOk;
    Status status = WriteAll(m_fd.Get(), m_pending.data(), m_pending.size());
    if (status == kStatusOk) Wrote(m_pending.size());
    // Dropped either way: a failed write is reported once, not repeated on
    // every later call.
    m_pending.clear();
    return status;
  }
  Status WriteThrough(const void* data, std::size_t size) {
    const Status status = WriteAll(m_fd.Get(), data, size);
    if (status == kStatusOk) Wrote(size);
    return status;
  }
  // Starts the writeback of what was written since the last start, without
  // waiting for it: a hint, whose failure the flush reports if it matters.
  void Wrote(std::size_t size) {
    m_written += size;
    if (!m_startWriteback || m_written - m_writebackFrom < kWritebackBytes) return;
    ::sync_file_range(m_fd.Get(), static_cast<off_t>(m_writebackFrom),
                      static_cast<off_t>(m_written - m_writebackFrom), SYNC_FILE_RANGE_WRITE);
    m_writebackFrom = m_written;
  }

  UniqueFd m_fd;
  std::vector<char> m_pending;
  const bool m_startWriteback;
  std::uint64_t m_written = 0;  // by this object, from the file's start
  std::uint64_t m_writebackFrom = 0;
};

Status OpenFile(const std::string& path, int flags, std::unique_ptr<File>* file) {
  file->reset();
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0666));
  if (!fd.Valid()) return LastPosixError();
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0) return LastPosixError();
  if (S_ISDIR(info.st_mode)) return PosixError(EISDIR);
  file->reset(new PosixFile(fd.Release()));
  return kStatusOk;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  std::size_t start = name.size() - suffix.size();
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (lower(name[start + i]) != lower(suffix[i])) return false;
  }
  return true;
}

bool IsPlainFile(int folderFd, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat info;
  return ::fstatat(folderFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

class PosixFolderLock : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : m_fd(fd) {}
  // Closing the file releases the lock.

 private:
  UniqueFd m_fd;
};

constexpr std::uint32_t kLockPollMilliseconds = 50;

}  // namespace

Status PosixFileSystem::OpenForRead(const std::string& path, std::unique_ptr<File>* file) {
  return OpenFile(path, O_RDONLY, file);
}

Status PosixFileSystem::CreateForWrite(const std::string& path, std::unique_ptr<File>* file) {
  return OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, file);
}

Status PosixFileSystem::CreateReplacement(const std::string& target, const std::string& modeOf,
                                          std::unique_ptr<File>* file, std::string* tempPath) {
  file->reset();
  struct stat like {};
  const mode_t newMode =
      !modeOf.empty() && ::stat(modeOf.c_str(), &like) == 0 ? (like.st_mode & 07777) : kNewFileMode;
  UniqueFd fd;
  const Status status = CreateReplacementFd(target, newMode, &fd, tempPath);
  if (status != kStatusOk) return status;
  file->reset(new PosixFile(fd.Release(), true));
  return kStatusOk;
}

Status PosixFileSystem::CopyFile(const std::string& from, const std::string& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!source.Valid() || ::fstat(source.Get(), &info) != 0) return LastPosixError();
  if (!S_ISREG(info.st_mode)) return PosixError(EISDIR);
  AtomicFileWriter target(to);
  // A new copy is as private as what it copies.
  Status status = target.Open(info.st_mode & 07777);
  bool unsupported = false;
  if (status == kStatusOk) status = target.WriteFromFile(source.Get(), &unsupported);
  if (status == kStatusOk && !unsupported) return target.Commit();
  std::vector<char> chunk(kCopyChunkSize);
  while (status == kStatusOk) {
    std::size_t got = 0;
    status = ReadFully(source.Get(), chunk.data(), chunk.size(), &got);
    if (status != kStatusOk || got == 0) break;
    status = target.Write(chunk.data(), got);
  }
  return status == kStatusOk ? target.Commit() : status;
}

Status PosixFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return LastPosixError();
  mero::SyncFolder(FolderOf(to));
  return kStatusOk;
}

Status PosixFileSystem::RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return LastPosixError();
  mero::SyncFolder(FolderOf(path));
  return kStatusOk;
}

// Anything at the path counts, a folder too: a caller that took the place for
// free would write over it, or fail later for a reason it cannot name.
bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

Status PosixFileSystem::FindFiles(const std::string& folder, const std::string& extension,
                                  std::vector<std::string>* names) {
  names->clear();
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return LastPosixError();
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    if (!EndsWithIgnoringCase(entry->d_name, extension)) continue;
    if (IsPlainFile(::dirfd(listing), entry)) names->push_back(entry->d_name);
  }
  if (errno != 0) {
    Status status = LastPosixError();
    names->clear();
    return status;
  }
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
  return kStatusOk;
}

Status PosixFileSystem::LockFolder(const std::string& folder, const std::string& lockName,
                                   std::uint32_t waitMilliseconds,
                                   std::unique_ptr<FolderLock>* lock) {
  lock->reset();
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += lockName;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.Valid()) return LastPosixError();
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0) return LastPosixError();
  if (!S_ISREG(info.st_mode)) return PosixError(EISDIR);
  // flock belongs to the open file, so two openings in one process exclude
  // each other as two processes do; the lock goes with the last descriptor.
  std::uint32_t waited = 0;
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return LastPosixError();
    if (waited >= waitMilliseconds) return kStatusFolderBusy;
    const std::uint32_t step = std::min(kLockPollMilliseconds, waitMilliseconds - waited);
    ::usleep(step * 1000);
    waited += step;
  }
  lock->reset(new PosixFolderLock(fd.Release()));
  return kStatusOk;
}

std::string PosixFileSystem::FileNameKey(const std::string& path) { return path; }

Status PosixFileSystem::OpenToKeep(const std::string& path, std::unique_ptr<File>* file) {
  file->reset();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return LastPosixError();
  struct stat info;
  if (::fstat(fd.Get(), &info) != 0) return LastPosixError();
  if (!S_ISREG(info.st_mode)) return PosixError(EISDIR);
  file->reset(new PosixFile(fd.Release()));
  return kStatusOk;
}

void PosixFileSystem::SyncFolder(const std::string& folder) {
  mero::SyncFolder(folder.empty() ? "." : folder);
}

FolderProblem PosixFileSystem::CheckFolder(const std::string& folder) {
  struct stat info;
  const bool isFolder =
      ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  return isFolder ? FolderProblem::kNone : FolderProblem::kMissing;
}

}  // namespace mero
