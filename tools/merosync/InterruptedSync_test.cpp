// A synchronization killed at any moment leaves every file of the image and
// of the user folder as it was before or as it is after: never half written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "image/PdbFile.h"
#include "image/testing/ImageTesting.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;

constexpr int kApplications = 24;

std::vector<std::uint8_t> ApplicationBytes(int n) {
  std::vector<std::uint8_t> bytes(60000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * n + 1);
  return bytes;
}

// Starts merosync over `root`'s image and user folders and kills it after
// `delay`; returns once it is gone.
void RunAndKill(const fs::path& root, std::chrono::microseconds delay, bool kill = true) {
  const std::string binary = std::string(std::getenv("MERO_TEST_BINARY_DIR")) + "/merosync";
  const std::string image = (root / "image").string();
  const std::string user = (root / "user").string();
  const std::string registry = "MERO_REGISTRY=" + (root / "registry").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    putenv(const_cast<char*>(registry.c_str()));
    execl(binary.c_str(), "merosync", "sync", "--image", image.c_str(), "--folder", user.c_str(),
          "--user", "Pat", "--type", "fast", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(delay);
  if (kill) ::kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST(InterruptedSyncTest, EveryFileIsAsBeforeOrAsAfter) {
  if (!std::getenv("MERO_TEST_BINARY_DIR")) GTEST_SKIP() << "run under ctest";
  for (int delayMs : {0, 2, 5, 10, 20, 35, 50, 80, 120, 200}) {
    SCOPED_TRACE(delayMs);
    TempFolder temp;
    const fs::path root = temp.Path();
    fs::create_directories(root / "image");
    fs::create_directories(root / "user");
    for (int n = 0; n < kApplications; ++n) {
      WriteBytes((root / ("user/App" + std::to_string(n) + ".csm")).string(), ApplicationBytes(n));
    }
    RunAndKill(root, std::chrono::milliseconds(delayMs));

    // Each application is either still waiting in the user folder, whole, or
    // installed in the image, whole; nothing else is in either folder.
    for (const auto& entry : fs::directory_iterator(root / "user")) {
      const std::string name = entry.path().filename().string();
      // merosync's own: its log (and the file that was to replace it), its
      // locks and the last generation.
      if (name == "merosync.log" || name.rfind("merosync.log.tmp", 0) == 0 ||
          name == "merosync.last" || entry.path().extension() == ".lock") {
        continue;
      }
      ASSERT_EQ(entry.path().extension(), ".csm") << name;
      const int n = std::stoi(name.substr(3));
      EXPECT_EQ(ReadBytes(entry.path().string()), ApplicationBytes(n)) << name;
    }
    for (const auto& entry : fs::directory_iterator(root / "image")) {
      const std::string name = entry.path().filename().string();
      // A file being written when the run was killed: never renamed into
      // place, and cleared away by the next run.
      if (name == "user.txt" || name == "merosync.lock" || name == "merosync.last" ||
          name.find(".pdb.tmp") != std::string::npos || name.rfind("user.txt.tmp", 0) == 0) {
        continue;
      }
      ASSERT_EQ(entry.path().extension(), ".pdb") << name << " is not a finished file";
      mero::handheld::Database db;
      std::string problem;
      ASSERT_EQ(mero::image::ParsePdb(ReadBytes(entry.path().string()), &db, &problem),
                mero::image::PdbKind::kRecords)
          << name << ": " << problem;
      ASSERT_EQ(db.records().size(), 1u) << name;
      EXPECT_EQ(db.records().At(0).bytes, ApplicationBytes(std::stoi(db.name.substr(3)))) << name;
    }

    // The next run finishes the work and leaves nothing behind.
    RunAndKill(root, std::chrono::microseconds(0), false);
    std::size_t installed = 0;
    for (const auto& entry : fs::directory_iterator(root / "image")) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
      installed += entry.path().extension() == ".pdb";
    }
    for (const auto& entry : fs::directory_iterator(root / "user")) {
      EXPECT_NE(entry.path().extension(), ".csm");
    }
    // Each application reached the image before it left the folder.
    EXPECT_EQ(installed, static_cast<std::size_t>(kApplications));
  }
}

}  // namespace
}  // namespace merosync
