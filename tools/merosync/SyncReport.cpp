/*
 * Sends each message to the log, when one is set, and to the standard stream it belongs to. Quiet
 * mode silences standard output only: the log still gets those lines, and warnings and errors
 * still reach standard error.
 */
#include "merosync/SyncReport.h"

#include <cstdio>

#include "merosync/HostSession.h"
#include "system/HostSystem.h"

namespace merosync {

SyncReport::SyncReport(Verbosity verbosity)
    : m_verbosity(verbosity), m_terminal(mero::host::IsTerminal(stdout)) {
  // UTF-8 serves both a redirected output and a terminal whose charset cannot be opened.
  if (!m_terminal || !m_charset.Open(TerminalCharset())) m_charset.Open("UTF-8");
}

void SyncReport::Keep(const std::string& line) {
  if (m_log) m_log->Add(line);
}

void SyncReport::Entry(const char* text, std::int32_t activity) {
  const std::string line = FormatLogLine(text, activity);
  Keep(line);
  if (m_verbosity == Verbosity::kQuiet) return;
  // Written as FormatLogLine gives it, without the conversion that Line applies.
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void SyncReport::Warning(const std::string& line) {
  std::fprintf(stderr, "merosync: warning: %s\n", line.c_str());
  Keep("merosync: warning: " + line);
}

void SyncReport::Error(const std::string& line) {
  std::fprintf(stderr, "merosync: %s\n", line.c_str());
  Keep("merosync: " + line);
}

void SyncReport::Line(const std::string& line) {
  Keep(line);
  if (m_verbosity == Verbosity::kQuiet) return;
  std::size_t unconvertible = 0;
  // The log got the line before this conversion, so characters the terminal lacks are not lost
  // there.
  std::fputs((m_charset.Convert(line, &unconvertible) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void SyncReport::Summary(const std::vector<DatabaseOutcome>& outcomes) {
  for (const DatabaseOutcome& outcome : outcomes) {
    Line(FormatOutcome(outcome));
    if (m_verbosity != Verbosity::kVerbose) continue;
    for (const std::string& change : FormatChanges(outcome)) Line(change);
  }
}

}  // namespace merosync
