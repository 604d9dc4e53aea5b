// What merosync says, and exits with, when a synchronization cannot start or
// a database fails: each message whole, with what to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"
#include "merosync/Commands.h"
#include "merosync/testing/CommandRunner.h"
#include "merosync/testing/SyncFolders.h"

namespace merosync {
namespace {

using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using testing::CommandRun;
using testing::Quote;

// Gives each test its own root with an empty image and an empty user folder, and runs the real
// command line against them. Tests compare the exit code and the error text, so a reworded message
// has to be changed here as well.
class SyncErrorsTest : public ::testing::Test {
 protected:
  // Both folders exist beforehand, so a run that is refused is refused for the cause under test
  // and not for a missing folder.
  void SetUp() override {
    std::filesystem::create_directories(Image());
    std::filesystem::create_directories(User());
  }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }
  CommandRun Merosync(const std::string& arguments) {
    return testing::RunMerosync(root_.Path(), arguments);
  }
  // The two folders are quoted for the command line but extra is appended as it is, so it can hold
  // several flags, and a value with spaces in it needs its own Quote.
  CommandRun Sync(const std::string& extra) {
    return Merosync("sync --image " + Quote(Image()) + " --folder " + Quote(User()) + " " + extra);
  }
  // Goes through bytes so that the \r\n line ends of a .cdb file reach the disk unchanged.
  void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  }

  TempFolder root_;
};

// The rows run one after another over the same folders, so each relies on the earlier ones having
// written nothing. The row without --user needs an image that still has no user.txt, and the last
// row needs one without a kept generation.
TEST_F(SyncErrorsTest, ACommandThatCannotStartSaysWhatToGive) {
  const std::string file = root_ / "a-file";
  WriteText(file, "x");
  std::filesystem::create_directories(root_ / "other");
  WriteText(root_ / "other/user.txt", "name=Pat\nuser id?\n");
  const std::string imageHint =
      ": give --image the folder that holds the handheld's .pdb files (a backup or an emulator's "
      "card)\n";
  const struct {
    std::string arguments;
    int exitCode;
    std::string err;
  } cases[] = {
      {"sync --image " + root_ / "none" + " --folder " + User(), kExitUsage,
       "merosync: the handheld image " + root_ / "none" + " does not exist" + imageHint},
      {"sync --image " + file + " --folder " + User(), kExitUsage,
       "merosync: the handheld image " + file + " is not a folder" + imageHint},
      {"sync --image " + Image() + " --folder " + file + " --user Pat", kExitUsage,
       "merosync: the user folder " + file +
           " is not a folder: give --folder the folder of the desktop's .cdb files (the first "
           "sync makes it when it is missing)\n"},
      {"sync --image " + Image() + " --folder " + User(), kExitUsage,
       "merosync: the handheld image " + Image() +
           " has no user yet (no user.txt): give --user NAME for its first sync\n"},
      {"sync --image " + root_ / "other" + " --folder " + User(), kExitDamaged,
       "merosync: " + root_ / "other/user.txt" +
           ": line 2 is not understood: user id?; the file names the handheld's user: mend that "
           "line, or remove the file and give --user\n"},
      {"sync --image " + Image() + " --folder " + User() + " --type sideways", kExitUsage,
       "merosync: --type: sideways not in "
       "{auto,fast,slow,handheld-to-desktop,desktop-to-handheld,nothing}\nRun \"merosync sync "
       "--help\" for more information.\n"},
      {"status --folder " + User(), kExitUsage,
       "merosync: --image is required\nRun \"merosync status --help\" for more information.\n"},
      {"sync --image " + Image() + " --folder " + User() + " --creator AB", kExitUsage,
       "merosync: the creator must be four characters, not \"AB\"\n"},
      {"synch --image " + Image(), kExitUsage,
       "merosync: unknown command \"synch\": the commands are sync, status, restore, configure, "
       "info, show, export, install or demo\n"},
      {"restore --image " + Image() + " --folder " + User(), kExitUsage,
       "merosync: --last is required\nRun \"merosync restore --help\" for more information.\n"},
      {"restore --last --image " + Image() + " --folder " + User(), kExitFailed,
       "merosync: " + Image() +
           " has no last generation (merosync.last): a sync keeps one before it changes "
           "anything\n"},
  };
  // Equality on the whole error text also proves that nothing else was printed there, such as a
  // second message for the same cause.
  for (const auto& c : cases) {
    const CommandRun run = Merosync(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
  // None of them synchronized anything.
  EXPECT_FALSE(std::filesystem::exists(Image() + "/user.txt"));
  // LockedSync keeps a generation only after PrepareSync has succeeded, so the absence of this
  // folder shows that the run stopped before that step.
  EXPECT_FALSE(std::filesystem::exists(root_ / "other/merosync.last"));
}

// A creator that matches nothing is a warning and not a failure: the run goes through to its end
// and exits with 0, so the text is the one sign of a mistyped code.
TEST_F(SyncErrorsTest, ACreatorNoDatabaseCarriesIsWarnedAbout) {
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge, {{0x1001, 0, "a"}});
  const CommandRun run = Sync("--user Pat --creator ABCD");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "merosync: warning: no database of the handheld image " + Image() +
                         " has the creator ABCD, and no .cdi or .csm file waits in the user "
                         "folder: nothing was synchronized (--creator names the conduit's "
                         "four-character code)\n");
  // It is in the log too.
  const auto log = mero::image::testing::ReadBytes(User() + "/merosync.log");
  // The two leading spaces are the gap between the time and the text of a log line, so the match
  // shows the warning was logged as an entry of its own.
  EXPECT_NE(std::string(log.begin(), log.end()).find("  merosync: warning: no database of the"),
            std::string::npos);
}

// A damaged desktop file: the database fails, the file and the line are
// named with how to recover, the exit status says damaged input; the
// other databases are synchronized.
TEST_F(SyncErrorsTest, ADamagedDesktopFileIsNamedWithItsLine) {
  // Orders will be damaged and Prices stays sound, to show that one failing database does not hold
  // back the other.
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge, {{0x1001, 0, "a"}});
  testing::WriteTextDatabase(Image(), "Prices", mero::kSyncModeMerge, {{0x2001, 0, "b"}});
  // This first sync makes the desktop files and stores the user and the desktop ID in the image.
  // That is why the later run needs no --user and reports both databases as fast.
  ASSERT_EQ(Sync("--user Pat").exitCode, 0);
  WriteText(User() + "/Orders.cdb",
            "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 1\r\n#RECCNT: 1\r\n"
            "#SYNCMODE: MERGE\r\n#FLDNUM:1 TYPE:S SIZE:0\r\nnot a record\r\n");
  // Gives Prices a pending change to carry over. Without it, its summary line could not show that
  // the sync went on after Orders had failed.
  testing::EditHandheld(Image(), "Prices", [](mero::handheld::Database& db) {
    ASSERT_EQ(db.ReplaceRecord(0x2001, mero::kRecAttrDirty, testing::HandheldBytes("b2")),
              mero::kStatusOk);
  });
  const CommandRun run = Sync("");
  // The conduit's status alone would give kExitFailed; Conclude lets the exit status of the
  // explained failure go first.
  EXPECT_EQ(run.exitCode, kExitDamaged);
  const std::string cdb = User() + "/Orders.cdb";
  EXPECT_EQ(run.err, "merosync: " + cdb +
                         ": line 8: not a record line of these fields: an ID and a status in "
                         "hexadecimal, then one value per field, texts in double quotes; Orders "
                         "was not synchronized: mend that line, or put back the files of before "
                         "the last sync with \"merosync restore --last\", or copy " +
                         User() + "/Orders.bak (the state after the last good sync) over it\n");
  const std::vector<std::string> lines = testing::SplitLines(run.out);
  // Guards the iterator arithmetic below: with fewer than three lines, end() - 3 would point
  // before the beginning.
  ASSERT_GE(lines.size(), 3u);
  // Only the tail is compared, because the conduit's own entries come before it. Conclude prints
  // the summary, one line per database, and then the closing line.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{
                "Orders: fast: desktop not read; failed: Unable to open local database file " + cdb,
                "Prices: fast: desktop 1 changed",
                "synchronization failed: status 4101 (a desktop file or table could not be "
                "opened, loaded or saved)"}));
}

// Nothing on disk is damaged here, so the exit code is kExitFailed and not kExitDamaged. The test
// relies on the machine having no ODBC source named NoSuchSource.
TEST_F(SyncErrorsTest, AnUndefinedDataSourceIsNamedAsOne) {
  testing::WriteTextDatabase(Image(), "Prices", mero::kSyncModeMerge, {{0x2001, 0, "b"}},
                             "NoSuchSource");
  const CommandRun run = Sync("--user Pat");
  EXPECT_EQ(run.exitCode, kExitFailed);
  EXPECT_EQ(run.err,
            "merosync: Prices: its records are kept in the ODBC data source NoSuchSource, which "
            "is not defined: define it in odbc.ini (unixODBC reads $ODBCINI, and the files in "
            "$ODBCSYSINI or /etc)\n");
}

}  // namespace
}  // namespace merosync
