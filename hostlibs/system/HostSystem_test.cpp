// The host's system calls, on each build: natively under ctest, and in the
// Windows platform tests under Wine.
#include "system/HostSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>

namespace mero::host {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, with a random number in its name so that runs at the same
// time do not share files, and removes it with its contents afterwards.
class HostSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("mero-host-" + std::to_string(std::random_device()())))
                .string();
    fs::create_directories(root_);
  }
  void TearDown() override {
    // With an error code remove_all reports a failure instead of throwing, so a folder that cannot
    // be removed does not fail the test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Path(const std::string& name) const { return root_ + PathSeparator() + name; }
  // The name may lead into a subfolder that exists already. A failed ASSERT here ends only this
  // helper; the calling test runs on.
  void MakeFile(const std::string& name) const {
    std::FILE* file = std::fopen(Path(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }

  std::string root_;
};

TEST_F(HostSystemTest, MakeFoldersMakesEveryMissingFolderAndRefusesAFileInTheWay) {
  const std::string deep = Path("a") + PathSeparator() + "b" + PathSeparator() + "c";
  EXPECT_EQ(MakeFolders(deep), kStatusOk);
  EXPECT_TRUE(fs::is_directory(deep));
  // Folders that are there already count as success, unlike with MakeFolder.
  EXPECT_EQ(MakeFolders(deep), kStatusOk);

  MakeFile("file");
  // A file can block in two ways: by having the wanted name itself, or by standing where a parent
  // folder is needed.
  for (const std::string& blocked : {Path("file"), Path("file") + PathSeparator() + "below"}) {
    // Without this, a reason left by an earlier call could pass for one recorded by MakeFolders.
    // The fallback text comes back only when nothing was recorded.
    ClearLastError();
    EXPECT_NE(MakeFolders(blocked), kStatusOk) << blocked;
    EXPECT_NE(LastErrorText("no reason"), "no reason") << blocked;
  }
  EXPECT_FALSE(fs::is_directory(Path("file")));
}

TEST_F(HostSystemTest, PathExistsForFilesAndFoldersOnly) {
  MakeFile("file");
  EXPECT_TRUE(PathExists(Path("file")));
  EXPECT_TRUE(PathExists(root_));
  EXPECT_FALSE(PathExists(Path("missing")));
}

TEST_F(HostSystemTest, LastErrorTextGivesTheSystemsReasonUntilCleared) {
  std::unique_ptr<File> file;
  ClearLastError();
  ASSERT_NE(SystemFiles().OpenForRead(Path("missing"), &file), kStatusOk);
  const std::string reason = LastErrorText("no reason");
  EXPECT_NE(reason, "no reason");
  EXPECT_FALSE(reason.empty());
  // Windows ends its own message texts with a line break, which must not get into the host's
  // messages.
  EXPECT_NE(reason.back(), '\n');
  ClearLastError();
  EXPECT_EQ(LastErrorText("no reason"), "no reason");
}

TEST_F(HostSystemTest, AModuleThatIsNotThereIsAFailureWithTheSystemsReason) {
  LoadedModule module;
  std::string error;
  EXPECT_FALSE(module.Load(Path("missing-module"), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(HostSystemTest, WhatStandsAtAPathAndInAFolder) {
  MakeFile("file");
  ASSERT_EQ(MakeFolder(Path("folder")), kStatusOk);
  EXPECT_EQ(KindOfPath(Path("file")), PathKind::kFile);
  EXPECT_EQ(KindOfPath(Path("folder")), PathKind::kFolder);
  EXPECT_EQ(KindOfPath(Path("missing")), PathKind::kNothing);
  EXPECT_TRUE(IsFolder(Path("folder")));
  EXPECT_FALSE(IsFolder(Path("file")));
  EXPECT_FALSE(IsFolder(Path("missing")));

  std::vector<FolderEntry> entries;
  ASSERT_EQ(ListFolder(root_, &entries), kStatusOk);
  // ListFolder promises no order, so the entries are compared as a map. Comparing all of it also
  // shows that "." and ".." are left out.
  std::map<std::string, PathKind> kinds;
  for (const FolderEntry& entry : entries) kinds[entry.name] = entry.kind;
  EXPECT_EQ(kinds, (std::map<std::string, PathKind>{{"file", PathKind::kFile},
                                                    {"folder", PathKind::kFolder}}));
  ClearLastError();
  EXPECT_NE(ListFolder(Path("missing"), &entries), kStatusOk);
  EXPECT_NE(LastErrorText("no reason"), "no reason");

  // A link is itself, never what it names.
  std::error_code error;
  // The system may refuse to make a symbolic link, as Windows does without the needed privilege;
  // the link checks are then skipped.
  fs::create_symlink(Path("folder"), Path("link"), error);
  if (!error) {
    // KindOfPath looks at the link itself while IsFolder follows it, so the same path is kOther
    // and yet a folder.
    EXPECT_EQ(KindOfPath(Path("link")), PathKind::kOther);
    EXPECT_TRUE(IsFolder(Path("link")));
    // The file goes into the real folder, to show that RemoveTree takes away the link without
    // emptying what it names. The separator is made a string first because adding a char to a
    // literal would move the pointer instead of joining text.
    MakeFile("folder" + std::string(1, PathSeparator()) + "inside");
    EXPECT_EQ(RemoveTree(Path("link")), kStatusOk);
    EXPECT_TRUE(fs::exists(Path("folder") + PathSeparator() + "inside"));
  }
}

TEST_F(HostSystemTest, AFolderIsMadeOnceAndRemovedWithAllItHolds) {
  const std::string folder = Path("kept");
  ASSERT_EQ(MakeFolder(folder), kStatusOk);
  ClearLastError();
  EXPECT_NE(MakeFolder(folder), kStatusOk);
  EXPECT_NE(LastErrorText("no reason"), "no reason");
  // MakeFolder makes one level only, so a missing parent is a failure.
  EXPECT_NE(MakeFolder(Path("missing") + PathSeparator() + "below"), kStatusOk);
  const std::string inner = folder + PathSeparator() + "inner";
  ASSERT_EQ(MakeFolder(inner), kStatusOk);
  MakeFile("kept" + std::string(1, PathSeparator()) + "a");
  // A file two levels down means that RemoveTree has to empty the inner folder before it can
  // remove the outer one.
  MakeFile("kept" + std::string(1, PathSeparator()) + "inner" + PathSeparator() + "b");
  EXPECT_EQ(RemoveTree(folder), kStatusOk);
  EXPECT_EQ(KindOfPath(folder), PathKind::kNothing);
  EXPECT_EQ(RemoveTree(folder), kStatusOk) << "nothing left is no failure";
}

TEST_F(HostSystemTest, AHardLinkIsTheSameFileAndACopyIsNot) {
  MakeFile("original");
  ASSERT_EQ(LinkFile(Path("original"), Path("second name")), kStatusOk);
  EXPECT_TRUE(SameFile(Path("original"), Path("second name")));
  EXPECT_NE(LinkFile(Path("original"), Path("second name")), kStatusOk) << "the name is taken";
  // The copy has the same contents, so SameFile must go by the file's identity and not by its
  // bytes.
  fs::copy_file(Path("original"), Path("copy"));
  EXPECT_FALSE(SameFile(Path("original"), Path("copy")));
  // A path with nothing there is simply not the same file.
  EXPECT_FALSE(SameFile(Path("original"), Path("missing")));
  // The link keeps the file when the first name goes.
  fs::remove(Path("original"));
  EXPECT_EQ(KindOfPath(Path("second name")), PathKind::kFile);
}

TEST_F(HostSystemTest, AnAbsolutePathIsNormalized) {
  const std::string sep(1, PathSeparator());
  // With "/" this is "a/./b/../c": the "." drops out and ".." cancels "b", which leaves "a/c"
  // below the current folder. The test makes none of these folders.
  const std::string relative = "a" + sep + "." + sep + "b" + sep + ".." + sep + "c";
  const std::string absolute = AbsolutePath(relative);
  EXPECT_EQ(absolute, AbsolutePath(fs::current_path().string() + sep + "a" + sep + "c"));
  // The last four characters are two separators and two one-letter names.
  EXPECT_EQ(absolute.substr(absolute.size() - 4), sep + "a" + sep + "c");
  EXPECT_EQ(AbsolutePath(absolute), absolute);
  EXPECT_EQ(AbsolutePath(root_ + sep).back(), PathSeparator()) << "the end separator is kept";
}

// The negative times test the rounding in ClockText. Dividing -1 gives day 0 and second -1, so a
// day is borrowed: day -1, second 86399, which is 23:59:59. But -2208988800 is exactly -25567
// days, with nothing left over, and must not borrow one.
TEST(HostSystemClockTest, TheClocksTextIsItsGregorianDateAndTime) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {1709294400, "2024-03-01 12:00:00"},
      {951825599, "2000-02-29 11:59:59"},   // a leap day of a century year that is one
      {4107542400, "2100-03-01 00:00:00"},  // 2100 is not a leap year
      {-1, "1969-12-31 23:59:59"},
      {-2208988800, "1900-01-01 00:00:00"},
      {253402300799, "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.seconds), c.text) << c.seconds;
}

TEST(HostSystemClockTest, TheLocalClockIsUtcPlusAZoneOffset) {
  // UTC is read on both sides of the local clock because a second may pass between the calls; the
  // local reading then belongs to some second from before to after.
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t local = LocalClockSeconds();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  // Zones are whole quarter hours from UTC, at most 14 hours away.
  bool fits = false;
  for (std::int64_t now = before; now <= after; ++now) {
    const std::int64_t offset = local - now;
    // 900 seconds are a quarter hour. West of UTC the offset is negative, but the remainder of a
    // whole multiple is still 0, so one test serves both directions.
    fits = fits || (offset % 900 == 0 && offset <= 14 * 3600 && offset >= -14 * 3600);
  }
  EXPECT_TRUE(fits) << "local " << local << ", UTC " << before << " to " << after;
}

TEST(HostSystemFolderTest, TheProgramsFolderHoldsTheProgram) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // Callers add a separator and a name themselves, so the folder must not bring one at its end.
  EXPECT_FALSE(IsPathSeparator(folder.back()));
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace mero::host
