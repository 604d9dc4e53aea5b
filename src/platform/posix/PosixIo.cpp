/*
 * Carries reads and writes on file descriptors through to their end, splits paths at the last
 * slash, and creates and syncs folders. System failures come back as a Status made from errno,
 * except where a result is deliberately ignored. MakeFolders climbs with FolderOf, and SyncFolder
 * relies on UniqueFd to close what it opens.
 */
#include "platform/posix/PosixIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixError.h"

namespace mero {

Status UniqueFd::Close() {
  if (m_fd < 0) return kStatusOk;
  int fd = m_fd;
  // Cleared before the close, so the destructor cannot close the same number again after a
  // failure.
  m_fd = -1;
  // Linux releases the descriptor even when close reports EINTR: no retry.
  if (::close(fd) != 0 && errno != EINTR) return LastPosixError();
  return kStatusOk;
}

void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

Status WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastPosixError();
    }
    // Without this, a write that makes no progress would loop forever.
    if (written == 0) return PosixError(0);
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return kStatusOk;
}

Status ReadFully(int fd, void* data, std::size_t size, std::size_t* got) {
  char* next = static_cast<char*>(data);
  *got = 0;
  while (*got < size) {
    ssize_t count = ::read(fd, next + *got, size - *got);
    if (count < 0) {
      if (errno == EINTR) continue;
      return LastPosixError();
    }
    if (count == 0) break;
    *got += static_cast<std::size_t>(count);
  }
  return kStatusOk;
}

// A slash at the end counts as the last one: "a/b/" gives "a/b", and FileNameOf gives an empty
// name.
std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

Status MakeFolders(const std::string& folder) {
  struct stat info;
  if (folder.empty() || ::stat(folder.c_str(), &info) == 0) {
    return folder.empty() || S_ISDIR(info.st_mode) ? kStatusOk : PosixError(ENOTDIR);
  }
  std::string parent = FolderOf(folder);
  // Stops the climb at "/" or at a relative path's first part.
  if (parent != folder && parent != ".") {
    Status status = MakeFolders(parent);
    if (status != kStatusOk) return status;
  }
  // EEXIST is accepted because the folder may have appeared meanwhile, or been made as the parent
  // of "a/b/".
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return LastPosixError();
  return kStatusOk;
}

}  // namespace mero
