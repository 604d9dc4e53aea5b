// Slow synchronization against the .bak state, the one-way copies and the
// record order, by the record passes over the in-memory handheld.
#include <gtest/gtest.h>

#include "sync/testing/ConflictMatrix.h"
#include "sync/testing/RecordSyncFixture.h"

namespace mero {
namespace {

using testing::HhRec;
using testing::kFirstNewId;
using testing::Lines;
using testing::MatrixRow;
using testing::Rec;

// Base of the looping suites below, one-way copies and record order included: they derive from it
// to have Reset, while the matrix suite needs no loop and takes the plain fixture.
class SlowSyncTest : public testing::RecordSyncFixture {
 public:
  // gtest runs SetUp and TearDown once for a whole TEST_F, so a test that loops over cases calls
  // this to start each one with a new desktop, an empty handheld, an empty log and no injected
  // failures left from the case before.
  void Reset() {
    TearDown();
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearFailures();
    SetUp();
  }
};

/// A row of the conflict matrix as a slow synchronization meets it: the
/// handheld records carry no change markers, only the .bak of the last
/// synchronization tells what changed; a deleted record is still there,
/// marked deleted, until the commit purges it.
class SlowSyncMatrixTest : public testing::RecordSyncFixture,
                           public ::testing::WithParamInterface<MatrixRow> {};

TEST_P(SlowSyncMatrixTest, Row) {
  const MatrixRow& row = GetParam();
  const testing::Outcome after = testing::OutcomeFor(row, testing::kSlowSync);
  PutHandheld(testing::HandheldOf(row, testing::kSlowSync));
  // The .bak is written even for a row whose records were never synchronized. It then holds no
  // records, but its presence matters: with records on the desktop and no .bak, SlowSync would
  // stop before reading the handheld.
  WriteDesktop(".bak", testing::BackupOf(row));
  WriteDesktop(".cdb", testing::DesktopOf(row));
  Open();
  EXPECT_EQ(SlowSync(), kStatusOk);
  // The matrix gives the handheld as the commit leaves it, so the comparison is with the committed
  // state; before the commit, records marked deleted would still be there.
  EXPECT_EQ(CommittedHandheld(), after.handheld);
  EXPECT_EQ(DesktopRecords(), after.desktop);
  EXPECT_EQ(test_.log.Lines(), after.log);
}

// Only rows whose modes include kSlowSync are run, and each becomes a test named after its row, so
// row names must stay distinct once spaces and punctuation are dropped.
INSTANTIATE_TEST_SUITE_P(ConflictMatrix, SlowSyncMatrixTest,
                         ::testing::ValuesIn(testing::MatrixRows(testing::kSlowSync)),
                         testing::MatrixRowName);

// Without the last state no record can be told changed or new, deleted or
// unclaimed: nothing is synchronized, and the log says how to go on.
TEST_F(SlowSyncTest, WithoutABackupNothingIsSynchronized) {
  // One record on both sides with different texts, one on the handheld only and one on the desktop
  // only: the three situations that cannot be resolved without the last state.
  PutHandheld({{0x1001, 0, "H"}, {0x1002, 0, "new"}});
  WriteDesktop(".cdb", {{0x1001, 0, "a"}, {0x1003, 0, "desk only"}});
  Open();
  EXPECT_EQ(SlowSync(), kStatusHandheldOpenFailed);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "a"}, {0x1003, 0, "desk only"}}));
  // The .bak is looked for before the first handheld read, so the refusal costs no call to the
  // handheld.
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"22|    No backup file " + Path("Orders.bak") + " to compare with",
                   "-1|     HotSync once with Desktop overwrites Handheld or Handheld overwrites "
                   "Desktop."}));
}

TEST_F(SlowSyncTest, AnEmptyDesktopWithoutBackupTakesTheHandheld) {
  PutHandheld({{0x1001, 0, "a"}, {0x1002, 0x40, "b"}});
  // With no desktop records there is nothing to lose, so LoadBackupState accepts the missing .bak
  // and compares against an empty state. Record 0x1001 has no change marker but is missing from
  // that state, so it counts as changed and is taken over like 0x1002.
  Open();  // no .cdb: a new desktop database
  EXPECT_EQ(SlowSync(), kStatusOk);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "a"}, {0x1002, 0, "b"}}));
}

TEST_F(SlowSyncTest, AnUnreadableBackupGivesItsLoadCode) {
  PutHandheld({{0x1001, 0, "a"}});
  WriteDesktop(".cdb", {{0x1001, 0, "a"}});
  Drop("Orders.bak", "#CDBID: OTHER\r\n");
  Open();
  // LoadBackupState passes a format error on unchanged; only a .bak that cannot be opened or read
  // is turned into kStatusHandheldOpenFailed.
  EXPECT_EQ(SlowSync(), kStatusFormatError);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "a"}}));
}

TEST_F(SlowSyncTest, AReadThatEndsEarlyDropsNothingUnread) {
  struct Case {
    const char* name;
    Status status;
    Status result;
  };
  const Case cases[] = {{"refused", kSyncErrGeneric, kSyncErrGeneric},
                        {"link lost", kSyncErrCommsLost, kSyncErrCommsLost}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    PutHandheld({{0x1001, 0, "a"}, {0x1002, 0, "b"}, {0x1003, 0, "c"}});
    // 0x1001 and 0x1002 have no flags, so MarkUnclaimed marks them and the failed read must take
    // the marks off again. 0x1003 comes in with 0x11, already flagged, so it is not among the
    // marks of this call and must leave with 0x11.
    const std::vector<Rec> state = {{0x1001, 0, "a"}, {0x1002, 0, "b"}, {0x1003, 0x11, "c"}};
    WriteDesktop(".bak", state);
    WriteDesktop(".cdb", state);
    Open();
    // The second read fails, so 0x1001 has already gone through the conflict rules when the
    // synchronization ends.
    test_.sync.FailAt(SyncOp::kReadRecordByIndex, 2, c.status);
    EXPECT_EQ(SlowSync(), c.result);
    // 0x1002 and 0x1003 were never read: both stay, only the Orphan mark
    // that was there before the call is kept, and nothing is sent.
    EXPECT_EQ(DesktopRecords(), state);
    EXPECT_EQ(Handheld().size(), 3u);
    EXPECT_EQ(test_.sync.Calls(SyncOp::kPurgeDeletedRecords), 0);
  }
}

class OneWayCopyTest : public SlowSyncTest {};

TEST_F(OneWayCopyTest, HandheldToDesktop) {
  PutHandheld({{0x1001, 0, "a"}, {0x1002, 0x80, "gone"}, {0x1003, 0x40, "c"}});
  WriteDesktop(".cdb", {{0x2000, 0x04, "old"}});
  Open();
  EXPECT_EQ(CopyHandheldToDesktop(), kStatusOk);
  // The desktop's own record goes, pending change included; the handheld's deleted record is not
  // copied, and the change marker 0x40 does not become a desktop status bit.
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "a"}, {0x1003, 0, "c"}}));
  // The handheld keeps its deleted record until the copy is committed.
  EXPECT_EQ(Handheld(),
            (std::vector<HhRec>{{0x1001, 0, "a"}, {0x1002, 0x80, "gone"}, {0x1003, 0x40, "c"}}));
  EXPECT_EQ(test_.sync.Calls(SyncOp::kPurgeDeletedRecords), 0);
  EXPECT_TRUE(Desktop().m_modified);
}

TEST_F(OneWayCopyTest, EmptyHandheldToDesktop) {
  PutHandheld({});
  WriteDesktop(".cdb", {{0x2000, 0, "old"}});
  Open();
  EXPECT_EQ(CopyHandheldToDesktop(), kStatusOk);
  EXPECT_TRUE(DesktopRecords().empty());
  // An empty result is still a change, since the old record is gone.
  EXPECT_TRUE(Desktop().m_modified);
}

// A copy cut short by a refused read is not taken for a whole one.
TEST_F(OneWayCopyTest, ARefusedReadIsTheCopysResult) {
  PutHandheld({{0x1001, 0, "a"}, {0x1002, 0, "b"}});
  WriteDesktop(".cdb", {{0x2000, 0, "old"}});
  Open();
  test_.sync.FailAt(SyncOp::kReadRecordByIndex, 2, kSyncErrGeneric);
  EXPECT_EQ(CopyHandheldToDesktop(), kSyncErrGeneric);
  // The copy is not rolled back: the old record is already gone and only what was read before the
  // failure is there, so a caller must go by the status and not by the records.
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "a"}}));
  EXPECT_EQ(test_.log.Lines(), (Lines{"8|   - Could not read the next Pilot record.",
                                      "-1|     Please check your connections and try again."}));
  test_.sync.ClearFailures();
}

TEST_F(OneWayCopyTest, DesktopToHandheldWithTheThirdWriteFailing) {
  PutHandheld({{0x1001, 0, "old"}});
  WriteDesktop(".cdb", {{0x1001, 0x04, "one"},
                        {0, 0x08, "two"},
                        {0x1005, 0x14, "three"},
                        {0x1006, 0x02, "deleted"},
                        {0, 0x08, "four"},
                        {0x1007, 0, "five"}});
  Open();
  // The writes follow the desktop order, so the third one is "three".
  test_.sync.FailAt(SyncOp::kWriteRecord, 3, kSyncErrNoSpace);
  EXPECT_EQ(CopyDesktopToHandheld(), kSyncErrNoSpace);
  // The two records sent have their new IDs and no flags. The copy ends at the failed write: the
  // records after it keep their IDs and flags, and the deleted one is not purged.
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{kFirstNewId, 0, "one"},
                                                {kFirstNewId + 1, 0, "two"},
                                                {0x1005, 0x10, "three"},
                                                {0x1006, 0x02, "deleted"},
                                                {0, 0x08, "four"},
                                                {0x1007, 0, "five"}}));
  // The handheld was emptied before the first write, so its old record does not come back when a
  // later write fails.
  EXPECT_EQ(Handheld(), (std::vector<HhRec>{{kFirstNewId, 0, "one"}, {kFirstNewId + 1, 0, "two"}}));
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"9|   - Could not copy the following record to Pilot:",
                   "-1|Record contents (first 75 bytes):\n    three.",
                   "-1|     Your Pilot may be full.  Check the Pilot's Memory Application."}));
}

TEST_F(OneWayCopyTest, DesktopToHandheldOfDeletedRecordsOnly) {
  PutHandheld({{0x1001, 0, "old"}});
  // 0x0A is new (0x08) and deleted (0x02) together: such a record is not sent either, and a copy
  // that succeeds purges both from the desktop.
  WriteDesktop(".cdb", {{0x1001, 0x02, "a"}, {0, 0x0A, "b"}});
  Open();
  EXPECT_EQ(CopyDesktopToHandheld(), kStatusOk);
  EXPECT_TRUE(Handheld().empty());
  EXPECT_TRUE(DesktopRecords().empty());
}

TEST_F(OneWayCopyTest, DeleteAllRefused) {
  PutHandheld({{0x1001, 0, "old"}});
  WriteDesktop(".cdb", {{0, 0x08, "a"}});
  Open();
  test_.sync.FailAll(SyncOp::kDeleteAllRecords, kSyncErrGeneric);
  EXPECT_EQ(CopyDesktopToHandheld(), kStatusDeleteAllFailed);
  // Emptying the handheld comes before any write, so the record keeps its new flag and still has
  // no ID.
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0, 0x08, "a"}}));
  EXPECT_TRUE(test_.log.Lines().empty());
}

class RecordOrderTest : public SlowSyncTest {};

TEST_F(RecordOrderTest, DesktopFollowsTheHandheldsOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> handheld;  // IDs in handheld order
    std::vector<std::uint32_t> desktop;
    std::vector<std::uint32_t> after;
  };
  // The map is read for as many entries as the desktop has records; desktop records it does not
  // name come first, the others follow in map order. In the second case three entries are read, 9,
  // 2 and 1: 9 matches nothing, 3 is not named, and the result is 3, 2, 1.
  const Case cases[] = {
      {"same records", {3, 1, 2}, {1, 2, 3}, {3, 1, 2}},
      {"unknown ID on the handheld", {9, 2, 1, 3}, {1, 2, 3}, {3, 2, 1}},
      {"desktop record the map does not name", {2, 1}, {0, 1, 2}, {0, 2, 1}},
      {"more records on the handheld than on the desktop",
       {4, 3, 2, 1},
       {1, 2, 4},
       {1, 4, 2}},  // the map names 4, 3, 2 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::vector<HhRec> hh;
    for (std::uint32_t id : c.handheld) hh.push_back({id, 0, "x"});
    PutHandheld(hh);
    std::vector<Rec> desk;
    for (std::uint32_t id : c.desktop) desk.push_back({id, 0, "x"});
    WriteDesktop(".cdb", desk);
    Open();
    EXPECT_EQ(ApplyRecordOrder(), kStatusOk);
    std::vector<std::uint32_t> order;
    for (const Rec& r : DesktopRecords()) order.push_back(r.id);
    EXPECT_EQ(order, c.after);
    // A new order alone does not mark the database as modified.
    EXPECT_FALSE(Desktop().m_modified);
  }
}

TEST_F(RecordOrderTest, EmptyDesktopAsksNothingAndAFailureKeepsTheOrder) {
  PutHandheld({{1, 0, "x"}});
  Open();
  EXPECT_EQ(ApplyRecordOrder(), kStatusOk);
  // The handheld has a record here, so the missing calls come from the empty desktop alone.
  EXPECT_EQ(test_.sync.TotalCalls(), 0);
  Reset();
  // The two sides are in opposite order, so a map applied in spite of the failure would show.
  PutHandheld({{2, 0, "x"}, {1, 0, "x"}});
  WriteDesktop(".cdb", {{1, 0, "x"}, {2, 0, "x"}});
  Open();
  test_.sync.FailAll(SyncOp::kReadPositionMap, kSyncErrGeneric);
  EXPECT_EQ(ApplyRecordOrder(), kSyncErrGeneric);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{1, 0, "x"}, {2, 0, "x"}}));
}

TEST_F(RecordOrderTest, LargeDatabasesAreReadInBatches) {
  // 20,000 records: four times that does not fit the 16-bit size field.
  std::vector<HhRec> hh;
  std::vector<Rec> desk;
  for (std::uint32_t i = 1; i <= 20000; ++i) {
    // The handheld holds the IDs from 20000 down to 1 and the desktop from 1 up, so every batch
    // has to be applied for the order to come out right.
    hh.push_back({20001 - i, 0, "x"});
    desk.push_back({i, 0, "x"});
  }
  PutHandheld(hh);
  WriteDesktop(".cdb", desk);
  Open();
  EXPECT_EQ(ApplyRecordOrder(), kStatusOk);
  // At four bytes an entry, 16,383 entries take 65,532 bytes, the most that fits 16 bits; one more
  // would need 65,536. The second batch starts at entry 16,383 and reads the remaining 3,617.
  EXPECT_EQ(test_.sync.Trace(), (std::vector<std::string>{"ReadPositionMap(1,0,16383)",
                                                          "ReadPositionMap(1,16383,3617)"}));
  const std::vector<Rec> records = DesktopRecords();
  // The size is asserted first because the loop below indexes 20,000 records.
  ASSERT_EQ(records.size(), 20000u);
  for (std::uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(records[i].id, 20000 - i);
}

}  // namespace
}  // namespace mero
