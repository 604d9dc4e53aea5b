/*
 * Wraps a real file system so that a chosen operation fails or kills the process. Calls on the
 * file system, and reads, writes, seeks and flushes on files opened through it, first pass through
 * Proceed, which numbers and traces them in one shared sequence. A refused operation never reaches
 * the real file system. Opened files refer back to this object, so it must outlive them.
 */
#include "support/FaultyFileSystem.h"

#include <signal.h>

namespace mero {
namespace {

// Every call on an open file is an operation of its own.
class FaultyFile : public File {
 public:
  FaultyFile(FaultyFileSystem& owner, std::string path, std::unique_ptr<File> real)
      : m_owner(owner), m_path(std::move(path)), m_real(std::move(real)) {}

  Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
    *got = 0;
    // An injected fault on an open file returns kStatusFailed; the status given to FailAt or
    // FailEvery applies to calls on the file system itself.
    return m_owner.Proceed("read", m_path) ? m_real->Read(data, size, got) : kStatusFailed;
  }
  Status Write(const void* data, std::uint32_t size) override {
    return m_owner.Proceed("write", m_path) ? m_real->Write(data, size) : kStatusFailed;
  }
  Status Seek(std::uint64_t position) override {
    return m_owner.Proceed("seek", m_path) ? m_real->Seek(position) : kStatusFailed;
  }
  Status Flush() override {
    return m_owner.Proceed("flush", m_path) ? m_real->Flush() : kStatusFailed;
  }
  // Not an operation: it takes no number, leaves no trace line and cannot be made to fail.
  std::uint64_t Size() override { return m_real->Size(); }

 private:
  FaultyFileSystem& m_owner;
  std::string m_path;
  std::unique_ptr<File> m_real;
};

}  // namespace

// Counting starts at 1, so an n of 0 matches no operation. Only the nth fails; later ones go
// ahead.
void FaultyFileSystem::FailAt(int n, Status status) {
  ResetCount();
  m_failOperation.clear();
  m_failAt = n;
  m_killAt = 0;
  m_failure = status;
}

void FaultyFileSystem::KillAt(int n) {
  ResetCount();
  m_failOperation.clear();
  m_failAt = 0;
  m_killAt = n;
}

void FaultyFileSystem::FailEvery(const std::string& operation, const std::string& pathPart,
                                 Status status) {
  // Must come first, since FailAt clears m_failOperation; its 0 turns off failing by number.
  FailAt(0, status);
  m_failOperation = operation;
  m_failPathPart = pathPart;
}

// Leaves the armed fault in place, so a numbered one can strike again in the new count.
void FaultyFileSystem::ResetCount() {
  m_count = 0;
  m_trace.clear();
}

std::string FaultyFileSystem::TraceText() const {
  std::string text;
  for (const std::string& line : m_trace) text += line + "\n";
  return text;
}

bool FaultyFileSystem::Proceed(const char* operation, const std::string& path) {
  ++m_count;
  // SIGKILL cannot be caught, so no destructor or buffered write runs. Operations before this one
  // have taken effect; this one has not.
  if (m_count == m_killAt) ::raise(SIGKILL);
  // With FailAt(3, status), counts 1 and 2 pass, 3 fails and 4 passes. A FailEvery rule instead
  // matches the exact operation name and any path containing the given part.
  const bool fails = m_count == m_failAt ||
                     (!m_failOperation.empty() && m_failOperation == operation &&
                      path.find(m_failPathPart) != std::string::npos);
  m_trace.push_back(std::to_string(m_count) + " " + operation + " " + path +
                    (fails ? "  <- fails" : ""));
  return !fails;
}

// Only a successfully opened file is wrapped; otherwise the caller gets the real status and
// pointer unchanged.
Status FaultyFileSystem::Wrap(const std::string& path, Status status,
                              std::unique_ptr<File>* file) {
  if (status == kStatusOk && *file) {
    *file = std::make_unique<FaultyFile>(*this, path, std::move(*file));
  }
  return status;
}

Status FaultyFileSystem::OpenForRead(const std::string& path, std::unique_ptr<File>* file) {
  if (!Proceed("open", path)) return m_failure;
  return Wrap(path, m_real.OpenForRead(path, file), file);
}

Status FaultyFileSystem::CreateForWrite(const std::string& path, std::unique_ptr<File>* file) {
  if (!Proceed("create", path)) return m_failure;
  return Wrap(path, m_real.CreateForWrite(path, file), file);
}

Status FaultyFileSystem::CreateReplacement(const std::string& target, const std::string& modeOf,
                                           std::unique_ptr<File>* file, std::string* tempPath) {
  if (!Proceed("create-beside", target)) return m_failure;
  const Status status = m_real.CreateReplacement(target, modeOf, file, tempPath);
  // The creation is traced under the target, but later calls on the file go under the temporary
  // path, which a FailEvery rule for "write" has to match.
  return Wrap(*tempPath, status, file);
}

Status FaultyFileSystem::CopyFile(const std::string& from, const std::string& to) {
  if (!Proceed("copy", from + " -> " + to)) return m_failure;
  return m_real.CopyFile(from, to);
}

Status FaultyFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  // Both names form the traced path, so a FailEvery path part can match either the source or the
  // destination.
  if (!Proceed("rename", from + " -> " + to)) return m_failure;
  return m_real.ReplaceFile(from, to);
}

Status FaultyFileSystem::RemoveFile(const std::string& path) {
  if (!Proceed("remove", path)) return m_failure;
  return m_real.RemoveFile(path);
}

Status FaultyFileSystem::FindFiles(const std::string& folder, const std::string& extension,
                                   std::vector<std::string>* names) {
  if (!Proceed("list", folder + "*" + extension)) return m_failure;
  return m_real.FindFiles(folder, extension, names);
}

Status FaultyFileSystem::LockFolder(const std::string& folder, const std::string& lockName,
                                    std::uint32_t waitMilliseconds,
                                    std::unique_ptr<FolderLock>* lock) {
  if (!Proceed("lock", folder + lockName)) return m_failure;
  return m_real.LockFolder(folder, lockName, waitMilliseconds, lock);
}

}  // namespace mero
