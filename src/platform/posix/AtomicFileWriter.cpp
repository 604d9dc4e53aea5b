#include "platform/posix/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/posix/PosixError.h"

namespace mero {

AtomicFileWriter::~AtomicFileWriter() {
  m_fd.Reset();
  if (!m_committed && !m_tempPath.empty()) ::unlink(m_tempPath.c_str());
}

Status AtomicFileWriter::Open(mode_t mode) {
  std::string pattern = m_target + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return LastPosixError();
  m_fd.Reset(fd);
  m_tempPath = name.data();
  if (::fchmod(fd, mode) != 0) return LastPosixError();
  return kStatusOk;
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
    return LastPosixError();
  }
}

Status AtomicFileWriter::Commit() {
  if (!m_fd.Valid()) return PosixError(EBADF);
  if (::fsync(m_fd.Get()) != 0) return LastPosixError();
  Status status = m_fd.Close();
  if (status != kStatusOk) return status;
  if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) return LastPosixError();
  m_committed = true;
  SyncFolder(FolderOf(m_target));
  return kStatusOk;
}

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
    if (::link(m_tempPath.c_str(), m_target.c_str()) != 0) return LastPosixError();
    ::unlink(m_tempPath.c_str());
  }
  m_committed = true;
  SyncFolder(FolderOf(m_target));
  return kStatusOk;
}

}  // namespace mero
