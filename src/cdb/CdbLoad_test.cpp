// Whole files refused or accepted by the load, with the line and reason a
// refusal names; the file is never changed by a load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::Values;

// The worked example's header and field lines (ten lines), then `records`,
// each ending with CR LF unless it is the last and `lastEnded` is false;
// "#RECCNT:" announces `announced` records, or as many as there are.
std::string ExampleWith(const std::vector<std::string>& records, bool lastEnded = true,
                        int announced = -1) {
  const std::string example = testing::WorkedExample();
  std::string text = example.substr(0, example.find("0x00A1B2C3"));
  for (std::size_t i = 0; i < records.size(); ++i) {
    text += records[i];
    // With `lastEnded` false the text stops right after the last record's own characters, so a
    // case can cut a record anywhere or append a lone CR itself.
    if (lastEnded || i + 1 < records.size()) text += "\r\n";
  }
  // A negative `announced` means the true count. A case passes a number only to make the header
  // disagree with the records.
  const std::size_t count = announced < 0 ? records.size() : static_cast<std::size_t>(announced);
  // The 10 is the length of "#RECCNT: 2". The new text may be longer, as "#RECCNT: 41" is for 41
  // records. The example must hold that exact text, or replace() throws on the position find()
  // returns.
  text.replace(text.find("#RECCNT: 2"), 10, "#RECCNT: " + std::to_string(count));
  return text;
}

// Column 4 holds a comma and doubled quotes inside its quotes and reads as Smith, "Jo": the comma
// is plain text there, each doubled quote gives one, and the last quote closes the column.
const char kFirst[] = "0x00A1B2C3,0x0000,12.5,\"Smith, \"\"Jo\"\"\",1,2.25,0A0BFF";
// The file holds a backslash and an n here, two characters that the reader turns into CR LF. The
// ID is 0, which several records may share, so this line can be repeated where kFirst cannot.
const char kSecond[] = "0x00000000,0x0008,-3,\"line one\\nline two\",0,0,000000";

// One refused file and what must be reported for it. `line` counts from 1 over the whole file,
// header included, and `what` is the complete reason, not a part of it.
struct LoadCase {
  const char* name;
  std::string text;
  Status status;
  std::uint32_t line;
  const char* what;
};

// Loads `text` through a real file in a folder made for this call, so every case can use the same
// file name.
Status Load(const std::string& text, std::unique_ptr<DesktopDatabase>* db, LoadProblem* problem) {
  testing::TempFolder folder;
  folder.Write("Orders.cdb", text);
  PosixFileSystem files;
  const Status status = LoadDesktopFileInto(files, folder.Path("Orders.cdb"), db, problem);
  // Checked before the status is returned, so it covers refused and accepted files alike. A
  // mismatch fails the test but still lets the caller compare the status.
  EXPECT_EQ(folder.Read("Orders.cdb"), text);
  return status;
}

// `count` records of IDs 1, 2, 3, ... and then one of ID `again`.
std::vector<std::string> ManyRecords(int count, int again) {
  std::vector<std::string> records;
  for (int id = 1; id <= count + 1; ++id) {
    // A line takes 34 characters and its NUL, as %08X pads every ID to eight digits. Longer
    // columns need this size checked again, since snprintf would cut the line silently.
    char line[64];
    std::snprintf(line, sizeof line, "0x%08X,0x0000,1,\"a\",0,0,000000", id > count ? again : id);
    records.push_back(line);
  }
  return records;
}

// Reasons count columns with the ID as 1 and the status as 2. In "0x00000000,0x0008,-3," the
// number is column 3, so the text missing after the last comma is column 4.
TEST(CdbLoadTest, DamagedFilesAreRefusedWithTheirLineAndWhy) {
  const std::string example = testing::WorkedExample();
  const LoadCase cases[] = {
      // A file cut inside its last record: a column, a quoted text, the
      // bytes, or the last column after its comma.
      {"cut before a column", ExampleWith({kFirst, "0x00000000,0x0008,-3,"}, false),
       kStatusFormatError, 12, "the file ends inside this record, before its column 4"},
      {"cut inside a quoted text", ExampleWith({kFirst, "0x00000000,0x0008,-3,\"line o"}, false),
       kStatusFormatError, 12, "column 4 opens a quoted text that does not end"},
      {"cut inside the bytes", ExampleWith({kFirst, "0x00000000,0x0008,-3,\"a\",0,0,0000"}, false),
       kStatusFormatError, 12, "column 7 does not hold its bytes as hexadecimal pairs"},
      {"cut after the last comma", ExampleWith({kFirst, "0x00000000,0x0008,-3,\"a\",0,0,"}, false),
       kStatusFormatError, 12, "the file ends inside this record, before its column 7"},
      {"quoted text open on a whole line",
       ExampleWith({"0x00A1B2C3,0x0000,12.5,\"Smith, Jo,1,2.25,0A0BFF", kSecond}),
       kStatusFormatError, 11, "column 4 opens a quoted text that does not end"},
      {"number with letters", ExampleWith({kFirst, "0x00000000,0x0008,12abc,\"a\",0,0,000000"}),
       kStatusFormatError, 12, "column 3 is not a number"},
      {"number of two points", ExampleWith({"0x1,0x0,12.5,\"a\",1.5.2,0,000000"}),
       kStatusFormatError, 11, "column 5 is not a number"},
      {"number that is a word", ExampleWith({"0x1,0x0,12.5,\"a\",1,\"two\",000000"}),
       kStatusFormatError, 11, "column 6 is not a number"},
      {"same ID twice", ExampleWith({kFirst, kSecond, kFirst}), kStatusFormatError, 13,
       "record ID 0x00A1B2C3 is on line 11 too"},
      {"same ID twice among many", ExampleWith(ManyRecords(40, 7)), kStatusFormatError, 51,
       "record ID 0x00000007 is on line 17 too"},
      {"ID wider than 24 bits", ExampleWith({"0x01000000,0x0000,1,\"a\",0,0,000000"}),
       kStatusFormatError, 11, "record ID 0x1000000 is wider than the handheld's 24 bits"},
      // The rest of the header and layout refusals name their line too.
      {"other format", "#CDBID: OTHER\r\n", kStatusFormatError, 1,
       "the first line is not \"#CDBID: MERO\""},
      {"record count not a number",
       testing::CdbText(
           {"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: many"}),
       kStatusFormatError, 5, "expected \"#RECCNT:\" and a number up to 4294967295"},
      {"revision 3",
       testing::CdbText({"#CDBID: MERO", "#MAJREV: 3", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 0",
                         "#SYNCMODE: MERGE", ""}),
       kStatusFormatError, 2, "revision 3.0 is not one this conduit reads"},
      {"field out of order",
       testing::CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 2", "#RECCNT: 0",
                         "#SYNCMODE: MERGE", "#FLDNUM:2 TYPE:N SIZE:0"}),
       kStatusLayoutMismatch, 7, "expected field 1, not field 2"},
      {"fewer records than announced", ExampleWith({kFirst}, true, 3), kStatusFormatError, 5,
       "#RECCNT: announces 3 records, the file holds 1"},
      {"more records than announced", ExampleWith({kFirst, kSecond}, true, 1), kStatusFormatError,
       12, "#RECCNT: announces 1 records, the file holds more"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a pointer or reason left by an earlier case cannot satisfy the
    // checks.
    std::unique_ptr<DesktopDatabase> db;
    LoadProblem problem;
    EXPECT_EQ(Load(c.text, &db, &problem), c.status);
    // A failed read leaves its database partly filled, so a refusal must not hand one to the
    // caller.
    EXPECT_FALSE(db);
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(problem.what, c.what);
  }
}

// Inputs close to the refused ones that must still be read. A column missing at the line's end
// reads like an empty one: "0x00000005,0x0004" gives 0 for its number and an empty text.
TEST(CdbLoadTest, FilesThatAreWholeStillLoad) {
  struct Case {
    const char* name;
    std::string text;
    Values last;  // the values of the last record
  };
  // What kSecond must load as, so the two change together: the escaped line break is CR LF here,
  // and 000000 is three zero bytes.
  const Values second =
      Values().Number(-3).Text("line one\r\nline two").Number(0).Number(0).Bytes({0, 0, 0});
  const Case cases[] = {
      {"the example", testing::WorkedExample(), second},
      {"last line without its CR LF", ExampleWith({kFirst, kSecond}, false), second},
      {"cut between the last CR and LF", ExampleWith({kFirst, kSecond}, false) + "\r", second},
      {"a line that leaves out its last columns",
       testing::CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 2", "#RECCNT: 1",
                         "#SYNCMODE: MERGE", "#FLDNUM:1 TYPE:N SIZE:0", "#FLDNUM:2 TYPE:S SIZE:9",
                         "0x00000005,0x0004"}),
       Values().Number(0).Text("")},
      {"empty and blank numbers", ExampleWith({kFirst, "0x0,0x0008,,\"a\", 7 ,\"\",000000"}),
       Values().Number(0).Text("a").Number(7).Number(0).Bytes({0, 0, 0})},
      {"new records share ID 0", ExampleWith({kSecond, kSecond}), second},
      {"the widest ID", ExampleWith({"0x00FFFFFF,0x0000,inf,\"a\",-inf,1e300,000000"}),
       Values().Number(HUGE_VAL).Text("a").Number(-HUGE_VAL).Number(1e300).Bytes({0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DesktopDatabase> db;
    LoadProblem problem;
    // An assertion rather than an expectation, because the lines below use the database. A failure
    // ends the whole test, leaving later cases unrun, so the message carries the reported line and
    // reason.
    ASSERT_EQ(Load(c.text, &db, &problem), kStatusOk) << problem.line << ": " << problem.what;
    ASSERT_TRUE(db);
    // back() needs at least one record, so every case in this table must hold one.
    const DesktopRecord& last = db->Records().back();
    // Compares the stored bytes, so number encoding, text terminators and field order all count.
    // The record's ID and status are not compared.
    EXPECT_EQ(std::vector<std::uint8_t>(last.m_data.begin(), last.m_data.end()), c.last.bytes());
  }
}

}  // namespace
}  // namespace mero
