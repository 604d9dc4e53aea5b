/*
 * Keeps the log of a user folder as whole runs in memory and writes it back trimmed. The
 * constructor reads the file and SplitRuns cuts it into earlier runs; Begin and Add then build
 * this run's text, and nothing reaches the disk before Write. Write leaves that text in place, so
 * a later call writes the run again with what was added since.
 */
#include "merosync/SyncLogFile.h"

#include <cstring>
#include <memory>

#include "system/HostSystem.h"

namespace merosync {
namespace {

// 10 for the date, 1 space, 8 for the time and 2 spaces. StartsRun looks for the marker at this
// offset, so it must change together with LogTimestamp.
constexpr std::size_t kTimestampLength = 21;  // "YYYY-MM-DD HH:MM:SS  "

bool ReadAll(mero::FileSystem& files, const std::string& path, std::string* text) {
  std::unique_ptr<mero::File> file;
  if (!files.FileExists(path) || files.OpenForRead(path, &file) != mero::kStatusOk) return false;
  char buffer[65536];
  for (;;) {
    std::uint32_t got = 0;
    if (file->Read(buffer, sizeof buffer, &got) != mero::kStatusOk) return false;
    if (got == 0) return true;
    text->append(buffer, got);
  }
}

bool StartsRun(const std::string& line) {
  return line.size() > kTimestampLength &&
         line.compare(kTimestampLength, std::strlen(kRunMarker), kRunMarker) == 0;
}

}  // namespace

std::string LogTimestamp() { return mero::host::ClockText(mero::host::LocalClockSeconds()) + "  "; }

SyncLogFile::SyncLogFile(mero::FileSystem& files, std::string path)
    : m_files(files), m_path(std::move(path)) {
  std::string text;
  if (ReadAll(m_files, m_path, &text)) SplitRuns(text);
}

void SyncLogFile::SplitRuns(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    // A last line without its LF gets one, or the next run's first line would be joined to it and
    // its marker missed.
    if (line.back() != '\n') line += '\n';
    if (m_earlierRuns.empty() || StartsRun(line)) m_earlierRuns.emplace_back();
    m_earlierRuns.back() += line;
    start = end;
  }
}

void SyncLogFile::Begin(const std::string& title) { Add(kRunMarker + title); }

void SyncLogFile::Add(const std::string& text) {
  // Taken once, so all lines of one entry carry the same time.
  const std::string stamp = LogTimestamp();
  std::size_t start = 0;
  // The body runs at least once, so an empty text still gives a stamped line. An LF at the very
  // end adds no empty line: "a\n" gives one line.
  do {
    const std::size_t end = text.find('\n', start);
    m_thisRun += stamp + text.substr(start, end - start) + "\n";
    start = end == std::string::npos ? text.size() : end + 1;
  } while (start < text.size());
}

bool SyncLogFile::Write(std::string* error) {
  // The newest runs that fit, counted back from this one.
  std::size_t first = m_earlierRuns.size();
  std::size_t bytes = m_thisRun.size();
  // The + 1 counts this run. With 22 earlier runs `first` stops at 3, which keeps 19 of them and
  // makes 20. The first run too big for the byte limit ends the walk, so the kept runs have no
  // gap; this run is written whatever its size.
  while (first > 0 && m_earlierRuns.size() - first + 1 < kKeptRuns &&
         bytes + m_earlierRuns[first - 1].size() <= kKeptBytes) {
    bytes += m_earlierRuns[--first].size();
  }
  mero::host::ClearLastError();
  const mero::Status written = mero::ReplaceFileContents(m_files, m_path, [&](mero::File& file) {
    for (std::size_t i = first; i < m_earlierRuns.size(); ++i) {
      const std::string& run = m_earlierRuns[i];
      const mero::Status status = file.Write(run.data(), static_cast<std::uint32_t>(run.size()));
      if (status != mero::kStatusOk) return status;
    }
    return file.Write(m_thisRun.data(), static_cast<std::uint32_t>(m_thisRun.size()));
  });
  if (written == mero::kStatusOk) return true;
  *error = mero::host::LastErrorText("the write failed");
  return false;
}

}  // namespace merosync
