// Replacing a file in one step: the new contents go to a temporary file
// beside the target, which is synced and renamed over it. Until Commit
// succeeds the target is untouched; a reader never sees half a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/Status.h"
#include "platform/posix/PosixIo.h"

namespace mero {

class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string target) : m_target(std::move(target)) {}
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  /// Removes the temporary file when Commit did not succeed.
  ~AtomicFileWriter();

  /// Creates the temporary file ("<target>.tmpXXXXXX") with permission bits
  /// `mode`.
  Status Open(mode_t mode);
  Status Write(const void* data, std::size_t size);
  /// Appends the rest of the file open at `source`, copied inside the kernel.
  /// Sets `*unsupported` (and writes nothing) when the kernel cannot copy
  /// between the two files; the caller then copies through a buffer.
  Status WriteFromFile(int source, bool* unsupported);
  /// Syncs and closes the temporary file, renames it over the target and
  /// syncs the folder. On failure the target is as it was.
  Status Commit();
  /// As Commit, but never over an existing file: when the target exists it
  /// fails with errno EEXIST, the target untouched and the temporary file
  /// removed.
  Status CommitNew();

  const std::string& TempPath() const { return m_tempPath; }

 private:
  std::string m_target;
  std::string m_tempPath;
  UniqueFd m_fd;
  bool m_committed = false;
};

}  // namespace mero
