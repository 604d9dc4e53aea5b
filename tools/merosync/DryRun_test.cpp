// sync --dry-run and status against the real sync on the same folders: the
// same lines per database (and per record), and not one byte or file time
// changed by the dry run, the registry's included.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"
#include "merosync/Commands.h"
#include "merosync/testing/CommandRunner.h"
#include "merosync/testing/SyncFolders.h"
#include "odbc/testing/DataSources.h"
#include "platform/SyncRecords.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using testing::CommandRun;
using testing::DesktopText;
using testing::Picture;
using testing::SplitLines;
using testing::TextRecord;

constexpr std::uint8_t kDirty = mero::kRecAttrDirty;
// Carries the dirty flag as well, so the counting of pending records has to look at the deleted
// flag first.
constexpr std::uint8_t kDeleted = mero::kRecAttrDeleted | mero::kRecAttrDirty;

// Bound when the program starts, ahead of the first test.
mero::testing::DataSources& g_dataSources = mero::testing::DataSources::Instance();

// Each test gets a fresh fixture and with it its own root, holding the image, the user folder and
// the registry, so no test sees what another synchronized.
class DryRunTest : public ::testing::Test {
 protected:
  // Only the image folder is made. The user folder is left to the first real sync, and
  // AFirstSyncIsShownWithoutMakingAnything relies on its absence.
  void SetUp() override { std::filesystem::create_directories(Image()); }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }
  // Flags can be given as part of the command: "sync -n" becomes sync -n --image ... --folder ...
  // --user Pat. All runs of a test share the same folders and registry, so their order matters.
  CommandRun Merosync(const std::string& command, const std::string& extra = "") {
    return testing::RunMerosync(root_.Path(), command + " --image " + testing::Quote(Image()) +
                                                  " --folder " + testing::Quote(User()) +
                                                  " --user Pat " + extra);
  }
  // Taken before and after a run; an empty list of differences shows that the run left all three
  // places as they were.
  testing::FilePicture Everything() const { return Picture({Image(), User(), root_ / "registry"}); }

  // The lines a real sync prints after the HotSync log's closing entry, up
  // to its last line.
  static std::vector<std::string> Summary(const CommandRun& run) {
    std::vector<std::string> lines = SplitLines(run.out);
    std::size_t closing = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The last matching line wins, and closing is the index just after it: a match at index 4
      // makes the summary start at 5. Without a match it stays 0, which the check below reports
      // along with the output.
      if (std::regex_match(lines[i], std::regex("  2[01]  .*"))) closing = i + 1;
    }
    EXPECT_GT(closing, 0u) << run.out;
    EXPECT_EQ(lines.back(), "synchronization finished") << run.out;
    return std::vector<std::string>(lines.begin() + closing, lines.end() - 1);
  }
  // A dry run's lines without its last one.
  static std::vector<std::string> DryLines(const CommandRun& run) {
    std::vector<std::string> lines = SplitLines(run.out);
    EXPECT_FALSE(lines.empty());
    // EXPECT_FALSE does not stop the function, so this return keeps back() and pop_back() off an
    // empty vector.
    if (lines.empty()) return lines;
    EXPECT_EQ(lines.back(), "dry run: nothing was written");
    lines.pop_back();
    return lines;
  }

  TempFolder root_;
};

// Changes of every kind on both sides of a synchronized database, a
// one-way database, one that is never synchronized and a file to install.
TEST_F(DryRunTest, ItsLinesAreWhatTheSyncThenDoesAndItWritesNothing) {
  // Each record has its own part in the later edits: 0x1001 is changed and 0x1002 deleted on the
  // handheld, 0x1003 changed and 0x1004 deleted on the desktop, 0x1005 changed on both sides, and
  // 0x1006 left alone.
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge,
                             {{0x1001, 0, "apple"},
                              {0x1002, 0, "pear"},
                              {0x1003, 0, "plum"},
                              {0x1004, 0, "fig"},
                              {0x1005, 0, "kiwi"},
                              {0x1006, 0, "lime"}});
  testing::WriteTextDatabase(Image(), "Prices", mero::kSyncModePdaToPc,
                             {{0x2001, 0, "1.00"}, {0x2002, 0, "2.00"}});
  testing::WriteTextDatabase(Image(), "Frozen", mero::kSyncModeNoSync, {{0x3001, 0, "ice"}});
  // A real sync first, to give both sides a common state; this one is slow, while the runs after
  // the edits are fast.
  const CommandRun first = Merosync("sync");
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // The image lists its databases in the order of their file names.
  EXPECT_EQ(Summary(first), (std::vector<std::string>{"Frozen: skipped (its sync mode is NO_SYNC)",
                                                      "Orders: slow: desktop 6 added",
                                                      "Prices: handheld-to-desktop (its sync mode "
                                                      "is PDA_TO_PC): desktop 2 added"}));

  testing::EditHandheld(Image(), "Orders", [](mero::handheld::Database& db) {
    ASSERT_EQ(db.ReplaceRecord(0x1001, kDirty, testing::HandheldBytes("apple pie")),
              mero::kStatusOk);
    ASSERT_EQ(db.ReplaceRecord(0x1002, kDeleted, testing::HandheldBytes("pear")), mero::kStatusOk);
    ASSERT_EQ(db.ReplaceRecord(0x1005, kDirty, testing::HandheldBytes("kiwi, handheld")),
              mero::kStatusOk);
    // A record the desktop does not know yet, to be counted there as added.
    ASSERT_EQ(db.AppendRecord({0x800001, kDirty, testing::HandheldBytes("melon")}),
              mero::kStatusOk);
  });
  testing::EditHandheld(Image(), "Prices", [](mero::handheld::Database& db) {
    ASSERT_EQ(db.ReplaceRecord(0x2001, kDirty, testing::HandheldBytes("1.10")), mero::kStatusOk);
  });
  // The desktop file exists only since the first sync. The status of each edited record is set by
  // hand here, along with its data.
  testing::EditDesktop(User() + "/Orders.cdb", [](mero::DesktopDatabase& db) {
    for (mero::DesktopRecord& record : db.Records()) {
      if (record.m_id == 0x1003) {
        ASSERT_EQ(record.CopyData(DesktopText(0, 0, "plum, desktop")), mero::kStatusOk);
      }
      if (record.m_id == 0x1005) {
        ASSERT_EQ(record.CopyData(DesktopText(0, 0, "kiwi, desktop")), mero::kStatusOk);
      }
      if (record.m_id == 0x1003 || record.m_id == 0x1005) record.m_status = mero::kRecordModified;
      if (record.m_id == 0x1004) record.m_status = mero::kRecordDeleted;
    }
    ASSERT_TRUE(db.AddRecord(DesktopText(0, mero::kRecordNew, "grape")));
  });
  // Until it is installed, Fresh is listed after the databases of the image; the last status of
  // this test lists it first, as a database of its own.
  const std::string cdi =
      mero::testing::TextCdb("MERGE", {{0, mero::kRecordNew, "one"}, {0, mero::kRecordNew, "two"}});
  WriteBytes(User() + "/Fresh.cdi", std::vector<std::uint8_t>(cdi.begin(), cdi.end()));
  // What stopped runs left: a dry run clears nothing away.
  WriteBytes(Image() + "/Orders.pdb.tmpAb12Cd", {1});
  WriteBytes(User() + "/Orders.cdb.tmpAb12Cd", {2});

  // Taken after all the edits and compared once after three runs, so it covers the plain dry run,
  // the verbose one and status together.
  const testing::FilePicture before = Everything();
  const CommandRun dry = Merosync("sync --dry-run");
  const CommandRun dryVerbose = Merosync("sync -n -v");
  const CommandRun status = Merosync("status");
  EXPECT_EQ(testing::Differences(Everything(), before), std::vector<std::string>{});
  ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_EQ(dry.err, "");
  // On the handheld, plum is the changed record, fig the deleted one and grape one of those added.
  // On the desktop, apple pie is among the changed, pear is the deleted one and melon is among the
  // added. The conflict is kiwi, edited on both sides; lime, which neither side touched, is in no
  // count.
  const std::vector<std::string> expected = {
      "Frozen: skipped (its sync mode is NO_SYNC)",
      "Orders: fast: handheld 2 added, 1 changed, 1 deleted; desktop 2 added, 2 changed, 1 "
      "deleted; 1 conflict",
      "Prices: handheld-to-desktop (its sync mode is PDA_TO_PC): desktop 1 changed",
      "Fresh: installed from Fresh.cdi: handheld 2 added"};
  EXPECT_EQ(DryLines(dry), expected);
  EXPECT_EQ(status.exitCode, 0);
  // The output of status has no closing line, so it is compared whole and not through DryLines.
  EXPECT_EQ(SplitLines(status.out), expected);

  // The real sync has to come after the dry runs, since it uses up the changes they report. It is
  // verbose so that its summary has the lines per record too.
  const CommandRun sync = Merosync("sync -v");
  ASSERT_EQ(sync.exitCode, 0) << sync.out << sync.err;
  const std::vector<std::string> verbose = DryLines(dryVerbose);
  // A verbose dry run shows the log it would write first.
  ASSERT_GE(verbose.size(), Summary(sync).size());
  // Only the tail is compared, as many lines as the real summary has; the size check above keeps
  // the iterator from going before the start.
  EXPECT_EQ(std::vector<std::string>(verbose.end() - Summary(sync).size(), verbose.end()),
            Summary(sync));
  const std::vector<std::string> records = Summary(sync);
  // A changed record is shown with its new text, a deleted one with the text it had.
  EXPECT_NE(std::find(records.begin(), records.end(), "    desktop changed 0x00002001: 1.10"),
            records.end());
  EXPECT_NE(std::find(records.begin(), records.end(), "    desktop deleted 0x00001002: pear"),
            records.end());

  // Synchronized, nothing is left to do.
  EXPECT_EQ(SplitLines(Merosync("status").out),
            (std::vector<std::string>{
                "Fresh: fast: no changes", "Frozen: skipped (its sync mode is NO_SYNC)",
                "Orders: fast: no changes",
                "Prices: handheld-to-desktop (its sync mode is PDA_TO_PC): no changes"}));
}

// The first sync of a new handheld: the dry run makes neither the user
// folder nor the handheld's user file, the locks or the registry.
TEST_F(DryRunTest, AFirstSyncIsShownWithoutMakingAnything) {
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge,
                             {{0x1001, 0, "apple"}, {0x1002, 0, "pear"}});
  // Neither the user folder nor the registry has been made by a sync at this point, so anything
  // the dry run creates shows up as a difference.
  const testing::FilePicture before = Everything();
  const CommandRun dry = Merosync("sync -n");
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(DryLines(dry), std::vector<std::string>{"Orders: slow: desktop 2 added"});
  EXPECT_EQ(testing::Differences(Everything(), before), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(User()));
  // Quiet drops the closing line as well, so the output is compared with an empty string; DryLines
  // would fail on it.
  const CommandRun quiet = Merosync("sync -n -q");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");
}

// A mirrored database's table is left alone by a dry run, which says what
// the handheld would send; the real sync's summary reads the table before
// and after.
TEST_F(DryRunTest, AMirroredTableIsNotReadButNamed) {
  std::string dsn, why;
  bool missing = false;
  // Without a SQLite data source the test fails with the reason given in why; it is not skipped.
  ASSERT_TRUE(g_dataSources.Get(mero::testing::Driver::kSqlite, &dsn, &why, &missing)) << why;
  testing::WriteTextDatabase(Image(), "DryMirror", mero::kSyncModeMerge,
                             {{0x4001, 0, "a"}, {0x4002, 0, "b"}}, dsn);
  // The real sync fills the table, so that the dry run below is a fast one and has an existing
  // database file to leave unchanged.
  ASSERT_EQ(Merosync("sync").exitCode, 0);
  testing::EditHandheld(Image(), "DryMirror", [](mero::handheld::Database& db) {
    ASSERT_EQ(db.ReplaceRecord(0x4001, kDirty, testing::HandheldBytes("a2")), mero::kStatusOk);
    ASSERT_EQ(db.ReplaceRecord(0x4002, kDeleted, testing::HandheldBytes("b")), mero::kStatusOk);
  });
  // The path is built from ODBCSYSINI, which must be set by now: a null pointer cannot be made
  // into a string.
  const std::string sqlite = std::string(std::getenv("ODBCSYSINI")) + "/../mirror.sqlite";
  // The SQLite file takes the place of the registry in this picture, to show that the mirror
  // itself is not touched.
  const testing::FilePicture before = Picture({Image(), User(), sqlite});
  const CommandRun dry = Merosync("sync -n");
  EXPECT_EQ(testing::Differences(Picture({Image(), User(), sqlite}), before),
            std::vector<std::string>{});
  // 0x4001 is dirty and counts as changed; 0x4002 is both deleted and dirty and counts once, as
  // deleted.
  EXPECT_EQ(DryLines(dry), std::vector<std::string>{"DryMirror: fast: the handheld has 1 changed, "
                                                    "1 deleted to send; its table is not read by "
                                                    "a dry run"});
  // The same two edits now reach the table, as 1 changed and 1 deleted on the desktop: the dry run
  // left them waiting in the image.
  const CommandRun sync = Merosync("sync");
  ASSERT_EQ(sync.exitCode, 0) << sync.out;
  EXPECT_EQ(Summary(sync),
            std::vector<std::string>{"DryMirror: fast: desktop 1 changed, 1 deleted"});
}

}  // namespace
}  // namespace merosync
