// What one synchronization tells the user, and where: the HotSync log as the
// conduit writes it and the summary on standard output (none with
// Verbosity::kQuiet), warnings and errors on standard error, and all of it
// in merosync.log when there is one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "merosync/Commands.h"
#include "merosync/SyncLogFile.h"
#include "merosync/SyncSummary.h"
#include "merosync/TextEncoding.h"

namespace merosync {

class SyncReport {
 public:
  explicit SyncReport(Verbosity verbosity);

  /// From now on every line goes to `log` too (null: to no file).
  void KeepIn(SyncLogFile* log) { m_log = log; }
  Verbosity Level() const { return m_verbosity; }

  /// One entry of the HotSync log, as FormatLogLine shows it.
  void Entry(const char* text, std::int32_t activity);
  /// "merosync: warning: <line>" on standard error.
  void Warning(const std::string& line);
  /// "merosync: <line>" on standard error.
  void Error(const std::string& line);
  /// A line of merosync's own on standard output (UTF-8, converted to the
  /// terminal's charset on a terminal).
  void Line(const std::string& line);
  /// One line per database and, when verbose, one per changed record.
  void Summary(const std::vector<DatabaseOutcome>& outcomes);

 private:
  void Keep(const std::string& line);

  Verbosity m_verbosity;
  SyncLogFile* m_log = nullptr;
  bool m_terminal = false;
  OutputCharset m_charset;
};

}  // namespace merosync
