/*
 * Checks the desktop database's code-to-name tables, its counting and emptying of records, and the
 * hand-over of a mirrored database to its table side. The name tests run small tables of cases in
 * both directions, since unknown input falls back to a default and the two directions are not
 * exact inverses. The database tests build their own instance and read its public state directly,
 * resetting m_modified where a call must be seen to set it. The mirrored tests first run without a
 * TableMirror, then with a fake one that logs its calls.
 */
#include "database/DesktopDatabase.h"

#include <gtest/gtest.h>

#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::MakeRecord;
using testing::Values;

TEST(FieldTypeNames, NameAndCodeBothWays) {
  struct Case {
    std::uint16_t code;
    const char* name;
  };
  // Code 3 is a gap between known codes, so it must give Unknown just as codes past the end do.
  const Case cases[] = {{0, "N"},  {1, "S"},       {2, "NA"},          {3, "Unknown"},
                        {4, "BA"}, {5, "Unknown"}, {0xFFFF, "Unknown"}};
  for (const Case& c : cases) EXPECT_STREQ(FieldTypeName(c.code), c.name) << c.code;
  struct Back {
    const char* name;
    std::uint16_t code;
  };
  // Case-sensitive and whole-word; anything else is a String.
  const Back back[] = {{"N", 0}, {"S", 1},  {"NA", 2},  {"BA", 4}, {"Unknown", 1},
                       {"n", 1}, {"na", 1}, {"NAN", 1}, {"", 1},   {"B", 1}};
  for (const Back& b : back) EXPECT_EQ(FieldTypeFromName(b.name), b.code) << b.name;
}

TEST(SyncModeNames, NameAndCodeBothWays) {
  struct Case {
    std::uint32_t mode;
    const char* name;
  };
  // Bit 0x8000 becomes a leading star and the low bits pick the name: 0x8003 gives *MERGE. Bits
  // above the low 16 are ignored, so 0x10003 reads as 3, and a mode without a name, such as 7,
  // reads as NOT_SPECIFIED.
  const Case cases[] = {
      {0, "NOT_SPECIFIED"}, {1, "PDA_TO_PC"},     {2, "PC_TO_PDA"},   {3, "MERGE"},
      {4, "NO_SYNC"},       {7, "NOT_SPECIFIED"}, {0x8003, "*MERGE"}, {0x8000, "*NOT_SPECIFIED"},
      {0x8004, "*NO_SYNC"}, {0x10003, "MERGE"}};
  for (const Case& c : cases) EXPECT_EQ(SyncModeName(c.mode), c.name) << c.mode;
  struct Back {
    const char* name;
    std::uint32_t mode;
  };
  // One leading star sets 0x8000 whatever follows it. An unknown rest adds 0, so **MERGE, whose
  // rest is *MERGE, gives 0x8000 and not 0x8003.
  const Back back[] = {{"MERGE", 3},        {"PC_TO_PDA", 2},     {"PDA_TO_PC", 1},
                       {"NO_SYNC", 4},      {"*NO_SYNC", 0x8004}, {"*", 0x8000},
                       {"merge", 0},        {"*bogus", 0x8000},   {"NOT_SPECIFIED", 0},
                       {"**MERGE", 0x8000}, {"MERGE ", 0}};
  for (const Back& b : back) EXPECT_EQ(SyncModeFromName(b.name), b.mode) << b.name;
}

TEST(DesktopDatabaseTest, FreshDatabaseHoldsNothing) {
  DesktopDatabase db;
  EXPECT_EQ(db.FieldCount(), 0);
  EXPECT_EQ(db.RecordCount(), 0u);
  EXPECT_EQ(db.m_syncMode, 0u);
  // SaveDesktopFile returns success without writing when this is false and the database is not
  // mirrored.
  EXPECT_FALSE(db.m_modified);
  EXPECT_FALSE(db.m_odbcMirrored);
  EXPECT_TRUE(db.Records().empty());
}

TEST(DesktopDatabaseTest, CountLiveRecordsLeavesOutDeletedOnly) {
  struct Case {
    std::vector<std::uint8_t> statuses;
    std::uint32_t live;
  };
  // Only bit 0x02 makes a record deleted, whatever else is set: 0x0A and 0xF2 do not count, while
  // 0x00, 0x04, 0x08 and 0xF0 do, which gives 4 in the last case.
  const Case cases[] = {{{}, 0},
                        {{0x02, 0x02, 0x02}, 0},
                        {{0x0A}, 0},
                        {{0x01}, 1},
                        {{0x00, 0x04, 0x08, 0x02, 0xF0, 0xF2}, 4}};
  for (const Case& c : cases) {
    DesktopDatabase db;
    for (std::uint8_t status : c.statuses)
      ASSERT_TRUE(db.AddRecord(MakeRecord(1, status, Values())));
    EXPECT_EQ(db.CountLiveRecords(), c.live) << c.statuses.size();
  }
}

TEST(DesktopDatabaseTest, ClearEmptiesAndMarksModified) {
  DesktopDatabase empty;
  EXPECT_EQ(empty.Clear(), kStatusOk);
  // Set even though there was nothing to remove.
  EXPECT_TRUE(empty.m_modified);

  auto db = testing::WorkedExampleDatabase();
  db->m_modified = false;
  EXPECT_EQ(db->Clear(), kStatusOk);
  EXPECT_TRUE(db->Records().empty());
  EXPECT_EQ(db->RecordCount(), 0u);
  EXPECT_TRUE(db->m_modified);
  EXPECT_EQ(db->FieldCount(), 4);  // the layout stays
}

TEST(DesktopDatabaseTest, InitialiseEmptyTakesTheLayout) {
  auto db = testing::WorkedExampleDatabase();
  db->m_modified = false;
  const FieldDescriptor fields[] = {{kFieldString, 10}, {kFieldByteArray, 7}};
  EXPECT_EQ(db->InitialiseEmpty(2, fields), kStatusOk);
  EXPECT_EQ(db->FieldCount(), 2);
  ASSERT_EQ(db->Fields().size(), 2u);
  EXPECT_EQ(db->Fields()[1], (FieldDescriptor{kFieldByteArray, 7}));
  EXPECT_EQ(db->RecordCount(), 0u);
  EXPECT_TRUE(db->Records().empty());
  EXPECT_TRUE(db->m_modified);
}

// The table side of a mirrored database is attached by the mirrored opening;
// without one nothing claims success.
TEST(DesktopDatabaseTest, MirroredDatabaseWithoutTableSideFails) {
  DesktopDatabase db;
  db.m_odbcMirrored = true;
  const FieldDescriptor fields[] = {{kFieldNumber, 0}};
  EXPECT_EQ(db.LoadFromTable(1, nullptr), kStatusFormatError);
  EXPECT_EQ(db.LoadFromTable(1, fields), kStatusDesktopOpenFailed);
  // The layout is taken before the missing table side fails the load, so it stays.
  EXPECT_EQ(db.FieldCount(), 1);
  EXPECT_EQ(db.InitialiseEmpty(1, fields), kStatusDesktopOpenFailed);
  EXPECT_EQ(db.SaveToTable(), kStatusDesktopOpenFailed);
}

class RecordingMirror : public TableMirror {
 public:
  // The string belongs to the caller and must outlive the mirror, which the database owns.
  explicit RecordingMirror(std::string* calls) : m_calls(calls) {}
  Status LoadRecords(DesktopDatabase& db) override {
    *m_calls += "load" + std::to_string(db.FieldCount()) + ";";
    // Differs from what the other two methods return, so the test can tell that each status is
    // passed on unchanged.
    return kStatusLayoutMismatch;
  }
  Status SaveRecords(DesktopDatabase&) override {
    *m_calls += "save;";
    return kStatusMissingRecord;
  }
  Status CreateTable(DesktopDatabase& db) override {
    *m_calls += "create" + std::to_string(db.Fields().size()) + ";";
    return kStatusOk;
  }

 private:
  std::string* m_calls;
};

TEST(DesktopDatabaseTest, MirroredDatabaseGoesThroughItsTableSide) {
  std::string calls;
  DesktopDatabase db;
  db.m_odbcMirrored = true;
  db.m_mirror = std::make_unique<RecordingMirror>(&calls);
  const FieldDescriptor fields[] = {{kFieldNumber, 0}, {kFieldString, 5}};
  EXPECT_EQ(db.LoadFromTable(2, fields), kStatusLayoutMismatch);
  EXPECT_EQ(db.InitialiseEmpty(2, fields), kStatusOk);
  EXPECT_EQ(db.SaveToTable(), kStatusMissingRecord);
  // The 2 after load shows that the layout is already in place when the mirror is called.
  EXPECT_EQ(calls, "load2;create2;save;");
}

}  // namespace
}  // namespace mero
