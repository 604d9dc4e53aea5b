// A FileSystem in memory for the database tests, with failures on demand: a
// create, the Nth write, a flush, a read, a replace. Header-only so that any
// test binary can use it.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ReplacementNames.h"

namespace mero {
namespace testing {

// Keeps file contents in a map from path to bytes that a test can fill, read and change directly.
// An open file holds its path and a position, not the bytes, so each read or write goes through
// the map and two handles on one path see the same contents. The public switches and counters
// belong to the file system, so a countdown set by a test runs across its open files together. A
// countdown that has reached 0 keeps failing until the test sets it again.
constexpr Status kDiskFull = 28;  // any nonzero status stands for a failure here

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  bool failCreate = false;
  int writesBeforeFailure = -1;  // -1: never fail; N: the N+1th write fails
  bool failFlush = false;
  bool failReplace = false;
  int readsBeforeFailure = -1;
  // Counts the attempts, including writes that fail on demand.
  int writeCalls = 0;
  std::uint64_t replacements = 0;

  Status OpenForRead(const std::string& path, std::unique_ptr<File>* file) override {
    if (files.count(path) == 0) return kDiskFull;
    *file = std::make_unique<MemoryFile>(*this, path);
    return kStatusOk;
  }
  Status CreateForWrite(const std::string& path, std::unique_ptr<File>* file) override {
    if (failCreate) return kDiskFull;
    files[path].clear();
    *file = std::make_unique<MemoryFile>(*this, path);
    return kStatusOk;
  }
  Status CreateReplacement(const std::string& target, const std::string&,
                           std::unique_ptr<File>* file, std::string* tempPath) override {
    // A refused create neither uses up a replacement number nor touches tempPath.
    if (failCreate) return kDiskFull;
    *tempPath = ReplacementPath(target, ++replacements);
    files[*tempPath].clear();
    *file = std::make_unique<MemoryFile>(*this, *tempPath);
    return kStatusOk;
  }
  Status CopyFile(const std::string& from, const std::string& to) override {
    if (files.count(from) == 0) return kDiskFull;
    files[to] = files[from];
    return kStatusOk;
  }
  Status ReplaceFile(const std::string& from, const std::string& to) override {
    // Refusal comes before any change, so after a failed replace both files still have their old
    // contents.
    if (failReplace || files.count(from) == 0) return kDiskFull;
    files[to] = files[from];
    files.erase(from);
    return kStatusOk;
  }
  Status RemoveFile(const std::string& path) override {
    return files.erase(path) ? kStatusOk : kDiskFull;
  }
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  FileNameRules NameRules() const override { return kPosixFileNameRules; }
  Status FindFiles(const std::string&, const std::string&, std::vector<std::string>*) override {
    return kDiskFull;
  }
  Status LockFolder(const std::string&, const std::string&, std::uint32_t,
                    std::unique_ptr<FolderLock>* lock) override {
    *lock = std::make_unique<FolderLock>();
    return kStatusOk;
  }
  std::string FileNameKey(const std::string& path) override { return path; }

 private:
  // An open file. It refers to the file system that made it, which must outlive it.
  class MemoryFile : public File {
   public:
    MemoryFile(MemoryFileSystem& owner, std::string path)
        : m_owner(owner), m_path(std::move(path)) {}
    Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
      *got = 0;
      if (m_owner.readsBeforeFailure == 0) return kDiskFull;
      // With 2 set, two reads succeed and bring the count to 0, and the third fails. A negative
      // count is left alone and so never runs out.
      if (m_owner.readsBeforeFailure > 0) --m_owner.readsBeforeFailure;
      const std::string& bytes = m_owner.files[m_path];
      // At or past the end a read succeeds with a count of 0; this test also keeps the subtraction
      // below from wrapping.
      if (m_position >= bytes.size()) return kStatusOk;
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - m_position);
      std::memcpy(data, bytes.data() + m_position, n);
      m_position += n;
      *got = static_cast<std::uint32_t>(n);
      return kStatusOk;
    }
    Status Write(const void* data, std::uint32_t size) override {
      ++m_owner.writeCalls;
      if (m_owner.writesBeforeFailure == 0) return kDiskFull;
      if (m_owner.writesBeforeFailure > 0) --m_owner.writesBeforeFailure;
      std::string& bytes = m_owner.files[m_path];
      // Writing inside the file overwrites without shortening it. After a seek past the end the
      // gap is filled with zero bytes: 2 bytes written at position 5 of a 3-byte file make it 7
      // long, with zeros at 3 and 4.
      if (bytes.size() < m_position + size) bytes.resize(m_position + size);
      std::memcpy(&bytes[m_position], data, size);
      m_position += size;
      return kStatusOk;
    }
    Status Seek(std::uint64_t position) override {
      m_position = static_cast<std::size_t>(position);
      return kStatusOk;
    }
    Status Flush() override { return m_owner.failFlush ? kDiskFull : kStatusOk; }
    std::uint64_t Size() override { return m_owner.files[m_path].size(); }

   private:
    MemoryFileSystem& m_owner;
    std::string m_path;
    std::size_t m_position = 0;
  };
};

}  // namespace testing
}  // namespace mero
