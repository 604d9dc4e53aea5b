// Several desktops mirroring one table at once, each on its own connection
// and thread, on every real driver: the table holds one save's rows whole at
// any moment another client can see it, never a mix, never both.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "database/ValueBytes.h"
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

constexpr int kDesktops = 8;
constexpr std::uint32_t kRows = 300;
const Fields kFields = {{kFieldString, 0}, {kFieldNumber, 0}};

// Desktop `desktop`'s records: IDs and texts of its own, its number in every
// record.
std::vector<DesktopRecord> DesktopRows(int desktop) {
  std::vector<DesktopRecord> records;
  for (std::uint32_t i = 0; i < kRows; ++i) {
    const std::uint32_t id = static_cast<std::uint32_t>(desktop + 1) * 10000 + i;
    records.push_back(
        MakeRecord(id, 0,
                   Values()
                       .Text("desktop " + std::to_string(desktop) + " row " + std::to_string(i))
                       .Number(desktop)));
  }
  return records;
}

// The desktop whose rows `db` holds, all of them and nothing else; -1 for
// anything else (a mix, a double, a part).
int WholeSaveOf(const DesktopDatabase& db) {
  if (db.RecordCount() != kRows || db.Records().empty()) return -1;
  const auto& first = db.Records().front().m_data;
  const std::uint8_t* number = first.data() + first.size() - kNumberBytes;
  const int desktop = static_cast<int>(LoadDesktopNumber(number, number + kNumberBytes));
  if (desktop < 0 || desktop >= kDesktops) return -1;
  std::map<std::uint32_t, const DesktopRecord*> byId;
  for (const DesktopRecord& record : db.Records()) byId[record.m_id] = &record;
  if (byId.size() != kRows) return -1;
  for (const DesktopRecord& expected : DesktopRows(desktop)) {
    auto found = byId.find(expected.m_id);
    if (found == byId.end() || !found->second->SameData(expected)) return -1;
  }
  return desktop;
}

// Holds threads until all are there, so that they start together.
class StartLine {
 public:
  explicit StartLine(int count) : m_waiting(count) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (--m_waiting == 0) m_open.notify_all();
    m_open.wait(lock, [&] { return m_waiting <= 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_open;
  int m_waiting;
};

// What one desktop's open and save gave.
struct Outcome {
  Status opened = -1;
  Status saved = -1;
  std::vector<std::string> log;
};

class SharedTableTest : public testing::MirrorFixture {
 protected:
  // One desktop: opens the table (creating it when missing), puts its rows
  // in and saves.
  Outcome Desktop(int desktop, StartLine& start, const MirrorOptions& options) const {
    MemoryLog log;
    BuiltinStringTable strings;
    SyncLog syncLog(log, strings);
    Outcome outcome;
    std::unique_ptr<DesktopDatabase> db;
    start.Arrive();
    outcome.opened = Open(kFields, &db, syncLog, options);
    if (outcome.opened == kStatusOk) {
      Replace(*db, DesktopRows(desktop));
      outcome.saved = db->SaveToTable();
    }
    outcome.log = log.Lines();
    return outcome;
  }

  // Every desktop at once; each must succeed without a word in its log.
  void RunRound(const MirrorOptions& options, std::atomic<bool>* writing) {
    StartLine start(kDesktops);
    std::vector<Outcome> outcomes(kDesktops);
    std::vector<std::thread> desktops;
    for (int d = 0; d < kDesktops; ++d) {
      desktops.emplace_back([&, d] { outcomes[d] = Desktop(d, start, options); });
    }
    for (std::thread& desktop : desktops) desktop.join();
    if (writing != nullptr) *writing = false;
    for (int d = 0; d < kDesktops; ++d) {
      SCOPED_TRACE("desktop " + std::to_string(d));
      EXPECT_EQ(outcomes[d].opened, kStatusOk);
      EXPECT_EQ(outcomes[d].saved, kStatusOk);
      EXPECT_EQ(outcomes[d].log, std::vector<std::string>{});
    }
  }

  // The desktop whose rows the table holds now, whole; -1 for anything else.
  int TableHolds() {
    std::unique_ptr<DesktopDatabase> db;
    EXPECT_EQ(Open(kFields, &db), kStatusOk) << m_log.Text();
    return db ? WholeSaveOf(*db) : -1;
  }

  // The guards a round is run with: the system's own, and on the servers
  // the serializable one that other systems get.
  std::vector<std::optional<TableGuard>> Guards() const {
    std::vector<std::optional<TableGuard>> guards = {std::nullopt};
    if (GetParam() != Driver::kSqlite) guards.push_back(TableGuard::kSerializable);
    return guards;
  }
};

TEST_P(SharedTableTest, SavesAtOnceLeaveOneSaveWholeAndLoadsSeeOneWhole) {
  ASSERT_EQ(SaveRecords(kFields, DesktopRows(0)), kStatusOk) << m_log.Text();
  for (const std::optional<TableGuard>& guard : Guards()) {
    MirrorOptions options;
    options.guard = guard;
    SCOPED_TRACE(guard ? "serializable" : "the system's own guard");
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      // A reader loads over and over while the desktops save: each load is
      // one save's rows whole, the one before or one of the new ones.
      std::atomic<bool> writing{true};
      std::vector<int> seen;
      std::thread reader([&] {
        MemoryLog log;
        BuiltinStringTable strings;
        SyncLog syncLog(log, strings);
        while (writing) {
          std::unique_ptr<DesktopDatabase> db;
          const Status opened = Open(kFields, &db, syncLog);
          seen.push_back(opened == kStatusOk ? WholeSaveOf(*db) : -2);
        }
      });
      RunRound(options, &writing);
      reader.join();
      EXPECT_NE(TableHolds(), -1);
      ASSERT_FALSE(seen.empty());
      for (int whole : seen) EXPECT_GE(whole, 0) << "a load saw a mix (-1) or failed (-2)";
    }
  }
}

TEST_P(SharedTableTest, DesktopsCreatingTheMissingTableAtOnceMakeItOnce) {
  // Every desktop finds no table and creates it; the ones refused read the
  // table that another made, and nobody reports a failure.
  RunRound(MirrorOptions(), nullptr);
  EXPECT_NE(TableHolds(), -1);
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(Open(kFields, &db), kStatusOk);
  EXPECT_EQ(db->Fields(), kFields);
}

TEST_P(SharedTableTest, TableHeldTooLongFailsTheSaveAndKeepsItsRows) {
  ASSERT_EQ(SaveRecords(kFields, DesktopRows(1)), kStatusOk) << m_log.Text();
  MirrorOptions options;
  options.tableWaitMs = 500;
  std::unique_ptr<DesktopDatabase> db;
  ASSERT_EQ(Open(kFields, &db, m_syncLog, options), kStatusOk);
  Replace(*db, DesktopRows(2));

  // Another client holds the table as a rewrite of its own would.
  switch (GetParam()) {
    case Driver::kSqlite:
      Exec("BEGIN IMMEDIATE");
      break;
    case Driver::kPostgres: {
      std::string error;
      ASSERT_TRUE(m_connection.SetAutocommit(false, &error)) << error;
      Exec("LOCK TABLE " + m_table + " IN EXCLUSIVE MODE");
      break;
    }
    case Driver::kMariaDb: {
      std::string error;
      ASSERT_TRUE(m_connection.SetAutocommit(false, &error)) << error;
      Exec("LOCK TABLES " + m_table + " WRITE");
      break;
    }
  }
  EXPECT_EQ(db->SaveToTable(), kStatusMissingRecord);
  const std::vector<std::string> lines = m_log.Lines();
  ASSERT_EQ(lines.size(), 2u) << m_log.Text();
  EXPECT_EQ(lines[0].rfind("22|MERO " + OdbcLockTableText(m_table), 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), ("22|MERO " + OdbcLockTableText(m_table)).size()) << "no reason";
  EXPECT_EQ(lines[1], "17|" + OdbcTableNotSavedText(m_table));

  // Released, the table has the rows it had.
  if (GetParam() == Driver::kSqlite) {
    Exec("ROLLBACK");
  } else {
    std::string error;
    ASSERT_TRUE(m_connection.EndTransaction(false, &error)) << error;
    if (GetParam() == Driver::kMariaDb) Exec("UNLOCK TABLES");
    ASSERT_TRUE(m_connection.SetAutocommit(true, &error)) << error;
  }
  db.reset();
  m_log.Clear();
  EXPECT_EQ(TableHolds(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SharedTableTest,
                         ::testing::Values(Driver::kSqlite, Driver::kPostgres, Driver::kMariaDb),
                         DriverParamName);

}  // namespace
}  // namespace mero
