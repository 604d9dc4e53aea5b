// The conduit's messages as one table: per message its activity code and its
// lines, each line a text (from the string table or built in) and what fills
// it. SyncLog's writer reads it; nothing outside src/log/ includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mero {

/// One per row of the table, in its order.
enum class LogMessageId : std::uint8_t {
  kDesktopRecordsNotCopied,
  kHandheldRecordsNotCopied,
  kSaveFailed,
  kReadRecordFailed,
  kPurgeFailed,
  kCopyToHandheldFailed,
  kModifyOnHandheldFailed,
  kDeleteOnHandheldFailed,
  kCopyToDesktopFailed,
  kModifiedBothConflict,
  kModifiedDeletedConflict,
  kCannotOpenApplicationFile,
  kCannotReadApplicationFile,
  kCannotCreateOnHandheld,
  kCannotWriteApplicationFile,
  kTransferringApplicationFile,
  kNameDoesNotFitHandheld,
  kDataSourceNameTooLong,
  kTooManyFields,
  kApplicationFileTooLarge,
  kCannotOpenCdiFile,
  kCannotOpenLocalDatabase,
  kCannotOpenRemoteDatabase,
  kCannotSortLocalDatabase,
  kUnsupportedVersion,
  kSyncPreferenceSkip,
  kSyncFailure,
  kFolderBusy,
  kCannotUseFolder,
  kCloseOnHandheldFailed,
  kNoBackupForSlowSync,
  kRecordAddedAgain,
  kSharedDesktopFile,
  kFinishingReplacement,
  kUserFolderMissing,
  kUserFolderOutsideCodePage,
  kSynchronizingDatabase,
  kTransferringCdiFile,
};
constexpr std::size_t kLogMessageCount =
    static_cast<std::size_t>(LogMessageId::kTransferringCdiFile) + 1;

/// What one line of a message writes. Every entry is cut to kMaxLogText.
enum class LineKind : std::uint8_t {
  kEnd,           // no further line
  kText,          // the string-table text `textId`
  kFormat,        // `text`, each placeholder in it filled: %t with the string-table
                  // text `textId`, %s with the name argument, %1 and %2 with the
                  // first and the second number argument
  kRecord,        // the record-contents line of the record argument
  kNotedProblem,  // the note argument (the problem noted for the file the message
                  // names) when there is one; no entry otherwise
};

struct LogLine {
  LineKind kind;
  std::uint32_t textId;
  const char* text;
};

constexpr std::size_t kMaxLogLines = 4;

/// The first line is written with `activity`, every further one with
/// kActivityContinue.
struct LogMessageRow {
  LogMessageId id;
  std::int32_t activity;
  LogLine lines[kMaxLogLines];
};

/// What a message's lines are filled with; each message reads only the
/// arguments its lines name.
struct LogArguments {
  const std::string* name = nullptr;  // a path, file, folder, database or call
  const std::uint8_t* record = nullptr;
  std::uint32_t recordSize = 0;
  std::int32_t numbers[2] = {0, 0};
  const std::string* note = nullptr;  // null or empty: no note
};

const LogMessageRow& LogMessageRowOf(LogMessageId id);

/// Whether one of the message's lines writes the note argument.
bool LogMessageTakesNote(LogMessageId id);

}  // namespace mero
