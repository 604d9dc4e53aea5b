#include "support/ScriptedSyncLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestPlatform.h"

namespace mero {
namespace {

class ScriptedSyncLibraryTest : public ::testing::Test {
 protected:
  ScriptedSyncLibraryTest() {
    test.AddDatabase("Orders", 0x4D45524F, {handheld::Record{5, kRecAttrDirty, {1, 2}}});
  }

  // A short session: open, delete record 5, count, close.
  std::vector<Status> RunSession() {
    std::vector<Status> statuses;
    std::uint8_t handle = 1;  // what the open gives; kept when the open is failed
    statuses.push_back(platformSync.OpenDb("Orders", &handle));
    HandheldRecord record{};
    record.handle = handle;
    record.recordId = 5;
    statuses.push_back(platformSync.DeleteRecord(&record));
    std::int32_t count = -1;
    statuses.push_back(platformSync.GetRecordCount(handle, &count));
    statuses.push_back(platformSync.CloseDb(handle));
    return statuses;
  }

  // The session goes through the platform's library, so the test sees the
  // scripted library standing in front of the handheld.
  TestPlatform test;
  SyncLibrary& platformSync = *test.platform.sync;
  ScriptedSyncLibrary& sync = test.sync;
  handheld::Handheld& handheld = test.handheld;
};

TEST_F(ScriptedSyncLibraryTest, TracesAndCountsEveryCall) {
  EXPECT_EQ((std::vector<Status>{0, 0, 0, 0}), RunSession());
  EXPECT_EQ("OpenDb(Orders)\nDeleteRecord(1,5)\nGetRecordCount(1)\nCloseDb(1)\n", sync.TraceText());
  EXPECT_EQ(1, sync.Calls(SyncOp::kOpenDb));
  EXPECT_EQ(0, sync.Calls(SyncOp::kWriteRecord));
  EXPECT_EQ(4, sync.TotalCalls());
  EXPECT_EQ(0u, handheld.FindDatabase("Orders")->records().size());
}

TEST_F(ScriptedSyncLibraryTest, FailedCallNeverReachesTheLibrary) {
  sync.FailAt(SyncOp::kDeleteRecord, 1, kSyncErrCommsLost);
  EXPECT_EQ((std::vector<Status>{0, kSyncErrCommsLost, 0, 0}), RunSession());
  EXPECT_EQ(1u, handheld.FindDatabase("Orders")->records().size());
  EXPECT_EQ("OpenDb(Orders)\nDeleteRecord(1,5) -> 8193\nGetRecordCount(1)\nCloseDb(1)\n",
            sync.TraceText());
  // Only the first delete was to fail; the second one goes through.
  EXPECT_EQ((std::vector<Status>{0, 0, 0, 0}), RunSession());
}

TEST_F(ScriptedSyncLibraryTest, NthCallSweepFailsExactlyThatCall) {
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    sync.ClearFailures();
    sync.ClearTrace();
    sync.FailNthCall(n, kSyncErrGeneric);
    const std::vector<Status> statuses = RunSession();
    for (int call = 1; call <= 4; ++call) {
      // After a failed open every later call finds no open database.
      const Status expected = call == n ? kSyncErrGeneric : (n == 1 ? kSyncErrNotOpen : kStatusOk);
      EXPECT_EQ(expected, statuses[static_cast<std::size_t>(call - 1)]) << "call " << call;
    }
    // Only a failed close leaves the database open.
    EXPECT_EQ(n == 4, handheld.IsOpen("Orders"));
    if (n == 4) {
      ASSERT_EQ(handheld.CloseDb(1), kStatusOk);
    }
    // The delete of record 5 went through unless it or the open failed.
    EXPECT_EQ(n <= 2 ? 1u : 0u, handheld.FindDatabase("Orders")->records().size());
    // Put back for the next round; still there when the delete did not go through.
    ASSERT_EQ(handheld.FindDatabase("Orders")->AppendRecord(handheld::Record{5, kRecAttrDirty, {}}),
              n <= 2 ? kSyncErrAlreadyExists : kStatusOk);
  }
}

TEST_F(ScriptedSyncLibraryTest, FailAllFailsEveryCallOfThatOperation) {
  sync.FailAll(SyncOp::kGetRecordCount, kSyncErrCommsLost);
  RunSession();
  RunSession();
  EXPECT_EQ(2, sync.Calls(SyncOp::kGetRecordCount));
  EXPECT_EQ("GetRecordCount(1) -> 8193", sync.Trace()[2]);
  EXPECT_EQ("GetRecordCount(1) -> 8193", sync.Trace()[6]);
  EXPECT_EQ("CloseDb(1)", sync.Trace()[7]);
}

TEST_F(ScriptedSyncLibraryTest, LostLinkFailsThatCallAndEveryLaterOne) {
  sync.LoseLinkAt(SyncOp::kDeleteRecord, 1, kSyncErrCommsLost);
  EXPECT_EQ((std::vector<Status>{0, kSyncErrCommsLost, kSyncErrCommsLost, kSyncErrCommsLost}),
            RunSession());
  EXPECT_EQ(1u, handheld.FindDatabase("Orders")->records().size());
  EXPECT_TRUE(handheld.IsOpen("Orders"));
  // The link stays lost for the next session, until the failures are cleared.
  EXPECT_EQ(kSyncErrCommsLost, RunSession().front());
  sync.ClearFailures();
  ASSERT_EQ(handheld.CloseDb(1), kStatusOk);
  EXPECT_EQ((std::vector<Status>{0, 0, 0, 0}), RunSession());
  EXPECT_EQ(0u, handheld.FindDatabase("Orders")->records().size());
}

}  // namespace
}  // namespace mero
