// A synchronization stopped at any step it takes on the disk: every file
// operation of a run fails in turn, or the process dies there, on the user
// folder and the handheld image alike. A clean run afterwards must find every
// change of either side on both sides, once, and every file whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "codec/HeaderBlock.h"
#include "conduit/testing/SyncFixture.h"
#include "image/ImageFolder.h"
#include "platform/ReplacementNames.h"
#include "support/FaultyFileSystem.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::HhRec;
using testing::MakeDesktopRecord;
using testing::Rec;
using Texts = std::vector<std::string>;  // sorted, so that a double shows

constexpr std::uint8_t kDirty = kRecAttrDirty;
constexpr std::uint8_t kGone = kRecAttrDeleted | kRecAttrDirty;

// Files by name, for putting two folders back as they were.
using FolderState = std::map<std::string, std::string>;

FolderState ReadFolder(const std::string& folder) {
  FolderState state;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    state[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return state;
}

void WriteFolder(const std::string& folder, const FolderState& state) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& [name, bytes] : state) {
    std::ofstream(fs::path(folder) / name, std::ios::binary) << bytes;
  }
}

extern const Texts kTwoWay;

class DurabilityTest : public testing::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    image_ = folder_.string() + "-image";
    fs::remove_all(image_);
    fs::create_directories(image_);
    test_.platform.files = &faulty_;
  }
  void TearDown() override {
    fs::remove_all(image_);
    SyncFixture::TearDown();
  }

  /// One synchronization as merosync runs it: the image is loaded into the
  /// handheld, each database goes back to its file when the conduit closes
  /// it, and what is left at the end.
  Status HostSync(std::int32_t syncType) {
    image::ImageFolder image(
        image_, [this](const std::string& line) { warnings_.push_back(line); }, &faulty_);
    if (!image.Load(test_.handheld)) return kStatusFailed;
    test_.handheld.SetCloseObserver(
        [&image](handheld::Database& db) { return image.SaveDatabase(db); });
    props_->syncType = syncType;
    const Status status = NewConduit()->Synchronize();
    test_.handheld.SetCloseObserver(nullptr);
    const bool saved = image.Save(test_.handheld);
    return status != kStatusOk ? status : saved ? kStatusOk : kStatusFailed;
  }

  /// Changes the image's Orders database as a handheld user would.
  void EditHandheld(const std::function<void(handheld::Database&)>& edit) {
    handheld::Handheld scratch;
    image::ImageFolder image(image_, [](const std::string&) {});
    ASSERT_TRUE(image.Load(scratch));
    handheld::Database* db = scratch.FindDatabase("Orders");
    ASSERT_NE(db, nullptr);
    edit(*db);
    db->changed = true;
    ASSERT_TRUE(image.Save(scratch));
  }

  /// A first synchronization of six records, then changes on both sides: the
  /// handheld changes, deletes and adds; the desktop changes, deletes, adds
  /// (once as a new record, once as a changed record without an ID); both
  /// change delta.
  void MakeChangesOnBothSides() {
    PutHandheld({{0x11, kDirty, "alpha"},
                 {0x12, kDirty, "bravo"},
                 {0x13, kDirty, "charlie"},
                 {0x14, kDirty, "delta"},
                 {0x15, kDirty, "echo"},
                 {0x16, kDirty, "foxtrot"}});
    test_.handheld.FindDatabase("Orders")->changed = true;
    ASSERT_TRUE(image::ImageFolder(image_, [](const std::string&) {}).Save(test_.handheld));
    ASSERT_EQ(HostSync(kSyncTypeFast), kStatusOk);
    EditHandheld([](handheld::Database& db) {
      ASSERT_EQ(db.ReplaceRecord(0x12, kDirty, testing::HandheldBytes("bravo-hh")), kStatusOk);
      ASSERT_EQ(db.ReplaceRecord(0x13, kGone, testing::HandheldBytes("charlie")), kStatusOk);
      ASSERT_EQ(db.ReplaceRecord(0x14, kDirty, testing::HandheldBytes("delta-hh")), kStatusOk);
      ASSERT_EQ(db.AppendRecord({0x17, kDirty, testing::HandheldBytes("golf-hh")}), kStatusOk);
    });
    EditDesktop([](DesktopDatabase& db) {
      SetText(db, 0x15, "echo-pc", kRecordModified);
      SetText(db, 0x14, "delta-pc", kRecordModified);
      DesktopRecord* gone = nullptr;
      ASSERT_TRUE(db.FindById(0x16, &gone));
      gone->m_status |= kRecordDeleted;
      db.AddRecord(MakeDesktopRecord({0, kRecordNew, "hotel-pc"}));
      db.AddRecord(MakeDesktopRecord({0, kRecordModified, "india-pc"}));
    });
  }

  FolderState Snapshot() {
    FolderState state;
    for (const auto& [name, bytes] : ReadFolder(folder_.string())) state["user/" + name] = bytes;
    for (const auto& [name, bytes] : ReadFolder(image_)) state["image/" + name] = bytes;
    return state;
  }
  void Restore(const FolderState& state) {
    FolderState user, image;
    for (const auto& [name, bytes] : state) {
      (name.rfind("user/", 0) == 0 ? user[name.substr(5)] : image[name.substr(6)]) = bytes;
    }
    WriteFolder(folder_.string(), user);
    WriteFolder(image_, image);
  }

  /// Both sides hold `expected` once each, under the same IDs, without change
  /// marks; the .bak is the .cdb's state; nothing half written is left.
  void ExpectWhole(const Texts& expected, const std::string& where) {
    handheld::Handheld loaded;
    std::vector<std::string> skipped;
    image::ImageFolder image(image_, [&](const std::string& line) { skipped.push_back(line); });
    ASSERT_TRUE(image.Load(loaded)) << where;
    EXPECT_TRUE(skipped.empty()) << where << skipped.front();
    const handheld::Database* db = loaded.FindDatabase("Orders");
    ASSERT_NE(db, nullptr) << where;
    std::vector<Rec> handheld;
    for (std::size_t i = 0; i < db->records().size(); ++i) {
      const handheld::Record& r = db->records().At(i);
      EXPECT_EQ(r.attributes, 0) << where << " handheld record " << r.id;
      handheld.push_back({r.id, 0, testing::HandheldText(r.bytes)});
    }
    const std::vector<Rec> desktop = ReadDesktop(".cdb");
    Texts texts;
    for (const Rec& r : desktop) {
      EXPECT_EQ(r.status & kRecordFlagsMask, 0) << where << " desktop record " << r.text;
      texts.push_back(r.text);
    }
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, expected) << where;
    auto byId = [](std::vector<Rec> records) {
      std::sort(records.begin(), records.end(),
                [](const Rec& a, const Rec& b) { return a.id < b.id; });
      return records;
    };
    EXPECT_EQ(byId(handheld), byId(desktop)) << where;
    // A two-way synchronization keeps the IDs of records it did not need to
    // send: no side was copied over the other to make up for a loss.
    if (expected == kTwoWay) {
      for (const Rec& r : desktop) {
        if (r.text == "alpha") {
          EXPECT_EQ(r.id, 0x11u) << where << ": the records were renumbered";
        }
      }
    }
    EXPECT_EQ(ReadDesktop(".bak"), desktop) << where;
    for (const std::string& folder : {folder_.string(), image_}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(IsReplacementName(name)) << where << " left " << name;
        EXPECT_NE(entry.path().extension(), ".sync") << where << " left " << name;
      }
    }
  }

  enum class Stop { kFailure, kDeath };

  /// Runs `syncType` from `start` once for every file operation of a clean
  /// run, stopping it there, then lets a clean `recovery` run and checks.
  /// `expectedAfter` tells, from the files a stopped run left, what both
  /// sides must hold once the recovery ran.
  void Sweep(const FolderState& start, std::int32_t syncType, std::int32_t recovery,
             const std::function<Texts()>& expectedAfter,
             const std::function<void(const std::string& where)>& alsoExpect = nullptr) {
    Restore(start);
    faulty_.FailAt(0);
    ASSERT_EQ(HostSync(syncType), kStatusOk);
    const std::vector<std::string> steps = faulty_.Trace();
    const int total = faulty_.Operations();
    ASSERT_GT(total, 20);
    std::cout << "sweep of " << ::testing::UnitTest::GetInstance()->current_test_info()->name()
              << ": " << total << " file operations, each failed and each killed\n";
    ExpectWhole(expectedAfter(), "clean run");
    if (alsoExpect) alsoExpect("clean run");
    for (Stop stop : {Stop::kFailure, Stop::kDeath}) {
      for (int n = 1; n <= total; ++n) {
        const std::string where = std::string(stop == Stop::kFailure ? "failed" : "killed") +
                                  " at " + steps[static_cast<std::size_t>(n - 1)];
        Restore(start);
        if (stop == Stop::kFailure) {
          faulty_.FailAt(n);
          static_cast<void>(HostSync(syncType));  // the failure decides it; the files are tested
        } else {
          const pid_t child = fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            faulty_.KillAt(n);
            static_cast<void>(HostSync(syncType));  // killed on the way
            _exit(0);
          }
          int status = 0;
          ASSERT_EQ(waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFSIGNALED(status)) << where << ": the run was not stopped";
        }
        const Texts expected = expectedAfter();
        faulty_.FailAt(0);
        ASSERT_EQ(HostSync(recovery), kStatusOk) << where << "\n" << test_.log.Text();
        ExpectWhole(expected, where);
        if (alsoExpect) alsoExpect(where);
        // A further synchronization finds nothing to do.
        ASSERT_EQ(HostSync(kSyncTypeFast), kStatusOk) << where;
        ExpectWhole(expected, where + ", then a further fast sync");
      }
    }
  }

  /// The state after a first synchronization with changes on both sides, a
  /// .cdi of three records and a .csm dropped into the user folder.
  FolderState WithDroppedInstalls() {
    MakeChangesOnBothSides();
    EXPECT_EQ(HostSync(kSyncTypeFast), kStatusOk);
    auto phone = Database({{0, 0, "Ann"}, {0, 0, "Bob"}, {0, 0, "Cy"}});
    EXPECT_EQ(SaveDesktopFile(test_.files, *phone, Path("Phone.cdi")), 1);
    Drop("Calc.csm", kApplication);
    return Snapshot();
  }

  /// Both dropped files installed once and gone from the folder: the
  /// application's one record on the handheld, the .cdi's records on the
  /// handheld and in Phone.cdb alike, and its .bak the .cdb's state.
  void ExpectInstalledOnce(const std::string& where) {
    EXPECT_FALSE(fs::exists(folder_ / "Phone.cdi")) << where;
    EXPECT_FALSE(fs::exists(folder_ / "Calc.csm")) << where;
    handheld::Handheld loaded;
    ASSERT_TRUE(image::ImageFolder(image_, [](const std::string&) {}).Load(loaded)) << where;
    const handheld::Database* calc = loaded.FindDatabase("Calc");
    ASSERT_NE(calc, nullptr) << where;
    ASSERT_EQ(calc->records().size(), 1u) << where;
    EXPECT_EQ(calc->records().At(0).bytes,
              std::vector<std::uint8_t>(kApplication.begin(), kApplication.end()))
        << where;
    const handheld::Database* installed = loaded.FindDatabase("Phone");
    ASSERT_NE(installed, nullptr) << where;
    // Later runs read the database's layout from its header block.
    HeaderBlockInfo header;
    ASSERT_TRUE(installed->hasAppInfo) << where;
    ASSERT_EQ(ReadHeaderBlock(installed->appInfo.data(), installed->appInfo.size(), &header),
              kStatusOk)
        << where;
    EXPECT_EQ(header.fields, testing::TextFields()) << where;
    std::vector<Rec> onHandheld;
    for (std::size_t i = 0; i < installed->records().size(); ++i) {
      const handheld::Record& r = installed->records().At(i);
      onHandheld.push_back({r.id, r.attributes, testing::HandheldText(r.bytes)});
    }
    std::unique_ptr<DesktopDatabase> cdb;
    ASSERT_EQ(LoadDesktopFileInto(test_.files, Path("Phone.cdb"), &cdb), kStatusOk) << where;
    std::vector<Rec> onDesktop = Records(*cdb);
    std::sort(onHandheld.begin(), onHandheld.end(),
              [](const Rec& a, const Rec& b) { return a.text < b.text; });
    std::sort(onDesktop.begin(), onDesktop.end(),
              [](const Rec& a, const Rec& b) { return a.text < b.text; });
    EXPECT_EQ(onHandheld, onDesktop) << where;
    EXPECT_EQ(onDesktop.size(), 3u) << where;
    std::unique_ptr<DesktopDatabase> bak;
    ASSERT_EQ(LoadDesktopFileInto(test_.files, Path("Phone.bak"), &bak), kStatusOk) << where;
    EXPECT_EQ(Records(*bak), Records(*cdb)) << where;
  }

  const std::string kApplication = std::string(3000, 'x');
  std::string image_;
  FaultyFileSystem faulty_{test_.files};
  std::vector<std::string> warnings_;
};

const Texts kTwoWay = {"alpha",   "bravo-hh", "delta-hh", "delta-pc",
                       "echo-pc", "golf-hh",  "hotel-pc", "india-pc"};
const Texts kDesktopWins = {"alpha",   "bravo",    "charlie", "delta-pc",
                            "echo-pc", "hotel-pc", "india-pc"};

auto Always(const Texts& texts) {
  return [texts] { return texts; };
}

TEST_F(DurabilityTest, AFastSyncStoppedAtAnyStepLosesNothing) {
  MakeChangesOnBothSides();
  Sweep(Snapshot(), kSyncTypeFast, kSyncTypeFast, Always(kTwoWay));
}

TEST_F(DurabilityTest, ASlowSyncStoppedAtAnyStepLosesNothingAndASlowSyncRecovers) {
  MakeChangesOnBothSides();
  Sweep(Snapshot(), kSyncTypeSlow, kSyncTypeSlow, Always(kTwoWay));
}

TEST_F(DurabilityTest, ACopyToTheHandheldStoppedAtAnyStepIsFinishedByTheNextOne) {
  MakeChangesOnBothSides();
  Sweep(Snapshot(), kSyncTypeDesktopToHandheld, kSyncTypeDesktopToHandheld, Always(kDesktopWins));
}

// Once the copy has begun (its marker is on the disk), a two-way
// synchronization finishes it before it merges anything: the handheld may
// hold a part of it. A copy stopped before it began changed nothing, and one
// that ended left both sides alike; the two-way synchronization then merges.
TEST_F(DurabilityTest, ACopyToTheHandheldStoppedOnceBegunIsFinishedByAFastSync) {
  MakeChangesOnBothSides();
  Sweep(Snapshot(), kSyncTypeDesktopToHandheld, kSyncTypeFast, [this] {
    if (fs::exists(folder_ / "Orders.sync")) return kDesktopWins;
    Texts texts;
    for (const Rec& r : ReadDesktop(".cdb")) texts.push_back(r.text);
    std::sort(texts.begin(), texts.end());
    return texts == kDesktopWins ? kDesktopWins : kTwoWay;
  });
}

// Dropped-in files stopped at any step: each is installed once, and leaves
// the folder only once what it holds is on the handheld and, for a .cdi, in
// its desktop copy.
TEST_F(DurabilityTest, InstallsStoppedAtAnyStepAreDoneOnceByTheNextSync) {
  const FolderState start = WithDroppedInstalls();
  Sweep(start, kSyncTypeFast, kSyncTypeFast, Always(kTwoWay),
        [this](const std::string& where) { ExpectInstalledOnce(where); });
}

// The same when the handheld refuses a call instead: every call of the run
// fails in turn (a refusal, and the link lost there), and the next run
// installs what was left, once.
TEST_F(DurabilityTest, InstallsWhoseHandheldCallsFailAtAnyStepAreDoneOnceByTheNextSync) {
  const FolderState start = WithDroppedInstalls();
  Restore(start);
  test_.sync.ClearTrace();
  ASSERT_EQ(HostSync(kSyncTypeFast), kStatusOk);
  const int calls = test_.sync.TotalCalls();
  ASSERT_GT(calls, 20);
  std::cout << "sweep of handheld calls: " << calls << " calls, each refused and each lost\n";
  for (Status status : {kSyncErrGeneric, kSyncErrCommsLost}) {
    for (int n = 1; n <= calls; ++n) {
      Restore(start);
      test_.sync.ClearTrace();
      test_.sync.FailNthCall(n, status);
      static_cast<void>(HostSync(kSyncTypeFast));  // the refusal decides it; the files are tested
      const std::string where = "status " + std::to_string(static_cast<std::int32_t>(status)) +
                                " at call " + std::to_string(n) + "\n" + test_.sync.TraceText();
      test_.sync.ClearFailures();
      ASSERT_EQ(HostSync(kSyncTypeFast), kStatusOk) << where << "\n" << test_.log.Text();
      ExpectWhole(kTwoWay, where);
      ExpectInstalledOnce(where);
    }
  }
}

}  // namespace
}  // namespace mero
