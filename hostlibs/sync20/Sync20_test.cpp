/*
 * Calls the library's C functions and checks their effect on the handheld that Sync20GetHandheld
 * returns. That handheld is one object for the whole process, so the fixture resets it before and
 * after each test and fills it with one database, "Orders", holding a single record.
 */
#include "sync20/Sync20.h"

#include <gtest/gtest.h>

#include <cstring>

#include "handheld/Handheld.h"
#include "platform/SyncApi.h"

namespace mero {
namespace {

class Sync20Test : public ::testing::Test {
 protected:
  void SetUp() override {
    handheld = Sync20GetHandheld();
    handheld->Reset();
    handheld::Database orders;
    orders.name = "Orders";
    // The record is marked dirty so that SyncReadNextModifiedRec has something to find.
    ASSERT_EQ(orders.AppendRecord(handheld::Record{0x123456, kRecAttrDirty, {1, 2, 3}}), kStatusOk);
    ASSERT_EQ(handheld->AddDatabase(std::move(orders)), kStatusOk);
  }
  void TearDown() override { handheld->Reset(); }

  handheld::Handheld* handheld = nullptr;
};

TEST_F(Sync20Test, HandleOutsideOneByteNeverAliasesAnOpenDatabase) {
  std::uint8_t handle = 0;
  ASSERT_EQ(kStatusOk, SyncOpenDB("Orders", 0, &handle, kOpenModeReadWrite));
  ASSERT_EQ(1, handle);
  // Cut to one byte, 257, 0x101 and -255 would all become 1, the handle just opened; 0 and 256
  // would become 0, and -1 would become 255.
  for (std::int32_t bad : {0, -1, 256, 257, 0x101, -255}) {
    std::int32_t count = -1;
    EXPECT_EQ(kSyncErrNotOpen, SyncGetDBRecordCount(bad, &count)) << bad;
    // The count keeps its preset value because WithHandle refuses the handle before the handheld
    // is asked.
    EXPECT_EQ(-1, count);
    EXPECT_EQ(kSyncErrNotOpen, SyncPurgeAllRecs(bad)) << bad;
    EXPECT_EQ(kSyncErrNotOpen, SyncCloseDB(bad)) << bad;
  }
  // Had a bad handle reached "Orders", the purge would have emptied it or the close would have
  // shut it.
  EXPECT_EQ(1u, handheld->FindDatabase("Orders")->records().size());
  EXPECT_TRUE(handheld->IsOpen("Orders"));
  EXPECT_EQ(kStatusOk, SyncCloseDB(handle));
}

TEST_F(Sync20Test, CallsReachTheHostsHandheld) {
  std::uint32_t registration = 0;
  ASSERT_EQ(kStatusOk, SyncRegisterConduit(&registration));
  DbListEntry entries[2];
  // On the way in, the room in entries; on the way out, the number of databases listed.
  std::int32_t count = 2;
  ASSERT_EQ(kStatusOk, SyncReadDBList(0, 0, 1, entries, &count));
  ASSERT_EQ(1, count);
  EXPECT_STREQ("Orders", entries[0].name);

  std::uint8_t handle = 0;
  ASSERT_EQ(kStatusOk, SyncOpenDB("Orders", 0, &handle, kOpenModeReadWrite));
  std::uint8_t buffer[8] = {};
  HandheldRecord record{};
  record.handle = handle;
  record.bufferSize = sizeof(buffer);
  record.buffer = buffer;
  ASSERT_EQ(kStatusOk, SyncReadNextModifiedRec(&record));
  EXPECT_EQ(0x123456u, std::uint32_t{record.recordId});
  EXPECT_EQ(0, std::memcmp(buffer, "\x01\x02\x03", 3));
  // The only dirty record has been delivered, so the second call finds no other.
  EXPECT_EQ(kSyncErrNotFound, SyncReadNextModifiedRec(&record));
  ASSERT_EQ(kStatusOk, SyncResetSyncFlags(handle));
  ASSERT_EQ(kStatusOk, SyncCloseDB(handle));
  // The reset cleared the dirty mark, the only attribute the record had.
  EXPECT_EQ(0, handheld->FindDatabase("Orders")->records().At(0).attributes);
  EXPECT_EQ(kStatusOk, SyncUnRegisterConduit(registration));
  EXPECT_EQ(0u, handheld->RegistrationCount());
}

}  // namespace
}  // namespace mero
