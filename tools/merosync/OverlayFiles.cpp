/*
 * Lets file operations run with their changes held in memory over a real file system, which is
 * only queried, listed and read. New contents go to m_written and removals of real files to
 * m_removed, both looked up by Key(path). Lookups ask m_written first, then m_removed, and only
 * then m_base. Put and RemoveFile keep a path out of both maps at once, and the other changing
 * methods work through these two. At the end WrittenPaths and RemovedPaths tell what would have
 * changed.
 */
#include "merosync/OverlayFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ReplacementNames.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

// A file of the layer: reads and writes at a position over shared bytes.
class LayerFile : public mero::File {
 public:
  // The vector is shared with whoever passed it in, so writes made through a file from
  // CreateForWrite show up in m_written at once, with no close or flush needed.
  explicit LayerFile(std::shared_ptr<std::vector<char>> bytes) : m_bytes(std::move(bytes)) {}
  mero::Status Read(void* data, std::uint32_t size, std::uint32_t* got) override {
    // A position past the end leaves 0 bytes instead of wrapping around. With 10 bytes and the
    // position at 8, a read of 4 gets 2, and the next one gets 0 with kStatusOk, which is how the
    // end of the file is told.
    const std::size_t left = m_position < m_bytes->size() ? m_bytes->size() - m_position : 0;
    *got = static_cast<std::uint32_t>(std::min<std::size_t>(size, left));
    std::memcpy(data, m_bytes->data() + m_position, *got);
    m_position += *got;
    return mero::kStatusOk;
  }
  mero::Status Write(const void* data, std::uint32_t size) override {
    // Writing past the end grows the file, and resize fills a gap with zeros: 4 bytes, a seek to
    // 10 and a write of 2 give 12 bytes, with 4 to 9 zero.
    if (m_bytes->size() < m_position + size) m_bytes->resize(m_position + size);
    std::memcpy(m_bytes->data() + m_position, data, size);
    m_position += size;
    return mero::kStatusOk;
  }
  mero::Status Seek(std::uint64_t position) override {
    m_position = static_cast<std::size_t>(position);
    return mero::kStatusOk;
  }
  mero::Status Flush() override { return mero::kStatusOk; }
  std::uint64_t Size() override { return m_bytes->size(); }

 private:
  std::shared_ptr<std::vector<char>> m_bytes;
  std::size_t m_position = 0;
};

class LayerLock : public mero::FolderLock {};

using mero::host::IsPathSeparator;

// Where the name of a file starts in its path.
std::size_t NameStart(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return start;
}

std::string FolderOf(const std::string& path) {
  const std::size_t start = NameStart(path);
  // The separator before the name is left out. A start of 0 has to be handled apart, as start - 1
  // would wrap around.
  return start == 0 ? "" : path.substr(0, start - 1);
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& extension) {
  // The length test must come first, or name.end() minus the extension's size would point before
  // the start of the name. An empty extension matches every name.
  if (name.size() < extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), name.end() - extension.size(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

// For a written file this returns the layer's own vector, not a copy, so a caller that stores it
// under a second path shares it. Null means the file is absent, removed or could not be read.
OverlayFileSystem::Bytes OverlayFileSystem::Contents(const std::string& path) {
  const auto written = m_written.find(Key(path));
  if (written != m_written.end()) return written->second.bytes;
  if (m_removed.count(Key(path)) || !m_base.FileExists(path)) return nullptr;
  std::unique_ptr<mero::File> file;
  if (m_base.OpenForRead(path, &file) != mero::kStatusOk) return nullptr;
  auto bytes = std::make_shared<std::vector<char>>();
  char buffer[65536];
  // The insert is the loop's step, so it runs only after the body has checked the read. A failed
  // read drops what was gathered, so no partial file is returned.
  for (std::uint32_t got = 0;; bytes->insert(bytes->end(), buffer, buffer + got)) {
    if (file->Read(buffer, sizeof buffer, &got) != mero::kStatusOk) return nullptr;
    if (got == 0) return bytes;
  }
}

void OverlayFileSystem::Put(const std::string& path, Bytes bytes) {
  const std::string key = Key(path);
  // The path is stored beside the bytes so that listings can give it as the caller wrote it. An
  // older entry is replaced, but files still open on its vector keep that vector alive.
  m_written[key] = {path, std::move(bytes)};
  m_removed.erase(key);
}

mero::Status OverlayFileSystem::OpenForRead(const std::string& path,
                                            std::unique_ptr<mero::File>* file) {
  const auto written = m_written.find(Key(path));
  if (written != m_written.end()) {
    // A reader of its own copy: the layer's file may be replaced meanwhile.
    *file =
        std::make_unique<LayerFile>(std::make_shared<std::vector<char>>(*written->second.bytes));
    return mero::kStatusOk;
  }
  if (m_removed.count(Key(path))) return mero::kStatusFailed;
  return m_base.OpenForRead(path, file);
}

mero::Status OverlayFileSystem::CreateForWrite(const std::string& path,
                                               std::unique_ptr<mero::File>* file) {
  auto bytes = std::make_shared<std::vector<char>>();
  // The empty entry is stored before anything is written, so the file exists from here on and
  // hides a real one of the same path.
  Put(path, bytes);
  *file = std::make_unique<LayerFile>(bytes);
  return mero::kStatusOk;
}

mero::Status OverlayFileSystem::CreateReplacement(const std::string& target, const std::string&,
                                                  std::unique_ptr<mero::File>* file,
                                                  std::string* tempPath) {
  // A name is drawn again while it is taken in the layer or among the real files. CreateForWrite
  // then claims it at once, so a later call cannot pick it too.
  do {
    *tempPath = mero::ReplacementPath(target, mero::ReplacementRandom());
  } while (FileExists(*tempPath));
  return CreateForWrite(*tempPath, file);
}

mero::Status OverlayFileSystem::CopyFile(const std::string& from, const std::string& to) {
  const Bytes bytes = Contents(from);
  if (!bytes) return mero::kStatusFailed;
  // The copy gets a vector of its own, so later writes to one file do not show in the other.
  Put(to, std::make_shared<std::vector<char>>(*bytes));
  return mero::kStatusOk;
}

mero::Status OverlayFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  const Bytes bytes = Contents(from);
  if (!bytes) return mero::kStatusFailed;
  // The vector can be handed over without copying because the source goes away next. A file still
  // open on it then writes to the target's contents.
  Put(to, bytes);
  return RemoveFile(from);
}

mero::Status OverlayFileSystem::RemoveFile(const std::string& path) {
  const std::string key = Key(path);
  const bool written = m_written.erase(key) != 0;
  // A file can be both written and real. Dropping only the layer's copy would bring the real one
  // back into view, so that is marked as removed as well. A file that was only in the layer leaves
  // no mark.
  const bool real = !m_removed.count(key) && m_base.FileExists(path);
  if (real) m_removed[key] = path;
  return written || real ? mero::kStatusOk : mero::kStatusFailed;
}

bool OverlayFileSystem::FileExists(const std::string& path) {
  if (m_written.count(Key(path))) return true;
  return !m_removed.count(Key(path)) && m_base.FileExists(path);
}

mero::Status OverlayFileSystem::FindFiles(const std::string& folder, const std::string& extension,
                                          std::vector<std::string>* names) {
  const std::string wanted = WithoutSlash(folder);
  const std::string wantedKey = Key(wanted);
  std::vector<std::string> found;
  // A folder the real run would make has no real files yet.
  static_cast<void>(m_base.FindFiles(folder, extension, &found));
  // The base returns bare names, so the full path is rebuilt to look each one up among the removed
  // files.
  found.erase(std::remove_if(found.begin(), found.end(),
                             [&](const std::string& name) {
                               return m_removed.count(
                                          Key(wanted + mero::host::PathSeparator() + name)) != 0;
                             }),
              found.end());
  for (const auto& entry : m_written) {
    const std::string& path = entry.second.path;
    const std::string name = path.substr(NameStart(path));
    // The folder must match exactly, so files written in its subfolders are left out.
    if (Key(WithoutSlash(FolderOf(path))) == wantedKey && EndsWithIgnoringCase(name, extension)) {
      found.push_back(name);
    }
  }
  // A real file that was also written is found twice. Sorting puts the equal names side by side,
  // which unique needs to drop one.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  *names = found;
  return mero::kStatusOk;
}

mero::Status OverlayFileSystem::LockFolder(const std::string&, const std::string&, std::uint32_t,
                                           std::unique_ptr<mero::FolderLock>* lock) {
  *lock = std::make_unique<LayerLock>();
  return mero::kStatusOk;
}

std::vector<std::string> OverlayFileSystem::WrittenPaths() const {
  std::vector<std::string> paths;
  // A real file that was removed and then written again is listed here and not in RemovedPaths,
  // since Put clears its mark.
  for (const auto& entry : m_written) paths.push_back(entry.second.path);
  return paths;
}

std::vector<std::string> OverlayFileSystem::RemovedPaths() const {
  std::vector<std::string> paths;
  for (const auto& entry : m_removed) paths.push_back(entry.second);
  return paths;
}

}  // namespace merosync
