// merosync as users meet it at its worst: a synchronization of a few thousand
// changed records killed with SIGKILL at moments spread over its run, and two
// synchronizations of one folder started together. After each, a clean
// synchronization must leave every change of either side on both sides once,
// every file loadable and nothing half written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "cdb/DesktopFile.h"
#include "handheld/Handheld.h"
#include "image/ImageFolder.h"
#include "image/testing/ImageTesting.h"
#include "merosync/Commands.h"
#include "merosync/testing/CommandRunner.h"
#include "platform/ReplacementNames.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using mero::DesktopDatabase;
using mero::DesktopRecord;
using mero::image::testing::TempFolder;
using mero::testing::MakeTextRecord;
using mero::testing::TextHandheldBytes;
using mero::testing::TextOfHandheldBytes;

constexpr int kRecords = 10000;
constexpr std::uint32_t kFirstId = 0x1000;

using FolderState = std::map<std::string, std::string>;

class KilledAndConcurrentSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("MERO_TEST_BINARY_DIR")) GTEST_SKIP() << "run under ctest";
    fs::create_directories(Image());
    fs::create_directories(User());
  }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }
  std::vector<std::string> SyncArguments(const std::string& image) const {
    return {"sync", "--image", image, "--folder", User(), "--user", "Pat"};
  }

  /// Starts merosync; its output goes to /dev/null.
  pid_t Start(const std::vector<std::string>& arguments) {
    const std::string binary = testing::BinaryDir() + "/merosync";
    const std::string registry = "MERO_REGISTRY=" + root_ / "registry";
    const pid_t child = fork();
    if (child == 0) {
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      putenv(const_cast<char*>(registry.c_str()));
      std::vector<char*> argv = {const_cast<char*>("merosync")};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    return child;
  }
  /// The exit status, or -signal for a process that was killed.
  static int Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  int Sync(const std::string& image) { return Wait(Start(SyncArguments(image))); }

  /// A database of one text field with `kRecords` records, synchronized once;
  /// then changes on both sides, conflicts among them.
  void MakeChangedFolders() {
    mero::handheld::Handheld handheld;
    mero::handheld::Database db;
    db.name = "Orders";
    db.creator = 0x4D45524F;
    db.type = mero::kUserType;
    for (int i = 0; i < kRecords; ++i) {
      ASSERT_EQ(db.AppendRecord({kFirstId + static_cast<std::uint32_t>(i), mero::kRecAttrDirty,
                                 TextHandheldBytes("record " + std::to_string(i))}),
                mero::kStatusOk);
    }
    db.hasAppInfo = true;
    db.appInfo = mero::testing::TextHeaderBlock(mero::kSyncModeMerge);
    db.changed = true;
    ASSERT_EQ(handheld.AddDatabase(std::move(db)), mero::kStatusOk);
    ASSERT_TRUE(mero::image::ImageFolder(Image(), [](const std::string&) {}).Save(handheld));
    ASSERT_EQ(Sync(Image()), 0);

    // The handheld changes records 0-399, deletes 400-499, adds 200; the
    // desktop changes 300-699 (300-399 changed on both sides, 400-499 changed
    // where the handheld deleted them), deletes 700-799 and adds 200.
    mero::image::ImageFolder image(Image(), [](const std::string&) {});
    ASSERT_TRUE(image.Load(handheld));
    mero::handheld::Database* orders = handheld.FindDatabase("Orders");
    ASSERT_NE(orders, nullptr);
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(orders->ReplaceRecord(kFirstId + i, mero::kRecAttrDirty,
                                      TextHandheldBytes("handheld " + std::to_string(i))),
                mero::kStatusOk);
    }
    for (int i = 400; i < 500; ++i) {
      ASSERT_EQ(orders->ReplaceRecord(kFirstId + i, mero::kRecAttrDeleted | mero::kRecAttrDirty,
                                      TextHandheldBytes("record " + std::to_string(i))),
                mero::kStatusOk);
    }
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(
          orders->AppendRecord({static_cast<std::uint32_t>(0x800000 + i), mero::kRecAttrDirty,
                                TextHandheldBytes("new on the handheld " + std::to_string(i))}),
          mero::kStatusOk);
    }
    orders->changed = true;
    ASSERT_TRUE(image.Save(handheld));

    mero::PosixFileSystem files;
    std::unique_ptr<DesktopDatabase> desktop;
    ASSERT_EQ(mero::LoadDesktopFileInto(files, User() + "/Orders.cdb", &desktop), mero::kStatusOk);
    for (int i = 300; i < 800; ++i) {
      DesktopRecord* record = nullptr;
      ASSERT_TRUE(desktop->FindById(kFirstId + i, &record));
      if (i < 700) {
        ASSERT_EQ(record->CopyData(MakeTextRecord({0, 0, "desktop " + std::to_string(i)})),
                  mero::kStatusOk);
        record->m_status |= mero::kRecordModified;
      } else {
        record->m_status |= mero::kRecordDeleted;
      }
    }
    for (int i = 0; i < 200; ++i) {
      desktop->AddRecord(
          MakeTextRecord({0, mero::kRecordNew, "new on the desktop " + std::to_string(i)}));
    }
    desktop->m_modified = true;
    ASSERT_EQ(mero::SaveDesktopFile(files, *desktop, User() + "/Orders.cdb"), 1);
  }

  /// What both sides must hold once the changes are synchronized.
  static std::vector<std::string> Expected() {
    std::vector<std::string> texts;
    for (int i = 0; i < kRecords; ++i) {
      if (i < 300) texts.push_back("handheld " + std::to_string(i));
      if (i >= 300 && i < 400) {  // changed on both sides: both versions stay
        texts.push_back("handheld " + std::to_string(i));
        texts.push_back("desktop " + std::to_string(i));
      }
      // Deleted on the handheld and changed on the desktop: the change stays.
      if (i >= 400 && i < 700) texts.push_back("desktop " + std::to_string(i));
      if (i >= 800) texts.push_back("record " + std::to_string(i));
    }
    for (int i = 0; i < 200; ++i) {
      texts.push_back("new on the handheld " + std::to_string(i));
      texts.push_back("new on the desktop " + std::to_string(i));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  FolderState Snapshot() const {
    FolderState state;
    for (const std::string& folder : {Image(), User()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        // The last generation is merosync's own, and not what is tested here.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        state[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    std::ifstream registry(root_ / "registry", std::ios::binary);
    state[root_ / "registry"] = std::string(std::istreambuf_iterator<char>(registry), {});
    return state;
  }
  void Restore(const FolderState& state) const {
    for (const std::string& folder : {Image(), User()}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    for (const auto& [path, bytes] : state) std::ofstream(path, std::ios::binary) << bytes;
  }

  /// Counts what is wrong with the two sides: records lost or doubled,
  /// records that differ between the sides, change marks left, unloadable or
  /// half-written files. 0 when all is well; each problem is reported.
  int Problems(const std::string& where, const std::string& image) {
    int problems = 0;
    mero::handheld::Handheld handheld;
    std::vector<std::string> skipped;
    if (!mero::image::ImageFolder(image, [&](const std::string& l) { skipped.push_back(l); })
             .Load(handheld) ||
        !skipped.empty()) {
      ADD_FAILURE() << where << ": the image does not load";
      return 1;
    }
    const mero::handheld::Database* orders = handheld.FindDatabase("Orders");
    mero::PosixFileSystem files;
    std::unique_ptr<DesktopDatabase> desktop, backup;
    if (orders == nullptr ||
        mero::LoadDesktopFileInto(files, User() + "/Orders.cdb", &desktop) != mero::kStatusOk ||
        mero::LoadDesktopFileInto(files, User() + "/Orders.bak", &backup) != mero::kStatusOk) {
      ADD_FAILURE() << where << ": a file does not load";
      return 1;
    }
    std::map<std::uint32_t, std::string> onHandheld, onDesktop;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < orders->records().size(); ++i) {
      const auto& r = orders->records().At(i);
      onHandheld[r.id] = TextOfHandheldBytes(r.bytes);
      if (r.attributes != 0) ++problems;
    }
    for (const DesktopRecord& r : desktop->Records()) {
      const std::string text(reinterpret_cast<const char*>(r.m_data.data()));
      onDesktop[r.m_id] = text;
      texts.push_back(text);
      if ((r.m_status & mero::kRecordFlagsMask) != 0) ++problems;
    }
    std::sort(texts.begin(), texts.end());
    const std::vector<std::string> expected = Expected();
    std::vector<std::string> lost, doubled;
    std::set_difference(expected.begin(), expected.end(), texts.begin(), texts.end(),
                        std::back_inserter(lost));
    std::set_difference(texts.begin(), texts.end(), expected.begin(), expected.end(),
                        std::back_inserter(doubled));
    if (!lost.empty()) ADD_FAILURE() << where << ": " << lost.size() << " lost, " << lost[0];
    if (!doubled.empty())
      ADD_FAILURE() << where << ": " << doubled.size() << " extra, " << doubled[0];
    if (onHandheld != onDesktop) ADD_FAILURE() << where << ": the two sides differ";
    problems += static_cast<int>(lost.size() + doubled.size()) + (onHandheld != onDesktop);
    // Records neither side changed keep their IDs: no side was copied over the
    // other to make up for changes that went astray.
    int renumbered = 0;
    for (int i = 800; i < kRecords; ++i) {
      const auto found = onDesktop.find(kFirstId + static_cast<std::uint32_t>(i));
      renumbered += found == onDesktop.end() || found->second != "record " + std::to_string(i);
    }
    if (renumbered != 0) ADD_FAILURE() << where << ": " << renumbered << " records renumbered";
    problems += renumbered;
    for (const std::string& folder : {image, User()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (mero::IsReplacementName(name) || entry.path().extension() == ".sync") {
          ADD_FAILURE() << where << ": left " << name;
          ++problems;
        }
      }
    }
    return problems;
  }

  TempFolder root_;
};

TEST_F(KilledAndConcurrentSyncTest, KilledAtSpreadOutMomentsThenSynchronizedLosesNothing) {
  MakeChangedFolders();
  const FolderState start = Snapshot();
  // The shortest of a few clean runs: the kills below then fall inside the
  // runs however busy the machine is.
  auto clean = Clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    Restore(start);
    const Clock::time_point began = Clock::now();
    ASSERT_EQ(Sync(Image()), 0);
    clean = std::min(clean, Clock::now() - began);
    ASSERT_EQ(Problems("clean run", Image()), 0);
  }

  constexpr int kRuns = 60;
  int killed = 0, damaged = 0;
  for (int run = 0; run < kRuns; ++run) {
    Restore(start);
    const pid_t child = Start(SyncArguments(Image()));
    // Moments spread over the whole run.
    std::this_thread::sleep_for(clean * (run + 1) / kRuns);
    ::kill(child, SIGKILL);
    killed += Wait(child) == -SIGKILL;
    const int recovered = Sync(Image());
    EXPECT_EQ(recovered, 0) << "run " << run;
    damaged += Problems("run " + std::to_string(run), Image()) != 0;
  }
  std::cout << "kill sweep: " << kRuns << " runs of " << kRecords << " records, " << killed
            << " killed, " << damaged << " with a record lost, doubled, renumbered or "
            << "a file left half written\n";
  // Most runs are stopped part way; the sweep means nothing otherwise.
  EXPECT_GT(killed, kRuns / 4);
  EXPECT_EQ(damaged, 0);
}

// Two synchronizations of one user folder started together, of one image or
// of two: one runs, the other is refused before it touches anything.
TEST_F(KilledAndConcurrentSyncTest, TwoSyncsOfOneFolderAtOnceNeverTearAFile) {
  MakeChangedFolders();
  const FolderState start = Snapshot();
  constexpr int kPairs = 10;
  int refused = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    Restore(start);
    // The second image is a copy of the first: the same handheld seen twice.
    const std::string second = root_ / "image2";
    fs::remove_all(second);
    fs::copy(Image(), second);
    const bool sameImage = pair % 2 == 0;
    const pid_t a = Start(SyncArguments(Image()));
    const pid_t b = Start(SyncArguments(sameImage ? Image() : second));
    const int first = Wait(a), other = Wait(b);
    const std::string where = "pair " + std::to_string(pair);
    // Either both ran one after the other, or one was refused.
    EXPECT_TRUE((first == 0 && other == 0) || (first == 0 && other == kExitLocked) ||
                (first == kExitLocked && other == 0))
        << where << ": " << first << ", " << other;
    refused += first == kExitLocked || other == kExitLocked;
    // The winner's image is the one synchronized with the folder; a clean
    // run finishes anything left to do.
    const std::string image = (first == 0 || sameImage) ? Image() : second;
    EXPECT_EQ(Sync(image), 0) << where;
    EXPECT_EQ(Problems(where, image), 0);
  }
  std::cout << "concurrent pairs: " << kPairs << ", " << refused << " refused\n";
  EXPECT_GT(refused, 0) << "no pair ever ran at the same time";
}

}  // namespace
}  // namespace merosync
