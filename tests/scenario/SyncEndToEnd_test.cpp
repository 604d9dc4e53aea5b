// Whole synchronizations through the driver between the in-memory handheld
// and real .cdb files: a first sync, changes on both sides, a fast and a slow
// sync, with both sides, the files and the log checked after each.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "conduit/testing/SyncFixture.h"

namespace mero {
namespace {

using testing::HandheldBytes;
using testing::HhRec;
using testing::MakeDesktopRecord;
using testing::Rec;

constexpr std::uint8_t kDirty = kRecAttrDirty;
constexpr std::uint8_t kGone = kRecAttrDeleted | kRecAttrDirty;
constexpr const char kProgress[] = "-1|    Synchronizing Database File:  Orders";

/// A record as both sides should agree on it: ID and text.
struct Pair {
  std::uint32_t id;
  std::string text;
  bool operator==(const Pair& o) const { return id == o.id && text == o.text; }
  bool operator<(const Pair& o) const { return id != o.id ? id < o.id : text < o.text; }
};
std::ostream& operator<<(std::ostream& out, const Pair& p) {
  return out << "{" << std::hex << p.id << std::dec << ",\"" << p.text << "\"}";
}

class SyncEndToEnd : public testing::SyncFixture {
 public:
  Status Run(std::int32_t syncType) {
    props_->syncType = syncType;
    conduit_ = NewConduit();
    test_.log.Clear();
    return conduit_->Synchronize();
  }
  handheld::Database& Hh() { return *test_.handheld.FindDatabase("Orders"); }
  void HhReplace(std::uint32_t id, std::uint8_t attributes, const std::string& text) {
    ASSERT_EQ(Hh().ReplaceRecord(id, attributes, HandheldBytes(text)), kStatusOk) << id;
  }

  std::vector<Pair> HandheldPairs() const {
    std::vector<Pair> out;
    for (const HhRec& r : Handheld()) out.push_back({r.id, r.text});
    return out;
  }
  std::vector<Pair> DesktopPairs(const std::string& extension) {
    std::vector<Pair> out;
    for (const Rec& r : ReadDesktop(extension)) out.push_back({r.id, r.text});
    return out;
  }
  std::set<std::string> Texts(const std::vector<Pair>& pairs) const {
    std::set<std::string> out;
    for (const Pair& p : pairs) out.insert(p.text);
    return out;
  }

  /// The handheld's five records after a first sync, and the .cdb and .bak
  /// that sync left.
  void FirstSync() {
    PutHandheld({{0x11, kDirty, "alpha"},
                 {0x12, kDirty, "bravo"},
                 {0x13, kDirty, "charlie"},
                 {0x14, kDirty, "delta"},
                 {0x15, kDirty, "echo"}});
    ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  }
  /// Changes on both sides: the handheld adds, modifies and deletes; the
  /// desktop adds, modifies and deletes; both change 0x14.
  void ChangeBothSides() {
    ASSERT_EQ(Hh().AppendRecord({0x16, kDirty, HandheldBytes("foxtrot")}), kStatusOk);
    HhReplace(0x12, kDirty, "bravo-hh");
    HhReplace(0x13, kGone, "charlie");
    HhReplace(0x14, kDirty, "delta-hh");
    EditDesktop([](DesktopDatabase& db) {
      db.AddRecord(MakeDesktopRecord({0, kRecordNew, "golf"}));
      SetText(db, 0x15, "echo-pc", kRecordModified);
      SetText(db, 0x14, "delta-pc", kRecordModified);
      DesktopRecord* gone = nullptr;
      ASSERT_TRUE(db.FindById(0x11, &gone));
      gone->m_status |= kRecordDeleted;
    });
  }
};

TEST_F(SyncEndToEnd, FirstFastAndSlowSyncsLeaveBothSidesAlike) {
  // First sync: no .cdb yet, so the handheld's records make the desktop.
  FirstSync();
  const std::vector<Rec> first = {{0x11, 0, "alpha"},
                                  {0x12, 0, "bravo"},
                                  {0x13, 0, "charlie"},
                                  {0x14, 0, "delta"},
                                  {0x15, 0, "echo"}};
  EXPECT_EQ(ReadDesktop(".cdb"), first);
  EXPECT_EQ(ReadDesktop(".bak"), first);
  EXPECT_EQ(Handheld(), (std::vector<HhRec>{{0x11, 0, "alpha"},
                                            {0x12, 0, "bravo"},
                                            {0x13, 0, "charlie"},
                                            {0x14, 0, "delta"},
                                            {0x15, 0, "echo"}}));
  EXPECT_EQ(test_.log.Lines(), (std::vector<std::string>{"19|", kProgress, "20|MERO"}));
  EXPECT_EQ(test_.handheld.OpenDatabaseCount(), 0u);

  // Second sync, fast, over changes on both sides and one conflict.
  ChangeBothSides();
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  const std::vector<HhRec> handheld = Handheld();
  ASSERT_EQ(handheld.size(), 6u);
  // The two records the desktop sent get IDs of the handheld's choosing.
  const std::uint32_t golf = handheld[4].text == "golf" ? handheld[4].id : handheld[5].id;
  const std::uint32_t deltaPc = handheld[4].text == "golf" ? handheld[5].id : handheld[4].id;
  EXPECT_NE(golf, deltaPc);
  EXPECT_NE(golf, 0u);
  EXPECT_NE(deltaPc, 0u);
  const std::vector<Pair> second = {{0x12, "bravo-hh"}, {0x14, "delta-hh"}, {0x15, "echo-pc"},
                                    {0x16, "foxtrot"},  {golf, "golf"},     {deltaPc, "delta-pc"}};
  std::vector<Pair> sortedSecond = second;
  std::sort(sortedSecond.begin(), sortedSecond.end());
  std::vector<Pair> sortedHandheld = HandheldPairs();
  std::sort(sortedHandheld.begin(), sortedHandheld.end());
  EXPECT_EQ(sortedHandheld, sortedSecond);
  for (const HhRec& r : handheld) EXPECT_EQ(r.attributes, 0) << r;
  // The desktop lists its records in the handheld's order, without flags.
  std::vector<Rec> desktop;
  for (const HhRec& r : handheld) desktop.push_back({r.id, 0, r.text});
  EXPECT_EQ(ReadDesktop(".cdb"), desktop);
  EXPECT_EQ(ReadDesktop(".bak"), desktop);
  EXPECT_EQ(test_.log.Lines(),
            (std::vector<std::string>{
                "19|", kProgress,
                "0|   - The following record was modified on both Pilot and the Desktop:",
                "-1|Record contents (first 75 bytes):\n    delta-hh.",
                "-1|     This record will be duplicated on each platform.",
                "-1|     Delete the unwanted record and HotSync again.", "20|MERO"}));

  // Third sync, slow: the handheld changed a record without marking it and
  // lost one outright; the desktop changed one. The .bak tells them apart.
  HhReplace(0x16, 0, "foxtrot-hh");
  ASSERT_EQ(Hh().DeleteRecord(0x12), kStatusOk);
  EditDesktop([](DesktopDatabase& db) { SetText(db, 0x15, "echo-pc2", kRecordModified); });
  ASSERT_EQ(Run(kSyncTypeSlow), kStatusOk);
  std::vector<Rec> third;
  for (const Rec& r : desktop) {
    if (r.id == 0x12) continue;
    third.push_back({r.id, 0, r.id == 0x16 ? "foxtrot-hh" : r.id == 0x15 ? "echo-pc2" : r.text});
  }
  EXPECT_EQ(ReadDesktop(".cdb"), third);
  EXPECT_EQ(ReadDesktop(".bak"), third);
  std::vector<HhRec> thirdHandheld;
  for (const Rec& r : third) thirdHandheld.push_back({r.id, 0, r.text});
  EXPECT_EQ(Handheld(), thirdHandheld);
  EXPECT_EQ(test_.log.Lines(), (std::vector<std::string>{"19|", kProgress, "20|MERO"}));

  // A further sync of either kind changes nothing.
  for (std::int32_t type : {kSyncTypeFast, kSyncTypeSlow}) {
    ASSERT_EQ(Run(type), kStatusOk);
    EXPECT_EQ(ReadDesktop(".cdb"), third) << type;
    EXPECT_EQ(Handheld(), thirdHandheld) << type;
  }
}

// A refused read leaves handheld changes unread: nothing of the desktop's may
// be sent over them, and the handheld keeps its change markers.
TEST_F(SyncEndToEnd, ARefusedReadSendsNothingAndTheNextSyncCatchesUp) {
  FirstSync();
  ChangeBothSides();
  const std::vector<HhRec> handheld = Handheld();
  const std::string desktop = ReadFile("Orders.cdb");
  test_.sync.ClearTrace();
  test_.sync.FailAt(SyncOp::kReadNextModifiedRecord, 2, kSyncErrGeneric);
  // The host hears that the database was not synchronized.
  EXPECT_EQ(Run(kSyncTypeFast), kSyncErrGeneric);
  EXPECT_EQ(Handheld(), handheld);
  // Nothing was sent, so the desktop file stays as the user left it: the
  // one record read (0x12) is read again next time, with the others.
  EXPECT_EQ(ReadFile("Orders.cdb"), desktop);
  EXPECT_EQ(test_.log.Lines(),
            (std::vector<std::string>{
                "19|", kProgress, "8|   - Could not read the next Pilot record.",
                "-1|     Please check your connections and try again.",
                "14|   - Some Pilot records were not copied to the Desktop. Your computer may be",
                "-1|     full or you may have reached the maximum allowed records on the desktop.",
                "-1|     To correct this situation, delete some records and HotSync again.",
                "-1|     Desktop = 5, Pilot = 6", "21|MERO"}));
  test_.sync.ClearFailures();

  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  std::set<std::string> texts;
  for (const HhRec& r : Handheld()) texts.insert(r.text);
  EXPECT_EQ(texts, (std::set<std::string>{"bravo-hh", "delta-hh", "delta-pc", "echo-pc", "foxtrot",
                                          "golf"}));
}

// The fault sweeps: every library call of a clean run fails in turn.
struct Sweep {
  std::int32_t syncType;
  Status status;
  std::set<std::string> kept;  // the values a clean run keeps
};
const std::set<std::string> kTwoWayKept = {"bravo-hh", "delta-hh", "delta-pc",
                                           "echo-pc",  "foxtrot",  "golf"};
const std::set<std::string> kHandheldKept = {"alpha", "bravo-hh", "delta-hh", "echo", "foxtrot"};
const std::set<std::string> kDesktopKept = {"bravo", "charlie", "delta-pc", "echo-pc", "golf"};

class SyncFaultSweep : public SyncEndToEnd, public ::testing::WithParamInterface<Sweep> {
 public:
  /// Closes what a failed run left open, as a reconnecting host finds the
  /// handheld.
  void Reconnect() {
    for (int handle = 1; handle <= handheld::kMaxOpenDatabases; ++handle) {
      if (test_.handheld.OpenDatabaseCount() == 0) break;
      // A handle that is not open fails; the count ends the loop.
      static_cast<void>(test_.handheld.CloseDb(static_cast<std::uint8_t>(handle)));
    }
  }
  /// The handheld and the files as they stand, for a later comparison.
  std::vector<std::vector<Pair>> Snapshot() {
    return {HandheldPairs(), DesktopPairs(".cdb"), DesktopPairs(".bak")};
  }
  /// Every text on either side or in the .bak.
  std::set<std::string> AllTexts() {
    std::set<std::string> all;
    for (const auto& side : Snapshot()) {
      const std::set<std::string> texts = Texts(side);
      all.insert(texts.begin(), texts.end());
    }
    return all;
  }
  /// Both sides hold the same records, live and without flags.
  void ExpectConverged(const std::string& where) {
    std::vector<Pair> handheld = HandheldPairs();
    std::vector<Pair> desktop = DesktopPairs(".cdb");
    std::sort(handheld.begin(), handheld.end());
    std::sort(desktop.begin(), desktop.end());
    EXPECT_EQ(handheld, desktop) << where;
    for (const Rec& r : ReadDesktop(".cdb")) EXPECT_EQ(r.status & kRecordFlagsMask, 0) << where;
    for (const HhRec& r : Handheld()) EXPECT_EQ(r.attributes, 0) << where;
  }
};

TEST_P(SyncFaultSweep, EachFailedCallLosesNothingAndTheNextSyncConverges) {
  const Sweep sweep = GetParam();
  FirstSync();
  ChangeBothSides();
  const std::vector<std::vector<Pair>> before = Snapshot();
  const std::string cdb = ReadFile("Orders.cdb");
  const std::string bak = ReadFile("Orders.bak");
  std::vector<HhRec> records = Handheld();
  auto restore = [&] {
    test_.handheld.Reset();
    PutHandheld(records);
    Drop("Orders.cdb", cdb);
    Drop("Orders.bak", bak);
  };
  // A clean run from the same state counts the calls and gives the values
  // the sync means to keep: its deletions and replaced values may go.
  test_.sync.ClearTrace();
  ASSERT_EQ(Run(sweep.syncType), kStatusOk);
  const int calls = test_.sync.TotalCalls();
  ASSERT_GT(calls, 10);
  const std::set<std::string> kept = Texts(HandheldPairs());
  ASSERT_EQ(kept, sweep.kept);

  for (int n = 1; n <= calls; ++n) {
    const std::string where = "call " + std::to_string(n);
    restore();
    ASSERT_EQ(Snapshot(), before) << where;
    test_.sync.ClearTrace();
    test_.sync.FailNthCall(n, sweep.status);
    static_cast<void>(Run(sweep.syncType));  // the fault decides it; the trace is tested
    const std::string failed = test_.sync.TraceText();
    test_.sync.ClearFailures();
    Reconnect();

    const std::set<std::string> after = AllTexts();
    for (const std::string& value : kept) {
      EXPECT_TRUE(after.count(value)) << where << " lost \"" << value << "\"\n" << failed;
    }
    EXPECT_EQ(Run(sweep.syncType), kStatusOk) << where << "\n" << failed;
    ExpectConverged(where + "\n" + failed);
    const std::set<std::string> synced = Texts(HandheldPairs());
    for (const std::string& value : kept) {
      EXPECT_TRUE(synced.count(value)) << where << " did not sync \"" << value << "\"\n" << failed;
    }
    const std::vector<std::vector<Pair>> converged = Snapshot();
    // A one-way copy gives the records new IDs each time; a two-way sync
    // after it must find nothing to do.
    EXPECT_EQ(Run(kSyncTypeFast), kStatusOk) << where;
    EXPECT_EQ(Snapshot(), converged) << where << " changed on a further sync";
  }
}

std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) {
  static const char* const kNames[] = {"Fast", "Slow", "HandheldToDesktop", "DesktopToHandheld"};
  return std::string(kNames[info.param.syncType]) +
         (IsCommsError(info.param.status) ? "CommsLost" : "Generic");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SyncFaultSweep,
    ::testing::Values(Sweep{kSyncTypeFast, kSyncErrCommsLost, kTwoWayKept},
                      Sweep{kSyncTypeFast, kSyncErrGeneric, kTwoWayKept},
                      Sweep{kSyncTypeSlow, kSyncErrCommsLost, kTwoWayKept},
                      Sweep{kSyncTypeSlow, kSyncErrGeneric, kTwoWayKept},
                      Sweep{kSyncTypeHandheldToDesktop, kSyncErrCommsLost, kHandheldKept},
                      Sweep{kSyncTypeHandheldToDesktop, kSyncErrGeneric, kHandheldKept},
                      Sweep{kSyncTypeDesktopToHandheld, kSyncErrCommsLost, kDesktopKept},
                      Sweep{kSyncTypeDesktopToHandheld, kSyncErrGeneric, kDesktopKept}),
    SweepName);

}  // namespace
}  // namespace mero
