// A team's desktops syncing into one database server at once, each the real
// merosync command with a handheld image of its own: eight desktops that
// mirror one table, and eight that mirror a table each. After every round
// each table holds one desktop's rows whole. Prints rows per second and the
// slowest sync of each shape.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "database/ValueBytes.h"
#include "odbc/testing/MirrorFixture.h"

extern char** environ;

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::DataSources;
using testing::Driver;
using testing::DriverParamName;
using testing::Fields;

DataSources& g_dataSources = DataSources::Instance();

constexpr int kDesktops = 8;
constexpr int kRows = 2000;
// A round that has not finished by then has hung: its commands are killed.
constexpr auto kRoundLimit = std::chrono::seconds(120);
const Fields kFields = {{kFieldString, 0}, {kFieldNumber, 0}};

std::string RowText(int desktop, int row) {
  return "desk " + std::to_string(desktop) + " row " + std::to_string(row);
}

// What a table holds when it is one desktop's rows whole: that desktop, the
// number in every row, every row's status.
struct Whole {
  int desktop = -1;
  double number = 0;
  int status = -1;
  bool operator==(const Whole& other) const {
    return desktop == other.desktop && number == other.number && status == other.status;
  }
};

std::ostream& operator<<(std::ostream& out, const Whole& whole) {
  return out << "{desktop " << whole.desktop << ", number " << whole.number << ", status "
             << whole.status << "}";
}

// Desktop -1 for anything but one desktop's kRows rows, each once, alike.
Whole WholeRows(const DesktopDatabase& db) {
  Whole whole;
  if (db.RecordCount() != kRows) return whole;
  std::set<std::string> texts;
  std::set<std::uint32_t> ids;
  std::set<double> numbers;
  std::set<int> statuses;
  for (const DesktopRecord& record : db.Records()) {
    const char* text = reinterpret_cast<const char*>(record.m_data.data());
    const std::uint8_t* number = record.m_data.data() + std::strlen(text) + 1;
    texts.insert(text);
    ids.insert(record.m_id);
    numbers.insert(LoadDesktopNumber(number, number + kNumberBytes));
    statuses.insert(record.m_status);
  }
  int desktop = -1;
  if (std::sscanf(texts.begin()->c_str(), "desk %d", &desktop) != 1) return whole;
  for (int row = 0; row < kRows; ++row) {
    if (texts.count(RowText(desktop, row)) == 0) return whole;
  }
  if (texts.size() != kRows || ids.size() != kRows || numbers.size() != 1 || statuses.size() != 1) {
    return whole;
  }
  return {desktop, *numbers.begin(), *statuses.begin()};
}

// One desktop: its handheld image, user folder and registry.
struct Desktop {
  fs::path root;
  fs::path image() const { return root / "image"; }
  fs::path user() const { return root / "user"; }
};

struct SyncRun {
  int exitStatus = -1;
  double seconds = 0;
};

class ManyDesktopsTest : public testing::MirrorFixture {
 protected:
  void SetUp() override {
    testing::MirrorFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    const char* binaries = std::getenv("MERO_TEST_BINARY_DIR");
    if (binaries == nullptr) GTEST_SKIP() << "run under ctest (MERO_TEST_BINARY_DIR)";
    m_merosync = std::string(binaries) + "/merosync";
    ASSERT_TRUE(fs::exists(m_merosync)) << m_merosync << " is not built";
    m_folder = DataSources::Instance().root() + "/desktops-" + DriverName(GetParam());
    fs::remove_all(m_folder);
    for (int d = 0; d < kDesktops; ++d) {
      Desktop desktop{fs::path(m_folder) / ("desk" + std::to_string(d))};
      fs::create_directories(desktop.image());
      fs::create_directories(desktop.user());
      m_desktops.push_back(desktop);
    }
  }

  // Drops an initialization file of desktop `d`'s rows for `table` into its
  // user folder: the next sync makes it a handheld database mirrored there.
  void DropDatabase(int d, const std::string& table) {
    Exec("DROP TABLE IF EXISTS " + table);
    std::ofstream out(m_desktops[d].user() / (table + ".cdi"), std::ios::binary);
    out << "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 2\r\n#RECCNT: " << kRows
        << "\r\n#SYNCMODE: MERGE\r\n#DSN: " << m_dsn
        << "\r\n#FLDNUM:1 TYPE:S SIZE:0\r\n#FLDNUM:2 TYPE:N SIZE:0\r\n";
    for (int row = 0; row < kRows; ++row) {
      out << "0x00000000,0x0008,\"" << RowText(d, row) << "\"," << d << "\r\n";
    }
  }

  // Starts merosync for every desktop at once with sync type `type` and
  // waits for all of them (killing what is left after kRoundLimit). A
  // `counted` round goes into the figures.
  std::vector<SyncRun> SyncAll(const std::string& type, bool counted = true) {
    using Clock = std::chrono::steady_clock;
    std::vector<pid_t> children;
    std::vector<SyncRun> runs(m_desktops.size());
    const Clock::time_point start = Clock::now();
    for (const Desktop& desktop : m_desktops) children.push_back(Spawn(desktop, type));
    std::size_t left = children.size();
    while (left > 0) {
      for (std::size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        if (children[i] <= 0 || waitpid(children[i], &status, WNOHANG) != children[i]) continue;
        runs[i].exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        runs[i].seconds = std::chrono::duration<double>(Clock::now() - start).count();
        children[i] = 0;
        --left;
      }
      if (left > 0 && Clock::now() - start > kRoundLimit) {
        for (pid_t child : children) {
          if (child <= 0) continue;
          kill(child, SIGKILL);
          waitpid(child, nullptr, 0);
        }
        ADD_FAILURE() << "a sync did not end within " << kRoundLimit.count() << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (counted) {
      m_roundSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (counted) m_slowest = std::max(m_slowest, runs[i].seconds);
      EXPECT_EQ(runs[i].exitStatus, 0) << "desktop " << i << ": " << Output(i);
    }
    return runs;
  }

  // What table `table` holds.
  Whole TableHolds(const std::string& table) {
    DesktopDatabase db;
    db.m_odbcMirrored = true;
    db.m_dsn = m_dsn;
    EXPECT_EQ(OpenMirroredDatabase(db, table, 2, kFields.data(), kSyncModeMerge, m_syncLog),
              kStatusOk)
        << m_log.Text();
    return WholeRows(db);
  }

  void PrintFigures(const char* shape) const {
    double rounds = 0;
    for (double seconds : m_roundSeconds) rounds += seconds;
    std::printf(
        "[ figures  ] %s, %s: %d desktops x %d rows, %zu rounds: %.0f rows/s, "
        "slowest sync %.2f s\n",
        DriverName(GetParam()), shape, kDesktops, kRows, m_roundSeconds.size(),
        kDesktops * kRows * static_cast<double>(m_roundSeconds.size()) / rounds, m_slowest);
  }

 private:
  pid_t Spawn(const Desktop& desktop, const std::string& type) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "MERO_REGISTRY=", 14) != 0) environment.push_back(*entry);
    }
    environment.push_back("MERO_REGISTRY=" + (desktop.root / "registry").string());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    const std::string image = desktop.image().string();
    const std::string user = desktop.user().string();
    const std::vector<const char*> argv = {"merosync", "sync",       "--image", image.c_str(),
                                           "--folder", user.c_str(), "--user",  "Pat",
                                           "--type",   type.c_str(), nullptr};
    const int output =
        open((desktop.root / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t child = fork();
    if (child == 0) {
      dup2(output, 1);
      dup2(output, 2);
      execve(m_merosync.c_str(), const_cast<char* const*>(argv.data()), envp.data());
      _exit(127);
    }
    close(output);
    return child;
  }

  std::string Output(std::size_t desktop) const {
    std::ifstream in(m_desktops[desktop].root / "output.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string m_merosync;
  std::string m_folder;
  std::vector<Desktop> m_desktops;
  std::vector<double> m_roundSeconds;
  double m_slowest = 0;
};

TEST_P(ManyDesktopsTest, OneTableHoldsOneDesktopsRowsWholeAfterEveryRound) {
  const std::string table = "desks_shared";
  for (int d = 0; d < kDesktops; ++d) DropDatabase(d, table);
  SyncAll("fast", false);  // each image gets its database; the table is not touched yet
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SyncAll("handheld-to-desktop");
    const Whole whole = TableHolds(table);
    EXPECT_GE(whole.desktop, 0) << "the table holds no desktop's rows whole";
    EXPECT_EQ(whole.number, whole.desktop);
    EXPECT_EQ(whole.status, 0);
  }
  PrintFigures("one table");
}

TEST_P(ManyDesktopsTest, TableOfEachDesktopIsRightAfterEveryRound) {
  auto tableOf = [](int d) { return "desks_" + std::to_string(d); };
  for (int d = 0; d < kDesktops; ++d) DropDatabase(d, tableOf(d));
  SyncAll("fast", false);
  SyncAll("handheld-to-desktop");
  for (int d = 0; d < kDesktops; ++d) {
    EXPECT_EQ(TableHolds(tableOf(d)), (Whole{d, static_cast<double>(d), 0})) << tableOf(d);
  }
  // Each round the desktop side changes every row of every table; the fast
  // syncs at once carry the changes to the handhelds and clear the marks.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int d = 0; d < kDesktops; ++d) {
      Exec("UPDATE " + tableOf(d) + " SET FLD_2_N = " + std::to_string(round * 100 + d) +
           ", REC_STATUS = 4");
    }
    SyncAll("fast");
    for (int d = 0; d < kDesktops; ++d) {
      EXPECT_EQ(TableHolds(tableOf(d)), (Whole{d, round * 100.0 + d, 0})) << tableOf(d);
    }
  }
  // The handhelds hold the changes: emptied, each table comes back whole
  // from its handheld.
  for (int d = 0; d < kDesktops; ++d) Exec("DELETE FROM " + tableOf(d));
  SyncAll("handheld-to-desktop");
  for (int d = 0; d < kDesktops; ++d) {
    EXPECT_EQ(TableHolds(tableOf(d)), (Whole{d, 200.0 + d, 0})) << tableOf(d);
  }
  PrintFigures("a table each");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ManyDesktopsTest,
                         ::testing::Values(Driver::kSqlite, Driver::kPostgres, Driver::kMariaDb),
                         DriverParamName);

}  // namespace
}  // namespace mero
