// `show --dsn DSN TABLE` against a SQLite file through the real SQLite3 ODBC
// driver: a table the conduit wrote, read back with the layout its columns
// give, and the tables and names it must refuse without touching anything.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"
#include "merosync/testing/CommandRunner.h"
#include "odbc/OdbcMirror.h"
#include "odbc/testing/DataSources.h"
#include "platform/posix/BuiltinStringTable.h"
#include "support/MemoryLog.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

using mero::FieldDescriptor;
using mero::testing::MakeRecord;
using mero::testing::Values;
using testing::CommandRun;
using testing::Quote;

// Registered before the tests run, so that its SetUp and TearDown bracket them.
mero::testing::DataSources& g_dataSources = mero::testing::DataSources::Instance();

// Each test starts from a data source without the tables it uses, writes them through the library
// or plain SQL, and then runs the tool as a separate command against the same data source.
class ShowDataSourceTest : public ::testing::Test {
 protected:
  // The environment must be open before the connection, and the connection before Exec can run. An
  // ASSERT that fails in SetUp keeps the test body from running.
  void SetUp() override {
    std::string why;
    bool missing = false;
    // The SQLite3 driver is one of the packages the tests install: missing
    // is a failure here, not a reason to skip.
    ASSERT_TRUE(g_dataSources.Get(mero::testing::Driver::kSqlite, &dsn_, &why, &missing)) << why;
    std::string error;
    ASSERT_TRUE(environment_.Open(&error)) << error;
    ASSERT_TRUE(connection_.Connect(environment_, mero::MakeConnectionString(dsn_), &error))
        << error;
    // Dropped before the test rather than after it, so that tables left by an earlier test or a
    // broken run do no harm. t_missing is on the list because a test relies on its absence.
    for (const char* table : {"t_orders", "t_other", "t_missing"}) {
      Exec(std::string("DROP TABLE IF EXISTS ") + table);
    }
  }

  // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
  void Exec(const std::string& sql) {
    mero::OdbcStatement statement;
    std::string error;
    ASSERT_TRUE(statement.Open(connection_, &error) && statement.ExecDirect(sql, &error))
        << sql << ": " << error;
  }

  // A query that fails for whatever reason counts as no table, so a true result is the stronger
  // evidence.
  bool TableExists(const std::string& table) {
    mero::OdbcStatement statement;
    std::string error;
    return statement.Open(connection_, &error) &&
           statement.ExecDirect("select * from " + table, &error);
  }

  // t_orders as the conduit writes a mirrored database: a text, a number, a
  // number array of two and a byte array of three.
  void WriteOrders() {
    // The sizes count array elements: two numbers and three bytes. Text and plain number have size
    // 0.
    const std::vector<FieldDescriptor> fields = {{mero::kFieldString, 0},
                                                 {mero::kFieldNumber, 0},
                                                 {mero::kFieldNumberArray, 2},
                                                 {mero::kFieldByteArray, 3}};
    mero::DesktopDatabase db;
    db.m_odbcMirrored = true;
    db.m_dsn = dsn_;
    ASSERT_EQ(mero::OpenMirroredDatabase(db, "t_orders", 4, fields.data(), mero::kSyncModeMerge,
                                         syncLog_),
              mero::kStatusOk);
    // The text holds a byte past ASCII, a comma and quotes, and the byte array has a zero in the
    // middle, so a reader that stopped at a NUL would lose the EF.
    ASSERT_TRUE(db.AddRecord(MakeRecord(0x1001, 0,
                                        Values()
                                            .Text("Caf\xE9, \"noir\"")
                                            .Number(2.5)
                                            .Number(1)
                                            .Number(-2)
                                            .Bytes({0xDE, 0x00, 0xEF}))));
    // This record has a status flag, a text that looks like a formula and a number that needs an
    // exponent.
    ASSERT_TRUE(db.AddRecord(
        MakeRecord(0x1002, mero::kRecordModified,
                   Values().Text("=1+2").Number(-0.125).Number(0).Number(1e300).Bytes({0, 0, 1}))));
    db.m_modified = true;
    ASSERT_EQ(db.SaveToTable(), mero::kStatusOk);
  }

  CommandRun Merosync(const std::string& arguments) {
    return testing::RunMerosync(root_.Path(), arguments);
  }

  // Members are destroyed in reverse order: the connection goes before its environment, and
  // syncLog_ before the log and string table it was built from.
  std::string dsn_;
  mero::OdbcEnvironment environment_;
  mero::OdbcConnection connection_;
  mero::MemoryLog log_;
  mero::BuiltinStringTable strings_;
  mero::SyncLog syncLog_{log_, strings_};
  mero::image::testing::TempFolder root_;
};

// Checks the same two records as aligned text and as JSON, then through a connection string.
TEST_F(ShowDataSourceTest, ATableTheConduitWroteIsShownWithTheLayoutOfItsColumns) {
  WriteOrders();
  const CommandRun show = Merosync("show --dsn " + Quote(dsn_) + " t_orders");
  ASSERT_EQ(show.exitCode, 0) << show.err;
  // Column widths count characters, not bytes: the first text has 12 characters in 13 bytes, and
  // with the gap of two the next column starts 14 places on. The status column is as wide as
  // "modified", even in the row that leaves it empty.
  EXPECT_EQ(show.out,
            "table t_orders of data source MeroSqlite\n"
            "records: 2\n"
            "id          status    1:S           2:N     3:NA      4:BA\n"
            "0x00001001            Caf\xC3\xA9, \"noir\"  2.5     1 -2      DE00EF\n"
            "0x00001002  modified  =1+2          -0.125  0 1e+300  000001\n");
  EXPECT_EQ(show.err, "");

  const CommandRun json = Merosync("export --json --dsn " + Quote(dsn_) + " t_orders");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json.out;
  // Parsed values are compared, so neither the order of the keys nor the spelling of a number
  // matters. The byte E9 of the record has to arrive as U+00E9.
  EXPECT_EQ(parsed, nlohmann::json::parse(R"([
    {"id": "0x00001001", "status": "", "1:S": "Caf\u00e9, \"noir\"", "2:N": 2.5,
     "3:NA": [1, -2], "4:BA": "DE00EF"},
    {"id": "0x00001002", "status": "modified", "1:S": "=1+2", "2:N": -0.125,
     "3:NA": [0, 1e300], "4:BA": "000001"}])"));

  // A connection string's password never reaches the output.
  const CommandRun secret = Merosync("show --dsn 'DSN=" + dsn_ + ";PWD=hush' t_orders");
  EXPECT_EQ(secret.exitCode, 0) << secret.err;
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the line. It names the DSN= part alone.
  EXPECT_EQ(secret.out.rfind("table t_orders of data source MeroSqlite\n", 0), 0u) << secret.out;
  // Both streams are searched, since a message on standard error would show the password just as
  // well.
  EXPECT_EQ((secret.out + secret.err).find("hush"), std::string::npos);
}

TEST_F(ShowDataSourceTest, TablesThatAreNotMirroredDatabasesAreRefusedUntouched) {
  WriteOrders();
  // The first two columns are those of a mirrored database, so the refusal has to come from the
  // third, NAME.
  Exec("CREATE TABLE t_other (REC_ID integer, REC_STATUS smallint, NAME text)");
  // The table names go into the command line as they stand. The last one therefore brings its own
  // single quotes, which keep the shell from splitting it at the semicolon and the spaces.
  const struct {
    std::string table;
    std::string err;
  } cases[] = {
      {"t_missing", "merosync: data source MeroSqlite has no table t_missing\n"},
      {"t_other",
       "merosync: table t_other of data source MeroSqlite has a column NAME where a mirrored "
       "database has FLD_1_...\n"},
      {"'t_orders; drop table t_orders'",
       "merosync: \"t_orders; drop table t_orders\" is not a table name (letters, digits and "
       "underscores only)\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Merosync("show --dsn " + Quote(dsn_) + " " + c.table);
    EXPECT_EQ(run.exitCode, 1) << c.table;
    EXPECT_EQ(run.out, "") << c.table;
    EXPECT_EQ(run.err, c.err) << c.table;
  }
  // Reading creates nothing and drops nothing.
  EXPECT_FALSE(TableExists("t_missing"));
  // Shows that the "drop table" inside the refused name was not carried out.
  EXPECT_TRUE(TableExists("t_orders"));
}

}  // namespace
}  // namespace merosync
