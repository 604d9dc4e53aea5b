// What the record passes leave for the commit of the database: the records
// they sent, the additions among them, the deletions they sent and the
// handheld records they saw deleted, and the handheld's side of the commit.
#include <gtest/gtest.h>

#include <algorithm>

#include "sync/testing/RecordSyncFixture.h"

namespace mero {
namespace {

using testing::HhRec;
using testing::Rec;
using Ids = std::vector<std::uint32_t>;

constexpr std::uint32_t kFirstNewId = 0x00A01001;  // the handheld's first assigned ID

class RecordSyncTest : public testing::RecordSyncFixture {
 public:
  Ids SentDeletionIds() const {
    Ids ids;
    for (const DesktopRecord& record : Sent().m_sentDeletions) ids.push_back(record.m_id);
    return ids;
  }
  Ids HandheldDeletedIds() const {
    Ids ids(Sent().m_handheldDeleted.begin(), Sent().m_handheldDeleted.end());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(RecordSyncTest, TheSendsAreKeptForTheCommitUntilTheHandheldHasThem) {
  // The handheld deleted 0x1004, which the desktop holds unchanged, and
  // 0x1005, which it does not know; the desktop deleted 0x1001, changed
  // 0x1002 and added one record.
  PutHandheld({{0x1001, 0, "del"},
               {0x1002, 0, "old"},
               {0x1003, 0, "same"},
               {0x1004, 0x80, "gone"},
               {0x1005, 0x80, "back"}});
  WriteDesktop(".cdb", {{0x1001, 0x02, "del"},
                        {0x1002, 0x04, "mod"},
                        {0x1003, 0, "same"},
                        {0x1004, 0, "gone"},
                        {0, 0x08, "add"}});
  Open();
  ASSERT_EQ(FastSync(), kStatusOk);
  EXPECT_EQ(Sent().m_sentIds, (Ids{0x1002, kFirstNewId}));
  EXPECT_EQ(Sent().m_addedIds, (Ids{kFirstNewId}));
  EXPECT_EQ(SentDeletionIds(), (Ids{0x1001}));
  EXPECT_EQ(HandheldDeletedIds(), (Ids{0x1004, 0x1005}));
  EXPECT_TRUE(Sent().Unconfirmed());

  // The commit purges what the handheld deleted, clears its markers and
  // closes it; the sends stay until the conduit has saved the desktop.
  test_.sync.ClearTrace();
  EXPECT_EQ(CommitHandheld(), kStatusOk);
  EXPECT_EQ(test_.sync.Trace(), (std::vector<std::string>{"PurgeDeletedRecords(1)",
                                                          "ResetSyncFlags(1)", "CloseDb(1)"}));
  EXPECT_TRUE(Sent().m_handheldDeleted.empty());
  EXPECT_EQ(Sent().m_sentIds, (Ids{0x1002, kFirstNewId}));
  EXPECT_EQ(Handheld(),
            (std::vector<HhRec>{{0x1002, 0, "mod"}, {0x1003, 0, "same"}, {kFirstNewId, 0, "add"}}));
}

TEST_F(RecordSyncTest, ACopyToTheHandheldForgetsWhatWasSentBefore) {
  PutHandheld({{0x1001, 0x80, "gone"}, {0x1002, 0, "old"}});
  WriteDesktop(".cdb", {{0x1002, 0x04, "mod"}});
  Open();
  ASSERT_EQ(FastSync(), kStatusOk);
  ASSERT_TRUE(Sent().Unconfirmed());
  ASSERT_FALSE(Sent().m_handheldDeleted.empty());
  EXPECT_EQ(CopyDesktopToHandheld(), kStatusOk);
  EXPECT_FALSE(Sent().Unconfirmed());
  EXPECT_TRUE(Sent().m_addedIds.empty());
  EXPECT_TRUE(Sent().m_handheldDeleted.empty());
  EXPECT_EQ(DesktopRecords(), (std::vector<Rec>{{kFirstNewId, 0, "mod"}}));
}

TEST_F(RecordSyncTest, ACommitThatCannotPurgeKeepsTheMarkersAndTheDeletedRecords) {
  struct Case {
    const char* name;
    Status purge;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      // The handheld is closed without its markers cleared: it reports the
      // same changes again.
      {"refused", kSyncErrGeneric, {"PurgeDeletedRecords(1) -> 16385", "CloseDb(1)"}},
      // After a lost link nothing more is asked of it.
      {"link lost", kSyncErrCommsLost, {"PurgeDeletedRecords(1) -> 8193"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    test_.handheld.Reset();
    test_.log.Clear();
    test_.sync.ClearFailures();
    SetUp();
    PutHandheld({{0x1001, 0x80, "gone"}});
    WriteDesktop(".cdb", {{0x1001, 0, "gone"}});
    Open();
    ASSERT_EQ(FastSync(), kStatusOk);
    test_.sync.ClearTrace();
    test_.sync.FailAt(SyncOp::kPurgeDeletedRecords, 1, c.purge);
    EXPECT_EQ(CommitHandheld(), c.purge);
    EXPECT_EQ(test_.sync.Trace(), c.trace);
    EXPECT_EQ(HandheldDeletedIds(), (Ids{0x1001}));
    EXPECT_EQ(test_.log.Lines(),
              (std::vector<std::string>{"10|   - Could not purge the deleted records on Pilot.",
                                        "-1|     Please check your connections and try again."}));
  }
  test_.sync.ClearFailures();
}

}  // namespace
}  // namespace mero
