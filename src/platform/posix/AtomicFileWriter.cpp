/*
 * Builds a file's new contents under a temporary name beside the target, then moves it into place
 * with one rename. Open sets m_fd and m_tempPath, the writes append through m_fd, and Commit or
 * CommitNew syncs, closes and renames. Writes and commits return a failure when m_fd is not valid,
 * so Open must succeed first. m_committed tells the destructor whether the temporary name still
 * has to be removed.
 */
#include "platform/posix/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/ReplacementNames.h"
#include "platform/posix/PosixError.h"

namespace mero {

namespace {

constexpr int kCreateAttempts = 100;

}  // namespace

Status CreateReplacementFd(const std::string& target, mode_t newMode, UniqueFd* fd,
                           std::string* tempPath) {
  struct stat existing {};
  // stat follows a link, so the mode kept is that of the file it leads to. A target that is
  // missing, cannot be examined or is not a regular file counts as new and gets newMode.
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  const bool useUmask = !replacing && newMode == kNewFileMode;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string path = ReplacementPath(target, ReplacementRandom());
    // Created for the owner alone and opened up below: no other user can open
    // the file in between, and an umask never narrows a mode being kept.
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               useUmask ? 0666 : 0600);
    if (created < 0) {
      // The random name is taken: try another one. Any other error ends the loop at once.
      if (errno == EEXIST) continue;
      return LastPosixError();
    }
    fd->Reset(created);
    *tempPath = path;
    const mode_t mode = replacing ? (existing.st_mode & 07777) : newMode;
    // With useUmask the kernel has already cut 0666 by the umask (022 gives 0644), and `mode`
    // holds the kNewFileMode marker, which must not reach fchmod.
    if (!useUmask && ::fchmod(created, mode) != 0) {
      // Taken before the cleanup calls, which may change errno.
      const Status status = LastPosixError();
      fd->Reset();
      ::unlink(path.c_str());
      tempPath->clear();
      return status;
    }
    return kStatusOk;
  }
  return PosixError(EEXIST);
}

void RemoveLeftoverReplacements(const std::string& folder,
                                const std::function<bool(const std::string& target)>& isOurs) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
  bool removed = false;
  std::string target;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsReplacementName(entry->d_name, &target) || !isOurs(target)) continue;
    // Only plain files: never a folder, and a link is removed, not followed.
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
    removed |= ::unlinkat(::dirfd(listing), entry->d_name, 0) == 0;
  }
  if (removed) SyncFolder(folder.empty() ? "." : folder);
}

// An empty m_tempPath means that Open created nothing, so there is nothing to unlink.
AtomicFileWriter::~AtomicFileWriter() {
  m_fd.Reset();
  if (!m_committed && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
}

Status AtomicFileWriter::Open(mode_t newMode) {
  return CreateReplacementFd(m_target, newMode, &m_fd, &m_tempPath);
}

Status AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (!m_fd.Valid()) return PosixError(EBADF);
  return WriteAll(m_fd.Get(), data, size);
}

Status AtomicFileWriter::WriteFromFile(int source, bool* unsupported) {
  *unsupported = false;
  if (!m_fd.Valid()) return PosixError(EBADF);
  bool copiedAny = false;
  for (;;) {
    // The null offsets make both file positions advance, so each round continues where the last
    // one stopped. A round may copy less than the 1 GiB asked for; only 0 means the end of the
    // source.
    const ssize_t copied =
        ::copy_file_range(source, nullptr, m_fd.Get(), nullptr, std::size_t{1} << 30, 0);
    if (copied > 0) {
      copiedAny = true;
      continue;
    }
    if (copied == 0) return kStatusOk;
    if (errno == EINTR) continue;
    // Older kernels and some file systems do not copy between these files.
    if (!copiedAny && (errno == ENOSYS || errno == EXDEV || errno == EINVAL ||
                       errno == EOPNOTSUPP || errno == EBADF)) {
      *unsupported = true;
      return kStatusOk;
    }
    // *unsupported promises that nothing was written, so the same errors after a first copied
    // piece are reported as failures.
    return LastPosixError();
  }
}

Status AtomicFileWriter::Commit() {
  if (!m_fd.Valid()) return PosixError(EBADF);
  // Must come before the rename: otherwise a crash could leave the target's name on a file whose
  // data never reached the disk.
  if (::fsync(m_fd.Get()) != 0) return LastPosixError();
  Status status = m_fd.Close();
  if (status != kStatusOk) return status;
  if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) return LastPosixError();
  m_committed = true;
  SyncFolder(FolderOf(m_target));
  return kStatusOk;
}

// After a failure here the temporary file stays until the destructor removes it.
Status AtomicFileWriter::CommitNew() {
  if (!m_fd.Valid()) return PosixError(EBADF);
  if (::fsync(m_fd.Get()) != 0) return LastPosixError();
  Status status = m_fd.Close();
  if (status != kStatusOk) return status;
  if (::renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) !=
      0) {
    // A file system that cannot rename without replacing can still make a
    // second name that fails when the target exists.
    if (errno != EINVAL && errno != ENOSYS) return LastPosixError();
    // link gives the finished file its second name, failing with EEXIST if the target is there;
    // the temporary name is then dropped.
    if (::link(m_tempPath.c_str(), m_target.c_str()) != 0) return LastPosixError();
    ::unlink(m_tempPath.c_str());
  }
  m_committed = true;
  SyncFolder(FolderOf(m_target));
  return kStatusOk;
}

}  // namespace mero
