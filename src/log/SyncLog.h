// The conduit's messages to the HotSync log. Each operation writes one message
// of one or more entries: the first with the message's activity code, every
// further line with kActivityContinue. Texts come from the module's string
// table or are built in; every entry text is cut to kMaxLogText characters.
// The messages are rows of one table (log/LogMessages.h) that one writer reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileSystem.h"
#include "platform/HotSyncLog.h"
#include "platform/StringTable.h"

namespace mero {

enum class LogMessageId : std::uint8_t;
struct LogArguments;

constexpr std::int32_t kActivityContinue = -1;
constexpr std::int32_t kActivityModifiedBoth = 0;
constexpr std::int32_t kActivityModifiedDeleted = 2;
constexpr std::int32_t kActivityReadRecord = 8;
constexpr std::int32_t kActivityCopyToHandheld = 9;
constexpr std::int32_t kActivityPurge = 10;
constexpr std::int32_t kActivityModifyOnHandheld = 11;
constexpr std::int32_t kActivityDeleteOnHandheld = 12;
constexpr std::int32_t kActivityCopyToDesktop = 13;
constexpr std::int32_t kActivityRecordCounts = 14;
constexpr std::int32_t kActivitySave = 17;
constexpr std::int32_t kActivityStart = 19;
constexpr std::int32_t kActivityDone = 20;
constexpr std::int32_t kActivityDoneWithProblems = 21;
constexpr std::int32_t kActivityFailure = 22;

constexpr std::size_t kMaxLogText = 127;
constexpr std::size_t kRecordDumpSize = 128;

/// The record-contents line: the prefix, then up to the first 75 bytes of
/// `data`, each byte that Windows-1252 shows (the blank and every assigned
/// character from 0x20 up but DEL) as itself and every other as ".", whatever
/// the locale, in `buffer` (kRecordDumpSize bytes, NUL-terminated). Writes
/// nothing to the log.
void FormatRecordDump(const std::uint8_t* data, std::uint32_t size, char* buffer);

/// Sets the module-wide one-time flag of the log header again, as a fresh load
/// of the module does. For tests.
void ResetLogHeaderFlag();

class SyncLog {
 public:
  SyncLog(HotSyncLog& log, StringTable& strings) : m_log(log), m_strings(strings) {}
  virtual ~SyncLog() = default;

  /// Writes one entry, cut to kMaxLogText characters.
  void WriteEntry(const std::string& text, std::int32_t activity);
  /// The string-table text of `id`, at most kMaxLogText characters; empty when
  /// missing.
  std::string LoadText(std::uint32_t id);

  /// Once per loaded module: composes the header "<name> synchronization started"
  /// into HeaderText(). Nothing is written to the log.
  void LogHeaderOnce();
  /// The header this object composed; empty when an earlier object (or an
  /// earlier synchronization) already did.
  const std::string& HeaderText() const { return m_headerText; }

  void LogDesktopRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount);
  void LogHandheldRecordsNotCopied(std::int32_t desktopCount, std::int32_t handheldCount);
  void LogSaveFailed();
  void LogReadRecordFailed();
  void LogPurgeFailed();
  void LogCopyToHandheldFailed(const std::uint8_t* data, std::uint32_t size);
  void LogAddToHandheldFailed(const std::uint8_t* data, std::uint32_t size, std::int32_t status);
  void LogModifyOnHandheldFailed(const std::uint8_t* data, std::uint32_t size, std::int32_t status);
  void LogDeleteOnHandheldFailed(const std::uint8_t* data, std::uint32_t size, std::int32_t status);
  void LogCopyToDesktopFailed(const std::uint8_t* data, std::uint32_t size);
  void LogModifiedBothConflict(const std::uint8_t* data, std::uint32_t size);
  void LogModifiedDeletedConflict(const std::uint8_t* data, std::uint32_t size);
  void LogCannotOpenApplicationFile(const std::string& path);
  void LogCannotReadApplicationFile();
  void LogCannotCreateOnHandheld();
  void LogCannotWriteApplicationFile();
  void LogTransferringApplicationFile(const std::string& name);
  /// A dropped-in file whose name (without its extension) cannot be a
  /// handheld database name; the file stays in the folder.
  void LogNameDoesNotFitHandheld(const std::string& fileName);
  /// A database whose header block cannot describe it whole: its data source
  /// name, or its number of fields, does not fit.
  void LogDataSourceNameTooLong(const std::string& name);
  void LogTooManyFields(const std::string& name);
  /// An application file too large for one handheld record.
  void LogApplicationFileTooLarge(const std::string& fileName);
  /// Both are followed by the note of the file's problem when one was noted
  /// for `path` (see NoteDesktopFileProblem).
  void LogCannotOpenCdiFile(const std::string& path);
  void LogCannotOpenLocalDatabase(const std::string& path);
  /// Keeps why the desktop file at `path` could not be loaded, for the next
  /// message that names the file as not opened: it then follows as
  /// "     <file name>, line <n>: <what>", a continuation. A later note
  /// replaces it; a message about another file drops it.
  void NoteDesktopFileProblem(const std::string& path, std::uint32_t line, const std::string& what);
  void LogCannotOpenRemoteDatabase();
  void LogCannotSortLocalDatabase();
  void LogUnsupportedVersion(std::int32_t version);
  void LogSyncPreferenceSkip(const std::string& name);
  void LogSyncFailure(const std::string& callName);
  /// Another synchronization holds the user folder; nothing was done.
  void LogFolderBusy(const std::string& folder);
  /// The user folder cannot be locked (it is missing or cannot be written).
  void LogCannotUseFolder(const std::string& folder);
  /// Closing the handheld database failed, so its changes may not have been
  /// kept there: the desktop keeps what it sent for the next synchronization.
  void LogCloseOnHandheldFailed();
  /// A slow synchronization without the .bak state at `path` to compare with.
  void LogNoBackupForSlowSync(const std::string& path);
  /// A desktop change sent as a change of a record the handheld no longer
  /// has: the record is added to the handheld again.
  void LogRecordAddedAgain(const std::uint8_t* data, std::uint32_t size);
  /// A database whose desktop file another database of the list already uses.
  void LogSharedDesktopFile(const std::string& name);
  /// An earlier synchronization replaced the handheld's records of `name` with
  /// the desktop's but did not finish; this one does that first.
  void LogFinishingReplacement(const std::string& name);

  /// A user folder the conduit cannot use (FileSystem::CheckFolder): what is
  /// wrong with it, then the folder as the host named it.
  void LogUserFolderUnusable(const std::string& folder, FolderProblem problem);
  /// The per-database progress line ("    Synchronizing Database File:  <name>"),
  /// written as a continuation (-1), like LogTransferringApplicationFile.
  void LogSynchronizingDatabase(const std::string& name);
  /// The same for a database initialization file.
  void LogTransferringCdiFile(const std::string& name);

  /// The display name used by the header text; the conduit sets it.
  void SetHeaderName(const std::string& name) { m_headerName = name; }

 private:
  /// Writes the message's lines as its row of the table says, each filled
  /// from `arguments`, after the header step.
  void Write(LogMessageId message, const LogArguments& arguments);
  void Write(LogMessageId message);
  void WriteNamed(LogMessageId message, const std::string& name);
  void WriteRecord(LogMessageId message, const std::uint8_t* data, std::uint32_t size);
  /// The noted problem of the file at `path`, "" when none was noted for it;
  /// the note is forgotten either way.
  std::string TakeNotedProblem(const std::string& path);

  HotSyncLog& m_log;
  StringTable& m_strings;
  std::string m_headerName;
  std::string m_headerText;
  std::string m_notedPath;
  std::string m_notedProblem;
};

}  // namespace mero
