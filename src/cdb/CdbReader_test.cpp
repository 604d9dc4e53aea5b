/*
 * Tests how a CDB text becomes a DesktopDatabase, from whole files down to one record line, one
 * column and one number text. The file-level tests build a text from HeaderLines and Join or
 * CdbText, load it through a real temporary folder or a memory file system, and compare status and
 * contents. The lower-level tests call ParseRecordLine, UnescapeColumn, SkipColumn and
 * NormalizeNumberText directly, so that a failure points at one step. Number reading is held
 * against strtod, bit for bit, over a large list of texts. Those checks depend on the numeric
 * locale, which is process-wide state, so a test must select its locale before it computes
 * expected values.
 */
#include "cdb/CdbReader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "cdb/DesktopFile.h"
#include "cdb/testing/MemoryFileSystem.h"
#include "database/ValueBytes.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::CdbText;
using testing::Values;

// Copies the value bytes into a plain vector, the form in which Values::bytes() gives the expected
// ones.
std::vector<std::uint8_t> Bytes(const DesktopRecord& record) {
  return {record.m_data.begin(), record.m_data.end()};
}

// Loads `text` from a real file; the file must be left as it was.
Status LoadText(const std::string& text, std::unique_ptr<DesktopDatabase>* db) {
  testing::TempFolder folder;
  folder.Write("db.cdb", text);
  PosixFileSystem files;
  const Status status = LoadDesktopFileInto(files, folder.Path("db.cdb"), db);
  // These are EXPECT and not ASSERT checks because a fatal GoogleTest assertion needs a function
  // that returns void. The status is taken beforehand and still returned when one of them fails.
  // The second check also catches a helper file left beside the database.
  EXPECT_EQ(folder.Read("db.cdb"), text);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"db.cdb"});
  return status;
}

// Gives the five leading lines in the order the reader demands, with revision 2.0. The sync mode,
// DSN, field and record lines are left to the caller, since several cases depend on one of them
// being absent. The counts are strings so that they go into the text as given.
std::vector<std::string> HeaderLines(const std::string& fieldCount = "0",
                                     const std::string& recordCount = "0") {
  return {"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: " + fieldCount,
          "#RECCNT: " + recordCount};
}

// Ends every line with CR LF, the last one included, so the results of Join and CdbText can be
// appended to it directly.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(CdbReaderTest, WorkedExampleLoadsToItsValues) {
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(LoadText(testing::WorkedExample(), &db), kStatusOk);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->FieldCount(), 4);
  // Four fields give five values below, because the third field is an array of two numbers and so
  // takes two columns.
  EXPECT_EQ(db->RecordCount(), 2u);
  EXPECT_EQ(db->m_syncMode, kSyncModeMerge | kDesktopOverride);
  EXPECT_EQ(db->m_dsn, "");
  EXPECT_FALSE(db->m_modified);
  EXPECT_EQ(db->Fields(), testing::WorkedExampleFields());
  ASSERT_EQ(db->Records().size(), 2u);
  const DesktopRecord& first = db->Records().front();
  EXPECT_EQ(first.m_id, 0x00A1B2C3u);
  EXPECT_EQ(first.m_status, 0);
  // The size counts value bytes only, not id or status: 8 for the number, 11 characters and a NUL
  // for the text, 16 for the two array numbers and 3 for the byte array make 39.
  EXPECT_EQ(first.m_size, 39);
  EXPECT_EQ(Bytes(first), Values()
                              .Number(12.5)
                              .Text("Smith, \"Jo\"")
                              .Number(1)
                              .Number(2.25)
                              .Bytes({0x0A, 0x0B, 0xFF})
                              .bytes());
  const DesktopRecord& second = db->Records().back();
  EXPECT_EQ(second.m_id, 0u);
  EXPECT_EQ(second.m_status, kRecordNew);
  // Same layout, longer text: 8 + (18 + 1) + 16 + 3 = 46. The line break inside the text counts as
  // two characters, CR and LF.
  EXPECT_EQ(second.m_size, 46);
  EXPECT_EQ(Bytes(second), Values()
                               .Number(-3)
                               .Text("line one\r\nline two")
                               .Number(0)
                               .Number(0)
                               .Bytes({0, 0, 0})
                               .bytes());
}

// One header text and what its load must give. The constructor's defaults let a refused case stop
// after the status, since the loop does not look at the remaining members when no database is
// expected.
struct HeaderCase {
  HeaderCase(const char* name, std::string text, Status status, std::uint32_t syncMode = 0,
             bool modified = false, std::string dsn = "")
      : name(name),
        text(std::move(text)),
        status(status),
        syncMode(syncMode),
        modified(modified),
        dsn(std::move(dsn)) {}
  const char* name;
  std::string text;
  Status status;
  std::uint32_t syncMode;
  bool modified;
  std::string dsn;
};

TEST(CdbReaderTest, HeaderLines) {
  const std::string fields = "#FLDNUM:1 TYPE:N SIZE:0";
  // The sync mode line may be missing if a field line follows: the mode is then 0 and the database
  // counts as modified. A file that ends right after the record count, or right after the sync
  // mode, is refused. The DSN comes out in upper case without surrounding blanks. Revision 65537
  // matters because cut to 16 bits it would be 1, which is an accepted major revision. The record
  // count must match the lines exactly, so one too many, even a blank one, fails just as one too
  // few does.
  const HeaderCase cases[] = {
      {"lower case",
       CdbText({"#cdbid: mero", "#majrev: 1", "#minrev: 0", "#fldcnt: 0", "#reccnt: 0",
                "#syncmode: merge", "0x1,0x0"}),
       kStatusFormatError},  // one record line more than announced
      {"lower case, counts right",
       CdbText({"#cdbid: mero", "#majrev: 1", "#minrev: 0", "#fldcnt: 0", "#reccnt: 1",
                "#syncmode: merge", "0x1,0x0"}),
       kStatusOk, kSyncModeMerge},
      {"word longer than MERO",
       CdbText({"#CDBID: MEROX", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"no sync mode line", Join(HeaderLines("1")) + CdbText({fields}), kStatusOk, 0, true},
      {"lower-case override", Join(HeaderLines("1")) + CdbText({"#syncmode: *pc_to_pda", fields}),
       kStatusOk, kSyncModePcToPda | kDesktopOverride},
      {"dsn with a blank",
       Join(HeaderLines("1")) + CdbText({"#SYNCMODE: MERGE", "#DSN: Sales", fields}), kStatusOk,
       kSyncModeMerge, false, "SALES"},
      {"dsn in lower case",
       Join(HeaderLines("1")) + CdbText({"#SYNCMODE: MERGE", "#dsn:sales  ", fields}), kStatusOk,
       kSyncModeMerge, false, "SALES"},
      {"dsn without sync mode", Join(HeaderLines("1")) + CdbText({"#DSN: x", fields}), kStatusOk, 0,
       true, "X"},
      {"ends after sync mode", Join(HeaderLines()) + CdbText({"#SYNCMODE: MERGE"}),
       kStatusFormatError},
      {"ends after record count", Join(HeaderLines()), kStatusFormatError},
      {"lf line ends", "#CDBID: MERO\n#MAJREV: 2\n#MINREV: 0\n#FLDCNT: 0\n#RECCNT: 0\n",
       kStatusFormatError},
      {"major revision 3",
       CdbText({"#CDBID: MERO", "#MAJREV: 3", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"minor revision 1",
       CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 1", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"revision past 16 bits",
       CdbText({"#CDBID: MERO", "#MAJREV: 65537", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"negative count",
       CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: -1", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"missing value",
       CdbText({"#CDBID: MERO", "#MAJREV:", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"lines out of order",
       CdbText({"#CDBID: MERO", "#MINREV: 0", "#MAJREV: 2", "#FLDCNT: 0", "#RECCNT: 0",
                "#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"header line too long",
       CdbText({"#CDBID: MERO" + std::string(600, ' '), "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 0",
                "#RECCNT: 0", ""}),
       kStatusFormatError},
      {"blank record line counts", Join(HeaderLines("0", "0")) + CdbText({"#SYNCMODE: MERGE", ""}),
       kStatusFormatError},
      {"fewer records than announced",
       Join(HeaderLines("0", "2")) + CdbText({"#SYNCMODE: MERGE", "0x1,0x0"}), kStatusFormatError},
  };
  for (const HeaderCase& c : cases) {
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(LoadText(c.text, &db), c.status) << c.name;
    if (c.status != kStatusOk) {
      // A refused file must not hand out a half-filled database.
      EXPECT_FALSE(db) << c.name;
      continue;
    }
    // Fatal on purpose: the checks below dereference the pointer, so the test cannot go on without
    // it.
    ASSERT_TRUE(db) << c.name;
    EXPECT_EQ(db->m_syncMode, c.syncMode) << c.name;
    EXPECT_EQ(db->m_modified, c.modified) << c.name;
    EXPECT_EQ(db->m_dsn, c.dsn) << c.name;
  }
}

// Each case supplies the field lines for a header that announces two fields and no records. Faults
// here give kStatusLayoutMismatch, whereas faults in the header lines before them give
// kStatusFormatError.
TEST(CdbReaderTest, FieldLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Status status;
    std::vector<FieldDescriptor> fields;
  };
  // An unknown type word does not fail: it makes a string field, type 1, and since the words are
  // case-sensitive "n" is unknown too. Sizes must fit 16 bits, so 65535 is kept and 65536 refused
  // instead of wrapping to 0. Field numbers must run 1, 2 in file order; the reader does not sort
  // them.
  const Case cases[] = {
      {"all four types",
       {"#FLDNUM:1 TYPE:N SIZE:0", "#FLDNUM:2 TYPE:BA SIZE:65535"},
       kStatusOk,
       {{0, 0}, {4, 65535}}},
      {"lower-case type is a string",
       {"#FLDNUM:1 TYPE:n SIZE:3", "#FLDNUM:2 TYPE:Unknown SIZE:0"},
       kStatusOk,
       {{1, 3}, {1, 0}}},
      {"numbered 2 where 1 is due",
       {"#FLDNUM:2 TYPE:N SIZE:0", "#FLDNUM:1 TYPE:N SIZE:0"},
       kStatusLayoutMismatch,
       {}},
      {"fewer lines than announced", {"#FLDNUM:1 TYPE:N SIZE:0"}, kStatusLayoutMismatch, {}},
      {"size missing",
       {"#FLDNUM:1 TYPE:N SIZE:", "#FLDNUM:2 TYPE:N SIZE:0"},
       kStatusLayoutMismatch,
       {}},
      {"size past 16 bits",
       {"#FLDNUM:1 TYPE:N SIZE:65536", "#FLDNUM:2 TYPE:N SIZE:0"},
       kStatusLayoutMismatch,
       {}},
      {"upper-case keywords only",
       {"#fldnum:1 type:N size:0", "#FLDNUM:2 TYPE:N SIZE:0"},
       kStatusLayoutMismatch,
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = HeaderLines("2");
    lines.push_back("#SYNCMODE: MERGE");
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(LoadText(Join(lines), &db), c.status) << c.name;
    // The status check above already covers refusals, so the empty field lists of those cases are
    // not compared.
    if (db) {
      EXPECT_EQ(db->Fields(), c.fields) << c.name;
    }
  }
}

TEST(CdbReaderTest, ExpectedLayoutMustMatch) {
  struct Case {
    const char* name;
    std::uint16_t count;
    std::vector<FieldDescriptor> fields;
    Status status;
  };
  // The layout a caller passes is compared with the one in the file. A count of 0 with a null
  // pointer makes no demand and loads the four-field file. The last two cases keep the right count
  // of 4, so their refusal must come from comparing the entries, size in one and type in the
  // other.
  const Case cases[] = {
      {"the file's own", 4, testing::WorkedExampleFields(), kStatusOk},
      {"count only", 0, {}, kStatusOk},
      {"other count", 3, {{0, 0}, {1, 40}, {2, 2}}, kStatusLayoutMismatch},
      {"other size", 4, {{0, 0}, {1, 41}, {2, 2}, {4, 3}}, kStatusLayoutMismatch},
      {"other type", 4, {{0, 0}, {1, 40}, {2, 2}, {2, 3}}, kStatusLayoutMismatch},
  };
  for (const Case& c : cases) {
    testing::MemoryFileSystem files;
    files.files["db.cdb"] = testing::WorkedExample();
    DesktopDatabase db;
    EXPECT_EQ(LoadDesktopFileWith(files, "db.cdb", db, c.count,
                                  c.fields.empty() ? nullptr : c.fields.data()),
              c.status)
        << c.name;
    // Neither a successful load nor a refused one may change the stored file.
    EXPECT_EQ(files.files["db.cdb"], testing::WorkedExample());
  }
}

// One record line, the fields to read it with and the expected outcome. `status` is what the
// parser returns, while `recordStatus` is the status byte stored in the record; the two are
// unrelated.
struct RecordCase {
  RecordCase(const char* name, std::vector<FieldDescriptor> fields, std::string line, Status status,
             std::uint32_t id = 0, std::uint8_t recordStatus = 0, Values values = Values())
      : name(name),
        fields(std::move(fields)),
        line(std::move(line)),
        status(status),
        id(id),
        recordStatus(recordStatus),
        values(std::move(values)) {}
  const char* name;
  std::vector<FieldDescriptor> fields;
  std::string line;
  Status status;
  std::uint32_t id;
  std::uint8_t recordStatus;
  Values values;
};

TEST(CdbReaderTest, RecordLines) {
  const std::vector<FieldDescriptor> numberAndText = {{kFieldNumber, 0}, {kFieldString, 10}};
  const std::vector<FieldDescriptor> text = {{kFieldString, 10}};
  const std::vector<FieldDescriptor> number = {{kFieldNumber, 0}};
  // Id and status are hexadecimal with or without 0x, so "ff" is 255. They treat excess
  // differently: a status of 0x0104 keeps its low byte, 0x04, while an id past 32 bits is refused.
  // Missing number and text columns become 0 and an empty text, but a byte array lacking digits is
  // an error. A number array of size 0 takes no column, while a byte array of size 0 still takes
  // one, hence the two commas in its line. A backslash before n becomes CR LF even inside a path,
  // so C:\new is split after the colon.
  const RecordCase cases[] = {
      {"only id and status", numberAndText, "0x00000001,0x0104\n", kStatusOk, 1, 0x04,
       Values().Number(0).Text("")},
      {"no 0x prefix", number, "ff,4,7\n", kStatusOk, 0xFF, 4, Values().Number(7)},
      {"id missing", number, ",0x0,1\n", kStatusFormatError},
      {"status missing", number, "0x1,\n", kStatusFormatError},
      {"id past 32 bits", number, "0x100000000,0x0,1\n", kStatusFormatError},
      {"columns after the last field", number, "0x1,0x0,5,junk,\"more\"\n", kStatusOk, 1, 0,
       Values().Number(5)},
      {"quoted decimal comma", number, "0x1,0x0,\"1,5\"\n", kStatusOk, 1, 0, Values().Number(1.5)},
      {"unquoted decimal comma",
       {{kFieldNumber, 0}, {kFieldNumber, 0}},
       "0x1,0x0,1,5\n",
       kStatusOk,
       1,
       0,
       Values().Number(1).Number(5)},
      {"number without digits", number, "0x1,0x0,abc\n", kStatusFormatError},
      {"backslash n", text, "0x1,0x0,\"a\\nb\"\n", kStatusOk, 1, 0, Values().Text("a\r\nb")},
      {"backslash t", text, "0x1,0x0,\"C:\\temp\"\n", kStatusOk, 1, 0, Values().Text("C:\\temp")},
      {"backslash new", text, "0x1,0x0,\"C:\\new\"\n", kStatusOk, 1, 0, Values().Text("C:\r\new")},
      {"empty text", text, "0x1,0x0,\"\"\n", kStatusOk, 1, 0, Values().Text("")},
      {"empty text at the end of the file", text, "0x1,0x0,\"\"", kStatusOk, 1, 0,
       Values().Text("")},
      {"a lone quote", text, "0x1,0x0,\"\"\"\"\n", kStatusOk, 1, 0, Values().Text("\"")},
      {"two quotes", text, "0x1,0x0,\"\"\"\"\"\"\n", kStatusOk, 1, 0, Values().Text("\"\"")},
      {"quote first", text, "0x1,0x0,\"\"\"x\"\n", kStatusOk, 1, 0, Values().Text("\"x")},
      {"unquoted text", text, "0x1,0x0,plain text,x\n", kStatusOk, 1, 0,
       Values().Text("plain text")},
      {"number array of 0",
       {{kFieldNumberArray, 0}, {kFieldNumber, 0}},
       "0x1,0x0,4\n",
       kStatusOk,
       1,
       0,
       Values().Number(4)},
      {"byte array of 0",
       {{kFieldByteArray, 0}, {kFieldNumber, 0}},
       "0x1,0x0,,4\n",
       kStatusOk,
       1,
       0,
       Values().Number(4)},
      {"byte array lower case",
       {{kFieldByteArray, 2}},
       "0x1,0x0,aBff\n",
       kStatusOk,
       1,
       0,
       Values().Bytes({0xAB, 0xFF})},
      {"byte array extra digits",
       {{kFieldByteArray, 1}, {kFieldNumber, 0}},
       "0x1,0x0,0A99,3\n",
       kStatusOk,
       1,
       0,
       Values().Bytes({0x0A}).Number(3)},
      {"byte array short", {{kFieldByteArray, 3}}, "0x1,0x0,0A0B\n", kStatusFormatError},
      {"byte array short before comma",
       {{kFieldByteArray, 2}, {kFieldNumber, 0}},
       "0x1,0x0,0A,0B\n",
       kStatusFormatError},
      {"byte array odd digits", {{kFieldByteArray, 1}}, "0x1,0x0,A\n", kStatusFormatError},
      {"byte array not hex", {{kFieldByteArray, 1}}, "0x1,0x0,G0\n", kStatusFormatError},
      {"byte array missing", {{kFieldByteArray, 1}}, "0x1,0x0\n", kStatusFormatError},
      {"unknown type", {{3, 0}}, "0x1,0x0,x\n", kStatusFormatError},
      {"number of 99 characters", number, "0x1,0x0," + std::string(97, '0') + "12\n", kStatusOk, 1,
       0, Values().Number(12)},
      {"number of 100 characters", number, "0x1,0x0," + std::string(98, '0') + "12\n",
       kStatusFormatError},
  };
  for (const RecordCase& c : cases) {
    DesktopRecord record;
    // The parser collects the values in this buffer, whose size is also the limit on the bytes of
    // one record.
    std::vector<std::uint8_t> buffer(kMaxRecordValues);
    EXPECT_EQ(ParseRecordLine(c.line.c_str(), c.fields, buffer.data(), buffer.size(), &record),
              c.status)
        << c.name;
    if (c.status != kStatusOk) {
      // A refused line must leave the record without data, even when earlier columns were read
      // well. Parsed() relies on this when it looks at the data size.
      EXPECT_TRUE(record.m_data.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(record.m_id, c.id) << c.name;
    EXPECT_EQ(record.m_status, c.recordStatus) << c.name;
    EXPECT_EQ(record.m_data, c.values.bytes()) << c.name;
    EXPECT_EQ(record.m_size, c.values.bytes().size()) << c.name;
  }
}

// The string fields are declared with size 0 and still take 8191 characters, so the declared size
// does not bound a text. What bounds it is the total over the record: 3 * 8192 + 8191 = 32,767
// bytes pass and 4 * 8192 = 32,768 do not.
TEST(CdbReaderTest, ValuesOfARecordStopAtTheirLimit) {
  // Four texts of 8191 characters and their NULs take 32,768 bytes; one
  // character less in the last one fits exactly.
  const std::vector<FieldDescriptor> fields(4, FieldDescriptor{kFieldString, 0});
  const std::string text(8191, 'x');
  const std::string fits =
      "0x1,0x0," + text + "," + text + "," + text + "," + text.substr(1) + "\n";
  const std::string over = "0x1,0x0," + text + "," + text + "," + text + "," + text + "\n";
  std::vector<std::uint8_t> buffer(kMaxRecordValues);
  DesktopRecord record;
  EXPECT_EQ(ParseRecordLine(fits.c_str(), fields, buffer.data(), buffer.size(), &record),
            kStatusOk);
  EXPECT_EQ(record.m_size, 32767);
  DesktopRecord tooBig;
  EXPECT_EQ(ParseRecordLine(over.c_str(), fields, buffer.data(), buffer.size(), &tooBig),
            kStatusFormatError);
  // Numbers too: 4096 of them are 32,768 bytes.
  const std::vector<FieldDescriptor> numbers = {{kFieldNumberArray, 4096}};
  // A single array field spread over 4096 columns, 8 bytes each, so the limit must be checked
  // inside the array and not just between fields.
  std::string line = "0x1,0x0";
  for (int i = 0; i < 4096; ++i) line += ",1";
  line += "\n";
  EXPECT_EQ(ParseRecordLine(line.c_str(), numbers, buffer.data(), buffer.size(), &tooBig),
            kStatusFormatError);
}

TEST(CdbReaderTest, RecordLineLengthLimit) {
  // A line whose text and LF make 98,300 characters is read; one more is
  // refused whole rather than read as two lines.
  const std::string numbers = "0x00000001,0x0000" + std::string(98299 - 17 - 2, ' ') + ",1";
  // With `extra` at 1 a single blank goes in front of the line. The value at the end stays the
  // same, so the length is what the two runs are meant to tell apart.
  for (std::size_t extra : {0, 1}) {
    std::vector<std::string> lines = HeaderLines("1", "1");
    lines.push_back("#SYNCMODE: MERGE");
    lines.push_back("#FLDNUM:1 TYPE:N SIZE:0");
    lines.push_back(std::string(extra, ' ') + numbers);
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(LoadText(Join(lines), &db), extra == 0 ? kStatusOk : kStatusFormatError) << extra;
  }
}

TEST(CdbReaderTest, UnescapeColumn) {
  // `consumed` is the distance from the start of the column to the returned pointer. A comma is
  // passed over, so the pointer stands at the next column: "abc,def" gives 4. An LF or the closing
  // NUL is not passed, so the caller can still see that the line ends there.
  struct Case {
    const char* column;
    const char* value;
    std::size_t consumed;
  };
  // Quotes may open and close within a column: "x"y yields xy. A doubled quote outside quotes
  // gives one quote character. A backslash does not escape another backslash: in \\n the first is
  // followed by a backslash and stays, the second joins the n to give CR LF, so three characters
  // are consumed and three written.
  const Case cases[] = {
      {"abc,def", "abc", 4},
      {"\"\",next", "", 3},
      {"\"\"\n", "", 2},
      {"\"a,b\",c", "a,b", 6},
      {"a\"\"b,", "a\"b", 5},
      {"\"x\"y,", "xy", 5},
      {"a\\nb\n", "a\r\nb", 4},
      {"a\\", "a\\", 2},
      {"\\\\n", "\\\r\n", 3},
      {"", "", 0},
      {"\n", "", 0},
  };
  for (const Case& c : cases) {
    char value[32];
    std::size_t written = 0;
    const char* next = UnescapeColumn(c.column, value, sizeof value, &written);
    ASSERT_NE(next, nullptr) << c.column;
    EXPECT_STREQ(value, c.value) << c.column;
    // The written count includes the NUL, which is why an empty column reports 1.
    // ParseRecordLine's sizes count the NUL of a text in the same way.
    EXPECT_EQ(written, std::strlen(c.value) + 1) << c.column;
    EXPECT_EQ(static_cast<std::size_t>(next - c.column), c.consumed) << c.column;
  }
  // Four bytes hold three characters and the NUL. "abcd" needs five, and so does "ab\n", whose
  // last two characters turn into CR and LF. A value that does not fit gives a null pointer, not a
  // shortened text.
  char small[4];
  std::size_t written = 0;
  EXPECT_NE(UnescapeColumn("abc,", small, sizeof small, &written), nullptr);
  EXPECT_EQ(UnescapeColumn("abcd,", small, sizeof small, &written), nullptr);
  EXPECT_EQ(UnescapeColumn("ab\\n,", small, sizeof small, &written), nullptr);
}

TEST(CdbReaderTest, SkipColumn) {
  // Must stop where UnescapeColumn stops: past a comma, but on an LF or the closing NUL. A comma
  // inside quotes does not end the column, so "a,b",c skips 6 characters.
  const std::pair<const char*, std::size_t> cases[] = {
      {"abc,d", 4}, {"\"a,b\",c", 6}, {"abc\n,x", 3}, {"abc", 3}, {",", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::size_t>(SkipColumn(c.first) - c.first), c.second) << c.first;
  }
}

TEST(CdbReaderTest, NormalizeNumberTextUnderAFullStop) {
  // The text is edited in place and keeps its length, so a quote is overwritten by a blank, which
  // strtod skips at the front. A comma becomes the decimal point only if no full stop is there:
  // "1,5.2" stays as it is and is later refused, as strtod would stop at the comma.
  const std::pair<const char*, const char*> cases[] = {{"", ""},          {"1.5", "1.5"},
                                                       {"1,5", "1.5"},    {"1,5.2", "1,5.2"},
                                                       {"\"1,5", " 1.5"}, {"12", "12"}};
  for (const auto& c : cases) {
    char text[16];
    std::strcpy(text, c.first);
    NormalizeNumberText(text);
    EXPECT_STREQ(text, c.second) << c.first;
  }
}

TEST(CdbReaderTest, NormalizeNumberTextUnderADecimalComma) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  // The table below holds only for a decimal comma, so stop here if the reader's own notion of the
  // decimal point is something else.
  ASSERT_EQ(DecimalPoint(), ',');
  // The mirror case: the first full stop becomes a comma. In "1.5.2" the second one stays, so the
  // text remains unreadable as one number instead of turning into a different value.
  const std::pair<const char*, const char*> cases[] = {
      {"1.5", "1,5"}, {"1,5", "1,5"}, {"1.5.2", "1,5.2"}, {"7", "7"}};
  for (const auto& c : cases) {
    char text[16];
    std::strcpy(text, c.first);
    NormalizeNumberText(text);
    EXPECT_STREQ(text, c.second) << c.first;
  }
}

TEST(CdbReaderTest, NumbersReadTheSameUnderEitherLocale) {
  const std::vector<FieldDescriptor> fields(3, FieldDescriptor{kFieldNumber, 0});
  // Mixes the forms a file may hold: a quoted decimal comma, a plain full stop and an exponent.
  // The same line is parsed before and after the switch to the comma locale, and both runs must
  // give identical bytes.
  const std::string line = "0x1,0x0,\"1,5\",2.25,-3e2\n";
  const std::vector<std::uint8_t> expected = Values().Number(1.5).Number(2.25).Number(-300).bytes();
  std::vector<std::uint8_t> buffer(kMaxRecordValues);
  DesktopRecord record;
  ASSERT_EQ(ParseRecordLine(line.c_str(), fields, buffer.data(), buffer.size(), &record),
            kStatusOk);
  EXPECT_EQ(record.m_data, expected);
  MERO_REQUIRE_COMMA_LOCALE(locale);
  DesktopRecord underComma;
  ASSERT_EQ(ParseRecordLine(line.c_str(), fields, buffer.data(), buffer.size(), &underComma),
            kStatusOk);
  EXPECT_EQ(underComma.m_data, expected);
}

// Number texts as files hold them: what the writer emits for many doubles,
// the boundaries of its forms, and texts only a hand could write.
std::vector<std::string> NumberTexts() {
  // Chosen around rounding limits. 9007199254740993 is 2^53 + 1, halfway between two doubles, and
  // rounds to the even 9007199254740992. 1e22 is the last power of ten that a double holds
  // exactly. 1.7976931348623157e+308 is the largest double and the same text ending in 59
  // overflows to infinity. The two texts near 2.47e-324 lie just below and just above half the
  // smallest subnormal, so one gives 0 and the other does not. Later entries are signs, blanks,
  // hexadecimal, inf, nan and broken texts.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "0.0",
                                    "-0.0",
                                    "1",
                                    "-1",
                                    "12.5",
                                    "1.",
                                    "007",
                                    "0.1",
                                    "0.2",
                                    "0.3",
                                    "2.25",
                                    "-0.5",
                                    "1.25",
                                    "333333.3333333333",
                                    "9007199254740992",
                                    "9007199254740993",
                                    "-9007199254740993",
                                    "9007199254740992.5",
                                    "123456789012345678",
                                    "1234567890123456789",
                                    "12345678901234567890123",
                                    "0.000000000000000000001",
                                    "1e21",
                                    "1e+21",
                                    "1E21",
                                    "1e-05",
                                    "1e-5",
                                    "9.999999999999999e-05",
                                    "1e22",
                                    "1e23",
                                    "1.7976931348623157e+308",
                                    "1.7976931348623159e+308",
                                    "1e309",
                                    "-1e309",
                                    "2.2250738585072014e-308",
                                    "2.2250738585072011e-308",
                                    "4.940656458412465e-324",
                                    "2.4703282292062327e-324",
                                    "2.4703282292062328e-324",
                                    "1e-400",
                                    "-1e-400",
                                    "5e",
                                    "5e+",
                                    "1e5x",
                                    "1.5.2",
                                    ".5",
                                    "-.5",
                                    "+1.5",
                                    " 1.5",
                                    "0x1p3",
                                    "inf",
                                    "-inf",
                                    "nan",
                                    "",
                                    "-",
                                    "12abc",
                                    "1.00000000000000011102230246251565404236316680908203125",
                                    "0.1000000000000000055511151231257827021181583404541015625"};
  // A fixed seed makes the list the same on each run, so a failing text turns up again.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 3000; ++i) {
    // Random bits rather than random values spread the samples over the whole exponent range,
    // subnormals included. Infinities and NaNs are dropped here, since the fixed list has their
    // texts.
    const double value = DoubleFromBits(random());
    if (!std::isfinite(value)) continue;
    char text[64];
    const char* const formats[] = {"%.16g", "%.17g", "%.3f", "%.15g"};
    // A large value under "%.3f" can need over 300 digits, and snprintf then keeps the first 63
    // characters. That does no harm, because expected values are computed from the text and not
    // from `value`. The cut also keeps the text below the 100 characters at which a number column
    // is refused.
    std::snprintf(text, sizeof text, formats[i % 4], value);
    // Printed under the locale of the moment: a decimal comma becomes the
    // full stop of the file's own form.
    if (char* comma = std::strchr(text, ',')) *comma = '.';
    texts.push_back(text);
  }
  for (int i = 0; i < 2000; ++i) {
    // Short decimals, where the exact conversion from integers applies.
    const long long whole = static_cast<long long>(random() % 2000001) - 1000000;
    const int fraction = static_cast<int>(random() % 10000);
    const int places = static_cast<int>(random() % 5);
    char text[64];
    // `places` is a minimum width and does not cut the fraction: with 2 places 7 becomes .07, but
    // 1234 stays .1234. The texts therefore have at most 7 + 4 digits, far fewer than a double
    // holds exactly when read as an integer.
    std::snprintf(text, sizeof text, "%lld.%0*d", whole, places, fraction % 10000);
    if (char* comma = std::strchr(text, ',')) *comma = '.';
    // With no places the text must have no decimal point at all, so the whole number is written by
    // itself.
    texts.push_back(places == 0 ? std::to_string(whole) : text);
  }
  return texts;
}

// True for an empty text too. The range from tab to CR covers the five control characters that
// isspace accepts in the C locale; comparing by hand keeps the answer independent of the current
// locale.
bool IsBlankText(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  return *text == '\0';
}

// What a number column must give, as strtod reads its text (quotes taken off,
// normalised) under the current locale: that double, or a refusal when the
// text holds anything but one number and blanks (an empty text is 0).
struct StrtodReading {
  // When this is false, `bits` is only what strtod made of the leading part and must not be
  // compared.
  bool number;
  // Bits instead of a double, since == would take -0 for 0 and would never find two NaNs equal.
  std::uint64_t bits;
};
StrtodReading ReadByStrtod(const std::string& column) {
  std::string unquoted = column;
  // Takes off one enclosing pair only; the length check keeps a lone quote from being counted as
  // both ends.
  if (unquoted.size() >= 2 && unquoted.front() == '"' && unquoted.back() == '"') {
    unquoted = unquoted.substr(1, unquoted.size() - 2);
  }
  std::vector<char> text(unquoted.begin(), unquoted.end());
  text.push_back('\0');
  NormalizeNumberText(text.data());
  // Needs its own case because strtod converts nothing in a blank text and leaves `end` at the
  // start, which the last line would report as a refusal.
  if (IsBlankText(text.data())) return {true, DoubleBits(0.0)};
  char* end = nullptr;
  const double value = std::strtod(text.data(), &end);
  // The rest after the number must be blank. "5e" is read as 5 with `end` on the e, so it is
  // refused, while "1e309" is consumed whole and counts as a number with the bits of infinity.
  return {end != text.data() && IsBlankText(end), DoubleBits(value)};
}

// The status and the double of a record line holding `column` alone.
std::pair<Status, std::uint64_t> Parsed(const std::string& column) {
  const std::vector<FieldDescriptor> fields = {{kFieldNumber, 0}};
  std::vector<std::uint8_t> buffer(kMaxRecordValues);
  DesktopRecord record;
  const std::string line = "0x1,0x0," + column + "\n";
  const Status status =
      ParseRecordLine(line.c_str(), fields, buffer.data(), buffer.size(), &record);
  // The size is checked first because a refused record holds no bytes to read. The 0 returned then
  // equals the bits of 0.0, so callers must go by the status.
  const std::uint64_t bits =
      record.m_data.size() == kNumberBytes
          ? DoubleBits(LoadDesktopNumber(record.m_data.data(), record.m_data.data() + 8))
          : 0;
  return {status, bits};
}

// Every number column must read as strtod reads it, whichever path takes it:
// a plain column, a quoted one (the writer's form under a decimal comma) and
// the normalised text handed to ConvertNumberText; and a column that strtod
// does not read whole is refused.
void ExpectNumbersReadAsStrtod() {
  // Read once for all texts, so the caller must have settled the locale before calling.
  const NumberConventions conventions = CurrentNumberConventions();
  for (const std::string& text : NumberTexts()) {
    std::string comma = text;
    const std::size_t point = comma.find('.');
    if (point != std::string::npos) comma[point] = ',';
    // The comma form appears only in quotes, since a bare comma would end the column and leave
    // "1,5" as two numbers. Only the first point was replaced, so "1.5.2" is tried as "1,5.2". For
    // a text without a point the last two columns are the same.
    const std::string columns[] = {text, "\"" + text + "\"", "\"" + comma + "\""};
    for (const std::string& column : columns) {
      const StrtodReading expected = ReadByStrtod(column);
      const std::pair<Status, std::uint64_t> parsed = Parsed(column);
      EXPECT_EQ(parsed.first, expected.number ? kStatusOk : kStatusFormatError)
          << "column " << column;
      if (expected.number) {
        EXPECT_EQ(parsed.second, expected.bits) << "column " << column;
      }
    }
    std::vector<char> normalised(text.begin(), text.end());
    normalised.push_back('\0');
    NormalizeNumberText(normalised.data());
    // Compared for broken texts as well: ConvertNumberText returns a value without a verdict, so
    // for "12abc" it must give the 12 that strtod reads from the front.
    EXPECT_EQ(DoubleBits(ConvertNumberText(normalised.data(), conventions)),
              DoubleBits(std::strtod(normalised.data(), nullptr)))
        << "text " << normalised.data();
  }
}

TEST(CdbReaderTest, FastNumberPathsGiveWhatStrtodGivesUnderAFullStop) {
  testing::ScopedNumberLocale locale("C");
  ASSERT_TRUE(locale.selected());
  // Without this the test could pass by way of the strtod fallback and prove nothing about the
  // fast path.
  ASSERT_TRUE(CurrentNumberConventions().plainFastPath);
  ExpectNumbersReadAsStrtod();
}

TEST(CdbReaderTest, FastNumberPathsGiveWhatStrtodGivesUnderADecimalComma) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  // As under the full stop, makes sure that the fast path is what gets tested.
  ASSERT_TRUE(CurrentNumberConventions().plainFastPath);
  ExpectNumbersReadAsStrtod();
}

TEST(CdbReaderTest, LocaleChangedBehindTheNotedPointFallsBackToStrtod) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  // The runtime library reads with a full stop again, the noted point is
  // still the comma: no fast path may assume either.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  EXPECT_FALSE(CurrentNumberConventions().plainFastPath);
  // Needs no special expectations for this mixed state: ReadByStrtod goes through the same
  // NormalizeNumberText and the same strtod, so texts that become unreadable here are expected to
  // be refused.
  ExpectNumbersReadAsStrtod();
}

TEST(CdbReaderTest, LoadDesktopFileResults) {
  testing::MemoryFileSystem files;
  // Starts with a live database so that the check after the failed load shows the pointer being
  // cleared, not merely left null.
  std::unique_ptr<DesktopDatabase> db = std::make_unique<DesktopDatabase>();
  EXPECT_EQ(LoadDesktopFileInto(files, "missing.cdb", &db), kStatusDesktopOpenFailed);
  EXPECT_FALSE(db);

  files.files["db.cdb"] = testing::WorkedExample();
  // Lets no read succeed: the file exists and opens, but its first read fails, and that must give
  // the same status as a missing file.
  files.readsBeforeFailure = 0;
  EXPECT_EQ(LoadDesktopFileInto(files, "db.cdb", &db), kStatusDesktopOpenFailed);
  EXPECT_FALSE(db);

  // A read failure after the header must not pass for the end of the file.
  files.readsBeforeFailure = -1;
  // The header announces exactly the 20,000 records that follow, so the text itself is valid. At
  // 21 bytes a record they make 420,000 bytes, more than the two reads allowed further down
  // deliver.
  const std::string big =
      Join(HeaderLines("1", "20000")) + CdbText({"#SYNCMODE: MERGE", "#FLDNUM:1 TYPE:N SIZE:0"});
  std::string records;
  for (int i = 0; i < 20000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "0x%08X,0x0000,1\r\n", static_cast<unsigned>(i + 1));
    records += line;
  }
  files.files["big.cdb"] = big + records;
  // Shows that the file loads when reads succeed, and fills `db` again, so the last check proves
  // that the later failure clears it.
  EXPECT_EQ(LoadDesktopFileInto(files, "big.cdb", &db), kStatusOk);
  files.readsBeforeFailure = 2;
  // Taking the failed read for the end of the file would leave too few records and give
  // kStatusFormatError; the status must name the read failure instead.
  EXPECT_EQ(LoadDesktopFileInto(files, "big.cdb", &db), kStatusDesktopOpenFailed);
  EXPECT_FALSE(db);
}

TEST(CdbReaderTest, ColumnStopsAtEveryOffset) {
  // Each kind of stop at every offset of the first words of a long column.
  struct Form {
    const char* before;
    const char* stop;
    const char* after;
    const char* value;          // what the stop and the rest add to the leading a's
    std::size_t consumedAfter;  // characters past the a's that the column takes
    std::size_t firstAt = 0;    // a doubled quote opening the column opens quotes
  };
  const Form forms[] = {
      {"", ",", "bbbbbbbbbb", "", 1},
      {"", "\"\"", "bbbbbbbbbb,", "\"bbbbbbbbbb", 13, 1},
      {"\"", ",", "bbbbbbbbbb\",x", ",bbbbbbbbbb", 13},
      {"", "\\n", "bbbbbbbbbb\n", "\r\nbbbbbbbbbb", 12},
      {"", "\\", "bbbbbbbbbb,", "\\bbbbbbbbbb", 12},
      {"", "\n", "bbbbbbbbbb", "", 0},
      {"", "", "", "", 0},
  };
  for (const Form& form : forms) {
    // Twenty offsets move the stop through every position of two 8-byte words and into a third,
    // which catches a scan that handles several characters at once and misses a stop at a word's
    // edge.
    for (std::size_t at = form.firstAt; at < 20; ++at) {
      const std::string leading(at, 'a');
      const std::string column = std::string(form.before) + leading + form.stop + form.after;
      char value[64];
      std::size_t written = 0;
      const char* next = UnescapeColumn(column.c_str(), value, sizeof value, &written);
      ASSERT_NE(next, nullptr) << column;
      EXPECT_EQ(std::string(value), leading + form.value) << column;
      // Traced for the doubled quote after three a's: the column aaa""bbbbbbbbbb, gives
      // aaa"bbbbbbbbbb, so 3 + 11 + 1 = 15 bytes are written and 3 + 13 = 16 characters consumed,
      // the comma included.
      EXPECT_EQ(written, at + std::strlen(form.value) + 1) << column;
      EXPECT_EQ(static_cast<std::size_t>(next - column.c_str()),
                std::strlen(form.before) + at + form.consumedAfter)
          << column;
    }
  }
}

TEST(CdbReaderTest, NulInsideARecordLineEndsIt) {
  // The line reader keeps the bytes after a NUL; the record must read as if
  // the line ended there, whatever word the NUL falls in: a plain text ends
  // with it, a quoted one is left open by it.
  for (std::size_t at = 0; at < 12; ++at) {
    const std::string text(at, 't');
    for (const bool quoted : {false, true}) {
      const std::string open = quoted ? "\"" : "";
      // The NUL is added as a string of its own, because inside a literal it would end the
      // conversion to std::string. The letters and ",5" behind it are bait: none of them may show
      // up in the record.
      std::string line =
          "0x1,0x0," + open + text + std::string(1, '\0') + "klmnopqrstuvwxyz" + open + ",5";
      const std::string file = Join(HeaderLines("2", "1")) +
                               Join({"#FLDNUM:1 TYPE:S SIZE:0", "#FLDNUM:2 TYPE:N SIZE:0", line});
      std::unique_ptr<DesktopDatabase> db;
      LoadProblem problem;
      testing::TempFolder folder;
      folder.Write("db.cdb", file);
      PosixFileSystem files;
      if (quoted) {
        EXPECT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db, &problem),
                  kStatusFormatError)
            << at;
        EXPECT_EQ(problem.line, 8u) << at;
        EXPECT_EQ(problem.what, "column 3 opens a quoted text that does not end") << at;
        continue;
      }
      ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db, &problem), kStatusOk) << at;
      ASSERT_EQ(db->Records().size(), 1u);
      // The number field reads as 0 and not 5, since for the parser the line ended at the NUL and
      // a missing number column gives 0.
      EXPECT_EQ(Bytes(db->Records().front()), Values().Text(text).Number(0).bytes()) << at;
    }
  }
}

}  // namespace
}  // namespace mero
