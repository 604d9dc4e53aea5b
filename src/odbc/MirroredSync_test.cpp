// A whole synchronization of a mirrored database on each real driver: the
// in-memory handheld on one side, the table of the data source on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "conduit/testing/ConduitTestFixture.h"
#include "odbc/OdbcHandles.h"
#include "odbc/OdbcMirror.h"
#include "odbc/TableLayout.h"
#include "odbc/testing/DataSources.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using namespace mero::testing;

const std::vector<FieldDescriptor> kFields = {{kFieldString, 20}, {kFieldNumber, 0}};

std::vector<std::uint8_t> HandheldBytes(const std::string& text, double number) {
  auto record = MakeRecord(0, 0, Values().Text(text).Number(number));
  std::vector<std::uint8_t> bytes(kRecordBufferSize);
  std::size_t size = 0;
  EXPECT_EQ(EncodeRecordValues(record, kFields, 2, bytes.data(), bytes.size(), &size), kStatusOk);
  bytes.resize(size);
  return bytes;
}

class MirroredSyncTest : public ConduitFolderTest, public ::testing::WithParamInterface<Driver> {
 public:
  void SetUp() override {
    ConduitFolderTest::SetUp();
    std::string why;
    bool missing = false;
    if (!DataSources::Instance().Get(GetParam(), &dsn_, &why, &missing)) {
      if (missing) GTEST_SKIP() << DriverName(GetParam()) << " is not installed: " << why;
      FAIL() << DriverName(GetParam()) << " data source could not be started: " << why;
    }
    std::string error;
    ASSERT_TRUE(environment_.Open(&error)) << error;
    ASSERT_TRUE(connection_.Connect(environment_, MakeConnectionString(dsn_), &error)) << error;
    Exec("DROP TABLE IF EXISTS " + table_);
  }

  void Exec(const std::string& sql) {
    OdbcStatement statement;
    std::string error;
    ASSERT_TRUE(statement.Open(connection_, &error) && statement.ExecDirect(sql, &error))
        << sql << ": " << error;
  }

  // The handheld database of `fields` holding `records`, its header naming
  // the test's data source.
  handheld::Database& AddMirroredDatabase(const std::vector<FieldDescriptor>& fields,
                                          std::vector<handheld::Record> records) {
    DesktopDatabase layout;
    layout.SetFields(fields);
    layout.m_syncMode = kSyncModeMerge;
    layout.m_dsn = dsn_;
    handheld::Database& db = test_.AddDatabase(table_, kMeroCreator, std::move(records));
    db.hasAppInfo = true;
    db.appInfo.assign(kHeaderBlockSize, 0);
    EXPECT_EQ(BuildHeaderBlock(layout, db.appInfo.data()), HeaderBlockProblem::kNone);
    return db;
  }
  handheld::Database& AddMirroredDatabase() {
    return AddMirroredDatabase(kFields, {{0x101, 0, HandheldBytes("pencils", 0.45)},
                                         {0x102, 0, HandheldBytes("paper", 3.2)},
                                         {0x103, 0, HandheldBytes("ink", 7)}});
  }

  // The table's records as the mirror of `fields` loads them.
  std::unique_ptr<DesktopDatabase> Table(const std::vector<FieldDescriptor>& fields) {
    auto db = std::make_unique<DesktopDatabase>();
    db->m_odbcMirrored = true;
    db->m_dsn = dsn_;
    MemoryLog log;
    BuiltinStringTable strings;
    SyncLog messages(log, strings);
    EXPECT_EQ(OpenMirroredDatabase(*db, table_, static_cast<std::uint16_t>(fields.size()),
                                   fields.data(), kSyncModeMerge, messages),
              kStatusOk)
        << log.Text();
    return db;
  }

  // Makes the table refuse a number of 100 or more, as a rule of the data
  // source's own would; `on` false takes the rule away again.
  void RefuseBigNumbers(bool on) {
    if (GetParam() == Driver::kSqlite) {
      Exec(on ? "CREATE TRIGGER refuse_big BEFORE INSERT ON " + table_ +
                    " WHEN NEW.FLD_2_N >= 100 BEGIN SELECT RAISE(ABORT, 'number too big'); END"
              : "DROP TRIGGER refuse_big");
    } else {
      Exec("ALTER TABLE " + table_ +
           (on ? " ADD CONSTRAINT refuse_big CHECK (FLD_2_N < 100)"
               : " DROP CONSTRAINT refuse_big"));
    }
  }

  // The table's rows as "id text number" by ID.
  std::map<std::uint32_t, std::string> Rows() {
    std::map<std::uint32_t, std::string> rows;
    const std::unique_ptr<DesktopDatabase> table = Table(kFields);
    for (const auto& record : table->Records()) {
      const char* text = reinterpret_cast<const char*>(record.m_data.data());
      const std::uint8_t* at = record.m_data.data() + std::strlen(text) + 1;
      const double number = LoadDesktopNumber(at, at + kNumberBytes);
      char line[64];
      std::snprintf(line, sizeof line, "%s %g status %u", text, number, record.m_status);
      rows[record.m_id] = line;
    }
    return rows;
  }

  bool Logged(const std::string& line) const {
    const std::vector<std::string> lines = test_.log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::string dsn_;
  std::string table_ = "mirrored_sync";
  OdbcEnvironment environment_;
  OdbcConnection connection_;
};

TEST_P(MirroredSyncTest, SynchronizesBothWaysThroughTheTable) {
  AddMirroredDatabase();
  // First sync: the table is made and filled from the handheld; no file.
  ASSERT_EQ(NewConduit()->Synchronize(), kStatusOk) << test_.log.Text();
  EXPECT_FALSE(InFolder(table_ + ".cdb"));
  EXPECT_EQ(Rows(), (std::map<std::uint32_t, std::string>{{0x101, "pencils 0.45 status 0"},
                                                          {0x102, "paper 3.2 status 0"},
                                                          {0x103, "ink 7 status 0"}}));

  // The handheld changes one record; the desktop, in the table, another and
  // adds a third.
  handheld::Database* db = test_.handheld.FindDatabase(table_);
  ASSERT_EQ(db->ReplaceRecord(0x101, kRecAttrDirty, HandheldBytes("pens", 0.5)), kStatusOk);
  Exec("UPDATE " + table_ + " SET FLD_2_N = 3.5, REC_STATUS = 4 WHERE REC_ID = 258");
  Exec("INSERT INTO " + table_ +
       " (REC_ID, REC_STATUS, FLD_1_S, FLD_2_N) VALUES (0, 8, 'glue', 1)");
  test_.log.Clear();
  ASSERT_EQ(NewConduit()->Synchronize(), kStatusOk) << test_.log.Text();
  EXPECT_EQ(test_.log.Lines(),
            (std::vector<std::string>{"19|", "-1|    Synchronizing Database File:  " + table_,
                                      "20|MERO"}));

  std::map<std::uint32_t, std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0x101], "pens 0.5 status 0");
  EXPECT_EQ(rows[0x102], "paper 3.5 status 0");
  EXPECT_EQ(rows[0x103], "ink 7 status 0");
  // The desktop's new record went to the handheld and came back with its ID.
  ASSERT_EQ(db->records().size(), 4u);
  const handheld::Record& added = db->records().At(3);
  EXPECT_EQ(rows[added.id], "glue 1 status 0");
  EXPECT_EQ(db->records().Find(0x102)->bytes, HandheldBytes("paper", 3.5));
}

TEST_P(MirroredSyncTest, DatabaseWithoutFieldsSyncsAgainOnceItsTableExists) {
  AddMirroredDatabase({}, {{0x201, 0, {}}, {0x202, 0, {}}});
  const std::vector<std::string> clean = {"19|", "-1|    Synchronizing Database File:  " + table_,
                                          "20|MERO"};
  // The first sync makes the table, the second one finds it and reads it.
  for (int sync = 0; sync < 2; ++sync) {
    SCOPED_TRACE(sync);
    test_.log.Clear();
    ASSERT_EQ(NewConduit()->Synchronize(), kStatusOk) << test_.log.Text();
    EXPECT_EQ(test_.log.Lines(), clean);
  }
  std::unique_ptr<DesktopDatabase> table = Table({});
  ASSERT_EQ(table->RecordCount(), 2u);
  EXPECT_EQ(table->Records().front().m_id, 0x201u);
  EXPECT_EQ(table->Records().back().m_id, 0x202u);
  EXPECT_EQ(table->Records().front().m_size, 0u);
}

TEST_P(MirroredSyncTest, FailedTableSaveIsLoggedAsTheTablesAndKeepsTheChange) {
  AddMirroredDatabase();
  ASSERT_EQ(NewConduit()->Synchronize(), kStatusOk) << test_.log.Text();
  RefuseBigNumbers(true);

  // The handheld changes a record into one the table refuses.
  handheld::Database* db = test_.handheld.FindDatabase(table_);
  ASSERT_EQ(db->ReplaceRecord(0x102, kRecAttrDirty, HandheldBytes("paper", 320)), kStatusOk);
  test_.log.Clear();
  static_cast<void>(NewConduit()->Synchronize());  // its log is what is tested
  const std::vector<std::string> lines = test_.log.Lines();
  const std::string refused = "22|MERO " + std::string(kOdbcInsertRowFailed);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind(refused, 0) == 0;
  })) << test_.log.Text();
  EXPECT_TRUE(Logged("17|" + OdbcTableNotSavedText(table_))) << test_.log.Text();
  // The table's failure, not the desktop disk's.
  EXPECT_FALSE(Logged("17|   - Could not save the Desktop file.")) << test_.log.Text();
  EXPECT_EQ(lines.back(), "21|MERO");
  EXPECT_EQ(Rows()[0x102], "paper 3.2 status 0") << "the table keeps its rows";

  // The change is still marked on the handheld: once the table takes it, the
  // next sync carries it.
  RefuseBigNumbers(false);
  test_.log.Clear();
  ASSERT_EQ(NewConduit()->Synchronize(), kStatusOk) << test_.log.Text();
  EXPECT_EQ(test_.log.Lines().back(), "20|MERO");
  EXPECT_EQ(Rows()[0x102], "paper 320 status 0");
}

INSTANTIATE_TEST_SUITE_P(Drivers, MirroredSyncTest,
                         ::testing::Values(Driver::kSqlite, Driver::kPostgres, Driver::kMariaDb),
                         [](const ::testing::TestParamInfo<Driver>& info) {
                           return std::string(DriverName(info.param));
                         });

}  // namespace
}  // namespace mero
