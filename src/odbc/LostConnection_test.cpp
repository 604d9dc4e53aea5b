// A database server that goes away: stopped while a save waits for its
// table, or a socket that refuses. The save or the opening fails with a line
// that says so, and the table keeps its rows.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "odbc/testing/MirrorFixture.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::DataSources;
using testing::Driver;
using testing::DriverParamName;
using testing::Fields;
using testing::MakeRecord;
using testing::Values;

DataSources& g_dataSources = DataSources::Instance();

const Fields kFields = {{kFieldString, 0}};

std::vector<DesktopRecord> Rows(const std::string& text, std::uint32_t count) {
  std::vector<DesktopRecord> records;
  for (std::uint32_t i = 1; i <= count; ++i) {
    records.push_back(MakeRecord(i, 0, Values().Text(text + std::to_string(i))));
  }
  return records;
}

// The first column of the first row `sql` gives, as a number; -1 when none.
long QueryNumber(OdbcConnection& connection, const std::string& sql) {
  OdbcStatement statement;
  std::string error;
  if (!statement.Open(connection, &error) || !statement.ExecDirect(sql, &error) ||
      !statement.Fetch(&error)) {
    return -1;
  }
  SQLINTEGER value = -1;
  SQLLEN length = 0;
  SQLGetData(statement.get(), 1, SQL_C_SLONG, &value, 0, &length);
  return length == SQL_NULL_DATA ? -1 : value;
}

// A Unix socket that is there but takes no connection: bound, never
// listening, so that connecting to it is refused.
bool MakeRefusingSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

class LostConnectionTest : public testing::MirrorFixture {
 protected:
  // Holds the test's table on the test's connection, as a rewrite would.
  void HoldTable() {
    std::string error;
    ASSERT_TRUE(m_connection.SetAutocommit(false, &error)) << error;
    Exec(GetParam() == Driver::kPostgres ? "LOCK TABLE " + m_table + " IN EXCLUSIVE MODE"
                                         : "LOCK TABLES " + m_table + " WRITE");
  }

  // True once another client waits for a lock; gives up after ten seconds.
  bool SomeoneWaits() {
    OdbcEnvironment environment;
    OdbcConnection watcher;
    std::string error;
    if (!environment.Open(&error) ||
        !watcher.Connect(environment, MakeConnectionString(m_dsn), &error)) {
      return false;
    }
    const std::string count =
        GetParam() == Driver::kPostgres
            ? "select count(*) from pg_locks where not granted"
            : "select count(*) from information_schema.processlist where state like "
              "'Waiting for table%lock'";
    for (int i = 0; i < 200; ++i) {
      if (QueryNumber(watcher, count) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_P(LostConnectionTest, ServerStoppedDuringASaveFailsItAndTheTableKeepsItsRows) {
  ASSERT_EQ(SaveRecords(kFields, Rows("old ", 50)), kStatusOk) << m_log.Text();
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(Open(kFields, &db), kStatusOk);
  Replace(*db, Rows("new ", 2000));

  // The save waits for the table the test holds; the server goes meanwhile.
  HoldTable();
  Status saved = kStatusOk;
  std::thread save([&] { saved = db->SaveToTable(); });
  const bool waited = SomeoneWaits();
  DataSources::Instance().Stop(GetParam());
  save.join();
  const bool restarted = DataSources::Instance().Restart(GetParam());

  EXPECT_EQ(saved, kStatusMissingRecord);
  const std::vector<std::string> lines = m_log.Lines();
  ASSERT_EQ(lines.size(), 2u) << m_log.Text();
  // Stopped while waiting, the save learns it from its lock statement.
  const std::string cause = "22|MERO " + OdbcLockTableText(m_table);
  if (waited) {
    EXPECT_EQ(lines[0].rfind(cause, 0), 0u) << lines[0];
  }
  EXPECT_GT(lines[0].size(), cause.size()) << "no reason given";
  EXPECT_EQ(lines[1], "17|" + OdbcTableNotSavedText(m_table));

  ASSERT_TRUE(restarted) << "the server did not start again";
  m_log.Clear();
  const auto loaded = Reload(kFields);
  ASSERT_EQ(loaded.size(), 50u);
  EXPECT_EQ(loaded.at(50).m_data, Values().Text("old 50").bytes());
}

TEST_P(LostConnectionTest, RefusingSocketFailsTheOpeningWithTheReason) {
  const std::string folder = DataSources::Instance().root() + "/refusing";
  std::filesystem::create_directories(folder);
  const bool postgres = GetParam() == Driver::kPostgres;
  const std::string socket = folder + (postgres ? "/.s.PGSQL.5432" : "/my.sock");
  std::filesystem::remove(socket);
  ASSERT_TRUE(MakeRefusingSocket(socket));
  const std::string source =
      postgres ? "Driver=MERO PostgreSQL ANSI;Servername=" + folder +
                     ";Port=5432;Database=postgres;Username=root"
               : "Driver=MERO MariaDB;Socket=" + socket + ";Database=mero;User=root";
  DesktopDatabase db;
  db.m_odbcMirrored = true;
  db.m_dsn = source;
  EXPECT_EQ(OpenMirroredDatabase(db, m_table, 1, kFields.data(), kSyncModeMerge, m_syncLog),
            kStatusDesktopOpenFailed);
  const std::vector<std::string> lines = m_log.Lines();
  ASSERT_EQ(lines.size(), 1u) << m_log.Text();
  const std::string cause = "22|MERO " + OdbcOpenTableText(m_table);
  EXPECT_EQ(lines[0].rfind(cause, 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), cause.size()) << "no reason given";
}

INSTANTIATE_TEST_SUITE_P(Servers, LostConnectionTest,
                         ::testing::Values(Driver::kPostgres, Driver::kMariaDb), DriverParamName);

}  // namespace
}  // namespace mero
