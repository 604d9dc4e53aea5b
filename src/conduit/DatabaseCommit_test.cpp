// The order in which a database's synchronization becomes lasting, step by
// step: what each failure leaves on the desktop, on the handheld and in the
// log, and what the next synchronization makes of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "conduit/testing/SyncFixture.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::HhRec;
using testing::Rec;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kFirstNewId = 0x00A01001;  // the handheld's first assigned ID
const char kProgress[] = "-1|    Synchronizing Database File:  Orders";

class CommitTest : public testing::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    test_.platform.files = &faulty_;
  }
  Status Run(std::int32_t syncType) {
    props_->syncType = syncType;
    test_.log.Clear();
    return NewConduit()->Synchronize();
  }
  /// A synchronized Orders of two records, then a desktop change and a
  /// desktop addition.
  void DesktopChanges() {
    PutHandheld({{0x11, 0, "alpha"}, {0x12, 0, "bravo"}});
    const std::vector<Rec> synced = {{0x11, 0, "alpha"}, {0x12, 0, "bravo"}};
    WriteDesktop(".bak", synced);
    WriteDesktop(
        ".cdb",
        {{0x11, 0, "alpha"}, {0x12, kRecordModified, "bravo-pc"}, {0, kRecordNew, "charlie-pc"}});
  }
  static std::vector<std::string> Texts(const std::vector<Rec>& records) {
    std::vector<std::string> texts;
    for (const Rec& r : records) texts.push_back(r.text);
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  mode_t ModeOf(const std::string& name) {
    struct stat info {};
    return ::stat(Path(name).c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  FaultyFileSystem faulty_{test_.files};
};

// The handheld did not keep what it was sent: the desktop file keeps every
// record it sent marked, under the IDs the handheld gave, and the next
// synchronization sends them again, once.
TEST_F(CommitTest, AFailedCloseKeepsWhatWasSentMarkedForTheNextSync) {
  DesktopChanges();
  test_.sync.FailAt(SyncOp::kCloseDb, 1, kSyncErrGeneric);
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgress, "22|   - Could not save the database on Pilot.",
                   "-1|     Please check your connections and try again.", "21|MERO"}));
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"},
                                                   {0x12, kRecordModified, "bravo-pc"},
                                                   {kFirstNewId, kRecordModified, "charlie-pc"}}));
  EXPECT_EQ(ReadDesktop(".bak"), (std::vector<Rec>{{0x11, 0, "alpha"}, {0x12, 0, "bravo"}}));

  // Say the handheld lost them: the next synchronization sends both again.
  test_.sync.ClearFailures();
  test_.handheld.Reset();
  PutHandheld({{0x11, 0, "alpha"}, {0x12, 0, "bravo"}});
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  const std::vector<HhRec> handheld = Handheld();
  ASSERT_EQ(handheld.size(), 3u);
  EXPECT_EQ(handheld[1], (HhRec{0x12, 0, "bravo-pc"}));
  EXPECT_EQ(handheld[2].text, "charlie-pc");
  const std::vector<Rec> synced = {
      {0x11, 0, "alpha"}, {0x12, 0, "bravo-pc"}, {handheld[2].id, 0, "charlie-pc"}};
  EXPECT_EQ(ReadDesktop(".cdb"), synced);
  EXPECT_EQ(ReadDesktop(".bak"), synced);
  // The record the handheld no longer had is added again, and said so.
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgress,
                   "11|   - The following record was not on Pilot and is added to it again:",
                   "-1|Record contents (first 75 bytes):\n    charlie-pc.", "20|MERO"}));
}

// Sent again to a handheld that did keep them, the marked records change
// nothing and nothing is doubled.
TEST_F(CommitTest, MarkedRecordsSentAgainToAHandheldThatKeptThemChangeNothing) {
  DesktopChanges();
  test_.sync.FailAt(SyncOp::kCloseDb, 1, kSyncErrGeneric);
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  test_.sync.ClearFailures();
  // The close failed on the way; the handheld kept the records all the same.
  for (int handle = 1; test_.handheld.OpenDatabaseCount() > 0; ++handle) {
    // A handle that is not open fails; the count ends the loop.
    static_cast<void>(test_.handheld.CloseDb(static_cast<std::uint8_t>(handle)));
  }
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(Handheld(),
            (std::vector<HhRec>{
                {0x11, 0, "alpha"}, {0x12, 0, "bravo-pc"}, {kFirstNewId, 0, "charlie-pc"}}));
  EXPECT_EQ(ReadDesktop(".cdb"),
            (std::vector<Rec>{
                {0x11, 0, "alpha"}, {0x12, 0, "bravo-pc"}, {kFirstNewId, 0, "charlie-pc"}}));
  EXPECT_EQ(test_.log.Lines(), (Lines{"19|", kProgress, "20|MERO"}));
}

// The desktop file cannot take what was sent: the records the handheld added
// are taken back, since the desktop would not know them by their IDs; the
// desktop's changes wait, unsent, for the next synchronization.
TEST_F(CommitTest, AFailedDesktopSaveTakesBackTheAdditions) {
  DesktopChanges();
  faulty_.FailEvery("create-beside", "Orders.cdb");
  EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
  EXPECT_EQ(
      test_.log.Lines(),
      (Lines{"19|", kProgress, "17|   - Could not save the Desktop file.",
             "-1|     Your Desktop disk may be full.  Check the disk space and HotSync again.",
             "21|MERO"}));
  EXPECT_EQ(Handheld().size(), 2u);
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"},
                                                   {0x12, kRecordModified, "bravo-pc"},
                                                   {0, kRecordNew, "charlie-pc"}}));
  faulty_.FailAt(0);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(Handheld().size(), 3u);
  EXPECT_EQ(Texts(ReadDesktop(".cdb")),
            (std::vector<std::string>{"alpha", "bravo-pc", "charlie-pc"}));
}

// A copy to the handheld whose marker cannot be removed is not reported as
// finished: the marker would make the next two-way run copy again.
TEST_F(CommitTest, AReplacementMarkerThatCannotBeRemovedFailsTheCopy) {
  DesktopChanges();
  faulty_.FailEvery("remove", "Orders.sync");
  EXPECT_EQ(Run(kSyncTypeDesktopToHandheld), kStatusDesktopOpenFailed);
  const Lines lines = test_.log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 3], "17|   - Could not save the Desktop file.");
  EXPECT_EQ(lines.back(), "21|MERO");
  EXPECT_TRUE(fs::exists(Path("Orders.sync")));
  faulty_.FailAt(0);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_FALSE(fs::exists(Path("Orders.sync")));
  std::vector<std::string> texts;
  for (const HhRec& record : Handheld()) texts.push_back(record.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"alpha", "bravo-pc", "charlie-pc"}));
}

// A change the handheld refused (a busy record) is not synchronized: the .bak
// keeps the record as both sides last agreed on it, so that a later slow
// synchronization sees only the desktop's change, not a conflict.
TEST_F(CommitTest, ARefusedChangeKeepsItsAgreedStateInTheBackup) {
  DesktopChanges();
  test_.sync.FailAt(SyncOp::kWriteRecord, 1, kSyncErrRecordBusy);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"},
                                                   {0x12, kRecordModified, "bravo-pc"},
                                                   {kFirstNewId, 0, "charlie-pc"}}));
  EXPECT_EQ(
      ReadDesktop(".bak"),
      (std::vector<Rec>{{0x11, 0, "alpha"}, {0x12, 0, "bravo"}, {kFirstNewId, 0, "charlie-pc"}}));
  test_.sync.ClearFailures();
  EXPECT_EQ(Run(kSyncTypeSlow), kStatusOk);
  EXPECT_EQ(Texts(ReadDesktop(".cdb")),
            (std::vector<std::string>{"alpha", "bravo-pc", "charlie-pc"}));
  EXPECT_EQ(Handheld()[1], (HhRec{0x12, 0, "bravo-pc"}));
}

TEST_F(CommitTest, APurgeRefusedAtTheCommitIsReported) {
  PutHandheld({{0x11, 0, "alpha"}, {0x12, kRecAttrDeleted | kRecAttrDirty, "bravo"}});
  WriteDesktop(".bak", {{0x11, 0, "alpha"}, {0x12, 0, "bravo"}});
  WriteDesktop(".cdb", {{0x11, 0, "alpha"}, {0x12, 0, "bravo"}});
  test_.sync.FailAt(SyncOp::kPurgeDeletedRecords, 1, kSyncErrGeneric);
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgress, "10|   - Could not purge the deleted records on Pilot.",
                   "-1|     Please check your connections and try again.", "21|MERO"}));
  // The desktop holds the deletion; the handheld keeps its mark.
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"}}));
  EXPECT_EQ(Handheld().size(), 2u);
}

// The link goes while the header block is written back: that database ends
// there, unsaved and not closed, and the host hears of it.
TEST_F(CommitTest, ALinkLostWritingTheHeaderBlockBackIsReported) {
  PutHandheld({{0x11, kRecAttrDirty, "alpha"}});
  test_.sync.FailAt(SyncOp::kWriteHeaderBlock, 1, kSyncErrCommsLost);
  test_.sync.ClearTrace();
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrCommsLost);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgress, "21|    Sync failure error - WriteHeaderBlock", "21|MERO"}));
  EXPECT_FALSE(fs::exists(folder_ / "Orders.cdb"));
  EXPECT_EQ(test_.sync.Calls(SyncOp::kCloseDb), 0);
  EXPECT_EQ(test_.sync.Calls(SyncOp::kUnregisterConduit), 0);
}

// The conduit's own load failures are negative: one is never taken for a lost
// link, so the handheld database is closed and the conduit unregisters.
TEST_F(CommitTest, ADamagedBackupIsNoLostLink) {
  PutHandheld({{0x11, 0, "alpha"}});
  WriteDesktop(".cdb", {{0x11, 0, "alpha"}});
  Drop("Orders.bak", "#CDBID: OTHER\r\n");
  test_.sync.ClearTrace();
  EXPECT_EQ(Run(kSyncTypeSlow), kStatusFormatError);
  EXPECT_EQ(test_.sync.Calls(SyncOp::kCloseDb), 1);
  EXPECT_EQ(test_.sync.Calls(SyncOp::kUnregisterConduit), 1);
  EXPECT_EQ(test_.handheld.OpenDatabaseCount(), 0u);
}

// Two handheld databases whose names give one desktop file are not merged
// there: the first in the list keeps the file.
TEST_F(CommitTest, TwoDatabasesOfOneDesktopFileAreNotMerged) {
  PutHandheld({{0x11, kRecAttrDirty, "alpha"}});
  handheld::Database& other = test_.AddDatabase(
      "Orders.CDB", kMeroCreator, {{0x21, kRecAttrDirty, testing::HandheldBytes("zulu")}});
  other.hasAppInfo = true;
  other.appInfo = test_.handheld.FindDatabase("Orders")->appInfo;
  EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", kProgress, "-1|    Synchronizing Database File:  Orders.CDB",
                   "22|    Orders.CDB is not synchronized: another database has the same desktop "
                   "file",
                   "21|MERO"}));
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"}}));
  EXPECT_EQ(test_.handheld.FindDatabase("Orders.CDB")->records().At(0).attributes, kRecAttrDirty);
}

// What a stopped run left half written goes at the next start, the old fixed
// temporary name included, and a link planted there is removed, never
// followed; files of other programs stay.
TEST_F(CommitTest, WhatAStoppedRunLeftIsClearedAndALinkNeverFollowed) {
  PutHandheld({{0x11, 0, "alpha"}});
  WriteDesktop(".bak", {{0x11, 0, "alpha"}});
  WriteDesktop(".cdb", {{0x11, kRecordModified, "alpha-pc"}});
  Drop("victim.txt", "not ours");
  ASSERT_EQ(::symlink(Path("victim.txt").c_str(), Path("Orders.cdb.tmp").c_str()), 0);
  for (const char* name : {"Orders.cdb.tmpA1b2C3", "Orders.bak.tmpzzzzzz", "Phone.cdi.tmp000000",
                           "Orders.sync.tmpQwErTy", "notes.txt.tmpA1b2C3", "Orders.cdb.tmpA1b2C"}) {
    Drop(name, "left");
  }
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"MEROcn20.lock", "Orders.bak", "Orders.cdb",
                                      "Orders.cdb.tmpA1b2C", "notes.txt.tmpA1b2C3", "victim.txt"}));
  EXPECT_EQ(ReadFile("victim.txt"), "not ours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / "Orders.cdb")));
  EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha-pc"}}));
}

TEST_F(CommitTest, APrivateDesktopFileStaysPrivateAndSoDoesItsNewBackup) {
  PutHandheld({{0x11, kRecAttrDirty, "alpha"}});
  WriteDesktop(".cdb", {{0x11, kRecordModified, "alpha-pc"}});
  ::chmod(Path("Orders.cdb").c_str(), 0600);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(ModeOf("Orders.cdb"), 0600u);
  EXPECT_EQ(ModeOf("Orders.bak"), 0600u);
  ::chmod(Path("Orders.bak").c_str(), 0640);
  WriteDesktop(".cdb", {{0x11, kRecordModified, "alpha-pc2"}});
  ::chmod(Path("Orders.cdb").c_str(), 0600);
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(ModeOf("Orders.cdb"), 0600u);
  EXPECT_EQ(ModeOf("Orders.bak"), 0640u);
}

// A synchronization that changes nothing writes no desktop file: the .cdb
// and the .bak that hold the bytes a save would write stay as they are. A
// file in a form the writer no longer writes, read the same, is written anew
// in the current form; and any change is written.
TEST_F(CommitTest, ASyncThatChangesNothingRewritesNoDesktopFile) {
  PutHandheld({{0xAB, kRecAttrDirty, "alpha"}, {0xCD, kRecAttrDirty, "bravo"}});
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  const std::string synchronized = ReadFile("Orders.cdb");
  ASSERT_EQ(ReadFile("Orders.bak"), synchronized);
  auto inode = [this](const std::string& name) {
    struct stat info {};
    return ::stat(Path(name).c_str(), &info) == 0 ? info.st_ino : 0;
  };
  const auto cdb = inode("Orders.cdb");
  const auto bak = inode("Orders.bak");
  for (std::int32_t type : {kSyncTypeFast, kSyncTypeSlow}) {
    SCOPED_TRACE(type);
    faulty_.ResetCount();
    ASSERT_EQ(Run(type), kStatusOk);
    EXPECT_EQ(faulty_.TraceText().find("create-beside"), std::string::npos) << faulty_.TraceText();
    EXPECT_EQ(inode("Orders.cdb"), cdb);
    EXPECT_EQ(inode("Orders.bak"), bak);
  }
  // The record IDs in lower case, as no writer of ours wrote them.
  std::string older = synchronized;
  for (std::size_t at = older.find("0x"); at != std::string::npos; at = older.find("0x", at + 2)) {
    for (std::size_t i = at + 2; i < older.size() && std::isxdigit(older[i]); ++i) {
      older[i] = static_cast<char>(std::tolower(older[i]));
    }
  }
  ASSERT_NE(older, synchronized);
  Drop("Orders.cdb", older);
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(ReadFile("Orders.cdb"), synchronized);
  EXPECT_EQ(inode("Orders.bak"), bak);
  EditDesktop([](DesktopDatabase& db) { SetText(db, 0xCD, "bravo-pc", kRecordModified); });
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  EXPECT_EQ(ReadDesktop(".bak"), (std::vector<Rec>{{0xAB, 0, "alpha"}, {0xCD, 0, "bravo-pc"}}));
  EXPECT_EQ(ReadFile("Orders.bak"), ReadFile("Orders.cdb"));
}

// Another synchronization holds the user folder: nothing is asked of the
// handheld and nothing is written, not even the registry.
TEST_F(CommitTest, ABusyFolderIsRefusedBeforeAnythingIsTouched) {
  PutHandheld({{0x11, kRecAttrDirty, "alpha"}});
  PosixFileSystem files;
  std::unique_ptr<FolderLock> held;
  ASSERT_EQ(files.LockFolder(folder_.string(), "MEROcn20.lock", 0, &held), kStatusOk);
  test_.sync.ClearTrace();
  EXPECT_EQ(Run(kSyncTypeFast), kStatusFolderBusy);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", "22|    Another synchronization of " + folder_.string() + "/ is running",
                   "21|MERO"}));
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
  EXPECT_FALSE(fs::exists(folder_ / "Orders.cdb"));
  std::string text;
  EXPECT_FALSE(test_.registry.GetString("Software\\Orvane\\MEROwin", "LastHotSyncUser", &text));
  held.reset();
  EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
}

}  // namespace
}  // namespace mero
