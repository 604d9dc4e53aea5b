// merosync.log: what the last synchronizations of a user folder said, each
// line with the local time it was said. The file is kept to the last
// kKeptRuns runs (fewer when they pass kKeptBytes together) and is only ever
// replaced whole, through a new file beside it, like every other file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace merosync {

constexpr const char* kLogFileName = "merosync.log";
constexpr std::size_t kKeptRuns = 20;
constexpr std::size_t kKeptBytes = 4 * 1024 * 1024;

/// The first line of each run's part, after its time: "== " and what ran.
constexpr const char* kRunMarker = "== ";

/// "YYYY-MM-DD HH:MM:SS  ", the local time now, as each line starts.
std::string LogTimestamp();

class SyncLogFile {
 public:
  /// The log at `path`, written through `files`, which must outlive this.
  /// What the file holds is read once, here; a file that cannot be read
  /// counts as empty (and is replaced at the first Write).
  SyncLogFile(mero::FileSystem& files, std::string path);

  /// Starts this run's part with "== <title>".
  void Begin(const std::string& title);
  /// Adds `text`, each of its lines (split at LF) with the time now.
  void Add(const std::string& text);

  /// Replaces the file with the parts of the runs before this one that are
  /// kept, then this run's part. False with *error when it cannot be written
  /// (the old file then stays as it was).
  bool Write(std::string* error);

  const std::string& Path() const { return m_path; }

 private:
  /// Splits the file's text into the runs it holds: a part starts at each
  /// line that carries the marker; lines before the first one (a log of an
  /// older merosync) make a part of their own.
  void SplitRuns(const std::string& text);

  mero::FileSystem& m_files;
  std::string m_path;
  std::vector<std::string> m_earlierRuns;  // oldest first, each ending with LF
  std::string m_thisRun;
};

}  // namespace merosync
