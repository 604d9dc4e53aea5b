// Every row of the message table through the real writer, whatever message
// tests exist for it: a row added later is held to the same shape.
#include "log/LogMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log/LogWriter.h"
#include "log/SyncLog.h"
#include "platform/posix/BuiltinStringTable.h"
#include "support/MemoryLog.h"

namespace mero {
namespace {

const std::string kName = "Stock";
const std::string kNote = "     Stock.cdb, line 3: a noted problem";

// What an entry of each kind shows of the arguments below; "" for none.
std::string ArgumentShown(LineKind kind) {
  switch (kind) {
    case LineKind::kName:
    case LineKind::kTextAndName:
      return " " + kName;
    case LineKind::kNumber:
      return " 4321";
    case LineKind::kCounts:
      return " = 4321, Pilot = -765";
    case LineKind::kRecord:
      return ":\n    Rec";
    case LineKind::kNotedProblem:
      return kNote;
    default:
      return "";
  }
}

// One entry per line, the first with the row's activity code and the rest as
// continuations; no entry empty (a text id the string table lacks) or left
// with its placeholder, and each shows what fills it.
TEST(LogMessageTableTest, EveryRowWritesEachLineFilledWithItsActivity) {
  const std::uint8_t record[] = {'R', 'e', 'c'};
  LogArguments arguments;
  arguments.name = &kName;
  arguments.record = record;
  arguments.recordSize = sizeof record;
  arguments.numbers[0] = 4321;
  arguments.numbers[1] = -765;
  arguments.note = &kNote;
  BuiltinStringTable strings;
  for (std::size_t index = 0; index < kLogMessageCount; ++index) {
    const LogMessageRow& row = LogMessageRowOf(static_cast<LogMessageId>(index));
    SCOPED_TRACE("row " + std::to_string(index));
    ASSERT_EQ(static_cast<std::size_t>(row.id), index);
    MemoryLog log;
    WriteLogMessage(log, strings, row.id, arguments);
    const std::vector<MemoryLog::Entry>& entries = log.Entries();
    std::size_t lines = 0;
    while (lines < kMaxLogLines && row.lines[lines].kind != LineKind::kEnd) ++lines;
    ASSERT_EQ(entries.size(), lines);
    for (std::size_t i = 0; i < lines; ++i) {
      const LineKind kind = row.lines[i].kind;
      const std::string& text = entries[i].text;
      SCOPED_TRACE("line " + std::to_string(i) + ": " + text);
      EXPECT_EQ(entries[i].activity, i == 0 ? row.activity : kActivityContinue);
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find('%'), std::string::npos);
      EXPECT_NE(text.find(ArgumentShown(kind)), std::string::npos);
    }
  }
}

// Without a note its line writes nothing, and the lines after it still come.
TEST(LogMessageTableTest, ANoteLineWithoutANoteWritesNoEntry) {
  const std::string name = "/home/u/Stock.cdb";
  const std::string empty;
  BuiltinStringTable strings;
  for (const std::string* note : {static_cast<const std::string*>(nullptr), &empty}) {
    LogArguments arguments;
    arguments.name = &name;
    arguments.note = note;
    MemoryLog log;
    WriteLogMessage(log, strings, LogMessageId::kCannotOpenLocalDatabase, arguments);
    EXPECT_EQ(
        log.Lines(),
        (std::vector<std::string>{"22|    Unable to open local database file /home/u/Stock.cdb"}));
  }
}

}  // namespace
}  // namespace mero
