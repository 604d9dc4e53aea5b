#include "log/SyncLog.h"

#include <cstdio>

namespace mero {
namespace {

// Set at load, cleared by the first message: the header step runs once per
// loaded module, not once per synchronization.
bool g_logHeaderPending = true;

constexpr std::uint32_t kTextSynchronizingDatabase = 3302;
constexpr std::uint32_t kTextTransferringApplication = 3303;
constexpr std::uint32_t kTextTransferringCdi = 3304;
constexpr std::uint32_t kTextCheckConnections = 3311;
constexpr std::uint32_t kTextHandheldFull = 3312;
constexpr std::uint32_t kTextDesktopDiskFull = 3313;
constexpr std::uint32_t kTextDesktop = 3314;
constexpr std::uint32_t kTextCopyToHandheldFailed = 3315;
constexpr std::uint32_t kTextPurgeFailed = 3316;
constexpr std::uint32_t kTextDeleteOnHandheldFailed = 3317;
constexpr std::uint32_t kTextModifyOnHandheldFailed = 3318;
constexpr std::uint32_t kTextCopyToDesktopFailed = 3319;
constexpr std::uint32_t kTextReadRecordFailed = 3322;
constexpr std::uint32_t kTextModifiedBoth = 3328;
constexpr std::uint32_t kTextDuplicated = 3329;
constexpr std::uint32_t kTextDeleteUnwanted = 3330;
constexpr std::uint32_t kTextModifiedDeleted = 3334;
constexpr std::uint32_t kTextModifiedVersionKept = 3335;
constexpr std::uint32_t kTextHandheldRecordsNotCopied = 3338;
constexpr std::uint32_t kTextDesktopMayBeFull = 3339;
constexpr std::uint32_t kTextHandheldRecordsCorrect = 3340;
constexpr std::uint32_t kTextDesktopRecordsNotCopied = 3341;
constexpr std::uint32_t kTextDesktopRecordsCorrect = 3342;
constexpr std::uint32_t kTextSaveFailed = 3347;

constexpr char kHandheldName[] = "Pilot";
constexpr char kHeaderSuffix[] = " synchronization started";

// Entry texts are built in a buffer one longer than the longest entry, so
// snprintf's own cut is the 127-character cut.
using EntryBuffer = char[kMaxLogText + 1];

}  // namespace

void ResetLogHeaderFlag() { g_logHeaderPending = true; }

void SyncLog::WriteEntry(const std::string& text, std::int32_t activity) {
  std::string entry = text.substr(0, kMaxLogText);
  m_log.AddEntry(entry.c_str(), activity);
}

std::string SyncLog::LoadText(std::uint32_t id) {
  EntryBuffer buffer = {};
  std::int32_t length = m_strings.Load(id, buffer, sizeof buffer);
  if (length <= 0) return "";
  if (static_cast<std::size_t>(length) > kMaxLogText) length = kMaxLogText;
  return std::string(buffer, static_cast<std::size_t>(length));
}

void SyncLog::LogHeaderOnce() {
  if (!g_logHeaderPending) return;
  g_logHeaderPending = false;
  // Composed and kept, not written: the host's own entries already say that a
  // synchronization started.
  m_headerText = m_headerName + kHeaderSuffix;
}

void SyncLog::WriteText(std::uint32_t id, std::int32_t activity) {
  WriteEntry(LoadText(id), activity);
}

void SyncLog::WriteRecordDump(const std::uint8_t* data, std::uint32_t size) {
  char line[kRecordDumpSize];
  FormatRecordDump(data, size, line);
  WriteEntry(line, kActivityContinue);
}

void SyncLog::WriteFormatted(const char* format, const std::string& argument,
                             std::int32_t activity) {
  EntryBuffer entry;
  std::snprintf(entry, sizeof entry, format, argument.c_str());
  WriteEntry(entry, activity);
}

void SyncLog::WriteProgress(std::uint32_t id, const std::string& name) {
  EntryBuffer entry;
  std::snprintf(entry, sizeof entry, "%s %s", LoadText(id).c_str(), name.c_str());
  WriteEntry(entry, kActivityContinue);
}

void SyncLog::WriteCountLine(std::int32_t desktopCount, std::int32_t handheldCount) {
  EntryBuffer entry;
  std::snprintf(entry, sizeof entry, "     %s = %ld, %s = %ld", LoadText(kTextDesktop).c_str(),
                static_cast<long>(desktopCount), kHandheldName, static_cast<long>(handheldCount));
  WriteEntry(entry, kActivityContinue);
}

void SyncLog::LogDesktopRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount) {
  LogHeaderOnce();
  WriteText(kTextDesktopRecordsNotCopied, kActivityRecordCounts);
  WriteText(kTextDesktopRecordsCorrect, kActivityContinue);
  WriteCountLine(desktopCount, handheldCount);
}

void SyncLog::LogHandheldRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount) {
  LogHeaderOnce();
  WriteText(kTextHandheldRecordsNotCopied, kActivityRecordCounts);
  WriteText(kTextDesktopMayBeFull, kActivityContinue);
  WriteText(kTextHandheldRecordsCorrect, kActivityContinue);
  WriteCountLine(desktopCount, handheldCount);
}

void SyncLog::LogSaveFailed() {
  LogHeaderOnce();
  WriteText(kTextSaveFailed, kActivitySave);
  WriteText(kTextDesktopDiskFull, kActivityContinue);
}

void SyncLog::LogReadRecordFailed() {
  LogHeaderOnce();
  WriteText(kTextReadRecordFailed, kActivityReadRecord);
  WriteText(kTextCheckConnections, kActivityContinue);
}

void SyncLog::LogPurgeFailed() {
  LogHeaderOnce();
  WriteText(kTextPurgeFailed, kActivityPurge);
  WriteText(kTextCheckConnections, kActivityContinue);
}

void SyncLog::LogCopyToHandheldFailed(const std::uint8_t* data, std::uint32_t size) {
  LogHeaderOnce();
  WriteText(kTextCopyToHandheldFailed, kActivityCopyToHandheld);
  WriteRecordDump(data, size);
  WriteText(kTextHandheldFull, kActivityContinue);
}

// The status of the failed call is not shown to the user: the texts already
// say what to do about it.
void SyncLog::LogAddToHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                     std::int32_t /*status*/) {
  LogCopyToHandheldFailed(data, size);
}

void SyncLog::LogModifyOnHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                        std::int32_t /*status*/) {
  LogHeaderOnce();
  WriteText(kTextModifyOnHandheldFailed, kActivityModifyOnHandheld);
  WriteRecordDump(data, size);
  WriteText(kTextCheckConnections, kActivityContinue);
}

void SyncLog::LogDeleteOnHandheldFailed(const std::uint8_t* data, std::uint32_t size,
                                        std::int32_t /*status*/) {
  LogHeaderOnce();
  WriteText(kTextDeleteOnHandheldFailed, kActivityDeleteOnHandheld);
  WriteRecordDump(data, size);
  WriteText(kTextCheckConnections, kActivityContinue);
}

void SyncLog::LogCopyToDesktopFailed(const std::uint8_t* data, std::uint32_t size) {
  LogHeaderOnce();
  WriteText(kTextCopyToDesktopFailed, kActivityCopyToDesktop);
  WriteRecordDump(data, size);
}

void SyncLog::LogModifiedBothConflict(const std::uint8_t* data, std::uint32_t size) {
  LogHeaderOnce();
  WriteText(kTextModifiedBoth, kActivityModifiedBoth);
  WriteRecordDump(data, size);
  WriteText(kTextDuplicated, kActivityContinue);
  WriteText(kTextDeleteUnwanted, kActivityContinue);
}

void SyncLog::LogModifiedDeletedConflict(const std::uint8_t* data, std::uint32_t size) {
  LogHeaderOnce();
  WriteText(kTextModifiedDeleted, kActivityModifiedDeleted);
  WriteText(kTextModifiedVersionKept, kActivityContinue);
  WriteRecordDump(data, size);
}

void SyncLog::LogCannotOpenApplicationFile(const std::string& path) {
  LogHeaderOnce();
  WriteFormatted("    Unable to open application file %s", path, kActivityFailure);
}

void SyncLog::LogCannotReadApplicationFile() {
  LogHeaderOnce();
  WriteEntry("    Unable to read the application file", kActivityFailure);
}

void SyncLog::LogCannotCreateOnHandheld() {
  LogHeaderOnce();
  WriteEntry("    Unable to create the application file in the Pilot", kActivityFailure);
}

void SyncLog::LogCannotWriteApplicationFile() {
  LogHeaderOnce();
  WriteEntry("    Unable to write the application file to the Pilot", kActivityFailure);
}

void SyncLog::LogTransferringApplicationFile(const std::string& name) {
  LogHeaderOnce();
  WriteProgress(kTextTransferringApplication, name);
}

void SyncLog::LogNameDoesNotFitHandheld(const std::string& fileName) {
  LogHeaderOnce();
  WriteFormatted("    The name of file %s is too long for a Pilot database", fileName,
                 kActivityFailure);
}

void SyncLog::LogDataSourceNameTooLong(const std::string& name) {
  LogHeaderOnce();
  WriteFormatted("    The data source name of %s is too long for the Pilot", name,
                 kActivityFailure);
}

void SyncLog::LogTooManyFields(const std::string& name) {
  LogHeaderOnce();
  WriteFormatted("    %s has more fields than a Pilot database can hold", name, kActivityFailure);
}

void SyncLog::LogApplicationFileTooLarge(const std::string& fileName) {
  LogHeaderOnce();
  WriteFormatted("    Application file %s is too large for the Pilot", fileName, kActivityFailure);
}

void SyncLog::LogCannotOpenCdiFile(const std::string& path) {
  LogHeaderOnce();
  WriteFormatted("    Unable to open CDI database file %s", path, kActivityFailure);
  WriteNotedProblem(path);
}

void SyncLog::LogCannotOpenLocalDatabase(const std::string& path) {
  LogHeaderOnce();
  WriteFormatted("    Unable to open local database file %s", path, kActivityFailure);
  WriteNotedProblem(path);
}

void SyncLog::NoteDesktopFileProblem(const std::string& path, std::uint32_t line,
                                     const std::string& what) {
  // The line before it names the whole path; the file's own name is enough
  // here, and leaves the room of the entry to the line and the reason.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  m_notedPath = path;
  m_notedProblem = "     " + name + ", line " + std::to_string(line) + ": " + what;
}

void SyncLog::WriteNotedProblem(const std::string& path) {
  if (!m_notedProblem.empty() && path == m_notedPath) {
    WriteEntry(m_notedProblem, kActivityContinue);
  }
  m_notedPath.clear();
  m_notedProblem.clear();
}

void SyncLog::LogCannotOpenRemoteDatabase() {
  LogHeaderOnce();
  WriteEntry("    Unable to open remote database file", kActivityFailure);
}

void SyncLog::LogCannotSortLocalDatabase() {
  LogHeaderOnce();
  WriteEntry("    Unable to sort local database file", kActivityFailure);
}

void SyncLog::LogUnsupportedVersion(std::int32_t version) {
  LogHeaderOnce();
  EntryBuffer entry;
  std::snprintf(entry, sizeof entry, "    Unsupported runtime sync database version %d",
                static_cast<int>(version));
  WriteEntry(entry, kActivityFailure);
}

void SyncLog::LogUserFolderUnusable(const std::string& folder, FolderProblem problem) {
  LogHeaderOnce();
  WriteEntry(problem == FolderProblem::kOutsideCodePage
                 ? "    The user folder's name has characters outside the ANSI code page:"
                 : "    The user folder does not exist:",
             kActivityFailure);
  WriteEntry("    " + folder, kActivityContinue);
}

void SyncLog::LogSyncPreferenceSkip(const std::string& name) {
  LogHeaderOnce();
  WriteFormatted("    Sync preference was set such that file %s is not to be Synchronized", name,
                 kActivityContinue);
}

void SyncLog::LogSyncFailure(const std::string& callName) {
  LogHeaderOnce();
  WriteFormatted("    Sync failure error - %s", callName, kActivityDoneWithProblems);
}

void SyncLog::LogFolderBusy(const std::string& folder) {
  LogHeaderOnce();
  WriteFormatted("    Another synchronization of %s is running", folder, kActivityFailure);
}

void SyncLog::LogCannotUseFolder(const std::string& folder) {
  LogHeaderOnce();
  WriteFormatted("    Unable to use the desktop folder %s", folder, kActivityFailure);
}

void SyncLog::LogCloseOnHandheldFailed() {
  LogHeaderOnce();
  WriteEntry("   - Could not save the database on Pilot.", kActivityFailure);
  WriteText(kTextCheckConnections, kActivityContinue);
}

void SyncLog::LogNoBackupForSlowSync(const std::string& path) {
  LogHeaderOnce();
  WriteFormatted("    No backup file %s to compare with", path, kActivityFailure);
  WriteEntry("     HotSync once with Desktop overwrites Handheld or Handheld overwrites Desktop.",
             kActivityContinue);
}

void SyncLog::LogRecordAddedAgain(const std::uint8_t* data, std::uint32_t size) {
  LogHeaderOnce();
  WriteEntry("   - The following record was not on Pilot and is added to it again:",
             kActivityModifyOnHandheld);
  WriteRecordDump(data, size);
}

void SyncLog::LogSharedDesktopFile(const std::string& name) {
  LogHeaderOnce();
  WriteFormatted("    %s is not synchronized: another database has the same desktop file", name,
                 kActivityFailure);
}

void SyncLog::LogFinishingReplacement(const std::string& name) {
  LogHeaderOnce();
  WriteFormatted("    Finishing the copy of %s to Pilot that an earlier HotSync left undone", name,
                 kActivityContinue);
}

// The two progress lines below are written like their twin for application
// files, so the log shows which database or file each later message is about.
void SyncLog::LogSynchronizingDatabase(const std::string& name) {
  LogHeaderOnce();
  WriteProgress(kTextSynchronizingDatabase, name);
}

void SyncLog::LogTransferringCdiFile(const std::string& name) {
  LogHeaderOnce();
  WriteProgress(kTextTransferringCdi, name);
}

}  // namespace mero
