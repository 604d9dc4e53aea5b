// Small helpers over file descriptors shared by the Linux platform classes.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Status.h"

namespace mero {

/// Owns a file descriptor and closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  /// Closes the descriptor, reporting the close's own failure (some file
  /// systems report a failed write only there).
  Status Close();
  /// Closes the descriptor held (ignoring failure) and holds `fd`.
  void Reset(int fd = -1);
  /// Gives up ownership without closing.
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd = -1;
};

/// Writes all `size` bytes, retrying interrupted and partial writes.
Status WriteAll(int fd, const void* data, std::size_t size);

/// Reads until `size` bytes are in or the end of the file is reached;
/// *got is the number read.
Status ReadFully(int fd, void* data, std::size_t size, std::size_t* got);

/// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

/// The last part of `path`: the file name.
std::string FileNameOf(const std::string& path);

/// Makes a rename or unlink in `folder` durable. Best effort: some file
/// systems cannot sync a folder, and the data itself is already synced.
void SyncFolder(const std::string& folder);

/// Creates `folder` and every missing folder above it (mode 0700).
Status MakeFolders(const std::string& folder);

}  // namespace mero
