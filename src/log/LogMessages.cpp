/*
 * Holds the table that gives each log message its activity and the lines it is written as, with
 * two lookups over it. Small constexpr helpers build the lines, and LogMessageId serves directly
 * as the row index, so the rows must stand in the order of that enumeration. Checks run by the
 * compiler walk the whole table and stop the build when a row is missing, misplaced or malformed,
 * which is why the lookups do no checking of their own. A new message needs its enumerator and its
 * row at the same position.
 */
#include "log/LogMessages.h"

#include "log/SyncLog.h"

namespace mero {
namespace {

// Numbers of texts in the string table. Zero cannot be one of them, because a LogLine uses 0 to
// say that it has no such text.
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

// A line that is a string-table text and nothing else.
constexpr LogLine Text(std::uint32_t id) { return {LineKind::kText, id, nullptr}; }
// A line written from its own format. Its text number is 0, so the format must not contain %t.
constexpr LogLine Line(const char* text) { return {LineKind::kFormat, 0, text}; }
// A format with a string-table text set into it, which must contain %t: "%t %s" with
// kTextTransferringCdi gives the transfer text, a blank and the file name.
constexpr LogLine Line(std::uint32_t id, const char* text) { return {LineKind::kFormat, id, text}; }
// Marks where the dump of the record concerned goes between the texts; the row itself holds no
// wording for it.
constexpr LogLine Record() { return {LineKind::kRecord, 0, nullptr}; }
// Marks where a problem noted earlier for the file goes, such as the line and reason that
// LoadDesktopFileNoted passes on before the failure to open is logged.
constexpr LogLine NotedProblem() { return {LineKind::kNotedProblem, 0, nullptr}; }

// The count line after the texts of records not copied.
constexpr LogLine Counts() { return Line(kTextDesktop, "     %t = %1, Pilot = %2"); }

using Id = LogMessageId;

// The progress lines of databases and CDI files are written like their twin
// for application files, as continuations, so the log shows which database or
// file each later message is about.
constexpr LogMessageRow kRows[] = {
    {Id::kDesktopRecordsNotCopied,
     kActivityRecordCounts,
     {Text(kTextDesktopRecordsNotCopied), Text(kTextDesktopRecordsCorrect), Counts()}},
    {Id::kHandheldRecordsNotCopied,
     kActivityRecordCounts,
     {Text(kTextHandheldRecordsNotCopied), Text(kTextDesktopMayBeFull),
      Text(kTextHandheldRecordsCorrect), Counts()}},
    {Id::kSaveFailed, kActivitySave, {Text(kTextSaveFailed), Text(kTextDesktopDiskFull)}},
    {Id::kReadRecordFailed,
     kActivityReadRecord,
     {Text(kTextReadRecordFailed), Text(kTextCheckConnections)}},
    {Id::kPurgeFailed, kActivityPurge, {Text(kTextPurgeFailed), Text(kTextCheckConnections)}},
    {Id::kCopyToHandheldFailed,
     kActivityCopyToHandheld,
     {Text(kTextCopyToHandheldFailed), Record(), Text(kTextHandheldFull)}},
    {Id::kModifyOnHandheldFailed,
     kActivityModifyOnHandheld,
     {Text(kTextModifyOnHandheldFailed), Record(), Text(kTextCheckConnections)}},
    {Id::kDeleteOnHandheldFailed,
     kActivityDeleteOnHandheld,
     {Text(kTextDeleteOnHandheldFailed), Record(), Text(kTextCheckConnections)}},
    {Id::kCopyToDesktopFailed, kActivityCopyToDesktop, {Text(kTextCopyToDesktopFailed), Record()}},
    {Id::kModifiedBothConflict,
     kActivityModifiedBoth,
     {Text(kTextModifiedBoth), Record(), Text(kTextDuplicated), Text(kTextDeleteUnwanted)}},
    {Id::kModifiedDeletedConflict,
     kActivityModifiedDeleted,
     {Text(kTextModifiedDeleted), Text(kTextModifiedVersionKept), Record()}},
    {Id::kCannotOpenApplicationFile,
     kActivityFailure,
     {Line("    Unable to open application file %s")}},
    {Id::kCannotReadApplicationFile,
     kActivityFailure,
     {Line("    Unable to read the application file")}},
    {Id::kCannotCreateOnHandheld,
     kActivityFailure,
     {Line("    Unable to create the application file in the Pilot")}},
    {Id::kCannotWriteApplicationFile,
     kActivityFailure,
     {Line("    Unable to write the application file to the Pilot")}},
    {Id::kTransferringApplicationFile,
     kActivityContinue,
     {Line(kTextTransferringApplication, "%t %s")}},
    {Id::kNameDoesNotFitHandheld,
     kActivityFailure,
     {Line("    The name of file %s is too long for a Pilot database")}},
    {Id::kDataSourceNameTooLong,
     kActivityFailure,
     {Line("    The data source name of %s is too long for the Pilot")}},
    {Id::kTooManyFields,
     kActivityFailure,
     {Line("    %s has more fields than a Pilot database can hold")}},
    {Id::kApplicationFileTooLarge,
     kActivityFailure,
     {Line("    Application file %s is too large for the Pilot")}},
    {Id::kCannotOpenCdiFile,
     kActivityFailure,
     {Line("    Unable to open CDI database file %s"), NotedProblem()}},
    {Id::kCannotOpenLocalDatabase,
     kActivityFailure,
     {Line("    Unable to open local database file %s"), NotedProblem()}},
    {Id::kCannotOpenRemoteDatabase,
     kActivityFailure,
     {Line("    Unable to open remote database file")}},
    {Id::kCannotSortLocalDatabase,
     kActivityFailure,
     {Line("    Unable to sort local database file")}},
    {Id::kUnsupportedVersion,
     kActivityFailure,
     {Line("    Unsupported runtime sync database version %1")}},
    {Id::kSyncPreferenceSkip,
     kActivityContinue,
     {Line("    Sync preference was set such that file %s is not to be Synchronized")}},
    {Id::kSyncFailure, kActivityDoneWithProblems, {Line("    Sync failure error - %s")}},
    {Id::kFolderBusy, kActivityFailure, {Line("    Another synchronization of %s is running")}},
    {Id::kCannotUseFolder, kActivityFailure, {Line("    Unable to use the desktop folder %s")}},
    {Id::kCloseOnHandheldFailed,
     kActivityFailure,
     {Line("   - Could not save the database on Pilot."), Text(kTextCheckConnections)}},
    {Id::kNoBackupForSlowSync,
     kActivityFailure,
     {Line("    No backup file %s to compare with"),
      Line("     HotSync once with Desktop overwrites Handheld or Handheld overwrites "
           "Desktop.")}},
    {Id::kRecordAddedAgain,
     kActivityModifyOnHandheld,
     {Line("   - The following record was not on Pilot and is added to it again:"), Record()}},
    {Id::kSharedDesktopFile,
     kActivityFailure,
     {Line("    %s is not synchronized: another database has the same desktop file")}},
    {Id::kFinishingReplacement,
     kActivityContinue,
     {Line("    Finishing the copy of %s to Pilot that an earlier HotSync left undone")}},
    {Id::kUserFolderMissing,
     kActivityFailure,
     {Line("    The user folder does not exist:"), Line("    %s")}},
    {Id::kUserFolderOutsideCodePage,
     kActivityFailure,
     {Line("    The user folder's name has characters outside the ANSI code page:"),
      Line("    %s")}},
    {Id::kSynchronizingDatabase, kActivityContinue, {Line(kTextSynchronizingDatabase, "%t %s")}},
    {Id::kTransferringCdiFile, kActivityContinue, {Line(kTextTransferringCdi, "%t %s")}},
};

// Each '%' of a formatted text opens one of the placeholders the writer fills,
// and a string-table text is there exactly when the text has a place for it.
constexpr bool FormatIsWellFormed(const char* text, std::uint32_t textId) {
  // For "%t %s" with a text number, the t sets hasText, the s is accepted, and the result is true.
  // The same format with number 0 gives false, as does "%s" with a text number.
  bool hasText = false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c != '%') continue;
    // Steps onto the character after the '%'. If the text ends there, that character is the
    // closing zero, which is no placeholder, so the function returns before the loop could step
    // past the end.
    ++c;
    if (*c == 't') {
      hasText = true;
    } else if (*c != 's' && *c != '1' && *c != '2') {
      // "%%" is refused as well, so a format cannot show a percent sign of its own.
      return false;
    }
  }
  // Compares both ways: a %t without a text would have nothing to fill it, and a text without a %t
  // would never appear.
  return hasText == (textId != 0);
}

// Checks that a line fills just the fields its kind uses, so a line put together by hand is held
// to the same shape as one from the helpers.
constexpr bool IsWellFormed(const LogLine& line) {
  switch (line.kind) {
    case LineKind::kText:
      return line.textId != 0 && line.text == nullptr;
    case LineKind::kFormat:
      return line.text != nullptr && FormatIsWellFormed(line.text, line.textId);
    // Record dumps, noted problems and the end mark carry neither number nor text.
    default:
      return line.textId == 0 && line.text == nullptr;
  }
}

// One row per message in the order of LogMessageId; every message opens with
// a line that is always written, and its lines end at the first kEnd.
constexpr bool RowsAreWellFormed() {
  std::size_t index = 0;
  for (const LogMessageRow& row : kRows) {
    // The first row must have id 0, the second id 1 and so on. Two swapped rows, a repeated one or
    // a gap fail at the first row out of place.
    if (static_cast<std::size_t>(row.id) != index++) return false;
    const LineKind first = row.lines[0].kind;
    // The expected logs of the installer tests show the activity on a message's first line and -1
    // on the lines after it. A first line that may have nothing to write could not be relied on to
    // carry it.
    if (first == LineKind::kEnd || first == LineKind::kNotedProblem) return false;
    bool ended = false;
    for (const LogLine& line : row.lines) {
      // Tested before ended is updated, so the first kEnd passes and a text after it fails. Once
      // ended is true only another kEnd gets past this line, so it stays true for the rest of the
      // row.
      if (ended && line.kind != LineKind::kEnd) return false;
      ended = line.kind == LineKind::kEnd;
      if (!IsWellFormed(line)) return false;
    }
  }
  // Rows left off at the end pass every test in the loop; only the count shows them.
  return index == kLogMessageCount;
}
// Without this, a misplaced row would still compile, and LogMessageRowOf would hand out another
// message's lines.
static_assert(RowsAreWellFormed(), "the message table is out of shape");

}  // namespace

// The id must be one of the kLogMessageCount enumerators, since it is used as an index without a
// range check. The reference points into a constant table and stays valid for the whole run.
const LogMessageRow& LogMessageRowOf(LogMessageId id) {
  return kRows[static_cast<std::size_t>(id)];
}

// Tells whether a message has a place for a noted problem. In this table that holds for
// kCannotOpenCdiFile and kCannotOpenLocalDatabase. The answer comes from the row, so adding
// NotedProblem() to another message needs no change here. The loop may run past the first kEnd,
// because the table check allows nothing but kEnd after it.
bool LogMessageTakesNote(LogMessageId id) {
  for (const LogLine& line : LogMessageRowOf(id).lines) {
    if (line.kind == LineKind::kNotedProblem) return true;
  }
  return false;
}

}  // namespace mero
