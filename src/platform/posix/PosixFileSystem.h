// Files and folders on Linux, over the POSIX calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace mero {

/// Paths go to the system as they are. Every failure is a status from
/// PosixError: a missing file, a full disk on Write or Flush, a folder where
/// a file is expected.
///
/// Written bytes are buffered in the File: Flush (which also syncs them to
/// the disk) is where a late write failure shows.
class PosixFileSystem : public FileSystem {
 public:
  Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateReplacement(const std::string& target, const std::string& modeOf,
                           std::unique_ptr<File>* file, std::string* tempPath) override;
  /// Copies to a temporary file beside `to`, syncs it and renames it over
  /// `to`: `to` holds either its old contents or the whole copy, never a part.
  Status CopyFile(const std::string& from, const std::string& to) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  /// True for anything at the path, a folder too; false for a link to
  /// nothing.
  bool FileExists(const std::string& path) override;
  FileNameRules NameRules() const override { return kPosixFileNameRules; }
  /// `folder` may end with "/" or not. Plain files (and links to them) only.
  /// Names are compared with the extension in ASCII without regard to case
  /// and sorted by their bytes.
  Status FindFiles(const std::string& folder, const std::string& extension,
                   std::vector<std::string>* names) override;
  /// flock on the lock file, polled while another process holds it.
  Status LockFolder(const std::string& folder, const std::string& lockName,
                    std::uint32_t waitMilliseconds, std::unique_ptr<FolderLock>* lock) override;
  std::string FileNameKey(const std::string& path) override;
  /// A link is not followed: it is never kept in place of a file.
  Status OpenToKeep(const std::string& path, std::unique_ptr<File>* file) override;
  void SyncFolder(const std::string& folder) override;
  /// Every byte string is a name here: only a missing folder is a problem.
  FolderProblem CheckFolder(const std::string& folder) override;
};

}  // namespace mero
