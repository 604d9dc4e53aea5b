/*
 * Runs the init-file installer over a test platform and a real folder, then checks its status, its
 * log and what is left on both sides. Each test drops files, calls InstallDatabaseInitFiles and
 * inspects the folder and the handheld. Every such call builds a new installer from the platform's
 * current pointers, so a test can swap the file system or arm a failure between calls. The
 * expected logs are compared whole, so an extra, missing or reordered line fails the test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "install/testing/InstallFixture.h"
#include "support/FaultyFileSystem.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using testing::Cdi;
using testing::kMeroCreator;

class InitFileInstallTest : public testing::InstallFolderTest {
 public:
  void ExpectInstalled(const std::string& name, const std::string& cdb) {
    testing::ExpectInstalled(test_, name, Path(cdb));
  }
};

// A .cdb alone does not match the .cdi search, so the handheld must not be called even once.
TEST_F(InitFileInstallTest, NothingToInstall) {
  Drop("Phone.cdb", Cdi());
  EXPECT_EQ(InstallDatabaseInitFiles(), kStatusOk);
  EXPECT_TRUE(test_.log.Lines().empty());
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
}

TEST_F(InitFileInstallTest, AFileBecomesAHandheldDatabaseAndItsDesktopCopy) {
  // The old database of the same name has one record, ID 0x99. ExpectInstalled wants exactly the
  // two live records, so it passes only if the old database was replaced, not added to.
  test_.AddDatabase("Phone", kMeroCreator, {{0x99, 0, {7}}});
  Drop("Phone.cdi", Cdi());
  Drop("Phone.cdb", "old desktop copy");
  Drop("Phone.bak", "old backup");
  // Only the last dot ends the name: a.b.cdi becomes a.b on the handheld and a.b.cdb on the
  // desktop.
  Drop("a.b.cdi", Cdi());
  EXPECT_EQ(InstallDatabaseInitFiles(), kStatusOk);
  ExpectInstalled("Phone", "Phone.cdb");
  ExpectInstalled("a.b", "a.b.cdb");
  EXPECT_FALSE(InFolder("Phone.cdi"));
  EXPECT_FALSE(InFolder("a.b.cdi"));
  // Both sides now share the installed state: it is the .bak too, so that a
  // slow synchronization has it to compare with.
  EXPECT_EQ(ReadFile("Phone.bak"), ReadFile("Phone.cdb"));
  EXPECT_EQ(ReadFile("a.b.bak"), ReadFile("a.b.cdb"));
  // The installer takes names in the order FindFiles gives them and does not sort. Phone before
  // a.b agrees with byte order, where 'P' (0x50) is below 'a' (0x61).
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"-1|    Transfering Database Initailization CDI File:  Phone.cdi",
                   "-1|    Transfering Database Initailization CDI File:  a.b.cdi"}));
}

TEST_F(InitFileInstallTest, AMirroredDatabaseLeavesNoDesktopFile) {
  // The #DSN line fills m_dsn, which sends KeepDesktopCopy down its mirrored branch: .bak, .cdb
  // and then the .cdi are removed, and nothing is written.
  Drop("Phone.cdi", Cdi("#DSN: SALES\r\n"));
  Drop("Phone.cdb", "old");
  Drop("Phone.bak", "old");
  EXPECT_EQ(InstallDatabaseInitFiles(), kStatusOk);
  EXPECT_FALSE(InFolder("Phone.cdi"));
  EXPECT_FALSE(InFolder("Phone.cdb"));
  EXPECT_FALSE(InFolder("Phone.bak"));
  const handheld::Database* db = test_.handheld.FindDatabase("Phone");
  ASSERT_NE(db, nullptr);
  // Cdi() has three records; the one with status 0x0002 is marked deleted and is not sent.
  EXPECT_EQ(db->records().size(), 2u);
  HeaderBlockInfo header;
  ASSERT_EQ(ReadHeaderBlock(db->appInfo.data(), db->appInfo.size(), &header), kStatusOk);
  EXPECT_TRUE(header.mirrored);
  EXPECT_EQ(header.dsn, "SALES");
}

// The next run would install a mirrored file that stays once more, making
// the handheld database anew: a file that cannot be removed is a failure.
TEST_F(InitFileInstallTest, AMirroredFileThatCannotBeRemovedIsAFailure) {
  FaultyFileSystem faulty(test_.files);
  // The installer reads this pointer when it is built, so the swap must come before the install
  // call.
  test_.platform.files = &faulty;
  faulty.FailEvery("remove", "Phone.cdi");
  Drop("Phone.cdi", Cdi("#DSN: SALES\r\n"));
  EXPECT_EQ(InstallDatabaseInitFiles(), kStatusDesktopOpenFailed);
  EXPECT_TRUE(InFolder("Phone.cdi"));
  EXPECT_EQ(
      test_.log.Lines(),
      (Lines{"-1|    Transfering Database Initailization CDI File:  Phone.cdi",
             "17|   - Could not save the Desktop file.",
             "-1|     Your Desktop disk may be full.  Check the disk space and HotSync again."}));
  // The handheld side is committed before the desktop files are touched, so the database exists
  // although the run failed.
  ASSERT_NE(test_.handheld.FindDatabase("Phone"), nullptr);
  // The wrapper is a local of this test and dies before the fixture does, so the pointer goes
  // back.
  test_.platform.files = &test_.files;
}

TEST_F(InitFileInstallTest, FailuresKeepTheFileAndTheNextFileStillInstalls) {
  // One failure: how to provoke it, the status and log it must give, and whether a handheld
  // database "A" is left afterwards.
  struct Case {
    const char* name;
    std::function<void(InitFileInstallTest&)> setup;
    Status status;
    Lines log;
    bool created;
  };
  // One character over the limit of 31.
  const std::string longName(32, 'L');
  const Case cases[] = {
      {"unreadable file",
       [](InitFileInstallTest& t) { t.Drop("A.cdi", "#CDBID: OTHER\r\n"); },
       kStatusFormatError,
       {"22|    Unable to open CDI database file " + Path("A.cdi"),
        "-1|     A.cdi, line 1: the first line is not \"#CDBID: MERO\""},
       false},
      {"create fails",
       [](InitFileInstallTest& t) {
         // The refusal is logged twice, first by CreateHandheldDatabaseFor and then by
         // InstallFile.
         t.Drop("A.cdi", Cdi());
         t.test_.sync.FailAt(SyncOp::kCreateDb, 1, kSyncErrNoSpace);
       },
       kStatusHandheldOpenFailed,
       {"-1|    Transfering Database Initailization CDI File:  A.cdi",
        "22|    Unable to create the application file in the Pilot",
        "22|    Unable to create the application file in the Pilot"},
       false},
      // A database without its header block would be read with no layout by
      // every later run: it goes, and the file is installed again next time.
      {"header block refused",
       [](InitFileInstallTest& t) {
         // Here the database was already created; it is closed and deleted again, so none may be
         // found.
         t.Drop("A.cdi", Cdi());
         t.test_.sync.FailAt(SyncOp::kWriteHeaderBlock, 1, kSyncErrNoSpace);
       },
       kStatusHandheldOpenFailed,
       {"-1|    Transfering Database Initailization CDI File:  A.cdi",
        "22|    Unable to create the application file in the Pilot",
        "22|    Unable to create the application file in the Pilot"},
       false},
      {"name too long",
       [&](InitFileInstallTest& t) { t.Drop(longName + ".cdi", Cdi()); },
       kStatusHandheldOpenFailed,
       {"22|    The name of file " + longName + ".cdi is too long for a Pilot database"},
       false},
      {"a record write fails",
       [](InitFileInstallTest& t) {
         t.Drop("A.cdi", Cdi());
         // The first record gets across and the second is refused. Its dump is 2.0 as an
         // eight-byte little-endian double, seven zero bytes and 0x40 ('@'), then "two" and its
         // ending zero. The database stays, but closed.
         t.test_.sync.FailAt(SyncOp::kWriteRecord, 2, kSyncErrNoSpace);
       },
       kSyncErrNoSpace,
       {"-1|    Transfering Database Initailization CDI File:  A.cdi",
        "9|   - Could not copy the following record to Pilot:",
        "-1|Record contents (first 75 bytes):\n    .......@two.",
        "-1|     Your Pilot may be full.  Check the Pilot's Memory Application."},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder and handheld. The failures are cleared before setup
    // runs, because setup arms the new ones.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearFailures();
    test_.sync.ClearTrace();
    c.setup(*this);
    // Run the failing file alone first: its status is the result.
    EXPECT_EQ(InstallDatabaseInitFiles(), c.status);
    EXPECT_EQ(test_.log.Lines(), c.log);
    EXPECT_EQ(test_.handheld.FindDatabase("A") != nullptr, c.created);
    EXPECT_EQ(test_.handheld.OpenDatabaseCount(), 0u);
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      kept += entry.path().extension() == ".cdi";
      EXPECT_NE(entry.path().extension(), ".cdb");
    }
    EXPECT_EQ(kept, 1u);
    // A good file after it still installs; the file that failed is tried
    // again, and its failure stays the result while it fails.
    test_.sync.ClearFailures();
    test_.log.Clear();
    if (std::string(c.name) != "a record write fails") {
      Drop("Z.cdi", Cdi());
      // Clearing the armed failures cures only the two cases that needed them. A bad first line or
      // a long name lies in the file itself, so that file fails again while Z.cdi installs.
      const bool failsAgain =
          std::string(c.name) != "create fails" && std::string(c.name) != "header block refused";
      EXPECT_EQ(InstallDatabaseInitFiles(), failsAgain ? c.status : kStatusOk);
      ExpectInstalled("Z", "Z.cdb");
      if (!failsAgain) ExpectInstalled("A", "A.cdb");
    }
  }
}

}  // namespace
}  // namespace mero
