// A test of the mirror on each real driver: the data source, a table of the
// test's own (dropped first), a connection of the test's own to look at it,
// and helpers that open, reload and save a mirrored database on that table.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "database/testing/DesktopDatabaseTestAccess.h"
#include "odbc/OdbcMirror.h"
#include "odbc/testing/DataSources.h"
#include "platform/posix/BuiltinStringTable.h"
#include "support/MemoryLog.h"

namespace mero {
namespace testing {

using Fields = std::vector<FieldDescriptor>;

class MirrorFixture : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    std::string why;
    bool missing = false;
    if (!DataSources::Instance().Get(GetParam(), &m_dsn, &why, &missing)) {
      if (missing) GTEST_SKIP() << DriverName(GetParam()) << " is not installed: " << why;
      FAIL() << DriverName(GetParam()) << " data source could not be started: " << why;
    }
    // One table per test, so that the tests of one binary never meet.
    m_table = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_table = "t_" + m_table.substr(0, m_table.find('/'));
    std::transform(m_table.begin(), m_table.end(), m_table.begin(), ::tolower);
    std::string error;
    ASSERT_TRUE(m_environment.Open(&error)) << error;
    ASSERT_TRUE(m_connection.Connect(m_environment, MakeConnectionString(m_dsn), &error)) << error;
    Exec("DROP TABLE IF EXISTS " + m_table);
  }

  void Exec(const std::string& sql) { Exec(m_connection, sql); }
  static void Exec(OdbcConnection& connection, const std::string& sql) {
    OdbcStatement statement;
    std::string error;
    ASSERT_TRUE(statement.Open(connection, &error) && statement.ExecDirect(sql, &error))
        << sql << ": " << error;
  }

  /// The error text the data source gives for `sql`; empty when it succeeds.
  std::string ErrorOf(const std::string& sql) {
    OdbcStatement statement;
    std::string error;
    if (statement.Open(m_connection, &error)) statement.ExecDirect(sql, &error);
    return error;
  }

  /// A byte-array column type the data source has.
  std::string BinaryType() const { return GetParam() == Driver::kPostgres ? "bytea" : "blob"; }
  /// A literal of the bytes given in hexadecimal.
  std::string BinaryLiteral(const std::string& hex) const {
    return GetParam() == Driver::kPostgres ? "'\\x" + hex + "'" : "X'" + hex + "'";
  }

  /// Opens a new mirrored database on the test's table, logging to `log`.
  Status Open(const Fields& fields, std::unique_ptr<DesktopDatabase>* db, SyncLog& log,
              const MirrorOptions& options = MirrorOptions()) const {
    *db = std::make_unique<DesktopDatabase>();
    (*db)->m_odbcMirrored = true;
    (*db)->m_dsn = m_dsn;
    return OpenMirroredDatabase(**db, m_table, static_cast<std::uint16_t>(fields.size()),
                                fields.data(), kSyncModeMerge, log, options);
  }
  Status Open(const Fields& fields, std::unique_ptr<DesktopDatabase>* db) {
    return Open(fields, db, m_syncLog);
  }

  /// Opens the table and returns its records by ID (each ID once).
  std::map<std::uint32_t, DesktopRecord> Reload(const Fields& fields) {
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(Open(fields, &db), kStatusOk);
    std::map<std::uint32_t, DesktopRecord> records;
    for (const auto& record : db->Records()) records[record.m_id] = record;
    EXPECT_EQ(records.size(), db->RecordCount());
    return records;
  }

  /// Puts `records` into `db` as its whole list, modified.
  static void Replace(DesktopDatabase& db, std::vector<DesktopRecord> records,
                      std::uint32_t missing = 0) {
    static_cast<void>(db.Clear());  // cannot fail
    for (const auto& record : records) EXPECT_TRUE(db.AddRecord(record));
    DesktopDatabaseTestAccess::CountMissingRecords(db, missing);
    db.m_modified = true;
  }

  /// Opens the table (creating it when missing), puts `records` in, saves.
  /// `missing` records more are counted than the list holds.
  Status SaveRecords(const Fields& fields, std::vector<DesktopRecord> records,
                     std::uint32_t missing = 0) {
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(Open(fields, &db), kStatusOk);
    Replace(*db, std::move(records), missing);
    return db->SaveToTable();
  }

  std::string m_dsn;
  std::string m_table;
  OdbcEnvironment m_environment;
  OdbcConnection m_connection;
  MemoryLog m_log;
  BuiltinStringTable m_strings;
  SyncLog m_syncLog{m_log, m_strings};
};

inline std::string DriverParamName(const ::testing::TestParamInfo<Driver>& info) {
  return DriverName(info.param);
}

}  // namespace testing
}  // namespace mero
