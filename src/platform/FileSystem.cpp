#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>

namespace mero {
namespace {

// Compared and copied bytes go through a buffer of this size.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Reads up to `size` bytes, fewer only at the end of the file.
Status ReadUpTo(File& file, char* data, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    std::uint32_t part = 0;
    const Status status = file.Read(data + *got, static_cast<std::uint32_t>(size - *got), &part);
    if (status != kStatusOk) return status;
    if (part == 0 || part > size - *got) break;
    *got += part;
  }
  return kStatusOk;
}

// True when both files, read from where they stand, hold the same bytes.
bool SameBytes(File& a, File& b) {
  if (a.Size() != b.Size()) return false;
  std::vector<char> left(kChunkBytes);
  std::vector<char> right(kChunkBytes);
  for (;;) {
    std::size_t gotLeft = 0;
    std::size_t gotRight = 0;
    if (ReadUpTo(a, left.data(), left.size(), &gotLeft) != kStatusOk ||
        ReadUpTo(b, right.data(), right.size(), &gotRight) != kStatusOk || gotLeft != gotRight ||
        std::memcmp(left.data(), right.data(), gotLeft) != 0) {
      return false;
    }
    if (gotLeft < left.size()) return true;
  }
}

}  // namespace

Status ReplaceFileContents(FileSystem& files, const std::string& target,
                           const std::function<Status(File& file)>& write,
                           const std::string& modeOf) {
  std::unique_ptr<File> file;
  std::string pending;
  Status status = files.CreateReplacement(target, modeOf, &file, &pending);
  if (status != kStatusOk) return status;
  if (!file) return kStatusFailed;
  status = write(*file);
  if (status == kStatusOk) status = file->Flush();
  file.reset();  // closed before it is moved: Windows renames no open file
  if (status == kStatusOk) status = files.ReplaceFile(pending, target);
  // The failure is already the result.
  if (status != kStatusOk) static_cast<void>(files.RemoveFile(pending));
  return status;
}

Status CopyFileUnlessSame(FileSystem& files, const std::string& from, const std::string& to) {
  {
    std::unique_ptr<File> source;
    std::unique_ptr<File> kept;
    if (files.FileExists(to) && files.OpenForRead(from, &source) == kStatusOk && source &&
        files.OpenToKeep(to, &kept) == kStatusOk && kept && SameBytes(*source, *kept) &&
        kept->Flush() == kStatusOk) {
      return kStatusOk;
    }
  }  // both closed: Windows copies over no open file
  return files.CopyFile(from, to);
}

FileReplacement::FileReplacement(FileSystem& files, std::string target, std::string modeOf)
    : m_files(files), m_target(std::move(target)), m_modeOf(std::move(modeOf)) {}

FileReplacement::~FileReplacement() {
  m_old.reset();
  m_new.reset();
  // An unfinished replacement only: the failure, if any, is already reported.
  if (!m_newPath.empty()) static_cast<void>(m_files.RemoveFile(m_newPath));
}

Status FileReplacement::Fail(Status status) {
  m_status = status;
  return status;
}

void FileReplacement::Start() {
  if (m_mode != Mode::kUnstarted) return;
  if (m_files.FileExists(m_target) && m_files.OpenToKeep(m_target, &m_old) == kStatusOk && m_old) {
    m_oldSize = m_old->Size();
    m_oldBytes.resize(kChunkBytes);
    m_mode = Mode::kComparing;
    return;
  }
  m_old.reset();
  const Status status = StartWriting();
  if (status != kStatusOk) static_cast<void>(Fail(status));  // kept as m_status
}

// True when the next `size` bytes of the old file are `data`. A read that
// fails or comes short is a difference.
bool FileReplacement::SameAsOld(const char* data, std::size_t size) {
  if (m_oldSize - m_matched < size) return false;
  while (size > 0) {
    const auto want = static_cast<std::uint32_t>(std::min(size, m_oldBytes.size()));
    std::uint32_t got = 0;
    if (m_old->Read(m_oldBytes.data(), want, &got) != kStatusOk || got == 0 || got > want ||
        std::memcmp(m_oldBytes.data(), data, got) != 0) {
      return false;
    }
    data += got;
    size -= got;
  }
  return true;
}

// Creates the new file and copies into it the bytes found the same so far.
Status FileReplacement::StartWriting() {
  const std::uint64_t same = m_mode == Mode::kComparing ? m_matched : 0;
  m_mode = Mode::kWriting;
  Status status = m_files.CreateReplacement(m_target, m_modeOf, &m_new, &m_newPath);
  if (status == kStatusOk && !m_new) status = kStatusFailed;
  if (status != kStatusOk) {
    m_newPath.clear();
    return status;
  }
  if (same > 0) status = m_old->Seek(0);
  for (std::uint64_t left = same; status == kStatusOk && left > 0;) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, m_oldBytes.size()));
    std::uint32_t got = 0;
    status = m_old->Read(m_oldBytes.data(), want, &got);
    if (status == kStatusOk && (got == 0 || got > want)) status = kStatusFailed;
    if (status == kStatusOk) status = m_new->Write(m_oldBytes.data(), got);
    left -= got;
  }
  m_old.reset();  // closed: Windows renames no open file
  return status;
}

Status FileReplacement::Write(const void* data, std::size_t size) {
  if (m_status != kStatusOk) return m_status;
  Start();
  if (m_status != kStatusOk) return m_status;
  const char* bytes = static_cast<const char*>(data);
  if (m_mode == Mode::kComparing) {
    if (SameAsOld(bytes, size)) {
      m_matched += size;
      return kStatusOk;
    }
    const Status started = StartWriting();
    if (started != kStatusOk) return Fail(started);
  }
  if (m_mode != Mode::kWriting) return Fail(kStatusFailed);
  while (size > 0) {
    const std::size_t part = std::min<std::size_t>(size, 0x40000000);
    const Status written = m_new->Write(bytes, static_cast<std::uint32_t>(part));
    if (written != kStatusOk) return Fail(written);
    bytes += part;
    size -= part;
  }
  return kStatusOk;
}

Status FileReplacement::Finish() {
  if (m_status != kStatusOk) return m_status;
  Start();
  if (m_status != kStatusOk) return m_status;
  if (m_mode == Mode::kComparing) {
    std::uint32_t more = 0;
    const bool same = m_matched == m_oldSize &&
                      m_old->Read(m_oldBytes.data(), 1, &more) == kStatusOk && more == 0;
    if (same && m_old->Flush() == kStatusOk) {
      m_old.reset();
      m_mode = Mode::kKept;
      m_kept = true;
      return kStatusOk;
    }
    const Status started = StartWriting();
    if (started != kStatusOk) return Fail(started);
  }
  if (m_mode != Mode::kWriting || !m_new) return Fail(kStatusFailed);
  const Status flushed = m_new->Flush();
  m_new.reset();  // closed before it is moved: Windows renames no open file
  return flushed == kStatusOk ? kStatusOk : Fail(flushed);
}

Status FileReplacement::Commit() {
  if (m_status != kStatusOk) return m_status;
  if (m_mode == Mode::kKept) {
    m_mode = Mode::kDone;
    return kStatusOk;
  }
  if (m_mode != Mode::kWriting || m_new || m_newPath.empty()) return Fail(kStatusFailed);
  const Status renamed = m_files.ReplaceFile(m_newPath, m_target);
  if (renamed != kStatusOk) return Fail(renamed);
  m_newPath.clear();
  m_mode = Mode::kDone;
  return kStatusOk;
}

}  // namespace mero
