// Files and folders as the conduit uses them. Paths are 8-bit texts, passed
// to the operating system as they are.
#pragma once

#include <cstdint>
#include <functional>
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

/// Held while a folder is locked against other processes; destroying it
/// releases the lock.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

/// What keeps the conduit from using a user folder as the host named it.
enum class FolderProblem {
  kNone,
  /// No folder of that name.
  kMissing,
  /// The name holds characters that the system's 8-bit file calls cannot
  /// pass on, so it cannot name the folder the host meant.
  kOutsideCodePage,
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Whether the file calls reach the folder `folder` names (it may end with
  /// a separator). Folders of a test's own are taken as they are.
  virtual FolderProblem CheckFolder(const std::string& folder) {
    (void)folder;
    return FolderProblem::kNone;
  }
  virtual Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) = 0;
  /// Creates the file, or empties an existing one.
  virtual Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) = 0;
  /// Creates a new, empty file beside `target` that will replace it: its name
  /// (*tempPath) is one ReplacementPath gives, made exclusively, so nothing
  /// already there (a link included) is opened or followed. It has the
  /// permission bits of `target` when that exists, else those of `modeOf`
  /// when that is given and exists (a .bak is as private as its .cdb), else
  /// those of any new file. The caller flushes and closes it, then renames it
  /// over `target` with ReplaceFile, or removes it.
  virtual Status CreateReplacement(const std::string& target, const std::string& modeOf,
                                   std::unique_ptr<File>* file, std::string* tempPath) = 0;
  /// Copies a file, replacing `to` in one step when it exists; the copy is on
  /// the disk before it takes `to`'s place, and `to` keeps its permission
  /// bits (a new `to` takes those of `from`).
  virtual Status CopyFile(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to`, replacing `to` in one step when it exists; the
  /// rename itself is on the disk when this returns 0.
  virtual Status ReplaceFile(const std::string& from, const std::string& to) = 0;
  /// Removes the file; the removal is on the disk when this returns 0.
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
  /// Takes the advisory lock of `folder`: the file `lockName` in it (created
  /// when missing, never removed), locked for this process. Waits up to
  /// `waitMilliseconds` while another process holds it. 0 with *lock set;
  /// kStatusFolderBusy when the wait ran out; another failure when the lock
  /// file cannot be opened.
  virtual Status LockFolder(const std::string& folder, const std::string& lockName,
                            std::uint32_t waitMilliseconds, std::unique_ptr<FolderLock>* lock) = 0;
  /// A text that two paths share exactly when the system takes them for the
  /// same file: the path itself where names keep their letter case.
  virtual std::string FileNameKey(const std::string& path) = 0;
  /// Opens the plain file at `path` (not a link, not a folder) for reading,
  /// with a File whose Flush puts the file, as it stands, on the disk: a file
  /// found to hold already what was to replace it is kept that way (see
  /// FileReplacement). Any failure means the file is to be replaced.
  virtual Status OpenToKeep(const std::string& path, std::unique_ptr<File>* file) {
    return OpenForRead(path, file);
  }
  /// Puts the names in `folder` (renames and removals made before) on the
  /// disk. Best effort; where the system keeps names lasting by itself,
  /// nothing to do.
  virtual void SyncFolder(const std::string& folder) { (void)folder; }
};

/// Replaces the file at `target` in one step with what `write` puts into the
/// file it is given: CreateReplacement, `write`, Flush, close, ReplaceFile.
/// The first failure is returned; the new file is then removed and `target`
/// is as it was.
/// A new `target` takes the permission bits of `modeOf` as CreateReplacement
/// says.
Status ReplaceFileContents(FileSystem& files, const std::string& target,
                           const std::function<Status(File& file)>& write,
                           const std::string& modeOf = std::string());

/// Copies `from` over `to` as FileSystem::CopyFile does, unless `to` holds
/// the same bytes already: then `to` is left as it is, flushed to the disk.
Status CopyFileUnlessSame(FileSystem& files, const std::string& from, const std::string& to);

/// The file that is to replace `target` in one step, given piece by piece.
/// While the pieces are the bytes `target` holds already nothing is written,
/// they are only compared; when they all are, and `target` ends with them,
/// `target` stays as it is, flushed to the disk. Otherwise the new file is made
/// beside it as ReplaceFileContents makes it (the bytes already compared copied
/// from `target` first), and Commit puts it in place. Until then `target` is
/// untouched; an uncommitted new file goes with this object.
class FileReplacement {
 public:
  /// A new `target` takes the permission bits of `modeOf` as CreateReplacement
  /// says.
  FileReplacement(FileSystem& files, std::string target, std::string modeOf = std::string());
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  /// Takes the next `size` bytes. The first failure is kept and returned by
  /// every later call.
  Status Write(const void* data, std::size_t size);
  /// After the last piece: either `target` is kept (flushed), or the new file
  /// is flushed and closed.
  Status Finish();
  /// After Finish: renames the new file over `target` (nothing when kept).
  Status Commit();
  /// True once Finish found `target` holding the bytes already.
  bool Kept() const { return m_kept; }

 private:
  enum class Mode { kUnstarted, kComparing, kWriting, kKept, kDone };
  void Start();
  bool SameAsOld(const char* data, std::size_t size);
  Status StartWriting();
  Status Fail(Status status);

  FileSystem& m_files;
  std::string m_target;
  std::string m_modeOf;
  Mode m_mode = Mode::kUnstarted;
  std::unique_ptr<File> m_old;  // `target`, while compared
  std::uint64_t m_oldSize = 0;
  std::uint64_t m_matched = 0;  // bytes found the same so far
  std::vector<char> m_oldBytes;
  std::unique_ptr<File> m_new;
  std::string m_newPath;
  Status m_status = kStatusOk;
  bool m_kept = false;
};

}  // namespace mero
