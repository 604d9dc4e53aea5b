// Files and folders as the conduit uses them. Paths are 8-bit texts, passed
// to the operating system as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileNameRules.h"
#include "platform/Status.h"

namespace mero {

/// An open file. Destroying it closes it without flushing errors to anyone:
/// call Flush and look at its status before relying on written data.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to `size` bytes; *got is 0 at the end of the file.
  virtual Status Read(void* data, std::uint32_t size, std::uint32_t* got) = 0;
  /// Writes all `size` bytes or fails.
  virtual Status Write(const void* data, std::uint32_t size) = 0;
  virtual Status Seek(std::uint64_t position) = 0;
  /// Pushes written bytes to the disk.
  virtual Status Flush() = 0;
  virtual std::uint64_t Size() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) = 0;
  /// Creates the file, or empties an existing one.
  virtual Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) = 0;
  /// Copies a file, replacing `to` when it exists.
  virtual Status CopyFile(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to`, replacing `to` in one step when it exists.
  virtual Status ReplaceFile(const std::string& from, const std::string& to) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  /// True when anything stands at `path` (a file, a folder, or an entry that
  /// cannot be looked at); false only when nothing is there.
  virtual bool FileExists(const std::string& path) = 0;
  /// The rules this system's file names follow.
  virtual FileNameRules NameRules() const = 0;
  /// Names (not paths) of the plain files in `folder` whose name ends with
  /// `extension` (with its dot), compared without regard to case; listed once,
  /// in name order.
  virtual Status FindFiles(const std::string& folder, const std::string& extension,
                           std::vector<std::string>* names) = 0;
};

}  // namespace mero
