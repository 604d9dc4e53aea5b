// Files and folders through the Win32 ANSI calls: paths are passed as they
// are, in the process's code page. Every failure is a status from WindowsError.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace mero {

class WinFileSystem : public FileSystem {
 public:
  Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) override;
  /// Windows keeps no permission bits here: `modeOf` is not used.
  Status CreateReplacement(const std::string& target, const std::string& modeOf,
                           std::unique_ptr<File>* file, std::string* tempPath) override;
  /// Copies onto a temporary file beside `to`, pushes it to the disk, then
  /// renames it over `to`: a reader sees the old file or the whole new one.
  /// Windows refuses to rename over a file that is open, so no File may be
  /// open on `to` (here or in ReplaceFile).
  Status CopyFile(const std::string& from, const std::string& to) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  /// True for anything at the path, a folder too.
  bool FileExists(const std::string& path) override;
  FileNameRules NameRules() const override { return kWindowsFileNameRules; }
  /// `folder` may end with its separator or not. Plain files only; names are
  /// compared with the extension in ASCII without regard to case and sorted by
  /// their bytes. A missing folder is a failure, an empty one an empty list.
  Status FindFiles(const std::string& folder, const std::string& extension,
                   std::vector<std::string>* names) override;
  /// LockFileEx on the first byte of the lock file, polled while held.
  Status LockFolder(const std::string& folder, const std::string& lockName,
                    std::uint32_t waitMilliseconds, std::unique_ptr<FolderLock>* lock) override;
  /// ASCII letters in lower case, "/" as "\\".
  std::string FileNameKey(const std::string& path) override;
  /// Opened for writing too, as FlushFileBuffers asks, and shared as a file
  /// open for reading is; never a folder or a reparse point (a link).
  Status OpenToKeep(const std::string& path, std::unique_ptr<File>* file) override;
  /// An ANSI host hands over a folder whose name the ANSI code page cannot
  /// spell with "?" for each such character (kOutsideCodePage: "?" and "*"
  /// never belong to a file name, "\\?\" at the start aside), or with a
  /// look-alike letter ("A" for a macron A), which names another folder or
  /// none (kMissing). Bytes the code page cannot read are kOutsideCodePage.
  FolderProblem CheckFolder(const std::string& folder) override;
};

}  // namespace mero
