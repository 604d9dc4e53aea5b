// The host's system calls, on each build: natively under ctest, and in the
// Windows platform tests under Wine.
#include "system/HostSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

namespace mero::host {
namespace {

namespace fs = std::filesystem;

class HostSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / ("mero-host-" + std::to_string(std::random_device()())))
                .string();
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Path(const std::string& name) const { return root_ + PathSeparator() + name; }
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
  EXPECT_EQ(MakeFolders(deep), kStatusOk);

  MakeFile("file");
  for (const std::string& blocked : {Path("file"), Path("file") + PathSeparator() + "below"}) {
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

TEST(HostSystemClockTest, TheLocalClockIsUtcPlusAZoneOffset) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t local = LocalClockSeconds();
  const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
  // Zones are whole quarter hours from UTC, at most 14 hours away.
  bool fits = false;
  for (std::int64_t now = before; now <= after; ++now) {
    const std::int64_t offset = local - now;
    fits = fits || (offset % 900 == 0 && offset <= 14 * 3600 && offset >= -14 * 3600);
  }
  EXPECT_TRUE(fits) << "local " << local << ", UTC " << before << " to " << after;
}

TEST(HostSystemFolderTest, TheProgramsFolderHoldsTheProgram) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_FALSE(IsPathSeparator(folder.back()));
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace mero::host
