// Each message names its row of the table (LogMessages.cpp) and what fills
// it; WriteLogMessage (LogWriter.h) writes it.
#include "log/SyncLog.h"

#include "log/LogMessages.h"
#include "log/LogWriter.h"

namespace mero {
namespace {

// Set at load, cleared by the first message: the header step runs once per
// loaded module, not once per synchronization.
bool g_logHeaderPending = true;

// Opens with a blank because the display name goes directly in front of it.
constexpr char kHeaderSuffix[] = " synchronization started";

// The order matters: the first number fills %1 in the message's text and the second fills %2. Both
// count messages pass the desktop count first, whichever side's records they report.
LogArguments Counts(std::int32_t desktopCount, std::int32_t handheldCount) {
  LogArguments arguments;
  arguments.numbers[0] = desktopCount;
  arguments.numbers[1] = handheldCount;
  return arguments;
}

}  // namespace

// Only the flag is set again. A SyncLog that has already composed its header keeps that text until
// its own next message composes it anew.
void ResetLogHeaderFlag() { g_logHeaderPending = true; }

// The flag is shared by all SyncLog objects, so only the first one to write a message gets a
// header and HeaderText() of the others stays empty. SetHeaderName has to come before that first
// message: a name set later no longer reaches the text, which then starts with the blank of the
// suffix.
void SyncLog::LogHeaderOnce() {
  if (!g_logHeaderPending) return;
  g_logHeaderPending = false;
  // Composed and kept, not written: the host's own entries already say that a
  // synchronization started.
  m_headerText = m_headerName + kHeaderSuffix;
}

void SyncLog::NoteDesktopFileProblem(const std::string& path, std::uint32_t line,
                                     const std::string& what) {
  // The line before it names the whole path; the file's own name is enough
  // here, and leaves the room of the entry to the line and the reason.
  const std::size_t slash = path.find_last_of("/\\");
  // Either separator counts, whichever comes last: "/home/u/Stock.cdb" gives "Stock.cdb", and a
  // path without any is taken whole.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The whole path is the key TakeNotedProblem compares, so files of the same name in two folders
  // are not mixed up.
  m_notedPath = path;
  m_notedProblem = "     " + name + ", line " + std::to_string(line) + ": " + what;
}

// Goes past Write: it neither runs the header step nor touches a noted problem. The text ends at
// its first NUL, since it is handed on as a C string.
void SyncLog::WriteEntry(const std::string& text, std::int32_t activity) {
  WriteLogEntry(m_log, text.c_str(), activity);
}

std::string SyncLog::LoadText(std::uint32_t id) { return LoadLogText(m_strings, id); }

// Every Log... message ends up here, so the header step comes before the first of them whatever it
// is. A message whose row has no note line leaves a noted problem kept, so it can come between the
// note and the message that shows it.
void SyncLog::Write(LogMessageId message, const LogArguments& arguments) {
  LogHeaderOnce();
  if (!LogMessageTakesNote(message)) {
    WriteLogMessage(m_log, m_strings, message, arguments);
    return;
  }
  // A message that names a file as not opened is the note's one chance.
  const std::string note = TakeNotedProblem(arguments.name != nullptr ? *arguments.name : "");
  // The caller's arguments are const, so the note goes into a copy. That copy only points at the
  // local string above, which lives until the writer returns. When nothing was noted the string is
  // empty, and the writer then leaves the note line out.
  LogArguments withNote = arguments;
  withNote.note = &note;
  WriteLogMessage(m_log, m_strings, message, withNote);
}

// For messages that need no argument; a %s in such a row would be filled with "" and a number with
// 0.
void SyncLog::Write(LogMessageId message) { Write(message, LogArguments()); }

// Only the address of the name is passed on, with no copy made. That holds because the entries are
// composed before this call returns.
void SyncLog::WriteNamed(LogMessageId message, const std::string& name) {
  LogArguments arguments;
  arguments.name = &name;
  Write(message, arguments);
}

// The full size is passed; the record line itself stops after the first 75 bytes. The data is read
// during the call and not kept.
void SyncLog::WriteRecord(LogMessageId message, const std::uint8_t* data, std::uint32_t size) {
  LogArguments arguments;
  arguments.record = data;
  arguments.recordSize = size;
  Write(message, arguments);
}

std::string SyncLog::TakeNotedProblem(const std::string& path) {
  std::string note;
  // Paths must match character for character. With no note pending both members are empty, so even
  // an empty path yields "".
  if (path == m_notedPath) note.swap(m_notedProblem);
  // Cleared on a mismatch too: after a note for one file, a note-taking message about another gets
  // "" and a later one about the first file gets none either. This keeps an old reason from
  // turning up under a later failure.
  m_notedPath.clear();
  m_notedProblem.clear();
  return note;
}

void SyncLog::LogDesktopRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount) {
  Write(LogMessageId::kDesktopRecordsNotCopied, Counts(desktopCount, handheldCount));
}

void SyncLog::LogHandheldRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount) {
  Write(LogMessageId::kHandheldRecordsNotCopied, Counts(desktopCount, handheldCount));
}

void SyncLog::LogSaveFailed() { Write(LogMessageId::kSaveFailed); }

void SyncLog::LogReadRecordFailed() { Write(LogMessageId::kReadRecordFailed); }

void SyncLog::LogPurgeFailed() { Write(LogMessageId::kPurgeFailed); }

void SyncLog::LogCopyToHandheldFailed(const std::uint8_t* data, std::uint32_t size) {
  WriteRecord(LogMessageId::kCopyToHandheldFailed, data, size);
}

// The status of the failed call is not shown to the user: the texts already
// say what to do about it.
void SyncLog::LogAddToHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                     std::int32_t /*status*/) {
  // A failed add shares the row of LogCopyToHandheldFailed, so the two read the same in the log.
  WriteRecord(LogMessageId::kCopyToHandheldFailed, data, size);
}

void SyncLog::LogModifyOnHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                        std::int32_t /*status*/) {
  WriteRecord(LogMessageId::kModifyOnHandheldFailed, data, size);
}

void SyncLog::LogDeleteOnHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                        std::int32_t /*status*/) {
  WriteRecord(LogMessageId::kDeleteOnHandheldFailed, data, size);
}

void SyncLog::LogCopyToDesktopFailed(const std::uint8_t* data, std::uint32_t size) {
  WriteRecord(LogMessageId::kCopyToDesktopFailed, data, size);
}

void SyncLog::LogModifiedBothConflict(const std::uint8_t* data, std::uint32_t size) {
  WriteRecord(LogMessageId::kModifiedBothConflict, data, size);
}

void SyncLog::LogModifiedDeletedConflict(const std::uint8_t* data, std::uint32_t size) {
  WriteRecord(LogMessageId::kModifiedDeletedConflict, data, size);
}

void SyncLog::LogCannotOpenApplicationFile(const std::string& path) {
  WriteNamed(LogMessageId::kCannotOpenApplicationFile, path);
}

void SyncLog::LogCannotReadApplicationFile() { Write(LogMessageId::kCannotReadApplicationFile); }

void SyncLog::LogCannotCreateOnHandheld() { Write(LogMessageId::kCannotCreateOnHandheld); }

void SyncLog::LogCannotWriteApplicationFile() { Write(LogMessageId::kCannotWriteApplicationFile); }

void SyncLog::LogTransferringApplicationFile(const std::string& name) {
  WriteNamed(LogMessageId::kTransferringApplicationFile, name);
}

void SyncLog::LogNameDoesNotFitHandheld(const std::string& fileName) {
  WriteNamed(LogMessageId::kNameDoesNotFitHandheld, fileName);
}

void SyncLog::LogDataSourceNameTooLong(const std::string& name) {
  WriteNamed(LogMessageId::kDataSourceNameTooLong, name);
}

void SyncLog::LogTooManyFields(const std::string& name) {
  WriteNamed(LogMessageId::kTooManyFields, name);
}

void SyncLog::LogApplicationFileTooLarge(const std::string& fileName) {
  WriteNamed(LogMessageId::kApplicationFileTooLarge, fileName);
}

void SyncLog::LogCannotOpenCdiFile(const std::string& path) {
  WriteNamed(LogMessageId::kCannotOpenCdiFile, path);
}

void SyncLog::LogCannotOpenLocalDatabase(const std::string& path) {
  WriteNamed(LogMessageId::kCannotOpenLocalDatabase, path);
}

void SyncLog::LogCannotOpenRemoteDatabase() { Write(LogMessageId::kCannotOpenRemoteDatabase); }

void SyncLog::LogCannotSortLocalDatabase() { Write(LogMessageId::kCannotSortLocalDatabase); }

// The version is the first number, %1; the second stays 0.
void SyncLog::LogUnsupportedVersion(std::int32_t version) {
  LogArguments arguments;
  arguments.numbers[0] = version;
  Write(LogMessageId::kUnsupportedVersion, arguments);
}

void SyncLog::LogSyncPreferenceSkip(const std::string& name) {
  WriteNamed(LogMessageId::kSyncPreferenceSkip, name);
}

// The name argument carries the name of the failed call here, not a file or database.
void SyncLog::LogSyncFailure(const std::string& callName) {
  WriteNamed(LogMessageId::kSyncFailure, callName);
}

void SyncLog::LogFolderBusy(const std::string& folder) {
  WriteNamed(LogMessageId::kFolderBusy, folder);
}

void SyncLog::LogCannotUseFolder(const std::string& folder) {
  WriteNamed(LogMessageId::kCannotUseFolder, folder);
}

void SyncLog::LogCloseOnHandheldFailed() { Write(LogMessageId::kCloseOnHandheldFailed); }

void SyncLog::LogNoBackupForSlowSync(const std::string& path) {
  WriteNamed(LogMessageId::kNoBackupForSlowSync, path);
}

void SyncLog::LogRecordAddedAgain(const std::uint8_t* data, std::uint32_t size) {
  WriteRecord(LogMessageId::kRecordAddedAgain, data, size);
}

void SyncLog::LogSharedDesktopFile(const std::string& name) {
  WriteNamed(LogMessageId::kSharedDesktopFile, name);
}

void SyncLog::LogFinishingReplacement(const std::string& name) {
  WriteNamed(LogMessageId::kFinishingReplacement, name);
}

void SyncLog::LogUserFolderUnusable(const std::string& folder, FolderProblem problem) {
  // Every problem other than kOutsideCodePage is reported as a missing folder, including any value
  // added to FolderProblem later.
  WriteNamed(problem == FolderProblem::kOutsideCodePage ? LogMessageId::kUserFolderOutsideCodePage
                                                        : LogMessageId::kUserFolderMissing,
             folder);
}

// The text before the name takes 34 of the 127 characters, so a name longer than 93 loses its end.
void SyncLog::LogSynchronizingDatabase(const std::string& name) {
  WriteNamed(LogMessageId::kSynchronizingDatabase, name);
}

void SyncLog::LogTransferringCdiFile(const std::string& name) {
  WriteNamed(LogMessageId::kTransferringCdiFile, name);
}

}  // namespace mero
