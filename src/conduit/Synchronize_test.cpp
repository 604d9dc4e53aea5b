/*
 * Runs the synchronization driver on a RecordingConduit, whose steps return scripted results, with
 * a test handheld, sync library, log and registry and a real temporary folder. A test adds
 * databases, sets scripts or failures, calls Run, and then checks the status, the log, the files
 * and the trace. In the trace, names in brackets are steps of the conduit and the others are calls
 * to the sync library, in the order they happened. Tests that loop over cases clear what the
 * previous round left, because the fixture lives for the whole test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "conduit/testing/ConduitTestFixture.h"
#include "support/FaultyFileSystem.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Log lines are compared as code, bar, text: "19|" opens a run, "20|MERO" closes it without
// problems and "21|MERO" closes it with problems.
const char kProgressOrders[] = "-1|    Synchronizing Database File:  Orders";
const char kProgressPrices[] = "-1|    Synchronizing Database File:  Prices";

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at once out of each other's
    // folders. A parameterized test's name contains a slash, so the path can be two levels deep
    // and needs create_directories.
    folder_ = fs::temp_directory_path() /
              ("mero-driver-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The closing slash belongs to the folder text: file names are appended to it directly, as the
    // expected log lines show.
    folderText_ = folder_.string() + "/";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Orders and Prices are ours; MemoDB is another application's, Notes is ours
  // but not a USER database.
  void AddStandardHandheld() {
    test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}, {0x1002, 0, {2}}});
    test_.AddDatabase("MemoDB", 0x6D656D6F);
    test_.AddDatabase("Notes", kMeroCreator, {}, 0x44415441);
    test_.AddDatabase("Prices", kMeroCreator, {{0x2001, 0, {3}}});
  }

  // Builds fresh properties and a fresh conduit and copies the scripts into it, so a test must set
  // them before the call. Both objects stay in the fixture afterwards, which lets Trace and the
  // property checks look at the finished run.
  Status Run(std::int32_t syncType) {
    props_ = MakeProperties(folderText_, syncType);
    // Stands for the host's own buffer. The driver points this field at its list entries during
    // the walk, and the tests check that the original pointer is back at the end.
    props_->currentRemoteName = hostRemoteName_;
    conduit_ = std::make_unique<RecordingConduit>(test_, props_.get());
    conduit_->scripts = scripts_;
    conduit_->defaults = defaults_;
    conduit_->installInit = installInit_;
    conduit_->installApplications = installApplications_;
    return conduit_->Synchronize();
  }

  // The merged trace with the registration value taken out.
  Lines Trace() const {
    Lines trace = conduit_->Trace();
    for (std::string& line : trace) {
      // The registration number comes from the library and is of no interest here:
      // "UnregisterConduit(12)" becomes "UnregisterConduit". Text after the bracket, such as a
      // failure status, is kept.
      line =
          std::regex_replace(line, std::regex("^UnregisterConduit\\(\\d+\\)"), "UnregisterConduit");
    }
    return trace;
  }

  // Only the entries of the trace that name one of `names` (prefix match).
  Lines TraceOf(const Lines& names) const {
    Lines picked;
    for (const std::string& line : Trace()) {
      for (const std::string& name : names) {
        // Matches only at the start of the line. The result keeps the order of the trace, not that
        // of `names`, and a line that fits two of the prefixes is listed twice, so the prefixes
        // should not overlap.
        if (line.rfind(name, 0) == 0) picked.push_back(line);
      }
    }
    return picked;
  }

  void WriteCdb(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / (name + ".cdb"), std::ios::binary) << text;
  }
  bool HasBak(const std::string& name) const { return fs::exists(folder_ / (name + ".bak")); }

  TestPlatform test_;
  fs::path folder_;
  std::string folderText_;
  // Scripts by database name; a database without one here uses defaults_.
  std::map<std::string, SlotScript> scripts_;
  SlotScript defaults_;
  Status installInit_ = kStatusOk;
  Status installApplications_ = kStatusOk;
  char hostRemoteName_[8] = "host";
  std::unique_ptr<SyncProperties> props_;
  std::unique_ptr<RecordingConduit> conduit_;
};

TEST_F(DriverTest, FastSyncRunsTheWholeSequenceForEachOfOurDatabases) {
  AddStandardHandheld();
  // The scripted counts equal the handheld's record counts, two and one, so the balance step
  // copies nothing. The single value serves both count calls made for a database.
  scripts_["Orders"].desktopCounts = {2};
  scripts_["Prices"].desktopCounts = {1};
  WriteCdb("Orders", "orders contents\r\n");
  WriteCdb("Prices", "prices contents\r\n");

  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);

  // The counts appear twice because two steps compare them: BalanceRecordCounts right after the
  // operation, and FinishDatabase for its report. Both databases have handle 1, since the first is
  // closed before the second is opened.
  const Lines perDatabase = {
      "[OpenDesktopDatabase]", "[GetDatabaseSyncMode]", "[FastSync]",
      "[CountDesktopRecords]", "GetRecordCount(1)",     "[CountDesktopRecords]",
      "GetRecordCount(1)",     "[ApplyRecordOrder]"};
  // The first list read asks for one entry as a probe, and the second fetches the first full batch
  // from the position the probe returned.
  Lines expected = {"RegisterConduit()", "ReadDbList(0,1)", "ReadDbList(0,20)",
                    "[OpenHandheldDatabase]", "OpenDb(Orders)"};
  expected.insert(expected.end(), perDatabase.begin(), perDatabase.end());
  expected.insert(expected.end(), {"[SaveDesktopDatabase(Orders.cdb)]", "ResetSyncFlags(1)",
                                   "CloseDb(1)", "[OpenHandheldDatabase]", "OpenDb(Prices)"});
  expected.insert(expected.end(), perDatabase.begin(), perDatabase.end());
  // The next batch starts at 4 because the walk also counts the two entries it passes over, MemoDB
  // and Notes. That read returns nothing and ends the walk, and only then do the installers run.
  expected.insert(expected.end(), {"[SaveDesktopDatabase(Prices.cdb)]", "ResetSyncFlags(1)",
                                   "CloseDb(1)", "ReadDbList(4,20)", "[InstallDatabaseInitFiles]",
                                   "[InstallApplicationFiles]", "UnregisterConduit"});
  EXPECT_EQ(Trace(), expected);
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, kProgressPrices, "20|MERO"}));
  ASSERT_TRUE(HasBak("Orders"));
  std::ifstream bak(folder_ / "Orders.bak", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}), "orders contents\r\n");
  EXPECT_TRUE(HasBak("Prices"));
  // The entries the field pointed to belong to the driver's own state and are gone once it
  // returns, so the host's pointer must be back. The current name is not restored and still shows
  // the last of our databases.
  EXPECT_EQ(static_cast<char*>(props_->currentRemoteName),
            hostRemoteName_);  // a packed field: by value
  EXPECT_STREQ(props_->currentName, "Prices");
}

TEST_F(DriverTest, ReadsTheListInBatchesOfTwenty) {
  // None of these is ours, so the test sees the walk alone: batches of 20, 20 and 5 from positions
  // 0, 20 and 40, then an empty read at 45 that ends it.
  for (int i = 0; i < 45; ++i) test_.AddDatabase("Other" + std::to_string(i), 0x6F746872);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(TraceOf({"ReadDbList"}),
            (Lines{"ReadDbList(0,1)", "ReadDbList(0,20)", "ReadDbList(20,20)", "ReadDbList(40,20)",
                   "ReadDbList(45,20)"}));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", "20|MERO"}));
}

TEST_F(DriverTest, DoNothingOnlyNamesTheDatabasesAndStillInstalls) {
  AddStandardHandheld();
  // With this sync type SynchronizeEntry returns after filling in the current name, before
  // anything is opened. The status stays good, so the installers still run.
  EXPECT_EQ(Run(kSyncTypeDoNothing), kStatusOk);
  EXPECT_EQ(TraceOf({"Open", "[Install", "Close"}),
            (Lines{"[InstallDatabaseInitFiles]", "[InstallApplicationFiles]"}));
  EXPECT_STREQ(props_->currentName, "Prices");
  EXPECT_EQ(static_cast<char*>(props_->currentRemoteName),
            hostRemoteName_);  // a packed field: by value
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", "20|MERO"}));
}

struct ChoiceCase {
  std::int32_t syncType;
  std::uint32_t syncMode;
  const char* operation;  // the slot run, "" for none, "skip" for the NO_SYNC skip
};

class DriverChoiceTest : public DriverTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(DriverChoiceTest, PicksTheOperationFromSyncTypeAndMode) {
  const ChoiceCase& c = GetParam();
  test_.AddDatabase("Orders", kMeroCreator);
  defaults_.syncMode = c.syncMode;
  EXPECT_EQ(Run(c.syncType), kStatusOk);
  const Lines ran = TraceOf({"[FastSync]", "[SlowSync]", "[CopyHandheldToDesktop]",
                             "[CopyDesktopToHandheld]", "[SaveDesktopDatabase"});
  const std::string op = c.operation;
  // A skipped database is closed on the handheld but neither saved nor counted, and the run still
  // closes without problems.
  if (op == "skip") {
    EXPECT_EQ(ran, Lines{});
    EXPECT_EQ(test_.log.Lines(),
              (Lines{"19|", kProgressOrders,
                     "-1|    Sync preference was set such that file Orders is not to be "
                     "Synchronized",
                     "20|MERO"}));
    EXPECT_EQ(TraceOf({"CloseDb"}), Lines{"CloseDb(1)"});
    return;
  }
  Lines expected;
  // An empty operation still expects the save, because FinishDatabase commits the database even
  // when no operation ran.
  if (!op.empty()) expected.push_back("[" + op + "]");
  expected.push_back("[SaveDesktopDatabase(Orders.cdb)]");
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, "20|MERO"}));
}

// Sync types 2 and 3 are one-way copies and win over the mode, even over mode 4, which otherwise
// skips. Adding 0x8000 changes nothing, as ChooseOperation masks the override out: 0x8003 acts as
// 3. Mode 3 merges, fast for type 0 and slow for the others, so type 4 gives SlowSync. An unknown
// mode such as 7 leaves the choice to the sync type, and type 4 then runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Matrix, DriverChoiceTest,
    ::testing::Values(
        ChoiceCase{0, 0, "FastSync"}, ChoiceCase{1, 0, "SlowSync"}, ChoiceCase{4, 0, ""},
        ChoiceCase{5, 0, ""}, ChoiceCase{9, 0, ""}, ChoiceCase{0, 3, "FastSync"},
        ChoiceCase{1, 3, "SlowSync"}, ChoiceCase{4, 3, "SlowSync"},
        ChoiceCase{0, 0x8003, "FastSync"}, ChoiceCase{0, 1, "CopyHandheldToDesktop"},
        ChoiceCase{1, 2, "CopyDesktopToHandheld"}, ChoiceCase{2, 0, "CopyHandheldToDesktop"},
        ChoiceCase{2, 2, "CopyHandheldToDesktop"}, ChoiceCase{3, 1, "CopyDesktopToHandheld"},
        ChoiceCase{2, 4, "CopyHandheldToDesktop"}, ChoiceCase{3, 0x8004, "CopyDesktopToHandheld"},
        ChoiceCase{0, 4, "skip"}, ChoiceCase{1, 0x8004, "skip"}, ChoiceCase{4, 4, "skip"},
        ChoiceCase{0, 7, "FastSync"}, ChoiceCase{4, 7, ""}));

TEST_F(DriverTest, BalancesALargerDesktopByCopyingItToTheHandheld) {
  test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}, {0x1002, 0, {2}}});
  // The balance step sees 5 against the handheld's 2 and copies the desktop over. The report then
  // sees 2 against 2, so no difference is logged and the run closes without problems.
  defaults_.desktopCounts = {5, 2};
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(TraceOf({"[FastSync]", "[Copy", "[Clear", "[CountDesktopRecords]"}),
            (Lines{"[FastSync]", "[CountDesktopRecords]", "[CopyDesktopToHandheld]",
                   "[CountDesktopRecords]"}));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, "20|MERO"}));
}

TEST_F(DriverTest, BalancesASmallerDesktopByRebuildingItFromTheHandheld) {
  test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}, {0x1002, 0, {2}}});
  // 1 is less than 2, so the desktop is cleared and filled again from the handheld. The trace must
  // show the clearing first, or the copy would be wiped; the second count, 2, then agrees.
  defaults_.desktopCounts = {1, 2};
  EXPECT_EQ(Run(kSyncTypeSlow), kStatusOk);
  EXPECT_EQ(TraceOf({"[SlowSync]", "[Copy", "[Clear"}),
            (Lines{"[SlowSync]", "[ClearDesktopRecords]", "[CopyHandheldToDesktop]"}));
}

TEST_F(DriverTest, OneWayCopiesAreNotBalancedButCountsStillReported) {
  test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}, {0x1002, 0, {2}}});
  // BalanceRecordCounts acts only after the fast and slow operations, so the one count taken is
  // the report's. 5 against 2 is logged and closes the run with problems, while the returned
  // status stays good.
  defaults_.desktopCounts = {5};
  EXPECT_EQ(Run(kSyncTypeHandheldToDesktop), kStatusOk);
  EXPECT_EQ(TraceOf({"[Copy", "[Clear"}), Lines{"[CopyHandheldToDesktop]"});
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgressOrders,
                   "14|   - Some Desktop records were not copied to Pilot. Your Pilot may be full.",
                   "-1|     To correct this situation, delete some records and HotSync again.",
                   "-1|     Desktop = 5, Pilot = 2", "21|MERO"}));
}

TEST_F(DriverTest, FewerDesktopRecordsAreReportedAsHandheldRecordsNotCopied) {
  test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}, {0x1002, 0, {2}}});
  defaults_.desktopCounts = {0};
  // Sync type 4 with the default mode chooses no operation, so the difference of 0 against 2 is
  // reported and not repaired.
  EXPECT_EQ(Run(4), kStatusOk);
  EXPECT_EQ(
      test_.log.Lines(),
      (Lines{"19|", kProgressOrders,
             "14|   - Some Pilot records were not copied to the Desktop. Your computer may be",
             "-1|     full or you may have reached the maximum allowed records on the desktop.",
             "-1|     To correct this situation, delete some records and HotSync again.",
             "-1|     Desktop = 0, Pilot = 2", "21|MERO"}));
  // No operation ran: the handheld keeps its change markers, and the .bak
  // does not move on.
  EXPECT_EQ(TraceOf({"ResetSyncFlags", "CloseDb"}), Lines{"CloseDb(1)"});
  EXPECT_FALSE(HasBak("Orders"));
}

TEST_F(DriverTest, CommsErrorStopsWorkOnTheDatabaseButTheWalkGoesOn) {
  AddStandardHandheld();
  WriteCdb("Orders", "x");
  WriteCdb("Prices", "y");
  // The lost link makes FinishDatabase leave out the counts and the ordering for Orders. The later
  // success of Prices does not replace the status, because FinishDatabase writes it only on
  // failure.
  scripts_["Orders"].operation = kSyncErrCommsLost;
  scripts_["Prices"].desktopCounts = {1};
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrCommsLost);
  // Orders is still saved on the desktop, but the handheld is asked for nothing more about it, so
  // Prices gets handle 2. The trace ends with the list read: a failed run installs nothing, and
  // after a communications error the conduit is not unregistered.
  EXPECT_EQ(Trace(),
            (Lines{"RegisterConduit()", "ReadDbList(0,1)", "ReadDbList(0,20)",
                   "[OpenHandheldDatabase]", "OpenDb(Orders)", "[OpenDesktopDatabase]",
                   "[GetDatabaseSyncMode]", "[FastSync]", "[SaveDesktopDatabase(Orders.cdb)]",
                   // Orders stays open: its handle is still taken.
                   "[OpenHandheldDatabase]", "OpenDb(Prices)", "[OpenDesktopDatabase]",
                   "[GetDatabaseSyncMode]", "[FastSync]", "[CountDesktopRecords]",
                   "GetRecordCount(2)", "[CountDesktopRecords]", "GetRecordCount(2)",
                   "[ApplyRecordOrder]", "[SaveDesktopDatabase(Prices.cdb)]", "ResetSyncFlags(2)",
                   "CloseDb(2)", "ReadDbList(4,20)"}));
  EXPECT_FALSE(HasBak("Orders"));
  EXPECT_TRUE(HasBak("Prices"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, kProgressPrices, "21|MERO"}));
}

TEST_F(DriverTest, CommsErrorInTheBalanceStepKeepsTheError) {
  test_.AddDatabase("Orders", kMeroCreator, {{0x1001, 0, {1}}});
  defaults_.desktopCounts = {1};
  // The first count read is the balance step's. Its error, 0x2004, is a communications error, so
  // it must come back unchanged and stop the remaining handheld calls for the database, and the
  // unregistration too.
  test_.sync.FailAt(SyncOp::kGetRecordCount, 1, 0x2004);
  EXPECT_EQ(Run(kSyncTypeFast), 0x2004);
  EXPECT_EQ(TraceOf({"ResetSyncFlags", "CloseDb", "[ApplyRecordOrder]", "Unregister"}), Lines{});
}

TEST_F(DriverTest, AFailureThatIsNotACommsErrorFailsTheDatabase) {
  test_.AddDatabase("Orders", kMeroCreator);
  test_.AddDatabase("Prices", kMeroCreator);
  WriteCdb("Orders", "x");
  WriteCdb("Prices", "y");
  // Not a communications error, so the link is taken to be usable: the handle is closed and the
  // conduit is unregistered. Prices then gets handle 1 again, which makes the single
  // ResetSyncFlags(1) in the trace its own.
  scripts_["Orders"].operation = kStatusNotImplemented;
  EXPECT_EQ(Run(kSyncTypeFast), kStatusNotImplemented);
  // The database is finished and closed, but the handheld keeps its change
  // markers and the .bak its state for the next synchronization; the walk
  // goes on, and the host hears of the failure.
  EXPECT_EQ(TraceOf({"ResetSyncFlags", "CloseDb", "[Install", "Unregister"}),
            (Lines{"CloseDb(1)", "ResetSyncFlags(1)", "CloseDb(1)", "UnregisterConduit"}));
  EXPECT_FALSE(HasBak("Orders"));
  EXPECT_TRUE(HasBak("Prices"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, kProgressPrices, "21|MERO"}));
}

TEST_F(DriverTest, AFailedCountReadInTheReportFailsTheDatabase) {
  test_.AddDatabase("Orders", kMeroCreator);
  WriteCdb("Orders", "x");
  // The second count read is the one in FinishDatabase, after the operation and the balance step
  // have both succeeded. The ordering still runs, since the link is not lost, but the commit must
  // treat the database as failed.
  test_.sync.FailAt(SyncOp::kGetRecordCount, 2, kSyncErrGeneric);
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  EXPECT_EQ(TraceOf({"ResetSyncFlags", "CloseDb", "[ApplyRecordOrder]"}),
            (Lines{"[ApplyRecordOrder]", "CloseDb(1)"}));
  EXPECT_FALSE(HasBak("Orders"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgressOrders, "21|MERO"}));
  EXPECT_EQ(TraceOf({"[Install"}), Lines{});
}

TEST_F(DriverTest, FailuresOfTheFinishingSteps) {
  struct Case {
    const char* name;
    SlotScript script;
    Status status;
    Lines log;
    bool bak;
  };
  SlotScript unsorted;
  // A failed ordering is only logged: the status stays good, the run closes without problems and
  // the .bak is written.
  unsorted.order = 1;
  SlotScript unsaved;
  // A save that reports no success fails the database, so neither the .bak nor the handheld's
  // change markers may move on.
  unsaved.saved = 0;
  const Case cases[] = {
      {"order",
       unsorted,
       kStatusOk,
       {"19|", kProgressOrders, "22|    Unable to sort local database file", "20|MERO"},
       true},
      {"save",
       unsaved,
       kStatusDesktopOpenFailed,
       {"19|", kProgressOrders, "17|   - Could not save the Desktop file.",
        "-1|     Your Desktop disk may be full.  Check the disk space and HotSync again.",
        "21|MERO"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearTrace();
    // The folder is kept between cases. A .bak left by the first case would make the second, which
    // expects none, look wrong.
    fs::remove(folder_ / "Orders.bak");
    test_.AddDatabase("Orders", kMeroCreator);
    WriteCdb("Orders", "x");
    defaults_ = c.script;
    EXPECT_EQ(Run(kSyncTypeFast), c.status);
    EXPECT_EQ(test_.log.Lines(), c.log);
    EXPECT_EQ(HasBak("Orders"), c.bak);
    // The handheld keeps its change markers unless the desktop holds the changes.
    EXPECT_EQ(TraceOf({"ResetSyncFlags"}).size(), c.bak ? 1u : 0u);
  }
}

// The default commit: a .bak that cannot be written fails the database and
// leaves the handheld's markers; a close that fails is the result too.
TEST_F(DriverTest, FailuresOfTheDefaultCommit) {
  struct Case {
    const char* name;
    std::function<void(FaultyFileSystem&, ScriptedSyncLibrary&)> fail;
    Status status;
    Lines log;
    // Shows the order of the commit: the .bak copy comes before the markers are reset, so its
    // failure leaves 0 resets, and the close comes after, so its failure leaves 1.
    std::size_t resets;
  };
  const Case cases[] = {
      {"the .bak copy",
       [](FaultyFileSystem& files, ScriptedSyncLibrary&) { files.FailEvery("copy", "Orders.bak"); },
       kStatusDesktopOpenFailed,
       {"19|", kProgressOrders, "17|   - Could not save the Desktop file.",
        "-1|     Your Desktop disk may be full.  Check the disk space and HotSync again.",
        "21|MERO"},
       0},
      {"the close",
       [](FaultyFileSystem&, ScriptedSyncLibrary& sync) {
         // The injected status and the expected one differ on purpose: a failed close is returned
         // as kSyncErrGeneric, not with the library's own code.
         sync.FailAt(SyncOp::kCloseDb, 1, kSyncErrNoSpace);
       },
       kSyncErrGeneric,
       {"19|", kProgressOrders, "22|   - Could not save the database on Pilot.",
        "-1|     Please check your connections and try again.", "21|MERO"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearTrace();
    test_.sync.ClearFailures();
    test_.AddDatabase("Orders", kMeroCreator);
    WriteCdb("Orders", "x");
    FaultyFileSystem faulty(test_.files);
    test_.platform.files = &faulty;
    c.fail(faulty, test_.sync);
    EXPECT_EQ(Run(kSyncTypeFast), c.status);
    // The faulty file system lives only for this round, so the platform is pointed back at the
    // real one as soon as the run is over.
    test_.platform.files = &test_.files;
    EXPECT_EQ(test_.log.Lines(), c.log);
    EXPECT_EQ(TraceOf({"ResetSyncFlags"}).size(), c.resets);
  }
}

// Orders fails in a different way in each case, and Prices must be synchronized normally each
// time. A skipped database is no failure: it leaves no log line, is closed, and the status stays
// good.
TEST_F(DriverTest, OpeningFailuresSkipTheDatabaseAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    Status openHandheld;
    Status openDesktop;
    Status status;
    Lines ordersLog;  // Orders' entries
    Lines ordersCalls;
  };
  const std::string cdbPath =
      "22|    Unable to open local database file " + folderText_ + "Orders.cdb";
  const Case cases[] = {
      {"handheld",
       kStatusHandheldOpenFailed,
       kStatusOk,
       kStatusHandheldOpenFailed,
       {kProgressOrders, "22|    Unable to open remote database file"},
       {}},
      {"desktop",
       kStatusOk,
       kStatusDesktopOpenFailed,
       kStatusDesktopOpenFailed,
       {kProgressOrders, cdbPath},
       {"OpenDb(Orders)", "CloseDb(1)"}},
      {"layout",
       kStatusOk,
       kStatusFormatError,
       kStatusFormatError,
       {kProgressOrders, cdbPath},
       {"OpenDb(Orders)", "CloseDb(1)"}},
      {"not ours to sync",
       kStatusOk,
       kStatusSkipDatabase,
       kStatusOk,
       {},
       {"OpenDb(Orders)", "CloseDb(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearTrace();
    test_.AddDatabase("Orders", kMeroCreator);
    test_.AddDatabase("Prices", kMeroCreator);
    // The script is set for Orders alone, so Prices keeps the defaults.
    scripts_["Orders"].openHandheld = c.openHandheld;
    scripts_["Orders"].openDesktop = c.openDesktop;
    EXPECT_EQ(Run(kSyncTypeFast), c.status);
    Lines log = {"19|"};
    log.insert(log.end(), c.ordersLog.begin(), c.ordersLog.end());
    log.push_back(kProgressPrices);
    log.push_back(c.status == kStatusOk ? "20|MERO" : "21|MERO");
    EXPECT_EQ(test_.log.Lines(), log);
    Lines calls = c.ordersCalls;
    // Prices gets handle 1 in each case, because Orders was either not opened or already closed. A
    // handle left open would show up here as a 2.
    calls.insert(calls.end(), {"OpenDb(Prices)", "CloseDb(1)"});
    EXPECT_EQ(TraceOf({"OpenDb", "CloseDb"}), calls);
    // The installers run exactly when the whole walk succeeded.
    EXPECT_EQ(TraceOf({"[Install"}).empty(), c.status != kStatusOk);
  }
}

TEST_F(DriverTest, ADatabaseNameThatIsNotAPlainFileNameIsRefused) {
  // Each name holds a path separator or a control character, which IsPlainDatabaseName must refuse
  // before any database is opened.
  const char* names[] = {"../Escape", "sub/dir", "back\\slash", "tab\there", "del\x7F"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearTrace();
    test_.AddDatabase(name, kMeroCreator);
    EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
    EXPECT_EQ(test_.log.Lines(),
              (Lines{"19|", std::string("-1|    Synchronizing Database File:  ") + name,
                     "22|    Unable to open local database file " + folderText_ + name + ".cdb",
                     "21|MERO"}));
    EXPECT_EQ(TraceOf({"OpenDb", "[Open", "[Save"}), Lines{});
  }
  // The folder must be empty after the runs, so neither a refused name nor the preparation of the
  // folder may leave a file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

// The file system says which names its files may have: under the rules of
// Windows, device names and the characters its names cannot hold are refused
// as well, before anything is opened.
class WindowsNamedFiles : public PosixFileSystem {
 public:
  // Only the naming rules change; the file calls remain those of PosixFileSystem, so the Windows
  // rules can be tested on this system.
  FileNameRules NameRules() const override { return kWindowsFileNameRules; }
};

TEST_F(DriverTest, TheFileSystemsRulesDecideWhichNamesArePlain) {
  WindowsNamedFiles windowsFiles;
  test_.platform.files = &windowsFiles;
  for (const char* name : {"CON", "nul.txt", "Com1", "LPT3.cdb", "C:drive", "why?"}) {
    SCOPED_TRACE(name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearTrace();
    test_.AddDatabase(name, kMeroCreator);
    EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
    // The path logged for "LPT3.cdb" ends in a single ".cdb": the extension is not added a second
    // time. The progress line keeps the name as the handheld gave it.
    EXPECT_EQ(test_.log.Lines(),
              (Lines{"19|", std::string("-1|    Synchronizing Database File:  ") + name,
                     "22|    Unable to open local database file " + folderText_ +
                         (std::string(name) == "LPT3.cdb" ? "LPT3" : name) + ".cdb",
                     "21|MERO"}));
    EXPECT_EQ(TraceOf({"OpenDb", "[Open", "[Save"}), Lines{});
  }
  // The same names are plain on this system's own file system.
  test_.platform.files = &test_.files;
  for (const char* name : {"CON", "C:drive"}) {
    SCOPED_TRACE(name);
    test_.handheld.Reset();
    test_.sync.ClearTrace();
    test_.AddDatabase(name, kMeroCreator);
    EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
    EXPECT_EQ(
        TraceOf({"[OpenDesktop", "[Save"}),
        (Lines{"[OpenDesktopDatabase]", "[SaveDesktopDatabase(" + std::string(name) + ".cdb)]"}));
  }
}

TEST_F(DriverTest, ListReadFailures) {
  struct Case {
    const char* name;
    // 1 is the probe for a single entry, 2 the first read of a full batch.
    int nthRead;
    Status status;
    const char* line;
    bool unregisters;
  };
  const Case cases[] = {
      {"probe", 1, kSyncErrGeneric, "21|    Sync failure error - First SyncReadDBList", true},
      {"batch", 2, kSyncErrGeneric, "21|    Sync failure error - Next SyncReadDBList", true},
      {"probe comms", 1, 0x2004, "21|    Sync failure error - First SyncReadDBList", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.sync.ClearFailures();
    test_.sync.ClearTrace();
    test_.log.Clear();
    test_.sync.FailAt(SyncOp::kReadDbList, c.nthRead, c.status);
    EXPECT_EQ(Run(kSyncTypeFast), c.status);
    EXPECT_EQ(test_.log.Lines(), (Lines{"19|", c.line, "21|MERO"}));
    EXPECT_EQ(TraceOf({"[Install"}), Lines{});
    // After a communications error the library is not asked to unregister; after another failure
    // it is.
    EXPECT_EQ(TraceOf({"Unregister"}).size(), c.unregisters ? 1u : 0u);
    // A failed probe leaves the host's pointer untouched, while a failed batch read has to put it
    // back itself.
    EXPECT_EQ(static_cast<char*>(props_->currentRemoteName),
              hostRemoteName_);  // a packed field: by value
  }
}

// The file calls of the system under test, with the folder check answering
// what the test says.
class FolderCheckFiles : public PosixFileSystem {
 public:
  explicit FolderCheckFiles(FolderProblem problem) : m_problem(problem) {}
  FolderProblem CheckFolder(const std::string&) override { return m_problem; }

 private:
  FolderProblem m_problem;
};

TEST_F(DriverTest, AnUnusableUserFolderStopsTheSyncBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    FolderProblem problem;  // kNone: the real check on a removed folder
    const char* line;
  };
  const Case cases[] = {
      {"removed folder", FolderProblem::kNone, "22|    The user folder does not exist:"},
      {"missing", FolderProblem::kMissing, "22|    The user folder does not exist:"},
      {"outside the code page", FolderProblem::kOutsideCodePage,
       "22|    The user folder's name has characters outside the ANSI code page:"},
  };
  AddStandardHandheld();
  // An installable file is planted so that the check at the end can show that the installers did
  // not run.
  std::ofstream(folder_ / "Contacts.cdi", std::ios::binary) << "#CDBID: MERO\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.sync.ClearTrace();
    test_.log.Clear();
    FolderCheckFiles files(c.problem);
    test_.platform.files = c.problem == FolderProblem::kNone ? &test_.files : &files;
    // This path was not created, so the real check has to find it missing; the other cases get a
    // fixed answer from FolderCheckFiles. The text is set back at the end of the round, because
    // the next case uses the real folder's name.
    if (c.problem == FolderProblem::kNone) folderText_ = folder_.string() + "-gone/";
    EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
    EXPECT_EQ(test_.log.Lines(), (Lines{"19|", c.line, "-1|    " + folderText_, "21|MERO"}));
    // Not even the library is asked anything.
    EXPECT_EQ(Trace(), Lines{});
    EXPECT_FALSE(test_.registry.HasKey("Software\\Orvane\\MEROwin"));
    folderText_ = folder_.string() + "/";
  }
  test_.platform.files = &test_.files;
  EXPECT_TRUE(fs::exists(folder_ / "Contacts.cdi"));
}

TEST_F(DriverTest, RegisterFailureIsReturnedBeforeAnythingElse) {
  test_.sync.FailAt(SyncOp::kRegisterConduit, 1, kSyncErrGeneric);
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  // The trace shows a failed call's status in decimal: 16385 is 0x4001, the value of
  // kSyncErrGeneric.
  EXPECT_EQ(Trace(), Lines{"RegisterConduit() -> 16385"});
  // Registration comes before the start entry is written, so this failure leaves no log line, not
  // even a closing one.
  EXPECT_TRUE(test_.log.Lines().empty());
  EXPECT_FALSE(test_.registry.HasKey("Software\\Orvane\\MEROwin"));
}

TEST_F(DriverTest, InstallStatusesAreKeptAndBothInstallsRun) {
  struct Case {
    Status init, applications, status;
  };
  // A failure of the first installer does not stop the second. If both fail, the later status
  // wins, so 5 and 7 give 7; a success of the second does not clear the failure of the first.
  for (const Case& c : {Case{kStatusNotImplemented, kStatusOk, kStatusNotImplemented},
                        Case{kStatusOk, 7, 7}, Case{5, 7, 7}, Case{0, 0, 0}}) {
    test_.sync.ClearTrace();
    test_.log.Clear();
    installInit_ = c.init;
    installApplications_ = c.applications;
    EXPECT_EQ(Run(kSyncTypeFast), c.status);
    EXPECT_EQ(TraceOf({"[Install"}),
              (Lines{"[InstallDatabaseInitFiles]", "[InstallApplicationFiles]"}));
    EXPECT_EQ(test_.log.Lines().back(), c.status == 0 ? "20|MERO" : "21|MERO");
  }
}

// The registry names the user's folder once a synchronization of it went
// through, and a failed one leaves what an earlier one recorded.
TEST_F(DriverTest, RecordsTheUserInTheRegistryOnlyWhenTheSyncWorked) {
  const std::string earlier = "/home/pat/mero/";
  test_.registry.SetString("Software\\Orvane\\MEROwin", "LastHotSyncUser", "Kim");
  test_.registry.SetString("Software\\Orvane\\MEROwin\\UserList", "Pat", earlier);
  // Reads the raw value to check its form too: it must be a string whose data ends in a NUL, which
  // is removed before the comparison. Anything else gives a text that equals no folder used here.
  const auto folderOfPat = [this] {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (!test_.registry.GetValue("Software\\Orvane\\MEROwin\\UserList", "Pat", &type, &data) ||
        type != kRegSz || data.empty() || data.back() != 0) {
      return std::string("(not a text)");
    }
    return std::string(data.begin(), data.end() - 1);
  };
  std::string lastUser;
  // The two failures strike at different depths, one at the probe before the walk starts and one
  // while opening the first of our databases. Both must keep RecordUser from running.
  const struct {
    const char* what;
    SyncOp failing;
  } failures[] = {{"the list read", SyncOp::kReadDbList}, {"a database", SyncOp::kOpenDb}};
  AddStandardHandheld();
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    test_.sync.ClearFailures();
    test_.sync.ClearTrace();
    test_.sync.FailAt(failure.failing, 1, kSyncErrGeneric);
    EXPECT_NE(Run(kSyncTypeFast), kStatusOk);
    ASSERT_TRUE(
        test_.registry.GetString("Software\\Orvane\\MEROwin", "LastHotSyncUser", &lastUser));
    EXPECT_EQ(lastUser, "Kim");
    EXPECT_EQ(folderOfPat(), earlier);
  }
  // With the failures cleared, the same handheld synchronizes, and both values must now be
  // replaced.
  test_.sync.ClearFailures();
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  ASSERT_TRUE(test_.registry.GetString("Software\\Orvane\\MEROwin", "LastHotSyncUser", &lastUser));
  EXPECT_EQ(lastUser, "Pat");
  EXPECT_EQ(folderOfPat(), folderText_);
}

TEST_F(DriverTest, RegistryFailuresAreSilent) {
  // RecordUser gives up when a key cannot be created and ignores the result of writing a value, so
  // neither failure reaches the status or the log.
  for (RegOp op : {RegOp::kCreateSubKey, RegOp::kSetValue}) {
    test_.registry.ClearFailures();
    test_.registry.Fail(op, "", kRegAccessDenied);
    test_.log.Clear();
    // The handheld is not reset between the rounds, so the operation's number makes the name a new
    // one; the second round synchronizes both databases.
    test_.AddDatabase("Orders" + std::to_string(static_cast<int>(op)), kMeroCreator);
    EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
    EXPECT_EQ(test_.log.Lines().back(), "20|MERO");
  }
}

}  // namespace
}  // namespace mero
