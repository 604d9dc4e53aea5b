/*
 * Drops files into a folder, runs the application installer over it and checks what reached the
 * handheld, what was logged and which files are left. The handheld and the sync library are test
 * doubles, so a test can make a chosen library call fail and count the calls made. The failing
 * runs stop at the write, the create and the close in turn, and each must report a status and keep
 * the file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "install/testing/InstallFixture.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::kMeroCreator;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

class ApplicationInstallTest : public testing::InstallFolderTest {
 public:
  // The one record of an installed database, or a test failure.
  Bytes OnlyRecord(const std::string& name) {
    const handheld::Database* db = test_.handheld.FindDatabase(name);
    // These are EXPECT-style checks with early returns because gtest's ASSERT macros need a
    // function that returns void. Without the returns a missing database or record would be read
    // anyway.
    if (!db) {
      ADD_FAILURE() << name << " was not installed";
      return {};
    }
    EXPECT_EQ(db->type, kApplicationType);
    EXPECT_EQ(db->creator, kMeroCreator);
    EXPECT_FALSE(db->hasAppInfo);
    EXPECT_EQ(db->records().size(), 1u);
    if (db->records().size() != 1) return {};
    EXPECT_EQ(db->records().At(0).attributes, kRecAttrDirty);
    return db->records().At(0).bytes;
  }
};

// Gives 3, 10, 17 and so on modulo 256. The values repeat only every 256 bytes, so a lost or
// shifted piece shows up in the comparison.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_F(ApplicationInstallTest, NothingToInstall) {
  Drop("Orders.cdb", Bytes{1});
  EXPECT_EQ(InstallApplicationFiles(), kStatusOk);
  EXPECT_TRUE(test_.log.Lines().empty());
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
}

TEST_F(ApplicationInstallTest, InstallsEachFileAsOneRecordAndRemovesIt) {
  // The old database holds two records, so finding just one afterwards proves it was replaced and
  // not added to.
  test_.AddDatabase("Calc", kMeroCreator, {{0x10, 0, {9, 9}}, {0x11, 0, {8}}});
  Drop("Calc.csm", Pattern(1000));
  // Covers two edges: only the last extension is cut from the name, and an empty file still
  // becomes one record of no bytes.
  Drop("Calc.old.csm", Bytes{});
  // 65535 bytes is the largest size the 16-bit count can carry, so this file must still pass.
  Drop("GAME.CSM", Pattern(65535));
  EXPECT_EQ(InstallApplicationFiles(), kStatusOk);
  EXPECT_EQ(OnlyRecord("Calc"), Pattern(1000));
  EXPECT_EQ(OnlyRecord("Calc.old"), Bytes{});
  EXPECT_EQ(OnlyRecord("GAME"), Pattern(65535));
  EXPECT_FALSE(InFolder("Calc.csm"));
  EXPECT_FALSE(InFolder("Calc.old.csm"));
  EXPECT_FALSE(InFolder("GAME.CSM"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"-1|    Transfering Application File:  Calc.csm",
                                      "-1|    Transfering Application File:  Calc.old.csm",
                                      "-1|    Transfering Application File:  GAME.CSM"}));
  EXPECT_EQ(test_.handheld.OpenDatabaseCount(), 0u);
}

// A file leaves the folder only once its application is on the handheld; one
// that was not installed stays, is reported, and is tried again next time.
TEST_F(ApplicationInstallTest, AFailedWriteKeepsTheFileAndTheNextFileStillInstalls) {
  Drop("A.csm", Bytes{1, 2});
  Drop("B.csm", Bytes{3});
  test_.sync.FailAt(SyncOp::kWriteRecord, 1, kSyncErrNoSpace);
  // B's later success does not overwrite A's failure in the result.
  EXPECT_EQ(InstallApplicationFiles(), kSyncErrNoSpace);
  ASSERT_NE(test_.handheld.FindDatabase("A"), nullptr);
  EXPECT_EQ(test_.handheld.FindDatabase("A")->records().size(), 0u);
  EXPECT_EQ(OnlyRecord("B"), Bytes{3});
  EXPECT_TRUE(InFolder("A.csm"));
  EXPECT_FALSE(InFolder("B.csm"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"-1|    Transfering Application File:  A.csm",
                                      "22|    Unable to write the application file to the Pilot",
                                      "-1|    Transfering Application File:  B.csm"}));

  // The next time it installs, and leaves.
  test_.sync.ClearFailures();
  // The empty database left by the failed write is deleted before A is created again.
  EXPECT_EQ(InstallApplicationFiles(), kStatusOk);
  EXPECT_EQ(OnlyRecord("A"), (Bytes{1, 2}));
  EXPECT_FALSE(InFolder("A.csm"));
}

TEST_F(ApplicationInstallTest, AFailedCreateKeepsTheFile) {
  test_.AddDatabase("Calc", kMeroCreator, {{0x10, 0, {9}}});
  Drop("Calc.csm", Bytes{1});
  test_.sync.FailAll(SyncOp::kCreateDb, kSyncErrNoSpace);
  // The result is the general open failure, not the library's no-space code, because the installer
  // sets it beforehand and does not pass on the status of the create.
  EXPECT_EQ(InstallApplicationFiles(), kStatusHandheldOpenFailed);
  // The old database was given up for the new one; the application is still
  // in the folder for the next synchronization.
  EXPECT_EQ(test_.handheld.FindDatabase("Calc"), nullptr);
  EXPECT_TRUE(InFolder("Calc.csm"));
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"-1|    Transfering Application File:  Calc.csm",
                   "22|    Unable to create the application file in the Pilot"}));
}

TEST_F(ApplicationInstallTest, AFailedCloseKeepsTheFile) {
  Drop("Calc.csm", Bytes{1});
  test_.sync.FailAt(SyncOp::kCloseDb, 1, kSyncErrGeneric);
  // The write succeeded, so the close supplies the status; the record does not count as lasting
  // until the close succeeds.
  EXPECT_EQ(InstallApplicationFiles(), kSyncErrGeneric);
  EXPECT_TRUE(InFolder("Calc.csm"));
  EXPECT_EQ(test_.log.Lines(), (Lines{"-1|    Transfering Application File:  Calc.csm",
                                      "22|   - Could not save the database on Pilot.",
                                      "-1|     Please check your connections and try again."}));
}

TEST_F(ApplicationInstallTest, RefusesWhatCannotTravel) {
  const std::string longName(32, 'L');
  // This is the name a cut to 31 characters would give, so an installer that shortened names would
  // replace this database.
  test_.AddDatabase(longName.substr(0, 31), kMeroCreator, {{0x10, 0, {9}}});
  Drop(longName + ".csm", Bytes{1});
  // One byte over the limit: cast to the 16-bit buffer size, 65536 would become 0.
  Drop("Big.csm", Pattern(65536));
  EXPECT_EQ(InstallApplicationFiles(), kStatusHandheldOpenFailed);
  // Big.csm comes first although it was dropped second: the installer follows the order of the
  // folder search.
  EXPECT_EQ(test_.log.Lines(), (Lines{"-1|    Transfering Application File:  Big.csm",
                                      "22|    Application file Big.csm is too large for the Pilot",
                                      "-1|    Transfering Application File:  " + longName + ".csm",
                                      "22|    The name of file " + longName +
                                          ".csm is too long for a Pilot database"}));
  // Nothing reached the handheld; both stay for the user to mend.
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
  EXPECT_TRUE(InFolder(longName + ".csm"));
  EXPECT_TRUE(InFolder("Big.csm"));
}

}  // namespace
}  // namespace mero
