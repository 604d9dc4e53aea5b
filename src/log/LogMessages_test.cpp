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
const std::uint8_t kRecord[] = {'R', 'e', 'c'};

LogArguments EveryArgument() {
  LogArguments arguments;
  arguments.name = &kName;
  arguments.record = kRecord;
  arguments.recordSize = sizeof kRecord;
  arguments.numbers[0] = 4321;
  arguments.numbers[1] = -765;
  arguments.note = &kNote;
  return arguments;
}

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), by);
    at += by.size();
  }
  return text;
}

// The entry a line of EveryArgument() should give.
std::string Expected(const LogLine& line, StringTable& strings) {
  switch (line.kind) {
    case LineKind::kText:
      return LoadLogText(strings, line.textId);
    case LineKind::kFormat: {
      std::string text = Replaced(line.text, "%t", LoadLogText(strings, line.textId));
      text = Replaced(Replaced(Replaced(text, "%s", kName), "%1", "4321"), "%2", "-765");
      return text.substr(0, kMaxLogText);
    }
    case LineKind::kRecord:
      return "Record contents (first 75 bytes):\n    Rec";
    case LineKind::kNotedProblem:
      return kNote;
    case LineKind::kEnd:
      break;
  }
  return "";
}

// One entry per line, the first with the row's activity code and the rest as
// continuations; each filled with its arguments, none left empty (a text id
// the string table lacks) or with a placeholder.
TEST(LogMessageTableTest, EveryRowWritesEachLineFilledWithItsActivity) {
  BuiltinStringTable strings;
  for (std::size_t index = 0; index < kLogMessageCount; ++index) {
    const LogMessageRow& row = LogMessageRowOf(static_cast<LogMessageId>(index));
    SCOPED_TRACE("row " + std::to_string(index));
    ASSERT_EQ(static_cast<std::size_t>(row.id), index);
    MemoryLog log;
    WriteLogMessage(log, strings, row.id, EveryArgument());
    const std::vector<MemoryLog::Entry>& entries = log.Entries();
    std::size_t lines = 0;
    while (lines < kMaxLogLines && row.lines[lines].kind != LineKind::kEnd) ++lines;
    ASSERT_EQ(entries.size(), lines);
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string& text = entries[i].text;
      SCOPED_TRACE("line " + std::to_string(i) + ": " + text);
      EXPECT_EQ(entries[i].activity, i == 0 ? row.activity : kActivityContinue);
      EXPECT_EQ(text, Expected(row.lines[i], strings));
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(text.find('%'), std::string::npos);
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
