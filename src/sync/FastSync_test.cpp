// Fast and slow synchronization, one-way copies and record order, each run by
// the record passes over the in-memory handheld and real files.
#include <gtest/gtest.h>

#include "sync/testing/ConflictMatrix.h"
#include "sync/testing/RecordSyncFixture.h"

namespace mero {
namespace {

using testing::HhRec;
using testing::kDump;
using testing::kFirstNewId;
using testing::Lines;
using testing::MatrixRow;
using testing::Rec;

class FastSyncTest : public testing::RecordSyncFixture {};

/// A row of the conflict matrix, with the change markers the handheld sets
/// on what it changed, added or deleted since the last synchronization.
class FastSyncMatrixTest : public testing::RecordSyncFixture,
                           public ::testing::WithParamInterface<MatrixRow> {};

TEST_P(FastSyncMatrixTest, Row) {
  const MatrixRow& row = GetParam();
  const testing::Outcome after = testing::OutcomeFor(row, testing::kFastSync);
  PutHandheld(testing::HandheldOf(row, testing::kFastSync));
  WriteDesktop(".cdb", testing::DesktopOf(row));
  Open();
  EXPECT_EQ(FastSync(), kStatusOk);
  EXPECT_EQ(CommittedHandheld(), after.handheld);
  EXPECT_EQ(DesktopRecords(), after.desktop);
  EXPECT_EQ(test_.log.Lines(), after.log);
  EXPECT_TRUE(Desktop().m_modified);
}

INSTANTIATE_TEST_SUITE_P(ConflictMatrix, FastSyncMatrixTest,
                         ::testing::ValuesIn(testing::MatrixRows(testing::kFastSync)),
                         testing::MatrixRowName);

TEST_F(FastSyncTest, DeletionPassStopsAtTheFirstRecordToSend) {
  // 0x11 sorts after every flagged record below 0x10; with a 0x04 record in
  // front the deletion pass stops there and the 0x11 record is never reached.
  // A record changed and then deleted (0x06), or added and then deleted
  // (0x0A), sorts among the records to send: its deletion is what is sent.
  PutHandheld({{0x1001, 0, "a"}, {0x1002, 0, "b"}, {0x1003, 0, "c"}, {0x1004, 0, "d"}});
  WriteDesktop(".cdb", {{0x1001, 0x02, "a"},
                        {0x1002, 0x04, "B"},
                        {0x1003, 0x06, "C"},
                        {0, 0x0A, "E"},
                        {0x1004, 0x11, "d"}});
  Open();
  EXPECT_EQ(FastSync(), kStatusOk);
  EXPECT_EQ(Handheld(), (std::vector<HhRec>{{0x1002, 0, "B"}, {0x1004, 0, "d"}}));
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1002, 0, "B"}, {0x1004, 0x11, "d"}}));
}

TEST_F(FastSyncTest, AnOrphanBeyondTheCarriedBitsGoesWhenNothingIsSent) {
  PutHandheld({{0x1004, 0, "d"}});
  WriteDesktop(".cdb", {{0x1004, 0x11, "d"}});
  Open();
  EXPECT_EQ(FastSync(), kStatusOk);
  EXPECT_TRUE(DesktopRecords().empty());
  EXPECT_EQ(Handheld().size(), 1u);  // no handheld operation for an orphan
}

TEST_F(FastSyncTest, FailuresOfTheSends) {
  struct Case {
    const char* name;
    SyncOp op;
    Status status;
    Status result;
    std::vector<Rec> desktopAfter;
    Lines log;
  };
  // Desktop: one deletion, two changes and one addition, in that status order.
  const std::vector<Rec> desktop = {
      {0x1001, 0x02, "del"}, {0x1002, 0x04, "mod2"}, {0x1003, 0x04, "mod3"}, {0, 0x08, "add"}};
  auto modifyLog = [](const std::string& text) {
    return Lines{"11|   - Could not modify the following record on Pilot:", kDump + text + ".",
                 "-1|     Please check your connections and try again."};
  };
  const Lines deleteLog = {
      "12|   - Could not delete the following record on Pilot:", std::string(kDump) + "del.",
      "-1|     Please check your connections and try again."};
  const Lines addLog = {
      "9|   - Could not copy the following record to Pilot:", std::string(kDump) + "add.",
      "-1|     Your Pilot may be full.  Check the Pilot's Memory Application."};
  const Case cases[] = {
      // A deletion the handheld did not take stays on the desktop, to be sent
      // again by the next synchronization; the others are sent, and the
      // refusal is the synchronization's outcome.
      {"delete refused",
       SyncOp::kDeleteRecord,
       kSyncErrGeneric,
       kSyncErrGeneric,
       {{0x1001, 0x02, "del"}, {0x1002, 0, "mod2"}, {0x1003, 0, "mod3"}, {kFirstNewId, 0, "add"}},
       deleteLog},
      {"delete loses the link",
       SyncOp::kDeleteRecord,
       kSyncErrCommsLost,
       kSyncErrCommsLost,
       {{0x1001, 0x02, "del"}, {0x1002, 0x04, "mod2"}, {0x1003, 0x04, "mod3"}, {0, 0x08, "add"}},
       deleteLog},
      {"modify busy is tolerated",
       SyncOp::kWriteRecord,
       kSyncErrRecordBusy,
       kStatusOk,
       {{0x1002, 0x04, "mod2"}, {0x1003, 0, "mod3"}, {kFirstNewId, 0, "add"}},
       modifyLog("mod2")},
      // The deletion made stays listed, to be confirmed by the next sync.
      {"modify refused stops the pass",
       SyncOp::kWriteRecord,
       kSyncErrGeneric,
       kSyncErrGeneric,
       {{0x1001, 0x02, "del"}, {0x1002, 0x04, "mod2"}, {0x1003, 0x04, "mod3"}, {0, 0x08, "add"}},
       modifyLog("mod2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearFailures();
    SetUp();
    PutHandheld({{0x1001, 0, "del"}, {0x1002, 0, "old2"}, {0x1003, 0, "old3"}});
    WriteDesktop(".cdb", desktop);
    Open();
    test_.sync.FailAt(c.op, 1, c.status);
    EXPECT_EQ(FastSync(), c.result);
    EXPECT_EQ(DesktopRecords(), c.desktopAfter);
    EXPECT_EQ(test_.log.Lines(), c.log);
  }
  test_.sync.ClearFailures();
}

TEST_F(FastSyncTest, AFailedAdditionKeepsItsFlagsAndStopsTheSending) {
  PutHandheld({});
  WriteDesktop(".cdb", {{0, 0x08, "one"}, {0, 0x18, "two"}});
  Open();
  test_.sync.FailAt(SyncOp::kWriteRecord, 1, kSyncErrNoSpace);
  EXPECT_EQ(FastSync(), kSyncErrNoSpace);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0, 0x08, "one"}, {0, 0x18, "two"}}));
  EXPECT_EQ(test_.sync.Calls(SyncOp::kWriteRecord), 1);
  test_.sync.ClearFailures();
}

TEST_F(FastSyncTest, ReadFailures) {
  struct Case {
    const char* name;
    Status status;
    Status result;
    int purges;  // whether the desktop's changes were still sent
  };
  const Case cases[] = {
      // With handheld changes unread, sending the desktop's could overwrite
      // one of them: neither failure sends anything.
      {"refused", kSyncErrGeneric, kSyncErrGeneric, 0},
      {"link lost", kSyncErrCommsLost, kSyncErrCommsLost, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    test_.handheld.Reset();
    test_.log.Clear();
    SetUp();
    PutHandheld({{0x1001, 0x40, "hand"}});
    WriteDesktop(".cdb", {{0x1001, 0, "old"}});
    Open();
    test_.sync.FailAt(SyncOp::kReadNextModifiedRecord, 1, c.status);
    EXPECT_EQ(FastSync(), c.result);
    EXPECT_EQ(test_.sync.Calls(SyncOp::kPurgeDeletedRecords), c.purges);
    EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0x1001, 0, "old"}}));
    EXPECT_EQ(test_.log.Lines(), (Lines{"8|   - Could not read the next Pilot record.",
                                        "-1|     Please check your connections and try again."}));
    test_.sync.ClearFailures();
  }
}

TEST_F(FastSyncTest, ARecordTooLargeForTheDesktopStaysOnTheHandheld) {
  // Every LF becomes CR LF on the desktop: 20,000 of them pass the limit.
  PutHandheld({{0x1001, 0x40, std::string(20000, '\n')}, {0x1002, 0x40, "next"}});
  WriteDesktop(".cdb", {{0, 0x08, "desk"}});
  Open();
  EXPECT_EQ(FastSync(), kStatusAddToDesktopFailed);
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{0, 0x08, "desk"}}));  // nothing sent
  const Lines log = test_.log.Lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "13|   - Could not copy the following record to the Desktop:");
  EXPECT_EQ(log[1], std::string(kDump) + std::string(75, '.'));
}

TEST_F(FastSyncTest, ARecordTooLargeForTheHandheldIsNotSent) {
  // 32,000 CRs and a NUL fit the desktop; with its pad byte and the second
  // field's bytes the handheld form would not fit the transfer buffer.
  PutHandheld({});
  WriteDesktop(".cdb", {{0, 0x08, std::string(32765, 'x')}});
  Open();
  Desktop().SetFields({{kFieldString, 0}, {kFieldByteArray, 3}});
  EXPECT_EQ(FastSync(), kSyncErrBadArgument);
  EXPECT_EQ(test_.sync.Calls(SyncOp::kWriteRecord), 0);
  EXPECT_EQ(Desktop().Records().front().m_status, 0x08);
  ASSERT_FALSE(test_.log.Lines().empty());
  EXPECT_EQ(test_.log.Lines()[0], "9|   - Could not copy the following record to Pilot:");
}

}  // namespace
}  // namespace mero
