// merosync as a user runs it: the built binary over an image folder and a
// user folder in a temp folder, its output, files and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "image/PdbFile.h"
#include "image/UserFile.h"
#include "image/testing/ImageTesting.h"
#include "merosync/Commands.h"
#include "merosync/HostConfig.h"
#include "merosync/testing/CommandRunner.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixRegistry.h"

namespace merosync {
namespace {

using mero::image::testing::Bytes;
using mero::image::testing::Header;
using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;

using testing::BinaryDir;
using testing::CommandRun;

// Gives each test a temp root with an empty image folder and an empty user folder. The runs keep
// their registry in root_/registry, which SetUp does not create, so a test can tell from its
// absence that a run stopped early, or open it after a run to see what was stored.
class MerosyncCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((root_ / "image").c_str(), 0755);
    ::mkdir((root_ / "user").c_str(), 0755);
  }
  CommandRun Merosync(const std::string& arguments) {
    return testing::RunMerosync(root_.Path(), arguments);
  }
  // Adds `extra` unquoted after the two folders, so it can hold several options; each test gives
  // its own --user and --type. In the expression "/" binds tighter than "+", so each path is
  // complete before the quotes are joined to it.
  CommandRun Sync(const std::string& extra) {
    return Merosync("sync --image '" + root_ / "image" + "' --folder '" + root_ / "user" + "' " +
                    extra);
  }
  std::string Image(const std::string& file) { return root_ / ("image/" + file); }

  TempFolder root_;
};

// One record of three bytes at offset 88 (78 for the header, 8 for the entry, 2 of padding), with
// ID 0x1234 and attribute byte 0x40. Tests build it again to compare with the file after a run.
std::vector<std::uint8_t> PlainDatabase(const std::string& name) {
  Bytes f = Header(name, 0, 0, 0, 1);
  f.U32(88).U32(0x40001234).U16(0).Text("abc");
  return f.b;
}

TEST_F(MerosyncCommandTest, NothingToDoLeavesTheImageAloneAndRecordsThisDesktop) {
  WriteBytes(Image("Notes.pdb"), PlainDatabase("Notes"));
  // The inode is kept as well as the bytes: a file rewritten with the same content and renamed
  // into place would pass a comparison of bytes but have another inode.
  struct stat before {};
  ::stat(Image("Notes.pdb").c_str(), &before);
  const CommandRun run = Sync("--user 'Pat Doe' --type nothing");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // Takes the output from the last "synchronization" on, so nothing may follow the closing line.
  // If the word is missing, substr throws and the test fails.
  EXPECT_EQ(run.out.substr(run.out.rfind("synchronization")), "synchronization finished\n");
  struct stat after {};
  ::stat(Image("Notes.pdb").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadBytes(Image("Notes.pdb")), PlainDatabase("Notes"));

  mero::image::HandheldUser user;
  bool found = false;
  std::string error;
  ASSERT_TRUE(mero::image::ReadUserFile(Image("user.txt"), &user, &found, &error));
  ASSERT_TRUE(found);
  EXPECT_EQ(user.name, "Pat Doe");
  // Opened after the run has ended, to read what the run stored: the desktop ID in the registry
  // and the one written to user.txt must be the same.
  mero::PosixRegistry registry(root_ / "registry");
  HostConfig config(registry);
  std::uint32_t desktopId = 0;
  ASSERT_TRUE(config.DesktopId(&desktopId));
  EXPECT_EQ(user.lastDesktopId, desktopId);
  // The log holds what was shown, each line with its time, after the line
  // that starts the run's part.
  const auto log = ReadBytes(root_ / "user/merosync.log");
  // The stamp is 19 characters and two blanks follow it, which is why the text of the first log
  // line is taken from position 21 below. The group captures what was shown on the terminal.
  const std::regex stamped("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  (.*)");
  std::istringstream lines(std::string(log.begin(), log.end()));
  std::string line, shown;
  std::getline(lines, line);
  // The user folder was given without a closing slash but is logged with one, while the image
  // folder is logged as given.
  EXPECT_EQ(line.substr(21), "== merosync sync: handheld image " + root_ / "image" +
                                 ", user folder " + root_ / "user/");
  // `match` points into `line`, so its text has to be copied out before the next getline
  // overwrites the line.
  for (std::smatch match; std::getline(lines, line);) {
    ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
    shown += match[1].str() + "\n";
  }
  EXPECT_EQ(shown, run.out);
  EXPECT_EQ(run.out,
            "  19  \n  20  MERO\nNotes: nothing (not synchronized)\nsynchronization finished\n");
}

// One synchronization at a time holds an image and a user folder; another is
// refused before it touches either, or waits when asked to.
TEST_F(MerosyncCommandTest, ABusyImageOrFolderIsRefusedBeforeAnythingIsTouched) {
  // Either folder alone must be enough to stop a run, so each is locked in turn while the other is
  // free.
  for (const std::string folder : {"image", "user"}) {
    SCOPED_TRACE(folder);
    // The waiting run at the end of the first pass succeeds and leaves these files. They are
    // removed so that finding none of them in the second pass still shows that the refused run
    // wrote nothing.
    for (const std::string& made :
         {root_ / "user/merosync.log", Image("user.txt"), root_ / "registry"}) {
      ::unlink(made.c_str());
    }
    mero::PosixFileSystem files;
    std::unique_ptr<mero::FolderLock> held;
    // The test itself plays the other synchronization: it holds the lock in this process under the
    // name merosync uses, and the command runs in another process.
    ASSERT_EQ(files.LockFolder(root_ / folder, "merosync.lock", 0, &held), mero::kStatusOk);
    const CommandRun run = Sync("--user Pat --type nothing");
    EXPECT_EQ(run.exitCode, kExitLocked);
    EXPECT_EQ(run.err, "merosync: another synchronization of " + root_ / folder + " is running\n");
    EXPECT_EQ(run.out, "");
    struct stat info {};
    // A nonzero result from stat means that the file does not exist: no log, no user file and no
    // registry came from the refused run.
    EXPECT_NE(::stat((root_ / "user/merosync.log").c_str(), &info), 0);
    EXPECT_NE(::stat(Image("user.txt").c_str(), &info), 0);
    EXPECT_NE(::stat((root_ / "registry").c_str(), &info), 0);

    // Released while the second one waits, it goes on.
    std::thread release([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.reset();
    });
    // The lock is let go after 300 ms, within the time given to --wait, so the run must succeed
    // where the one without --wait was refused. The thread uses `held` by reference and is joined
    // before `held` goes out of scope.
    const CommandRun waited = Sync("--user Pat --type nothing --wait 20");
    release.join();
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
  }
}

TEST_F(MerosyncCommandTest, AnotherUsersHandheldIsRefused) {
  // The handheld already has an owner, so a different --user must end the run instead of renaming
  // it.
  const std::string text = "name=Sam\nuserId=7\nlastDesktopId=0\n";
  WriteBytes(Image("user.txt"), std::vector<std::uint8_t>(text.begin(), text.end()));
  const CommandRun run = Sync("--user Pat --type nothing");
  EXPECT_EQ(run.exitCode, kExitWrongUser);
  EXPECT_EQ(run.err,
            "merosync: the handheld belongs to \"Sam\", not \"Pat\": give --user \"Sam\", or the "
            "image of Pat's handheld\n");
}

TEST_F(MerosyncCommandTest, DamagedFilesAreNamedSkippedAndLeftAsTheyWere) {
  // Three kinds of damage: a file shorter than the header; a record said to start at 500 in a file
  // of 88 bytes; and two records, at 96 and 97, that share ID 7. With two entries the data starts
  // at 78 + 16 + 2 = 96, so the duplicate ID is the one thing wrong in the last.
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"short.pdb", {1, 2, 3}, "the header is truncated"},
      {"past.pdb", Header("Past", 0, 0, 0, 1).U32(500).U32(1).U16(0).b, "record 0 is past the end"},
      {"twice.pdb", Header("Twice", 0, 0, 0, 2).U32(96).U32(7).U32(97).U32(7).U16(0).Text("ab").b,
       "record ID 7 appears twice"},
  };
  for (const auto& c : cases) WriteBytes(Image(c.file), c.bytes);
  WriteBytes(Image("Good.pdb"), PlainDatabase("Good"));
  // The good database is synchronized; the run says that input was damaged.
  const CommandRun run = Sync("--user Pat --type nothing");
  EXPECT_EQ(run.exitCode, kExitDamaged) << run.out;
  EXPECT_NE(run.out.find("Good: nothing (not synchronized)\n"), std::string::npos) << run.out;
  // Files are loaded in name order: past, short, twice.
  std::string expected;
  for (int i : {1, 0, 2}) {
    expected += std::string("merosync: warning: ") + Image(cases[i].file) +
                ": not a valid Palm database: " + cases[i].problem + "; skipped\n";
  }
  // The whole of standard error is compared, so a warning about Good.pdb would fail the test too.
  EXPECT_EQ(run.err, expected);
  for (const auto& c : cases) EXPECT_EQ(ReadBytes(Image(c.file)), c.bytes) << c.file;
}

// A folder under the test's root whose path, with its "/", is `length`
// characters long.
std::string FolderOfLength(const std::string& root, std::size_t length) {
  // mkdir makes one level at a time, so the parent of `root` must exist, and each longer path is
  // made before the next name is added.
  std::string path = root;
  ::mkdir(path.c_str(), 0755);
  while (path.size() + 1 < length) {
    // Names stop at 200 characters to stay under the usual limit of 255 for one name. The 2 leaves
    // room for the slash before the name and the one counted at the end. With a root of 30
    // characters and a length of 256, the names are 200 and 23 long: the path grows to 231, then
    // 255, and its slash makes 256.
    const std::size_t name = std::min<std::size_t>(200, length - path.size() - 2);
    path += "/" + std::string(name, 'f');
    ::mkdir(path.c_str(), 0755);
  }
  // Fails if `root` was too long to begin with, since the loop then adds nothing.
  EXPECT_EQ(path.size() + 1, length);
  return path;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// What the conduit cannot be given whole is refused before the sync starts:
// a folder or a name given on the command line before anything is written,
// a name from the user file once it is read (the folders locked, this
// desktop's ID kept), before the conduit runs.
TEST_F(MerosyncCommandTest, AFolderOrNameTheConduitCannotTakeIsRefusedFirst) {
  // One character over the limit of 255, as is the folder below with its slash.
  const std::string longName(256, 'n');
  const std::string tooLong = FolderOfLength(root_ / "long", 256);
  const struct {
    const char* name;
    std::string folder;
    std::string user;  // a shell word
    std::string userFile;
    std::string err;
    // True when the refusal must come before the registry and the image's lock exist; false for
    // the name from user.txt, which is read after both are made.
    bool beforeAnything;
  } cases[] = {
      {"folder too long", tooLong, "Pat", "",
       "merosync: the user folder's path (256 characters with its /) is longer than the 255 a "
       "conduit can be given\n",
       true},
      {"control character in the name", root_ / "user", "\"$(printf 'Pat\tDoe')\"", "",
       "merosync: the user name holds a control character\n", true},
      {"name too long", root_ / "user", longName, "",
       "merosync: the user name is longer than the 255 characters a conduit can be given\n", true},
      {"name too long in the user file", root_ / "user", "", "name=" + longName + "\nuserId=7\n",
       "merosync: " + Image("user.txt") +
           ": the user name is longer than the 255 characters a conduit can be given\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a user file the name comes from --user. The last case does the reverse: it writes
    // user.txt and leaves --user out, so the long name can come from the image alone.
    if (!c.userFile.empty()) {
      WriteBytes(Image("user.txt"),
                 std::vector<std::uint8_t>(c.userFile.begin(), c.userFile.end()));
    }
    WriteBytes(Image("Notes.pdb"), PlainDatabase("Notes"));
    // Built without Sync() because the folder changes from case to case. The user is not quoted
    // here: the control-character case carries its own double quotes, which keep the tab inside
    // one argument.
    const CommandRun run =
        Merosync("sync --image '" + root_ / "image" + "' --folder '" + c.folder +
                 "' --type nothing" + (c.user.empty() ? "" : " --user " + c.user));
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // user.txt may exist only if this case wrote it. It is removed after each case along with the
    // lock and the registry, so these checks start afresh every time.
    EXPECT_EQ(Exists(Image("user.txt")), !c.userFile.empty());
    // Comparing with EXPECT_NE turns the flag round: the registry must be missing when the refusal
    // comes first and present otherwise. The lock below is checked the same way.
    EXPECT_NE(Exists(root_ / "registry"), c.beforeAnything);
    EXPECT_NE(Exists(Image("merosync.lock")), c.beforeAnything);
    // A name read from the image is met once the sync has begun its log.
    if (c.beforeAnything) {
      EXPECT_FALSE(Exists(c.folder + "/merosync.log"));
    }
    EXPECT_FALSE(Exists(c.folder + "/MEROcn20.lock"));
    EXPECT_EQ(ReadBytes(Image("Notes.pdb")), PlainDatabase("Notes"));
    ::unlink(Image("user.txt").c_str());
    ::unlink(Image("merosync.lock").c_str());
    ::unlink((root_ / "registry").c_str());
  }
  // A folder that fits exactly is the one the files land in.
  const std::string fits = FolderOfLength(root_ / "fits", 255);
  const CommandRun run = Merosync("sync --image '" + root_ / "image" + "' --folder '" + fits +
                                  "' --type nothing --user Pat");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Exists(fits + "/merosync.log"));
}

TEST_F(MerosyncCommandTest, ConfiguredActionIsStoredForTheCreator) {
  // Both cases write to one registry. The second shows that a choice for this time is what
  // Action() returns even after a default has been stored.
  const struct {
    const char* arguments;
    std::int32_t action;
    std::int32_t kind;
    const char* out;
  } cases[] = {
      {"--action nothing --default", 6, mero::kPreferenceDefault,
       "next synchronization of MERO: nothing (from now on)\n"},
      {"--action desktop-to-handheld", 3, mero::kPreferenceThisTime,
       "next synchronization of MERO: desktop-to-handheld (this time only)\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Merosync(std::string("configure ") + c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // A new registry object for each case, opened once the command has ended, so it reads what
    // that run stored.
    mero::PosixRegistry registry(root_ / "registry");
    const ConfiguredAction stored = HostConfig(registry).Action("MERO");
    EXPECT_EQ(stored.syncAction, c.action) << c.arguments;
    EXPECT_EQ(stored.preferenceKind, c.kind) << c.arguments;
  }
  const CommandRun bad = Merosync("configure --action sideways");
  EXPECT_EQ(bad.exitCode, kExitUsage);
  EXPECT_EQ(bad.err,
            "merosync: --action: sideways not in "
            "{fast,desktop-to-handheld,handheld-to-desktop,nothing}\n"
            "Run \"merosync configure --help\" for more information.\n");
}

TEST_F(MerosyncCommandTest, ConfigureDialogAnswersFromTheTerminal) {
  // Written out in full because the answers come through a pipe. The doubled backslashes reach
  // printf as \n, giving the lines "2", "d" and an empty one. MERO_REGISTRY is set for merosync
  // alone, whose exit status is also the one the pipeline returns.
  const std::string command = "printf '2\\nd\\n\\n' | MERO_REGISTRY='" + root_ / "registry" +
                              "' '" + BinaryDir() + "/merosync' configure >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  mero::PosixRegistry registry(root_ / "registry");
  const ConfiguredAction stored = HostConfig(registry).Action("MERO");
  // The "2" is stored as the action and the "d" as a default, not a choice for one time.
  EXPECT_EQ(stored.syncAction, 2);
  EXPECT_EQ(stored.preferenceKind, mero::kPreferenceDefault);
}

// The lines of `info` after the conduit's own answers.
std::string ConfigurationLines(const std::string& info) {
  // If the heading is missing, the full text comes back, so the failed comparison shows everything
  // that was printed.
  const std::size_t start = info.find("default action:");
  return start == std::string::npos ? info : info.substr(start);
}

TEST_F(MerosyncCommandTest, InfoShowsTheConfigurationAsItStands) {
  // No synchronization has run during the table, so each case ends with the same two entries and
  // no desktop ID.
  const std::string tail =
      "desktop ID:        none yet (made by the first sync)\n"
      "registry:          " +
      root_ / "registry" + "\n";
  // The order counts, as each case adds to the registry left by the one before. In the last, a
  // choice for the next sync takes the place of the stored handheld-to-desktop default, and the
  // default shown goes back to the conduit's own "fast".
  const struct {
    const char* configure;
    std::string lines;
  } cases[] = {
      {nullptr, "default action:    fast (the conduit's own)\n" + tail},
      {"--action nothing --default", "default action:    nothing (chosen with configure)\n" + tail},
      {"--action handheld-to-desktop --default",
       "default action:    handheld-to-desktop (chosen with configure)\n" + tail},
      {"--action desktop-to-handheld",
       "default action:    fast (the conduit's own)\n"
       "next sync only:    desktop-to-handheld (chosen with configure)\n" +
           tail},
  };
  for (const auto& c : cases) {
    if (c.configure) {
      ASSERT_EQ(Merosync(std::string("configure ") + c.configure).exitCode, 0);
    }
    const CommandRun info = Merosync("info");
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // rfind from position 0 can match just at the start, so the module's line must be the first
    // one printed.
    EXPECT_EQ(info.out.rfind("conduit module:    " + BinaryDir() + "/libMEROcn20.so\n", 0), 0u)
        << info.out;
    // The first case has a null `configure`, which must not be streamed as a string.
    EXPECT_EQ(ConfigurationLines(info.out), c.lines) << (c.configure ? c.configure : "");
  }
  // The desktop ID a sync makes, as the registry keeps it.
  ASSERT_EQ(Sync("--user Pat --type nothing").exitCode, 0);
  mero::PosixRegistry registry(root_ / "registry");
  std::uint32_t desktopId = 0;
  ASSERT_TRUE(HostConfig(registry).StoredDesktopId(&desktopId));
  char line[64];
  // Eight upper-case hex digits with leading zeros: an ID of 0x1A2B would be shown as 0x00001A2B.
  std::snprintf(line, sizeof line, "desktop ID:        0x%08X\n", static_cast<unsigned>(desktopId));
  EXPECT_NE(Merosync("info").out.find(line), std::string::npos);
}

TEST_F(MerosyncCommandTest, VersionIsTheProjects) {
  const CommandRun run = Merosync("--version");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string("merosync ") + MERO_VERSION + "\n");
}

TEST_F(MerosyncCommandTest, DemoNeverWritesIntoAFolderThatHoldsAnything) {
  const std::string notes = root_ / "user/notes.txt";
  WriteBytes(notes, {'m', 'i', 'n', 'e'});
  // Two ways of not being an empty folder: one that holds a file, and a path that is itself a
  // file. Both get the same message.
  for (const std::string& folder : {root_ / "user", notes}) {
    const CommandRun run = Merosync("demo '" + folder + "'");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "merosync: " + folder +
                           " is not an empty folder: the demo makes its files in a new or empty "
                           "one\n");
  }
  EXPECT_EQ(ReadBytes(notes), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
  struct stat info {};
  // The demo puts its image in a "handheld" subfolder, so its absence shows that the refusal came
  // before anything was made.
  EXPECT_NE(::stat((root_ / "user/handheld").c_str(), &info), 0);
}

// The demo's first sync: a new handheld gives the desktop every record.
// Needs the conduit's slow synchronization.
TEST_F(MerosyncCommandTest, DemoSynchronizesBothWays) {
  // The demo folder does not exist yet, so this covers the new folder; the test above covers the
  // ones refused.
  const CommandRun run = Merosync("demo '" + root_ / "demo" + "'");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("synchronization failed"), std::string::npos) << run.out;
  struct stat info {};
  // The .cdb and its .bak are both expected in the user folder, as signs that the database reached
  // the desktop.
  EXPECT_EQ(::stat((root_ / "demo/user/Demo Orders.cdb").c_str(), &info), 0);
  EXPECT_EQ(::stat((root_ / "demo/user/Demo Orders.bak").c_str(), &info), 0);
  EXPECT_EQ(::stat((root_ / "demo/handheld/Demo Contacts.pdb").c_str(), &info), 0);
  // The mirrored database: installed on the handheld, its rows in the SQLite
  // table after the second sync, no desktop file.
  EXPECT_EQ(::stat((root_ / "demo/handheld/DemoPrices.pdb").c_str(), &info), 0);
  EXPECT_NE(::stat((root_ / "demo/user/DemoPrices.cdb").c_str(), &info), 0);
  // The mirrored rows have no file to look for, so the printed table name and one of its rows
  // stand as the evidence.
  EXPECT_NE(run.out.find("table DemoPrices of data source MERODEMO"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Paper, A4"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace merosync
