// The mirror against real drivers: SQLite3, PostgreSQL (ANSI) and MariaDB.
#include "odbc/OdbcMirror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odbc/testing/DataSources.h"
#include "odbc/testing/MirrorFixture.h"
#include "platform/posix/BuiltinStringTable.h"
#include "support/MemoryLog.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::DataSources;
using testing::Driver;
using testing::MakeRecord;
using testing::Values;

// Registered before the tests run, so that its SetUp and TearDown bracket them.
DataSources& g_dataSources = DataSources::Instance();

using testing::DriverParamName;
using testing::Fields;

using MirrorTest = testing::MirrorFixture;

// Each TEST_P of this suite runs once for each of the three drivers, and GetParam() tells a test
// which one it has. The instantiation may stand ahead of the tests because gtest pairs tests with
// parameters only when it is initialized.
INSTANTIATE_TEST_SUITE_P(Drivers, MirrorTest,
                         ::testing::Values(Driver::kSqlite, Driver::kPostgres, Driver::kMariaDb),
                         DriverParamName);

// Builds the records afresh on each call: one set is given away to the save, a second serves as
// the expected values. The field order must match testing::WorkedExampleFields(), since the record
// bytes carry no types.
std::vector<DesktopRecord> WorkedExampleRecords() {
  std::vector<DesktopRecord> records;
  records.push_back(MakeRecord(0x00A1B2C3, 0,
                               Values()
                                   .Number(12.5)
                                   .Text("Smith, \"Jo\"")
                                   .Number(1)
                                   .Number(2.25)
                                   .Bytes({0x0A, 0x0B, 0xFF})));
  // ID 0 is stored like any other ID, and the line break inside the text must come back as the
  // same two bytes.
  records.push_back(MakeRecord(
      0, kRecordNew,
      Values().Number(-3).Text("line one\r\nline two").Number(0).Number(0).Bytes({0, 0, 0})));
  return records;
}

// Follows one table through its life: the first opening creates it, the second finds it empty,
// then a save fills it and a reload compares the bytes. The database is released between the
// steps, so each opening has to read the table itself.
TEST_P(MirrorTest, MissingTableIsCreatedThenFilledBySaveAndReadBack) {
  const Fields fields = testing::WorkedExampleFields();
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(Open(fields, &db), kStatusOk);
  EXPECT_EQ(db->RecordCount(), 0u);
  // A database whose table was just created counts as modified even with no records. The second
  // opening, which finds the table in place, must leave the mark clear.
  EXPECT_TRUE(db->m_modified);
  EXPECT_EQ(db->m_syncMode, kSyncModeMerge);
  EXPECT_EQ(db->Fields(), fields);
  EXPECT_FALSE(db->m_dbmsName.empty());
  db.reset();
  // The created table exists now and loads, empty, with the same layout.
  ASSERT_EQ(Open(fields, &db), kStatusOk);
  EXPECT_EQ(db->RecordCount(), 0u);
  EXPECT_FALSE(db->m_modified);
  db.reset();

  ASSERT_EQ(SaveRecords(fields, WorkedExampleRecords()), kStatusOk);
  // The result is keyed by record ID. Its operator[] would add an empty record for an absent ID,
  // so the size is asserted before the lookups.
  auto loaded = Reload(fields);
  ASSERT_EQ(loaded.size(), 2u);
  const auto expected = WorkedExampleRecords();
  // 10597059 is 0x00A1B2C3 in decimal, the ID of the first worked example record.
  const DesktopRecord& first = loaded[10597059];
  EXPECT_EQ(first.m_status, 0);
  // Three numbers of 8 bytes make 24, the text of 11 characters and its NUL 12, and the byte array
  // 3: 39 in all.
  EXPECT_EQ(first.m_size, 39);
  EXPECT_EQ(first.m_data, expected[0].m_data);
  EXPECT_EQ(loaded[0].m_status, kRecordNew);
  EXPECT_EQ(loaded[0].m_data, expected[1].m_data);
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// Puts quotes, backslashes, line breaks, high bytes, zero bytes and extreme numbers through a save
// and a reload. The second text comes last in the layout, so a mistake in the length of an earlier
// field would show there too.
TEST_P(MirrorTest, AwkwardValuesRoundTripExactly) {
  const Fields fields = {{kFieldString, 0},
                         {kFieldNumber, 0},
                         {kFieldByteArray, 3},
                         {kFieldNumberArray, 2},
                         {kFieldString, 0}};
  std::string high;
  // Gathers the 128 byte values with the top bit set. The counter is an int because an unsigned
  // char could not pass 0xFF, and the loop would never end.
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  struct Case {
    std::uint32_t id;
    std::uint8_t status;
    std::string text;
    double number;
    std::vector<std::uint8_t> bytes;
  };
  // The SQLite3 driver hands doubles over as text of 15 significant digits,
  // so only values that survive that are exact there.
  const bool full = GetParam() != Driver::kSqlite;
  // The last two IDs do not fit a signed 32-bit integer, and the statuses use both halves of the
  // byte. Each case needs exactly three bytes, because the loop below reads them by index.
  const std::vector<Case> cases = {
      {1, 0, "O'Brien", 0.1, {0x00, 0xFF, 0x00}},
      {2, 0x0F, "back\\slash \\' and \\\\", full ? 1.0 / 3.0 : 0.25, {0xFF, 0x00, 0xFF}},
      {3, 0xF0, "say \"hi\"; --", -2.5e-300, {0x00, 0x00, 0x00}},
      {4,
       255,
       "line one\r\nline two\r\n",
       full ? 1.7976931348623157e308 : 1e308,
       {0xFF, 0xFF, 0xFF}},
      {5, 1, high, 123456.789012345, {0x7F, 0x80, 0x01}},
      {6, 2, "", full ? 9007199254740992.0 : 900719925474099.0, {0x01, 0x02, 0x03}},
      {0x80000001u, 4, "bit 31 set", 42, {0x0D, 0x0A, 0x00}},
      {0xFFFFFFFFu, 8, "'); drop table x; --", -1, {0x5C, 0x27, 0x22}},
  };
  std::vector<DesktopRecord> records;
  for (const Case& c : cases) {
    Values values;
    values.Text(c.text).Number(c.number);
    // The two numbers after the bytes fill the number array of length 2. The second is the ID
    // itself, which a double holds exactly even at 0xFFFFFFFF.
    values.Bytes({c.bytes[0], c.bytes[1], c.bytes[2]}).Number(-c.number).Number(c.id);
    values.Text(c.text + "|2");
    records.push_back(MakeRecord(c.id, c.status, values));
  }
  // The bytes are copied here because the save takes the records away by move.
  std::vector<std::vector<std::uint8_t>> expected;
  for (const auto& record : records)
    expected.emplace_back(record.m_data.begin(), record.m_data.end());
  ASSERT_EQ(SaveRecords(fields, std::move(records)), kStatusOk) << m_log.Text();
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});

  auto loaded = Reload(fields);
  ASSERT_EQ(loaded.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].id);
    ASSERT_EQ(loaded.count(cases[i].id), 1u);
    EXPECT_EQ(loaded[cases[i].id].m_status, cases[i].status);
    EXPECT_EQ(loaded[cases[i].id].m_data, expected[i]);
  }
}

// Records go to the table several to a statement: full statements, then one
// for the rest. Every record comes back as it went, whatever its statement.
TEST_P(MirrorTest, ManyRecordsRoundTripThroughEveryStatementSize) {
  // The number of records is part of the case, since how many rows share a statement depends on
  // the layout.
  struct Case {
    const char* what;
    Fields fields;
    std::uint32_t records;
  };
  Fields wide(150, FieldDescriptor{kFieldNumber, 0});  // few records to a statement
  wide.push_back({kFieldString, 0});
  // With the ID and status columns, the rows are 6, 153 and 2 columns wide. The last case has
  // nothing but ID and status to carry.
  const std::vector<Case> cases = {
      {"mixed layout", {{kFieldString, 0}, {kFieldByteArray, 3}, {kFieldNumberArray, 2}}, 1000},
      {"wide layout", wide, 61},
      {"no fields", {}, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table of the previous case would not fit the next layout and its opening would be
    // refused, so each case starts with no table.
    Exec("DROP TABLE IF EXISTS " + m_table);
    std::vector<DesktopRecord> records;
    std::map<std::uint32_t, std::vector<std::uint8_t>> expected;
    // The length steps by 7 and wraps at 701: index 100 gives 700 letters, index 101 gives 6. Long
    // and short texts thus alternate within a statement, and a remnant of a longer one would show.
    for (std::uint32_t i = 0; i < c.records; ++i) {
      // Texts of every length up to 700, so that later ones outgrow earlier.
      const std::string text(i * 7 % 701, static_cast<char>('a' + i % 26));
      Values values;
      // Values are added in field order, as the record layout demands. The number array gets two
      // entries to match its length of 2 in the mixed layout.
      for (const FieldDescriptor& field : c.fields) {
        if (field.m_type == kFieldString) values.Text(text);
        if (field.m_type == kFieldByteArray) values.Bytes({static_cast<std::uint8_t>(i), 0, 0xFF});
        if (field.m_type == kFieldNumber) values.Number(i * 0.5);
        if (field.m_type == kFieldNumberArray) values.Number(i).Number(-0.25 - i);
      }
      // IDs start at 1, and the status is the low 8 bits of the index: ID 257 has index 256 and so
      // status 0. The check after the reload derives it from the ID in the same way.
      records.push_back(MakeRecord(i + 1, static_cast<std::uint8_t>(i), values));
      expected[i + 1] = values.bytes();
    }
    // Only the mixed layout has three fields. Index 500 has a text of 3500 % 701 = 696 letters,
    // each 'a' + 500 % 26 = 'g', so two bytes leave "gg" without its NUL. The record is stored
    // under ID 501.
    if (c.fields.size() == 3) {
      // A record cut short of its layout, inside its text: written with what
      // it has of the text and zeros for the rest.
      records[500].m_data.resize(2);
      // The size is kept apart from the data and has to be shortened with it.
      records[500].m_size = 2;
      expected[501] = Values().Text("gg").Bytes({0, 0, 0}).Number(0).Number(0).bytes();
    }
    ASSERT_EQ(SaveRecords(c.fields, std::move(records)), kStatusOk) << m_log.Text();
    const auto loaded = Reload(c.fields);
    ASSERT_EQ(loaded.size(), c.records);
    for (const auto& [id, bytes] : expected) {
      ASSERT_EQ(loaded.count(id), 1u) << id;
      EXPECT_EQ(loaded.at(id).m_data, bytes) << id;
      EXPECT_EQ(loaded.at(id).m_status, static_cast<std::uint8_t>(id - 1)) << id;
    }
  }
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// A save is all or nothing across its statements: rows that earlier statements had already
// inserted must vanish when a later one fails.
TEST_P(MirrorTest, RecordRefusedInALaterStatementLeavesTheOldRows) {
  const Fields fields = {{kFieldNumber, 0}};
  std::vector<DesktopRecord> old;
  old.push_back(MakeRecord(1, 0, Values().Number(1)));
  ASSERT_EQ(SaveRecords(fields, std::move(old)), kStatusOk);
  // The index makes the data source itself refuse a second row with the same ID. It must outlast
  // the next save, which holds as long as a save replaces the rows and not the table.
  Exec("CREATE UNIQUE INDEX " + m_table + "_once ON " + m_table + " (REC_ID)");
  std::vector<DesktopRecord> changed;
  for (std::uint32_t i = 1; i <= 900; ++i) changed.push_back(MakeRecord(i, 0, Values().Number(i)));
  changed.push_back(MakeRecord(700, 0, Values().Number(-700)));  // in the last statement
  EXPECT_EQ(SaveRecords(fields, std::move(changed)), kStatusMissingRecord);
  const std::vector<std::string> lines = m_log.Lines();
  ASSERT_EQ(lines.size(), 2u) << m_log.Text();
  // rfind with position 0 tests for a prefix. Only the start is compared, because the reason that
  // follows is worded by each driver in its own way.
  EXPECT_EQ(lines[0].rfind("22|MERO " + std::string(kOdbcInsertRowFailed), 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "17|" + OdbcTableNotSavedText(m_table));
  const auto loaded = Reload(fields);
  // The new record 1 has the same value as the old one, so it is the count of one row that shows
  // the save was undone.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.at(1).m_data, Values().Number(1).bytes());
}

// Checks the whole log entry for a refused row, including the data source's own reason, and that
// both old rows survive. The clash is between two of the new records, 8 and 8, not with the old
// row 8.
TEST_P(MirrorTest, FailedInsertLeavesTheOldRows) {
  const Fields fields = {{kFieldString, 0}};
  std::vector<DesktopRecord> old;
  old.push_back(MakeRecord(7, 0, Values().Text("seven")));
  old.push_back(MakeRecord(8, 0, Values().Text("eight")));
  ASSERT_EQ(SaveRecords(fields, std::move(old)), kStatusOk);
  Exec("CREATE UNIQUE INDEX " + m_table + "_once ON " + m_table + " (REC_ID)");
  // What the data source says about the row that breaks the index.
  const std::string refusal = ErrorOf("insert into " + m_table + " values(8,0,'again')");
  // An empty text would mean that the insert went through, leaving an extra row and no reason to
  // compare with.
  ASSERT_FALSE(refusal.empty());

  std::vector<DesktopRecord> changed;
  changed.push_back(MakeRecord(1, 0, Values().Text("one")));
  changed.push_back(MakeRecord(8, 0, Values().Text("eight")));
  changed.push_back(MakeRecord(8, 0, Values().Text("again")));
  changed.push_back(MakeRecord(9, 0, Values().Text("nine")));
  EXPECT_EQ(SaveRecords(fields, std::move(changed)), kStatusMissingRecord);
  // The reason follows the fixed text directly. The whole is then cut to kMaxLogText, and the
  // "22|" in front does not count toward that length.
  const std::string line = "MERO " + std::string(kOdbcInsertRowFailed) + refusal;
  EXPECT_EQ(m_log.Lines(), (std::vector<std::string>{"22|" + line.substr(0, kMaxLogText),
                                                     "17|" + OdbcTableNotSavedText(m_table)}));

  auto loaded = Reload(fields);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[7].m_data, Values().Text("seven").bytes());
  EXPECT_EQ(loaded[8].m_data, Values().Text("eight").bytes());
}

TEST_P(MirrorTest, MissingListEntryFailsTheSaveAndKeepsTheRows) {
  const Fields fields = {{kFieldNumber, 0}};
  std::vector<DesktopRecord> old;
  old.push_back(MakeRecord(3, 0, Values().Number(3)));
  ASSERT_EQ(SaveRecords(fields, std::move(old)), kStatusOk);
  std::vector<DesktopRecord> changed;
  changed.push_back(MakeRecord(4, 0, Values().Number(4)));
  // The last argument sets this save apart from the others. It ends with the same status as a
  // refused row, but leaves one log entry instead of two.
  EXPECT_EQ(SaveRecords(fields, std::move(changed), 1), kStatusMissingRecord);
  // No statement failed: the table's own line says what became of the save.
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"17|" + OdbcTableNotSavedText(m_table)});
  auto loaded = Reload(fields);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[3].m_data, Values().Number(3).bytes());
}

// The save must succeed without rewriting the table, as a rewrite would put back record 3 alone.
TEST_P(MirrorTest, UnchangedDatabaseSendsNothing) {
  const Fields fields = {{kFieldNumber, 0}};
  std::vector<DesktopRecord> old;
  old.push_back(MakeRecord(3, 0, Values().Number(3)));
  ASSERT_EQ(SaveRecords(fields, std::move(old)), kStatusOk);
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(Open(fields, &db), kStatusOk);
  // Were the mark set after a plain load, the save below would have a reason to write and the test
  // would prove nothing.
  ASSERT_FALSE(db->m_modified);
  // A row the desktop copy does not know survives only if no rewrite happens.
  Exec("insert into " + m_table + " values(5,0,5)");
  EXPECT_EQ(db->SaveToTable(), kStatusOk);
  db.reset();
  EXPECT_EQ(Reload(fields).size(), 2u);
}

TEST_P(MirrorTest, StoredValuesBecomeRecordsOfTheLayout) {
  // The table is made by hand with names the mirror did not choose, so columns are matched by
  // position: a is the ID, b the status, c to e the fields. The integer f lies beyond the layout
  // and is ignored, even when NULL.
  Exec("CREATE TABLE " + m_table +
       " (a integer, b smallint, c varchar(10), d double precision, e " + BinaryType() +
       ", f integer)");
  struct Case {
    std::string row;
    std::uint32_t id;
    std::uint8_t status;
    std::vector<std::uint8_t> data;
  };
  // Status 260 is 256 + 4 and reads as 4. ID -2 is taken as the unsigned 32-bit value 0xFFFFFFFE.
  const std::vector<Case> cases = {
      // NULLs read as nothing: the empty text, 0, zero bytes.
      {"1, 0, NULL, NULL, NULL, 1", 1, 0, Values().Text("").Number(0).Bytes({0, 0, 0}).bytes()},
      // The status keeps its low 8 bits; a short value is padded, a long one cut.
      {"2, 260, 'x', 2, " + BinaryLiteral("0A") + ", 2", 2, 4,
       Values().Text("x").Number(2).Bytes({0x0A, 0, 0}).bytes()},
      {"3, 1, 'y', -3, " + BinaryLiteral("0102030405") + ", 3", 3, 1,
       Values().Text("y").Number(-3).Bytes({1, 2, 3}).bytes()},
      {"-2, 0, 'z', 7, " + BinaryLiteral("FFFFFF") + ", NULL", 0xFFFFFFFEu, 0,
       Values().Text("z").Number(7).Bytes({0xFF, 0xFF, 0xFF}).bytes()},
  };
  for (const Case& c : cases) Exec("insert into " + m_table + " values(" + c.row + ")");
  const Fields fields = {{kFieldString, 10}, {kFieldNumber, 0}, {kFieldByteArray, 3}};
  auto loaded = Reload(fields);
  ASSERT_EQ(loaded.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(loaded[c.id].m_status, c.status);
    EXPECT_EQ(loaded[c.id].m_data, c.data);
    EXPECT_EQ(loaded[c.id].m_size, c.data.size());
  }
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// Texts of every length about the size in which the reader asks for the
// first part of a text, each followed by a number and a text of its own: the
// parts join up whole, and the next columns are read from where they stand.
TEST_P(MirrorTest, TextsOfAnyLengthReadBackWholeBeforeTheNextColumns) {
  Exec("CREATE TABLE " + m_table + " (a integer, b smallint, s text, d double precision, t text)");
  std::map<std::uint32_t, std::vector<std::uint8_t>> expected;
  std::uint32_t id = 0;
  for (std::size_t length : {0, 1, 254, 255, 256, 257, 258, 511, 512, 513, 5000}) {
    std::string text;
    // The running alphabet shows a part that is lost, repeated or out of place, which a single
    // repeated letter could hide when the length is right.
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    ++id;
    // A number ending in .5 is exact in binary, so its bytes can be compared on all drivers.
    Exec("insert into " + m_table + " values(" + std::to_string(id) + ", 0, '" + text + "', " +
         std::to_string(id) + ".5, 'after')");
    expected[id] = Values().Text(text).Number(id + 0.5).Text("after").bytes();
  }
  auto loaded = Reload({{kFieldString, 0}, {kFieldNumber, 0}, {kFieldString, 0}});
  ASSERT_EQ(loaded.size(), expected.size());
  for (const auto& [key, data] : expected) {
    EXPECT_EQ(loaded[key].m_data, data) << "record " << key;
  }
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

TEST_P(MirrorTest, ColumnsThatDoNotFitTheLayoutAreRefused) {
  const std::string bin = BinaryType();
  struct Case {
    const char* what;
    std::string columns;
    Fields fields;
    Status expected;
  };
  // The first two columns are skipped, then each field takes the next column and a number array
  // one for each element. In the first case n, s, the pair a1 and a2, and b serve the four fields,
  // and the date is left over. Integer and real columns do for numbers as well as double
  // precision.
  const std::vector<Case> cases = {
      {"fitting, other names, extra column",
       "x integer, y smallint, n double precision, s varchar(20), a1 integer, a2 real, b " + bin +
           ", extra date",
       {{kFieldNumber, 0}, {kFieldString, 20}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}},
       kStatusOk},
      {"empty number array takes no column",
       "x integer, y smallint, s varchar(5), z integer",
       {{kFieldNumberArray, 0}, {kFieldString, 5}},
       kStatusOk},
      {"text for a number",
       "x integer, y smallint, n varchar(5)",
       {{kFieldNumber, 0}},
       kStatusDesktopOpenFailed},
      {"number for a text",
       "x integer, y smallint, s integer",
       {{kFieldString, 5}},
       kStatusDesktopOpenFailed},
      {"text for bytes",
       "x integer, y smallint, b varchar(5)",
       {{kFieldByteArray, 2}},
       kStatusDesktopOpenFailed},
      {"date for a number",
       "x integer, y smallint, d date",
       {{kFieldNumber, 0}},
       kStatusDesktopOpenFailed},
      {"second array element is text",
       "x integer, y smallint, a double precision, b varchar(5)",
       {{kFieldNumberArray, 2}},
       kStatusDesktopOpenFailed},
      {"too few columns for the array",
       "x integer, y smallint, a double precision",
       {{kFieldNumberArray, 2}},
       kStatusDesktopOpenFailed},
      {"field of type 3",
       "x integer, y smallint, s varchar(5)",
       {{3, 0}},
       kStatusDesktopOpenFailed},
      {"one column, no fields", "x integer", {}, kStatusDesktopOpenFailed},
      {"more fields than columns",
       "x integer, y smallint",
       {{kFieldNumber, 0}},
       kStatusDesktopOpenFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DROP TABLE IF EXISTS " + m_table);
    Exec("CREATE TABLE " + m_table + " (" + c.columns + ")");
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(Open(c.fields, &db), c.expected);
  }
  // A layout that does not fit is told by the status alone; the log stays empty.
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// Pins the limit on both sides: a text of 32,766 characters loads, one more character fails the
// whole opening although the first row still fits.
TEST_P(MirrorTest, RowPastTheValueBufferFailsTheOpening) {
  Exec("CREATE TABLE " + m_table + " (a integer, b smallint, s text)");
  Exec("insert into " + m_table + " values(1, 0, '" + std::string(32766, 'x') + "')");
  std::unique_ptr<DesktopDatabase> db;
  // 32,766 characters and the NUL fill the buffer exactly.
  ASSERT_EQ(Open({{kFieldString, 0}}, &db), kStatusOk);
  ASSERT_EQ(db->RecordCount(), 1u);
  EXPECT_EQ(db->Records().front().m_size, 32767);
  Exec("insert into " + m_table + " values(2, 0, '" + std::string(32767, 'x') + "')");
  EXPECT_EQ(Open({{kFieldString, 0}}, &db), kStatusDesktopOpenFailed);
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

// Compares the complete log entry, so any piece of the connection string appearing in it would
// fail the test. The wording after the table name is that of unixODBC, the driver manager the test
// runs on.
TEST(MirrorOpenTest, UnknownDataSourceIsReportedWithoutTheConnectionString) {
  DataSources::Instance();
  MemoryLog log;
  BuiltinStringTable strings;
  SyncLog syncLog(log, strings);
  DesktopDatabase db;
  db.m_odbcMirrored = true;
  db.m_dsn = "DSN=NoSuchSource;UID=someone;PWD=secret";
  const FieldDescriptor field{kFieldNumber, 0};
  EXPECT_EQ(OpenMirroredDatabase(db, "Orders", 1, &field, kSyncModeMerge, syncLog),
            kStatusDesktopOpenFailed);
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"22|MERO ODBC Open table named Orders:[unixODBC][Driver "
                                     "Manager]Data source name not found and no default driver "
                                     "specified"});
}

// Table names go into SQL text unquoted, as in the LOCK TABLE statements, so the name is checked
// before a connection is tried. Letters here means the unaccented ones: a name with é is refused,
// and so is the empty name.
TEST(MirrorOpenTest, TableNameOutsideLettersDigitsAndUnderscoresIsRefusedUntried) {
  for (const char* name : {"My Orders", "Orders;drop", "", "Ordérs", "a-b"}) {
    SCOPED_TRACE(name);
    MemoryLog log;
    BuiltinStringTable strings;
    SyncLog syncLog(log, strings);
    DesktopDatabase db;
    db.m_odbcMirrored = true;
    // A source that cannot be reached: trying it would leave a log entry.
    db.m_dsn = "NoSuchSource";
    EXPECT_EQ(OpenMirroredDatabase(db, name, 0, nullptr, kSyncModeMerge, syncLog),
              kStatusDesktopOpenFailed);
    // An unreachable source gives the same status, so it is the empty log that shows the name was
    // refused first.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace mero
