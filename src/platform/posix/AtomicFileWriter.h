// Replacing a file in one step: the new contents go to a file of their own
// beside the target, which is synced and renamed over it, and the folder is
// synced after the rename. Until Commit succeeds the target is untouched; a
// reader never sees half a file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Status.h"
#include "platform/posix/PosixIo.h"

namespace mero {

/// For a new target: the permission bits every new file gets (0666 less the
/// process's umask).
constexpr mode_t kNewFileMode = static_cast<mode_t>(-1);

/// Creates the file that will replace `target`: a ReplacementPath beside it,
/// opened with O_CREAT|O_EXCL|O_NOFOLLOW, so that nothing already there is
/// followed or truncated. Its permission bits are those of `target` when that
/// exists, otherwise `newMode` (kNewFileMode: as any new file). *fd and
/// *tempPath take it.
Status CreateReplacementFd(const std::string& target, mode_t newMode, UniqueFd* fd,
                           std::string* tempPath);

/// Removes the files in `folder` that a killed run left while replacing a
/// file there: those of ReplacementPath's shape whose target name (the file
/// name they stood in for) `isOurs` accepts. Best effort.
void RemoveLeftoverReplacements(const std::string& folder,
                                const std::function<bool(const std::string& target)>& isOurs);

class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string target) : m_target(std::move(target)) {}
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  /// Removes the temporary file when Commit did not succeed.
  ~AtomicFileWriter();

  /// Creates the temporary file with CreateReplacementFd.
  Status Open(mode_t newMode = kNewFileMode);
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
