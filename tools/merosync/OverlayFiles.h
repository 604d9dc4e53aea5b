// Files seen through a layer in memory, for a dry run: reads go to the real
// files until something is written over them; every write, replacement,
// copy and removal stays in the layer, so that the real files, their
// folders and their times never change. Folder locks are granted without a
// lock file.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace merosync {

class OverlayFileSystem : public mero::FileSystem {
 public:
  /// Reads what the layer does not hold through `base`, which must outlive
  /// this object and is never asked to write anything.
  explicit OverlayFileSystem(mero::FileSystem& base) : m_base(base) {}

  /// Every folder is taken as usable: one that does not exist yet is one the
  /// real run would make.
  mero::FolderProblem CheckFolder(const std::string&) override {
    return mero::FolderProblem::kNone;
  }
  mero::Status OpenForRead(const std::string& path, std::unique_ptr<mero::File>* file) override;
  mero::Status CreateForWrite(const std::string& path, std::unique_ptr<mero::File>* file) override;
  mero::Status CreateReplacement(const std::string& target, const std::string& modeOf,
                                 std::unique_ptr<mero::File>* file, std::string* tempPath) override;
  mero::Status CopyFile(const std::string& from, const std::string& to) override;
  mero::Status ReplaceFile(const std::string& from, const std::string& to) override;
  mero::Status RemoveFile(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  mero::Status FindFiles(const std::string& folder, const std::string& extension,
                         std::vector<std::string>* names) override;
  mero::Status LockFolder(const std::string& folder, const std::string& lockName,
                          std::uint32_t waitMilliseconds,
                          std::unique_ptr<mero::FolderLock>* lock) override;
  std::string FileNameKey(const std::string& path) override { return m_base.FileNameKey(path); }
  mero::FileNameRules NameRules() const override { return m_base.NameRules(); }

  /// The paths written or removed in the layer, for telling what the real
  /// run would change.
  std::vector<std::string> WrittenPaths() const;
  std::vector<std::string> RemovedPaths() const;

 private:
  using Bytes = std::shared_ptr<std::vector<char>>;
  struct Written {
    std::string path;  // as it was first written
    Bytes bytes;
  };
  /// The bytes at `path` as the layer sees them; null when there is no file.
  Bytes Contents(const std::string& path);
  /// Makes `bytes` the file at `path`.
  void Put(const std::string& path, Bytes bytes);
  /// What two paths share when the base takes them for the same file (on
  /// Windows, names that differ in letter case or separator only).
  std::string Key(const std::string& path) { return m_base.FileNameKey(path); }

  mero::FileSystem& m_base;
  std::map<std::string, Written> m_written;      // by Key
  std::map<std::string, std::string> m_removed;  // Key -> path
};

}  // namespace merosync
