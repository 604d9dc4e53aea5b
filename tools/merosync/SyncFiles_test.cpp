// What a sync keeps beside the databases, from the command line: the last
// generation and restore --last, the log with its times and warnings and
// its bound, the registry's absolute user folder, and -q.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"
#include "merosync/Commands.h"
#include "merosync/SyncLogFile.h"
#include "merosync/testing/CommandRunner.h"
#include "merosync/testing/SyncFolders.h"
#include "platform/posix/PosixRegistry.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using testing::CommandRun;
using testing::Quote;

// Each test works on its own image and user folder. Kept takes a picture of both for comparing
// before and after, and RegisteredFolder reads back what a sync stored in the registry.
class SyncFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Image());
    fs::create_directories(User());
  }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }
  // Both folders are passed with every command, which also suits restore; extra follows unquoted,
  // so it can carry several flags.
  CommandRun Merosync(const std::string& command, const std::string& extra = "") {
    return testing::RunMerosync(root_.Path(), command + " --image " + Quote(Image()) +
                                                  " --folder " + Quote(User()) + " " + extra);
  }
  std::string Text(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // The files a generation keeps, with their bytes.
  testing::FilePicture Kept() {
    testing::FilePicture kept;
    for (const std::string& folder : {Image(), User()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // These change with every run, a restore included, since it writes to the log itself; with
        // them in the picture, no two pictures around a command could be equal.
        if (name == "merosync.log" || name == "merosync.last" || name.find(".lock") != name.npos) {
          continue;
        }
        // The full path is the key, so files of the same name in the two folders stay apart. The
        // second part is held at 0, which leaves names and bytes as the only differences.
        kept[entry.path().string()] = {Text(entry.path().string()), 0};
      }
    }
    return kept;
  }
  // Every failure gives "(none)", which no expected folder equals, so a missing key or value shows
  // up as a plain mismatch in the test.
  std::string RegisteredFolder() {
    mero::PosixRegistry registry(root_ / "registry");
    std::unique_ptr<mero::RegistryKey> root = registry.CurrentUser();
    std::unique_ptr<mero::RegistryKey> list;
    if (!root || root->OpenSubKey("Software\\Orvane\\MEROwin\\UserList", &list) != mero::kRegOk) {
      return "(none)";
    }
    // The zeroed buffer leaves text ended after a shorter value, and size tells QueryValue how
    // much room there is.
    char text[512] = {};
    std::uint32_t type = 0, size = sizeof text;
    if (list->QueryValue("Pat", &type, text, &size) != mero::kRegOk) return "(none)";
    return text;
  }

  TempFolder root_;
};

// The second sync has work of both kinds: a changed record to carry to the desktop and a waiting
// .cdi file to install. Restore must therefore put back changed files, bring back a consumed one
// and remove those that were newly made.
TEST_F(SyncFilesTest, RestorePutsBackWhatTheLastSyncChanged) {
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge, {{0x1001, 0, "apple"}});
  ASSERT_EQ(Merosync("sync", "--user Pat").exitCode, 0);
  const std::string cdi = mero::testing::TextCdb("MERGE", {{0, mero::kRecordNew, "one"}});
  WriteBytes(User() + "/Fresh.cdi", std::vector<std::uint8_t>(cdi.begin(), cdi.end()));
  testing::EditHandheld(Image(), "Orders", [](mero::handheld::Database& db) {
    ASSERT_EQ(db.ReplaceRecord(0x1001, mero::kRecAttrDirty, testing::HandheldBytes("apple pie")),
              mero::kStatusOk);
  });
  // Taken after the edits and before the sync, so a correct restore also brings back the pending
  // handheld change and the waiting Fresh.cdi.
  const testing::FilePicture before = Kept();
  ASSERT_EQ(Merosync("sync").exitCode, 0);
  // A sync that changes nothing keeps the generation of the one before it.
  ASSERT_EQ(Merosync("sync", "--type nothing").exitCode, 0);
  // Without this, a sync that did nothing would let the comparison after the restore pass emptily.
  ASSERT_NE(Kept(), before);

  const CommandRun restore = Merosync("restore --last");
  EXPECT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(Kept(), before);
  const std::vector<std::string> lines = testing::SplitLines(restore.out);
  for (const std::string& expected :
       {"restored " + Image() + "/Orders.pdb", "restored " + User() + "/Orders.cdb",
        "restored " + User() + "/Fresh.cdi", "removed " + Image() + "/Fresh.pdb",
        "removed " + User() + "/Fresh.cdb", "removed " + User() + "/Fresh.bak"}) {
    // Each line has to be present, in whatever order; only the closing line has a fixed place.
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  EXPECT_EQ(lines.back(),
            "restore finished: the image and the user folder are as before the last sync");
  EXPECT_NE(Text(User() + "/merosync.log").find("  == merosync restore --last: handheld image "),
            std::string::npos);
  // Again, there is nothing left to put back.
  EXPECT_EQ(Merosync("restore --last").out,
            "restore finished: the image and the user folder are as before the last sync\n");
  // And the next sync synchronizes the restored files.
  const CommandRun sync = Merosync("sync");
  EXPECT_EQ(sync.exitCode, 0) << sync.out;
  EXPECT_NE(sync.out.find("Fresh: installed from Fresh.cdi: handheld 1 added"), std::string::npos);
}

TEST_F(SyncFilesTest, TheRegistryKeepsTheFolderAbsoluteAndAFailedSyncLeavesIt) {
  testing::WriteTextDatabase(Image(), "Orders", mero::kSyncModeMerge, {{0x1001, 0, "apple"}});
  // Run through the shell from the root with relative folder names, because the point is that the
  // registry must still receive an absolute path. MERO_REGISTRY names the same place that
  // RegisteredFolder opens.
  const std::string command =
      "cd " + Quote(root_.Path()) + " && MERO_REGISTRY=" + Quote(root_ / "registry") + " " +
      Quote(testing::BinaryDir() + "/merosync") + " sync -q --image image --folder user --user Pat";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(RegisteredFolder(), User() + "/");

  // Synchronized with another folder whose desktop file is damaged, the
  // registry keeps the folder of the last sync that worked.
  fs::create_directories(root_ / "elsewhere");
  const std::string damaged = "#CDBID: MERO\r\nnot a header\r\n";
  // Named after the image's Orders database so that the sync reads it and fails on its second
  // line.
  WriteBytes(root_ / "elsewhere/Orders.cdb",
             std::vector<std::uint8_t>(damaged.begin(), damaged.end()));
  const CommandRun failed = testing::RunMerosync(
      root_.Path(), "sync --image " + Quote(Image()) + " --folder " + Quote(root_ / "elsewhere"));
  EXPECT_EQ(failed.exitCode, kExitDamaged) << failed.out;
  EXPECT_EQ(RegisteredFolder(), User() + "/");
}

TEST_F(SyncFilesTest, TheLogHasTimesWarningsAndTheLastRunsOnly) {
  // Three bytes are too few for a database header, so each run warns and exits with kExitDamaged,
  // even though --type nothing asks for no transfer.
  WriteBytes(Image() + "/Broken.pdb", {1, 2, 3});
  // Has the form of a replacement file for the log, which RemoveOwnLeftovers deletes before the
  // log is opened.
  WriteBytes(User() + "/merosync.log.tmpAb12Cd", {'x'});
  // Two runs more than the log keeps, so the two oldest must have dropped out by the end.
  for (std::size_t run = 0; run < kKeptRuns + 2; ++run) {
    const CommandRun sync = Merosync("sync", "-q --user Pat --type nothing");
    ASSERT_EQ(sync.exitCode, kExitDamaged);  // the damaged .pdb
    ASSERT_EQ(sync.out, "");
  }
  const std::string log = Text(User() + "/merosync.log");
  // With multiline, the caret matches at the start of each line, so counting the matches counts
  // the runs by their opening lines.
  const std::regex run("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  == merosync sync: ",
                       std::regex::multiline);
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), run), {}),
            static_cast<long>(kKeptRuns));
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\\d\\d:\\d\\d:\\d\\d  merosync: warning: " + Image() +
                      "/Broken.pdb: not a valid Palm database: the header is truncated; skipped")));
  // What a stopped run left of the log is cleared by the next one.
  EXPECT_FALSE(fs::exists(User() + "/merosync.log.tmpAb12Cd"));
}

}  // namespace
}  // namespace merosync
