// A FileSystem in front of a real one that fails, or dies at, the N-th file
// operation: for sweeps that stop a synchronization at every step it takes on
// the disk and then check that nothing was lost.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace mero {

class FaultyFileSystem : public FileSystem {
 public:
  /// `real` does the work and must outlive this object.
  explicit FaultyFileSystem(FileSystem& real) : m_real(real) {}

  /// The `n`-th operation counted from now (1-based) fails with `status`
  /// without reaching the real file system; 0 fails nothing.
  void FailAt(int n, Status status = kStatusFailed);
  /// The process ends with SIGKILL at the start of the `n`-th operation from
  /// now, as a killed synchronization stops: what it wrote before stays.
  void KillAt(int n);
  /// Every `operation` (as Trace names it: "create-beside", "rename", ...) on
  /// a path that contains `pathPart` fails, until FailAt or KillAt.
  void FailEvery(const std::string& operation, const std::string& pathPart,
                 Status status = kStatusFailed);
  /// Operations counted since the last FailAt, KillAt or ResetCount.
  int Operations() const { return m_count; }
  void ResetCount();
  /// One line per operation since the count began: "<n> <operation> <path>".
  const std::vector<std::string>& Trace() const { return m_trace; }
  std::string TraceText() const;

  Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) override;
  Status CreateReplacement(const std::string& target, const std::string& modeOf,
                           std::unique_ptr<File>* file, std::string* tempPath) override;
  Status CopyFile(const std::string& from, const std::string& to) override;
  Status ReplaceFile(const std::string& from, const std::string& to) override;
  Status RemoveFile(const std::string& path) override;
  bool FileExists(const std::string& path) override { return m_real.FileExists(path); }
  FileNameRules NameRules() const override { return m_real.NameRules(); }
  Status FindFiles(const std::string& folder, const std::string& extension,
                   std::vector<std::string>* names) override;
  Status LockFolder(const std::string& folder, const std::string& lockName,
                    std::uint32_t waitMilliseconds, std::unique_ptr<FolderLock>* lock) override;
  std::string FileNameKey(const std::string& path) override { return m_real.FileNameKey(path); }

  /// Counts one operation: false when it is the one to fail (the process is
  /// gone when it is the one to die at).
  bool Proceed(const char* operation, const std::string& path);

 private:
  Status Wrap(const std::string& path, Status status, std::unique_ptr<File>* file);

  FileSystem& m_real;
  int m_count = 0;
  int m_failAt = 0;
  int m_killAt = 0;
  Status m_failure = kStatusFailed;
  std::string m_failOperation;
  std::string m_failPathPart;
  std::vector<std::string> m_trace;
};

}  // namespace mero
