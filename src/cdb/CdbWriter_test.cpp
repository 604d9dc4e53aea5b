/*
 * Saves databases through SaveDesktopFile and compares the resulting bytes with expected text
 * built in the tests and their helpers, so a change in the file form shows up as a differing
 * string. Small builders make a database and the file text that belongs to it, and several tests
 * load the file back to show what the reader makes of it. Number columns are held against printf,
 * so their expected text depends on the locale selected at that moment. Later tests make saves
 * fail and check that the old file stays as it was. SaveDesktopFile gives 1 for success and 0 for
 * failure, and an unmodified database also gives 1 although nothing is written.
 */
#include "cdb/CdbWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "cdb/LineFile.h"
#include "cdb/testing/MemoryFileSystem.h"
#include "database/ValueBytes.h"
#include "database/testing/DesktopDatabaseTestAccess.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::CdbText;
using testing::MakeRecord;
using testing::MemoryFileSystem;
using testing::Values;

// Saves `db` to a real file and gives its bytes.
std::string SavedText(DesktopDatabase& db) {
  testing::TempFolder folder;
  PosixFileSystem files;
  EXPECT_EQ(SaveDesktopFile(files, db, folder.Path("db.cdb")), 1);
  // The folder must hold the target and nothing else: a working file left behind by the save would
  // show up here as a second name.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"db.cdb"});
  return folder.Read("db.cdb");
}

// Builds a database of one field and one record. The record's ID is 7, which is why the expected
// lines begin with "0x00000007", and the status byte follows it as four hex digits.
std::unique_ptr<DesktopDatabase> OneFieldDatabase(FieldDescriptor field, const Values& values,
                                                  std::uint8_t status = 0) {
  auto db = std::make_unique<DesktopDatabase>();
  db->SetFields({field});
  // Matches the "#SYNCMODE: MERGE" line that OneFieldText expects; the two must change together.
  db->m_syncMode = kSyncModeMerge;
  static_cast<void>(db->AddRecord(MakeRecord(7, status, values)));  // a small record
  // Without this WriteCdb returns at once with success, and the tests would find no file to read.
  db->m_modified = true;
  return db;
}

// The header is spelled out here instead of being taken from the writer, so a mistake in the
// writer's header lines cannot hide on both sides of the comparison. The type is passed as its
// name in the file.
std::string OneFieldText(const char* type, int size, const std::string& record) {
  return CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 1", "#RECCNT: 1",
                  "#SYNCMODE: MERGE",
                  "#FLDNUM:1 TYPE:" + std::string(type) + " SIZE:" + std::to_string(size), record});
}

TEST(CdbWriterTest, WorkedExampleIsWrittenByteForByte) {
  auto db = testing::WorkedExampleDatabase();
  EXPECT_EQ(SavedText(*db), testing::WorkedExample());
}

TEST(CdbWriterTest, LoadedWorkedExampleSavesBackUnchanged) {
  testing::TempFolder folder;
  folder.Write("db.cdb", testing::WorkedExample());
  PosixFileSystem files;
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db), kStatusOk);
  // The loaded database is marked as changed by hand, since saving it untouched would write
  // nothing. The copy goes to another name, so the bytes compared below cannot be those of the
  // input file.
  db->m_modified = true;
  ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("copy.cdb")), 1);
  EXPECT_EQ(folder.Read("copy.cdb"), testing::WorkedExample());
}

// One record line for each field type and for its edge cases. An array of no numbers adds no
// column at all, while an array of no bytes and an unknown type each leave a bare comma. Numbers
// keep 16 significant digits, so 123456789012345678 comes out as 1.234567890123457e+17.
TEST(CdbWriterTest, RecordColumns) {
  struct Case {
    const char* name;
    FieldDescriptor field;
    Values values;
    std::uint8_t status;
    const char* type;
    // The whole expected record line, ID and status columns included, without its line end.
    std::string line;
  };
  const Case cases[] = {
      {"status keeps its high bits",
       {kFieldNumber, 0},
       Values().Number(1),
       0x84,
       "N",
       "0x00000007,0x0084,1"},
      {"text with crlf",
       {kFieldString, 0},
       Values().Text("a\r\nb"),
       0,
       "S",
       "0x00000007,0x0000,\"a\\nb\""},
      {"lone cr dropped, lone lf escaped",
       {kFieldString, 0},
       Values().Text("a\rb\nc"),
       0,
       "S",
       "0x00000007,0x0000,\"ab\\nc\""},
      {"quotes doubled",
       {kFieldString, 0},
       Values().Text("say \"hi\", 'x'"),
       0,
       "S",
       "0x00000007,0x0000,\"say \"\"hi\"\", 'x'\""},
      {"empty text", {kFieldString, 0}, Values().Text(""), 0, "S", "0x00000007,0x0000,\"\""},
      {"byte array of 0", {kFieldByteArray, 0}, Values(), 0, "BA", "0x00000007,0x0000,"},
      {"number array of 0", {kFieldNumberArray, 0}, Values(), 0, "NA", "0x00000007,0x0000"},
      {"unknown type", {3, 0}, Values(), 0, "Unknown", "0x00000007,0x0000,"},
      {"large and small",
       {kFieldNumberArray, 3},
       Values().Number(1e300).Number(-2.5e-7).Number(123456789012345678.0),
       0,
       "NA",
       "0x00000007,0x0000,1e+300,-2.5e-07,1.234567890123457e+17"},
      // A record shorter than its layout is written with zeros, not garbage.
      {"short record",
       {kFieldByteArray, 3},
       Values().Bytes({0xAB}),
       0,
       "BA",
       "0x00000007,0x0000,AB0000"},
  };
  for (const Case& c : cases) {
    auto db = OneFieldDatabase(c.field, c.values, c.status);
    // The field's size goes into the expected header just as it is, also where it is 0, because
    // the writer prints m_size for every field type.
    EXPECT_EQ(SavedText(*db), OneFieldText(c.type, c.field.m_size, c.line)) << c.name;
  }
}

// The expected text has no quotes, so this needs a locale whose decimal point is not a comma. 1e15
// + 0.5 lies halfway between two 16-digit results and tests the rounding of ties; 1e16 has an
// exponent of 16, too large for the fixed form, and becomes 1e+16.
TEST(CdbWriterTest, FormatNumberColumnMatchesPrintf) {
  const double values[] = {0,
                           -0.0,
                           1.5,
                           12.5,
                           1e16,
                           1e15 + 0.5,
                           123456789.123456789,
                           5e-324,
                           1.7976931348623157e308,
                           -1.0 / 3,
                           100,
                           1e-5};
  for (double value : values) {
    char expected[64];
    std::snprintf(expected, sizeof expected, ",%.16g", value);
    EXPECT_EQ(FormatNumberColumn(value), expected) << value;
  }
}

// Doubles for the formatter: every class of them, the edges of the fixed and
// exponent forms of "%.16g", and random bit patterns.
std::vector<double> FormatterValues() {
  const double inf = std::numeric_limits<double>::infinity();
  // The fixed form covers decimal exponents from -4 to 15: 1e15 prints all its 16 digits, 1e16
  // turns into 1e+16, 1e-4 stays 0.0001 and 1e-5 becomes 1e-05. The values around
  // 9007199254740992, which is 2 to the power 53, sit where doubles stop holding every whole
  // number.
  std::vector<double> values = {0,
                                -0.0,
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                std::numeric_limits<double>::max(),
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740994.0,
                                -9007199254740992.0,
                                4503599627370495.5,
                                1e15,
                                1e16,
                                1e21,
                                1e22,
                                9.999999999999999e15,
                                9999999999999998.0,
                                1e-4,
                                1e-5,
                                9.9999999999999995e-5,
                                0.1,
                                1.0 / 3,
                                2.5,
                                -1.25};
  // The double just below a power of ten has one digit fewer before the point, or an exponent one
  // lower, unless rounding to 16 digits carries it up again. Both neighbours are tried at each
  // power, as a wrong guess of the exponent would show there.
  for (int exponent = -30; exponent <= 30; ++exponent) {
    values.push_back(std::pow(10.0, exponent));
    values.push_back(std::nextafter(std::pow(10.0, exponent), 0.0));
  }
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 random(1996);
  // Any 64 bits are taken as a double, so these can also be subnormals, infinities or NaNs with
  // odd payloads.
  for (int i = 0; i < 5000; ++i) values.push_back(DoubleFromBits(random()));
  for (int i = 0; i < 1000; ++i) {
    // The shift leaves 54 bits, so the products are multiples of a quarter up to about 4.5e15.
    // Most of them have 16 digits before the point, and the dropped .25, .5 or .75 decides the
    // rounding; the halves are exact ties.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> 10)) * 0.25);
  }
  return values;
}

// "," and "%.16g" of the value under the current locale, quoted when the
// text holds a comma: the column as printf itself would give it.
std::string PrintfColumn(double value) {
  // The longest text of "%.16g" has 23 characters, as in -1.234567890123456e-300, so 64 leaves
  // ample room.
  char text[64];
  std::snprintf(text, sizeof text, "%.16g", value);
  const std::string printed = text;
  // Under a decimal comma 1.5 prints as 1,5 and becomes ,"1,5" here, while 3 holds no comma and
  // stays ,3 without quotes.
  return printed.find(',') != std::string::npos ? ",\"" + printed + "\"" : "," + printed;
}

void ExpectColumnsAsPrintf() {
  for (double value : FormatterValues()) {
    // Comparing texts instead of values keeps -0 apart from 0 and lets a NaN be checked, which
    // would not equal itself as a number.
    EXPECT_EQ(FormatNumberColumn(value), PrintfColumn(value))
        << "bits " << std::hex << DoubleBits(value);
  }
}

TEST(CdbWriterTest, FastFormatterGivesWhatPrintfGivesUnderAFullStop) {
  testing::ScopedNumberLocale locale("C");
  // Stops here if the locale was not selected, since the comparison would then run under another
  // decimal point than the test is about.
  ASSERT_TRUE(locale.selected());
  ExpectColumnsAsPrintf();
}

TEST(CdbWriterTest, FastFormatterGivesWhatPrintfGivesUnderADecimalComma) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  ExpectColumnsAsPrintf();
}

// A comma also separates the columns, so a number with a decimal comma has to stand in quotes or
// it would read back as two columns. The exponent form is quoted in the same way, and whole
// numbers go without.
TEST(CdbWriterTest, DecimalCommaIsQuotedAndReadsBack) {
  MERO_REQUIRE_COMMA_LOCALE(locale);
  EXPECT_EQ(FormatNumberColumn(1.5), ",\"1,5\"");
  EXPECT_EQ(FormatNumberColumn(-2.5e-7), ",\"-2,5e-07\"");
  EXPECT_EQ(FormatNumberColumn(3), ",3");
  auto db = OneFieldDatabase({kFieldNumberArray, 2}, Values().Number(1.5).Number(-0.25));
  testing::TempFolder folder;
  PosixFileSystem files;
  ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
  EXPECT_EQ(folder.Read("db.cdb"), OneFieldText("NA", 2, "0x00000007,0x0000,\"1,5\",\"-0,25\""));
  // The file was saved under a decimal comma and is now read under a comma and under a full stop.
  // Both must give the same bytes, so the reader may not depend on the locale the file was written
  // under.
  for (const char* readUnder : {"de_DE.UTF-8", "C"}) {
    ASSERT_TRUE(SelectNumberLocale(readUnder));
    std::unique_ptr<DesktopDatabase> loaded;
    ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &loaded), kStatusOk);
    EXPECT_EQ(loaded->Records().front().m_data, Values().Number(1.5).Number(-0.25).bytes())
        << readUnder;
  }
}

TEST(CdbWriterTest, EscapeTextForms) {
  // Holds both kinds of quote, a CR LF pair and a lone LF. The file form doubles the double
  // quotes, drops the CR and writes both LFs as backslash and n; the SQL form doubles the single
  // quote and keeps the line breaks.
  const std::string text = "it's \"x\"\r\n\n";
  EXPECT_EQ(EscapeText(text, EscapeForm::kFile), "\"it's \"\"x\"\"\\n\\n\"");
  EXPECT_EQ(EscapeText(text, EscapeForm::kSql), "'it''s \"x\"\r\n\n'");
  EXPECT_EQ(EscapeText("", EscapeForm::kFile), "\"\"");
  EXPECT_EQ(EscapeText("", EscapeForm::kSql), "''");
  // Nothing is cut, however much the text grows.
  const std::string quotes(20000, '"');
  // Each of the 20000 quotes is doubled and two enclosing ones are added: 2 * 20000 + 2 = 40002.
  EXPECT_EQ(EscapeText(quotes, EscapeForm::kFile).size(), 40002u);
}

// What the reader gives back for what the writer wrote.
TEST(CdbWriterTest, TextsSurviveTheRoundTrip) {
  struct Case {
    std::string text;
    // What the load gives for the text, which is not always the text itself. A lone CR is lost on
    // writing, a lone LF returns as CR LF, and a backslash followed by n in a path is read as a
    // line break.
    std::string back;
  };
  const Case cases[] = {{"plain", "plain"},
                        {"a\r\nb", "a\r\nb"},
                        {"a\rb", "ab"},
                        {"a\nb", "a\r\nb"},
                        {"\"", "\""},
                        {"\"\"", "\"\""},
                        {"\"x", "\"x"},
                        {"x\"", "x\""},
                        {"a,b", "a,b"},
                        {"C:\\temp", "C:\\temp"},
                        {"C:\\new", "C:\r\new"},  // backslashes are not escaped
                        {"", ""},
                        {std::string(32766, 'q'), std::string(32766, 'q')}};
  testing::TempFolder folder;
  PosixFileSystem files;
  for (const Case& c : cases) {
    auto db = OneFieldDatabase({kFieldString, 0}, Values().Text(c.text));
    ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
    std::unique_ptr<DesktopDatabase> loaded;
    ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &loaded), kStatusOk) << c.text;
    EXPECT_EQ(loaded->Records().front().m_data, Values().Text(c.back).bytes()) << c.text;
  }
}

// A text field followed by a number, the record's values given as raw bytes.
std::string TextThenNumberSaved(const std::vector<std::uint8_t>& data) {
  DesktopDatabase db;
  db.SetFields({{kFieldString, 0}, {kFieldNumber, 0}});
  db.m_syncMode = kSyncModeMerge;
  DesktopRecord record;
  record.m_id = 7;
  record.m_data = data;
  // Kept equal to the length of m_data, which is set directly here.
  record.m_size = static_cast<std::uint16_t>(data.size());
  EXPECT_TRUE(db.AddRecord(record));
  db.m_modified = true;
  MemoryFileSystem files;
  EXPECT_EQ(SaveDesktopFile(files, db, "db.cdb"), 1);
  return files.files["db.cdb"];
}

std::string TextThenNumberText(const std::string& line) {
  return CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 2", "#RECCNT: 1",
                  "#SYNCMODE: MERGE", "#FLDNUM:1 TYPE:S SIZE:0", "#FLDNUM:2 TYPE:N SIZE:0", line});
}

// Texts of every length up to a few words with a character that is not copied
// as it is at every place: the text ends at its NUL (or, lacking one, at the
// end of the values) and the columns after it are read from the right place.
TEST(CdbWriterTest, TextStopsAtEveryPlace) {
  for (const char stop : {'"', '\r', '\n', '\0'}) {
    // Lengths up to 20 pass both scan widths of the writer, 16 bytes with SSE2 and 8 without, so
    // the block copy and the byte-by-byte tail are both reached.
    for (std::size_t length = 0; length <= 20; ++length) {
      // The last step, where the position equals the length, puts no stop in and leaves a plain
      // text.
      for (std::size_t at = 0; at <= length; ++at) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i);
        if (at < length) text[at] = stop;
        // The expected column ends at the first NUL; without one, find gives npos and substr keeps
        // the whole text.
        const std::string kept = text.substr(0, text.find('\0'));
        const std::string column = EscapeText(kept, EscapeForm::kFile);
        const std::string name =
            std::to_string(stop) + " at " + std::to_string(at) + " of " + std::to_string(length);
        // These values end right after the text, with no NUL and no number. The text must stop at
        // the end of the data, and the missing number is written as 0.
        std::vector<std::uint8_t> data(text.begin(), text.end());
        const std::string noNul = TextThenNumberSaved(data);
        // A NUL inside the text ends it early, and the letters after it would be read as the start
        // of the number. That column has no simple expected value, so this case is left out of the
        // comparison.
        if (stop != '\0') {
          EXPECT_EQ(noNul, TextThenNumberText("0x00000007,0x0000," + column + ",0")) << name;
        }
        data.push_back(0);
        // Makes room for the number directly behind the NUL just added; the store below fills
        // exactly those last bytes with 2.5.
        data.resize(data.size() + kNumberBytes);
        StoreDesktopNumber(2.5, data.data() + data.size() - kNumberBytes);
        const std::string withNul = TextThenNumberSaved(data);
        // With a NUL in the middle, the number would again be read from the leftover letters
        // instead of from 2.5. When the position equals the length no NUL was put in, so the
        // comparison holds for that stop too.
        if (stop != '\0' || at == length) {
          EXPECT_EQ(withNul, TextThenNumberText("0x00000007,0x0000," + column + ",2.5")) << name;
        }
      }
    }
  }
}

// Enough records to fill several of the chunks the save hands to the file.
TEST(CdbWriterTest, ManyRecordsSurviveTheRoundTrip) {
  auto db = std::make_unique<DesktopDatabase>();
  db->SetFields(
      {{kFieldNumber, 0}, {kFieldString, 0}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}});
  db->m_syncMode = kSyncModeMerge;
  std::mt19937 random(7);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    std::string text(random() % 90, 'x');
    // The letters drawn include double quotes and commas, which the text column must escape or
    // enclose, but no CR or LF, as a lone one would not come back unchanged.
    for (char& c : text) c = "ab \",'q"[random() % 6];
    // The numbers are multiples of a quarter or of 1/1024 and need fewer than 16 digits, so they
    // come back exact. Record 0 also has -1.0 * 0, a negative zero whose sign must survive.
    EXPECT_TRUE(db->AddRecord(MakeRecord(i + 1, static_cast<std::uint8_t>(i),
                                         Values()
                                             .Number(i * 0.25)
                                             .Text(text)
                                             .Number(-1.0 * i)
                                             .Number(i / 1024.0)
                                             .Bytes({static_cast<std::uint8_t>(i), 0x00, 0xFF}))));
  }
  db->m_modified = true;
  testing::TempFolder folder;
  PosixFileSystem files;
  ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
  std::unique_ptr<DesktopDatabase> loaded;
  ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &loaded), kStatusOk);
  // Must hold before the loop below, which steps through both lists together and would run past
  // the end of the saved one if more records were loaded.
  ASSERT_EQ(loaded->Records().size(), db->Records().size());
  auto saved = db->Records().begin();
  for (const auto& record : loaded->Records()) {
    EXPECT_EQ(record.m_id, saved->m_id);
    EXPECT_EQ(record.m_status, saved->m_status);
    EXPECT_EQ(record.m_data, saved->m_data) << record.m_id;
    ++saved;
  }
}

TEST(CdbWriterTest, FileIsWrittenInTheCurrentForm) {
  // Revision 1, a DSN line and an unknown field type come back as revision 2,
  // no DSN line and a String.
  const std::string old = CdbText({"#CDBID: MERO", "#MAJREV: 1", "#MINREV: 0", "#FLDCNT: 1",
                                   "#RECCNT: 1", "#SYNCMODE: PC_TO_PDA", "#DSN: SALES",
                                   "#FLDNUM:1 TYPE:S SIZE:0", "0x00000001,0x0000,\"x\""});
  testing::TempFolder folder;
  folder.Write("db.cdb", old);
  PosixFileSystem files;
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db), kStatusOk);
  EXPECT_EQ(db->m_dsn, "SALES");
  db->m_modified = true;
  // Changes the layout under a record that still holds the text x. The writer puts down a bare
  // comma for the unknown type, so the value is not in the file and reads back as an empty text.
  db->SetFields({{3, 0}});
  ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
  const std::string saved =
      CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 1", "#RECCNT: 1",
               "#SYNCMODE: PC_TO_PDA", "#FLDNUM:1 TYPE:Unknown SIZE:0", "0x00000001,0x0000,"});
  EXPECT_EQ(folder.Read("db.cdb"), saved);
  ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db), kStatusOk);
  EXPECT_EQ(db->Fields()[0], (FieldDescriptor{kFieldString, 0}));
  EXPECT_EQ(db->Records().front().m_data, Values().Text("").bytes());
}

TEST(CdbWriterTest, MissingSyncModeIsWrittenOnTheNextSave) {
  const std::string text = CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 0",
                                    "#RECCNT: 1", "0x00000001,0x0000"});
  testing::TempFolder folder;
  folder.Write("db.cdb", text);
  PosixFileSystem files;
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &db), kStatusOk);
  // The load itself marks the database as modified when the sync mode line is absent; the save
  // below relies on that, as nothing here sets the flag.
  ASSERT_TRUE(db->m_modified);
  ASSERT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
  EXPECT_EQ(folder.Read("db.cdb"),
            CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 0", "#RECCNT: 1",
                     "#SYNCMODE: NOT_SPECIFIED", "0x00000001,0x0000"}));
}

TEST(CdbWriterTest, UnmodifiedDatabaseIsNotWritten) {
  testing::TempFolder folder;
  folder.Write("db.cdb", "old contents");
  PosixFileSystem files;
  auto db = testing::WorkedExampleDatabase();
  db->m_modified = false;
  EXPECT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 1);
  EXPECT_EQ(folder.Read("db.cdb"), "old contents");
  // A newly made database counts as unmodified, so saving it succeeds without creating new.cdb.
  DesktopDatabase fresh;
  EXPECT_EQ(SaveDesktopFile(files, fresh, folder.Path("new.cdb")), 1);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"db.cdb"});
}

TEST(CdbWriterTest, SaveReplacesTheOldFileOnlyWhenWhole) {
  // Fail the Nth write for every N the save makes, then the flush, then the
  // replace, then the create: the old file stays whole and nothing is left
  // beside it.
  auto db = testing::WorkedExampleDatabase();
  // The texts alone come to 300 * 400 = 120000 characters, more than one 64 KiB chunk, so the save
  // takes several writes and can fail after part of the file is out.
  for (int i = 0; i < 300; ++i) {
    EXPECT_TRUE(db->AddRecord(MakeRecord(
        i, 0,
        Values().Number(i).Text(std::string(400, 'w')).Number(1).Number(2).Bytes({1, 2, 3}))));
  }
  // A save without faults counts the writes, so the loop below covers each of them even if the
  // chunk size changes.
  MemoryFileSystem probe;
  ASSERT_EQ(SaveDesktopFile(probe, *db, "db.cdb"), 1);
  const int writes = probe.writeCalls;
  ASSERT_GT(writes, 1);
  struct Fault {
    int failingWrite;
    bool flush, replace, create;
  };
  std::vector<Fault> faults;
  for (int n = 0; n < writes; ++n) faults.push_back({n, false, false, false});
  // A write index of -1 marks a fault that lies outside the writes.
  faults.push_back({-1, true, false, false});
  faults.push_back({-1, false, true, false});
  faults.push_back({-1, false, false, true});
  for (const Fault& fault : faults) {
    MemoryFileSystem files;
    files.files["db.cdb"] = "old contents";
    files.writesBeforeFailure = fault.failingWrite;
    files.failFlush = fault.flush;
    files.failReplace = fault.replace;
    files.failCreate = fault.create;
    EXPECT_EQ(SaveDesktopFile(files, *db, "db.cdb"), 0) << fault.failingWrite;
    // Checked before the old contents are looked up, because indexing with a name that is not
    // there would add it and hide a lost file. A count of 1 also shows that no partial file stays
    // behind.
    EXPECT_EQ(files.files.size(), 1u) << fault.failingWrite;
    EXPECT_EQ(files.files["db.cdb"], "old contents") << fault.failingWrite;
  }
}

TEST(CdbWriterTest, RecordListWithoutItsRecordsIsNotSaved) {
  testing::TempFolder folder;
  folder.Write("db.cdb", "old contents");
  PosixFileSystem files;
  auto db = testing::WorkedExampleDatabase();
  // Makes the record count disagree with the record list, which the writer checks before it gives
  // out any bytes.
  DesktopDatabaseTestAccess::CountMissingRecords(*db, 1);
  EXPECT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), 0);
  EXPECT_EQ(folder.Read("db.cdb"), "old contents");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"db.cdb"});

  MemoryFileSystem memory;
  std::unique_ptr<File> file;
  ASSERT_EQ(memory.CreateForWrite("x", &file), kStatusOk);
  LineFile lines(*file);
  // SaveDesktopFile reports failures as 0, so WriteCdb is called directly to see which status it
  // was. This also needs m_modified to be still set after the failed save, or WriteCdb would
  // return kStatusOk before checking the list.
  EXPECT_EQ(WriteCdb(*db, lines), kStatusMissingRecord);
}

// The line start takes 17 characters, each number 24 with its comma and the empty text 3. That
// gives 17 + 4094 * 24 + 3 = 98276 characters for the first count and 98300 for the second, with
// the reader's limit between them.
TEST(CdbWriterTest, LineTooLongToReadBackIsNotSaved) {
  // Numbers of 23 characters and an empty text: 4094 of them make a line the
  // reader takes back, 4095 (still within the value limit) one it could not.
  const double wide = -1.234567890123456e-300;
  testing::TempFolder folder;
  PosixFileSystem files;
  for (std::uint16_t count : {4094, 4095}) {
    auto db = std::make_unique<DesktopDatabase>();
    db->SetFields({{kFieldNumberArray, count}, {kFieldString, 0}});
    Values values;
    for (int i = 0; i < count; ++i) values.Number(wide);
    // The text is added after the numbers because the values must follow the order of the fields.
    EXPECT_TRUE(db->AddRecord(MakeRecord(1, 0, values.Text(""))));
    db->m_modified = true;
    folder.Write("db.cdb", "old contents");
    const bool fits = count == 4094;
    EXPECT_EQ(SaveDesktopFile(files, *db, folder.Path("db.cdb")), fits ? 1 : 0) << count;
    std::unique_ptr<DesktopDatabase> loaded;
    if (fits) {
      EXPECT_EQ(LoadDesktopFileInto(files, folder.Path("db.cdb"), &loaded), kStatusOk);
    } else {
      EXPECT_EQ(folder.Read("db.cdb"), "old contents");
    }
  }
}

}  // namespace
}  // namespace mero
