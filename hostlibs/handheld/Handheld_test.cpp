/*
 * Exercises an in-memory handheld through its public calls and checks both the returned status and
 * the stored data. In most tests AddDb puts a database into the fixture's Handheld, Open gets a
 * handle for it, and a packed block is filled, passed in and inspected afterwards. AddDb returns a
 * reference to the stored Database, so a test can compare what a call reported with what it really
 * changed. Where cases of one table reuse a database name, the handheld is reset before each of
 * them. The last test stands apart, with its own Handheld and a progress observer.
 */
#include "handheld/Handheld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mero::handheld {
namespace {

constexpr std::uint32_t kCreator = 0x4D45524F;  // 'MERO'
// The data used in the guarded tests does not contain this value, so a byte that was written can't
// pass for an untouched one.
constexpr std::uint8_t kGuard = 0xEE;

// Copies a field of a packed block: the checks take their arguments by
// reference, which a packed field cannot bind to.
template <typename T>
T Val(T value) {
  return value;
}

// The default is one byte, so a record whose content doesn't matter is still not empty; a test
// that needs an empty record passes {}.
Record MakeRecord(std::uint32_t id, std::uint8_t attributes,
                  std::vector<std::uint8_t> bytes = {1}) {
  return Record{id, attributes, std::move(bytes)};
}

class HandheldTest : public ::testing::Test {
 protected:
  // Builds the database aside, moves it in and returns a reference to the one the handheld holds,
  // through which tests set seeds and read flags. Some tests keep two such references at once, so
  // adding a database must leave references to earlier ones valid. The checks are EXPECT because
  // the ASSERT macros can't be used in a function that returns a value.
  Database& AddDb(const std::string& name, const std::vector<Record>& records = {}) {
    Database database;
    database.name = name;
    database.type = kUserType;
    database.creator = kCreator;
    for (const Record& record : records) EXPECT_EQ(kStatusOk, database.AppendRecord(record));
    Database* added = nullptr;
    EXPECT_EQ(kStatusOk, handheld.AddDatabase(std::move(database), &added));
    return *added;
  }

  // Starts from 0, which is not a handle that gets handed out, and reports a failed open as a test
  // failure without ending the test.
  std::uint8_t Open(const std::string& name) {
    std::uint8_t handle = 0;
    EXPECT_EQ(kStatusOk, handheld.OpenDb(name.c_str(), &handle));
    return handle;
  }

  // Reads into a buffer of `capacity` bytes followed by guard bytes.
  struct Read {
    Status status;
    HandheldRecord block;
    // The block's buffer pointer leads into this vector's heap storage. Returning a Read by value
    // keeps that storage, even when it is moved, so the pointer stays good; a copied Read would
    // have a block that still points at the original's bytes.
    std::vector<std::uint8_t> buffer;
  };
  Read ReadNextModified(std::uint8_t handle, std::uint16_t capacity = kRecordBufferSize) {
    // The whole vector gets the guard value, not just the eight bytes past the capacity, so a test
    // can also see whether a failed read touched the space it was allowed to use.
    Read read{0, {}, std::vector<std::uint8_t>(capacity + 8u, kGuard)};
    read.block.handle = handle;
    read.block.bufferSize = capacity;
    read.block.buffer = read.buffer.data();
    read.status = handheld.ReadNextModifiedRecord(&read.block);
    return read;
  }
  Read ReadByIndex(std::uint8_t handle, std::uint16_t index,
                   std::uint16_t capacity = kRecordBufferSize) {
    Read read{0, {}, std::vector<std::uint8_t>(capacity + 8u, kGuard)};
    read.block.handle = handle;
    read.block.index = index;
    read.block.bufferSize = capacity;
    read.block.buffer = read.buffer.data();
    read.status = handheld.ReadRecordByIndex(&read.block);
    return read;
  }

  // An *id of 0 asks for a new record, and any other value names the record to replace. The
  // block's ID is copied back whatever the status, so a caller can also check what a refused add
  // left there. Pass at least one byte: an empty vector may give a null pointer, and WriteRecord
  // refuses that even for size 0.
  Status Write(std::uint8_t handle, std::uint32_t* id, std::uint8_t attributes,
               std::vector<std::uint8_t> bytes) {
    HandheldRecord block{};
    block.handle = handle;
    block.recordId = *id;
    block.attributes = attributes;
    block.recordSize = static_cast<std::uint32_t>(bytes.size());
    block.bufferSize = static_cast<std::uint16_t>(bytes.size());
    block.buffer = bytes.data();
    const Status status = handheld.WriteRecord(&block);
    *id = block.recordId;
    return status;
  }

  // Lists the IDs in index order. Records flagged as deleted are included, because they stay in
  // the list until they are purged.
  static std::vector<std::uint32_t> Ids(const Database& database) {
    std::vector<std::uint32_t> ids;
    database.records().Visit(0, database.records().size(),
                             [&ids](const Record& r) { ids.push_back(r.id); });
    return ids;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with a fresh handheld;
  // only cases inside one test need Reset.
  Handheld handheld;
};

// ---- Record IDs.

TEST_F(HandheldTest, AddedRecordsGetUniqueNonzeroIdsFromTheSeed) {
  struct Case {
    const char* what;
    std::uint32_t seed;
    std::vector<std::uint32_t> existing;
    std::vector<std::uint32_t> expected;  // IDs of three adds
    std::uint32_t seedAfter;
  };
  // The low 24 bits of the seed give the next candidate; 0 and IDs in use are passed over. With
  // seed 5 and 5, 6, 8 taken, the adds get 7, 9 and 10 and the seed ends at 11. After 0xFFFFFF the
  // count goes to 1 without a carry into the top byte, so the seed ends at 2.
  const Case cases[] = {
      {"fresh seed", kInitialUniqueIdSeed, {}, {0xA01001, 0xA01002, 0xA01003}, 0xA01004},
      {"seed 0 never gives 0", 0, {}, {1, 2, 3}, 4},
      {"wraps past 0xFFFFFF to 1", 0xFFFFFE, {}, {0xFFFFFE, 0xFFFFFF, 1}, 2},
      {"skips IDs in use", 5, {5, 6, 8}, {7, 9, 10}, 11},
      {"keeps the seed's top byte", 0x12000010, {}, {0x10, 0x11, 0x12}, 0x12000013},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's database; without this, adding "Orders" again would be refused as
    // already existing.
    handheld.Reset();
    std::vector<Record> records;
    for (std::uint32_t id : c.existing) records.push_back(MakeRecord(id, 0));
    AddDb("Orders", records).uniqueIdSeed = c.seed;
    const std::uint8_t handle = Open("Orders");
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 3; ++i) {
      std::uint32_t id = 0;
      ASSERT_EQ(kStatusOk, Write(handle, &id, kRecAttrDirty, {std::uint8_t(i)}));
      got.push_back(id);
    }
    EXPECT_EQ(c.expected, got);
    EXPECT_EQ(c.seedAfter, handheld.FindDatabase("Orders")->uniqueIdSeed);
  }
}

TEST_F(HandheldTest, ThousandsOfAddsAndDeletesNeverReuseALiveId) {
  Database& db = AddDb("Orders");
  const std::uint8_t handle = Open("Orders");
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t id = 0;
    ASSERT_EQ(kStatusOk, Write(handle, &id, 0, {std::uint8_t(i)}));
    ids.push_back(id);
    if (i % 3 == 0) {  // delete every third one again
      HandheldRecord block{};
      block.handle = handle;
      // For i = 0, 3, 6, 9, 12 the index is 0, 1, 3, 4, 6: it rises each time, so no ID is deleted
      // twice, and it stays within the IDs written so far. The 3000 rounds hold 1000 multiples of
      // 3, which is why 2000 records are left.
      block.recordId = ids[static_cast<std::size_t>(i) / 2];
      ASSERT_EQ(kStatusOk, handheld.DeleteRecord(&block));
    }
  }
  std::vector<std::uint32_t> live = Ids(db);
  std::sort(live.begin(), live.end());
  // In a sorted list equal IDs are neighbours, so finding no equal pair proves that all live IDs
  // differ.
  EXPECT_EQ(live.end(), std::adjacent_find(live.begin(), live.end()));
  EXPECT_EQ(0u, std::count(live.begin(), live.end(), 0u));
  EXPECT_EQ(3000u - 1000u, db.records().size());
}

// A nonzero ID must name an existing record. For 10 the bytes and the attributes are both replaced
// outright, so the old dirty flag is gone unless the new value carries it; for 11 the write fails
// and does not fall back to adding.
TEST_F(HandheldTest, WriteReplacesOrReportsMissingRecord) {
  Database& db = AddDb("Orders", {MakeRecord(10, kRecAttrDirty, {1, 2})});
  const std::uint8_t handle = Open("Orders");
  std::uint32_t id = 10;
  ASSERT_EQ(kStatusOk, Write(handle, &id, 0x13, {7, 8, 9}));
  EXPECT_EQ(10u, id);
  EXPECT_EQ(0x13, db.records().At(0).attributes);
  EXPECT_EQ((std::vector<std::uint8_t>{7, 8, 9}), db.records().At(0).bytes);
  id = 11;
  EXPECT_EQ(kSyncErrNotFound, Write(handle, &id, 0, {1}));
  EXPECT_EQ(1u, db.records().size());
}

// Both ways of adding must respect the limit. The refused write also has to leave the ID at 0, so
// the caller doesn't take it for the ID of a stored record.
TEST_F(HandheldTest, FullDatabaseRefusesAnAdd) {
  Database& db = AddDb("Orders");
  for (std::uint32_t id = 1; id <= kMaxRecords; ++id) {
    ASSERT_EQ(kStatusOk, db.AppendRecord(MakeRecord(id, 0)));
  }
  EXPECT_EQ(kSyncErrNoSpace, db.AppendRecord(MakeRecord(kMaxRecords + 1, 0)));
  const std::uint8_t handle = Open("Orders");
  std::uint32_t id = 0;
  EXPECT_EQ(kSyncErrNoSpace, Write(handle, &id, 0, {1}));
  EXPECT_EQ(0u, id);
  EXPECT_EQ(kMaxRecords, db.records().size());
}

// IDs are nonzero and fit in 24 bits. 0 is kept for asking for a new ID, 0x1000000 is the first
// value too large, and 4 is already taken; none of the refusals may alter the list.
TEST_F(HandheldTest, AppendRecordRefusesBadIds) {
  Database& db = AddDb("Orders", {MakeRecord(4, 0)});
  EXPECT_EQ(kSyncErrBadArgument, db.AppendRecord(MakeRecord(0, 0)));
  EXPECT_EQ(kSyncErrBadArgument, db.AppendRecord(MakeRecord(0x1000000, 0)));
  EXPECT_EQ(kSyncErrAlreadyExists, db.AppendRecord(MakeRecord(4, 0)));
  EXPECT_EQ((std::vector<std::uint32_t>{4}), Ids(db));
}

// ---- The walk over changed records.

TEST_F(HandheldTest, ReadNextModifiedReturnsDirtyAndDeletedInIndexOrder) {
  // Dirty or deleted makes a record count as changed, while secret and busy do not, so records 2,
  // 4 and 6 come back. The low bits stored along with the dirty flag in record 2 must be returned
  // as well.
  AddDb("Orders",
        {MakeRecord(1, 0), MakeRecord(2, kRecAttrDirty | 3), MakeRecord(3, kRecAttrSecret),
         MakeRecord(4, kRecAttrDeleted), MakeRecord(5, kRecAttrBusy),
         MakeRecord(6, kRecAttrDirty | kRecAttrDeleted, {4, 5, 6})});
  const std::uint8_t handle = Open("Orders");
  struct Expected {
    std::uint32_t id;
    std::uint8_t attributes;
  };
  for (const Expected& e : {Expected{2, kRecAttrDirty | 3}, Expected{4, kRecAttrDeleted},
                            Expected{6, kRecAttrDirty | kRecAttrDeleted}}) {
    const Read read = ReadNextModified(handle);
    ASSERT_EQ(kStatusOk, read.status);
    EXPECT_EQ(e.id, Val(read.block.recordId));
    EXPECT_EQ(e.attributes, Val(read.block.attributes));
  }
  // Asked twice to show that the end of the walk holds and that a further call doesn't start over
  // at the first changed record.
  EXPECT_EQ(kSyncErrNotFound, ReadNextModified(handle).status);
  EXPECT_EQ(kSyncErrNotFound, ReadNextModified(handle).status);

  // Closing and opening again starts the walk over.
  ASSERT_EQ(kStatusOk, handheld.CloseDb(handle));
  const Read again = ReadNextModified(Open("Orders"));
  ASSERT_EQ(kStatusOk, again.status);
  EXPECT_EQ(2u, Val(again.block.recordId));
}

TEST_F(HandheldTest, ReadNextModifiedSeesEveryRecordWhileTheyAreDeleted) {
  // The conduit deletes records as it walks; the walk must neither skip nor
  // repeat one, also when the deletions make the list compact itself.
  std::vector<Record> records;
  for (std::uint32_t id = 1; id <= 300; ++id) {
    // Every third record carries no flag and stays in place, so the walk must step over survivors
    // between deletions: 200 of the 300 are returned and deleted, and 100 remain.
    records.push_back(MakeRecord(id, id % 3 == 0 ? 0 : kRecAttrDirty));
  }
  AddDb("Orders", records);
  const std::uint8_t handle = Open("Orders");
  std::vector<std::uint32_t> seen;
  for (Read read = ReadNextModified(handle); read.status == kStatusOk;
       read = ReadNextModified(handle)) {
    seen.push_back(Val(read.block.recordId));
    HandheldRecord block{};
    block.handle = handle;
    // Deletes by ID because positions shift as earlier records go, while the ID still names the
    // record just read.
    block.recordId = read.block.recordId;
    ASSERT_EQ(kStatusOk, handheld.DeleteRecord(&block));
  }
  std::vector<std::uint32_t> expected;
  for (std::uint32_t id = 1; id <= 300; ++id) {
    if (id % 3 != 0) expected.push_back(id);
  }
  EXPECT_EQ(expected, seen);
}

TEST_F(HandheldTest, ReadOfRecordLargerThanBufferFailsWithoutOverflowOrLoss) {
  std::vector<std::uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  AddDb("Orders", {MakeRecord(1, kRecAttrDirty, bytes), MakeRecord(2, kRecAttrDirty, {})});
  const std::uint8_t handle = Open("Orders");
  struct Case {
    std::uint16_t capacity;
    Status status;
  };
  // The record has 100 bytes, so 99 is one short and 100 fits exactly. A refused read still
  // reports the full recordSize, which tells the caller how large a buffer to bring, but copies
  // nothing: the whole buffer must keep the guard value. With 101, the one spare byte stays
  // untouched too.
  for (const Case& c : {Case{0, kSyncErrBadArgument}, Case{99, kSyncErrBadArgument},
                        Case{100, kStatusOk}, Case{101, kStatusOk}}) {
    SCOPED_TRACE(c.capacity);
    const Read read = ReadByIndex(handle, 0, c.capacity);
    EXPECT_EQ(c.status, read.status);
    EXPECT_EQ(100u, Val(read.block.recordSize));
    const std::size_t copied = c.status == kStatusOk ? 100 : 0;
    for (std::size_t i = 0; i < read.buffer.size(); ++i) {
      ASSERT_EQ(i < copied ? bytes[i] : kGuard, read.buffer[i]) << "byte " << i;
    }
  }
  // A failed read of the next changed record leaves it for the next call.
  EXPECT_EQ(kSyncErrBadArgument, ReadNextModified(handle, 50).status);
  const Read retry = ReadNextModified(handle);
  ASSERT_EQ(kStatusOk, retry.status);
  EXPECT_EQ(1u, Val(retry.block.recordId));
  // An empty record fits a capacity of 0, so this read succeeds and moves on to record 2. The
  // refusal of capacity 0 above came from the record's 100 bytes, not from the zero itself.
  const Read empty = ReadNextModified(handle, 0);
  ASSERT_EQ(kStatusOk, empty.status);
  EXPECT_EQ(2u, Val(empty.block.recordId));
  EXPECT_EQ(0u, Val(empty.block.recordSize));
}

// The index is a position in the list and has nothing to do with the ID: position 0 holds ID 7 and
// position 1 holds ID 3. Records flagged as deleted are returned as well. Index 2 is the first
// past the end, and 65535 is the largest a 16-bit index can hold.
TEST_F(HandheldTest, ReadByIndexEndsWithNotFound) {
  AddDb("Orders", {MakeRecord(7, 0, {1}), MakeRecord(3, kRecAttrDeleted, {2})});
  const std::uint8_t handle = Open("Orders");
  EXPECT_EQ(7u, Val(ReadByIndex(handle, 0).block.recordId));
  EXPECT_EQ(3u, Val(ReadByIndex(handle, 1).block.recordId));
  EXPECT_EQ(kSyncErrNotFound, ReadByIndex(handle, 2).status);
  EXPECT_EQ(kSyncErrNotFound, ReadByIndex(handle, 65535).status);
}

TEST_F(HandheldTest, WriteRefusesBlocksThatDoNotHoldTheRecord) {
  Database& db = AddDb("Orders");
  const std::uint8_t handle = Open("Orders");
  std::uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::uint32_t recordSize;
    std::uint16_t bufferSize;
    std::uint8_t* buffer;
    Status status;
  };
  // A null buffer is refused even when the record is empty. The size 0x10000 would turn into 0 if
  // cut to 16 bits and pass as an empty record, so it must be compared at full width.
  const Case cases[] = {
      {"size beyond the buffer", 5, 4, bytes, kSyncErrBadArgument},
      {"null buffer", 0, 0, nullptr, kSyncErrBadArgument},
      {"size above 16 bits", 0x10000, 4, bytes, kSyncErrBadArgument},
      {"fits", 4, 4, bytes, kStatusOk},
      {"empty record", 0, 4, bytes, kStatusOk},
  };
  std::size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandheldRecord block{};
    block.handle = handle;
    block.recordSize = c.recordSize;
    block.bufferSize = c.bufferSize;
    block.buffer = c.buffer;
    EXPECT_EQ(c.status, handheld.WriteRecord(&block));
    if (c.status == kStatusOk) {
      // The block's ID is 0 in all cases, so an accepted write appends and the new record sits at
      // stored - 1. The comparison after this block also runs for refused writes, where the size
      // must not have moved.
      ASSERT_EQ(++stored, db.records().size());
      EXPECT_EQ(c.recordSize, db.records().At(stored - 1).bytes.size());
    }
    EXPECT_EQ(stored, db.records().size());
  }
}

// ---- Deleting, purging, clearing the flags.

TEST_F(HandheldTest, WholeDatabaseOperations) {
  const std::vector<Record> records = {MakeRecord(1, 0), MakeRecord(2, kRecAttrDeleted),
                                       MakeRecord(3, kRecAttrDirty | 5),
                                       MakeRecord(4, kRecAttrDeleted | kRecAttrDirty | 8)};
  struct Case {
    const char* what;
    // A lambda without captures converts to a plain function pointer, so each case can keep its
    // own call in the table.
    Status (*run)(Handheld&, std::uint8_t);
    Status status;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> attributes;
    bool changed;
  };
  // Purging drops records 2 and 4 but leaves the dirty flag on 3. Resetting clears dirty alone:
  // record 3 goes from dirty | 5 to 5, and record 4 keeps deleted | 8. Deleting one record takes
  // it out of the list at once rather than flagging it, and a missing ID must leave everything as
  // it was, including the changed flag.
  const Case cases[] = {
      {"purge deleted",
       [](Handheld& h, std::uint8_t db) { return h.PurgeDeletedRecords(db); },
       kStatusOk,
       {1, 3},
       {0, kRecAttrDirty | 5},
       true},
      {"delete all",
       [](Handheld& h, std::uint8_t db) { return h.DeleteAllRecords(db); },
       kStatusOk,
       {},
       {},
       true},
      {"reset sync flags",
       [](Handheld& h, std::uint8_t db) { return h.ResetSyncFlags(db); },
       kStatusOk,
       {1, 2, 3, 4},
       {0, kRecAttrDeleted, 5, kRecAttrDeleted | 8},
       true},
      {"delete one record",
       [](Handheld& h, std::uint8_t db) {
         HandheldRecord block{};
         block.handle = db;
         block.recordId = 2;
         return h.DeleteRecord(&block);
       },
       kStatusOk,
       {1, 3, 4},
       {0, kRecAttrDirty | 5, kRecAttrDeleted | kRecAttrDirty | 8},
       true},
      {"delete a missing record",
       [](Handheld& h, std::uint8_t db) {
         HandheldRecord block{};
         block.handle = db;
         block.recordId = 99;
         return h.DeleteRecord(&block);
       },
       kSyncErrNotFound,
       {1, 2, 3, 4},
       {0, kRecAttrDeleted, kRecAttrDirty | 5, kRecAttrDeleted | kRecAttrDirty | 8},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    handheld.Reset();
    Database& db = AddDb("Orders", records);
    const std::uint8_t handle = Open("Orders");
    EXPECT_EQ(c.status, c.run(handheld, handle));
    EXPECT_EQ(c.ids, Ids(db));
    std::vector<std::uint8_t> attributes;
    // Asks for up to 10 records although at most four are stored, so Visit has to stop at the end
    // of the list by itself.
    db.records().Visit(0, 10, [&](const Record& r) { attributes.push_back(r.attributes); });
    EXPECT_EQ(c.attributes, attributes);
    // Adding and opening the database leave this flag unset, so a true value comes from the
    // operation under test.
    EXPECT_EQ(c.changed, db.changed);
    // Starts at -1 so that a count left unwritten can't pass for the 0 expected after deleting all
    // records.
    std::int32_t count = -1;
    ASSERT_EQ(kStatusOk, handheld.GetRecordCount(handle, &count));
    EXPECT_EQ(static_cast<std::int32_t>(c.ids.size()), count);
  }
}

TEST_F(HandheldTest, RewritingTheSameHeaderBlockChangesNothing) {
  Database& orders = AddDb("Orders", {MakeRecord(1, 0)});
  const std::uint8_t handle = Open("Orders");
  auto write = [&](std::vector<std::uint8_t> bytes) {
    HeaderTransferBlock block{};
    block.size = static_cast<std::uint16_t>(bytes.size());
    block.buffer = bytes.data();
    return handheld.WriteHeaderBlock(handle, &block);
  };
  struct Step {
    std::vector<std::uint8_t> bytes;
    bool changed;
    std::uint32_t modNumber;
  };
  // The number goes up by one for a real change and stands still for a repeat, giving 1, 1, 2, 2,
  // 3, 4 over the steps.
  const Step steps[] = {
      {{}, true, 1},          // a first block, even an empty one, is a change
      {{}, false, 1},         // the same empty block again
      {{1, 2, 3}, true, 2},   // other bytes
      {{1, 2, 3}, false, 2},  // the same bytes
      {{1, 2}, true, 3},      // a prefix of them is other bytes
      {{1, 9}, true, 4},
  };
  for (const Step& step : steps) {
    // Clears the changed flag left by the step before; otherwise a repeated write could not be
    // seen to leave it unset. The modification number is not cleared, so the expected values keep
    // counting across steps.
    handheld.MarkSaved();
    ASSERT_EQ(kStatusOk, write(step.bytes));
    EXPECT_EQ(step.changed, orders.changed) << step.modNumber;
    EXPECT_EQ(step.modNumber, orders.modNumber);
    EXPECT_EQ(step.bytes, orders.appInfo);
  }
}

TEST_F(HandheldTest, ChangesMarkTheDatabaseAndCountModifications) {
  Database& orders = AddDb("Orders", {MakeRecord(1, 0)});
  Database& other = AddDb("Other", {MakeRecord(1, 0)});
  // This value is beyond 2147483647, the largest signed 32-bit integer, so the clock and the
  // modified time have to be held as unsigned.
  handheld.SetClock(3000000000u);
  const std::uint8_t handle = Open("Orders");
  EXPECT_EQ(kStatusOk, handheld.ResetSyncFlags(handle));       // nothing to clear
  EXPECT_EQ(kStatusOk, handheld.PurgeDeletedRecords(handle));  // nothing to purge
  EXPECT_FALSE(orders.changed);
  std::uint32_t id = 0;
  ASSERT_EQ(kStatusOk, Write(handle, &id, 0, {1}));
  EXPECT_TRUE(orders.changed);
  // Being exactly 1 also shows that the two calls with nothing to do did not count as
  // modifications.
  EXPECT_EQ(1u, orders.modNumber);
  EXPECT_EQ(3000000000u, orders.modified);
  EXPECT_FALSE(other.changed);
  handheld.MarkSaved();
  EXPECT_FALSE(orders.changed);
}

// ---- The position map.

TEST_F(HandheldTest, PositionMapIsBoundedByCountBufferAndRecords) {
  AddDb("Orders", {MakeRecord(0x010203, 0), MakeRecord(0x0A0B0C, kRecAttrDeleted),
                   MakeRecord(0xFFFFFF, 0), MakeRecord(5, 0), MakeRecord(0x800000, 0)});
  const std::uint8_t handle = Open("Orders");
  struct Case {
    std::uint16_t first, maxIds, bufferSize;
    std::vector<std::uint32_t> ids;
  };
  // An ID takes four bytes, so the number reported is the smallest of maxIds, bufferSize / 4 and
  // the records left from the first position. With 11 bytes, 11 / 4 gives two IDs and the
  // remaining three bytes stay untouched. A start at or past the end, a maxIds of 0 or a buffer
  // under four bytes gives success with no IDs.
  const Case cases[] = {
      {0, 5, 20, {0x010203, 0x0A0B0C, 0xFFFFFF, 5, 0x800000}},
      {0, 10, 12, {0x010203, 0x0A0B0C, 0xFFFFFF}},  // the buffer holds three
      {0, 2, 100, {0x010203, 0x0A0B0C}},
      {0, 10, 11, {0x010203, 0x0A0B0C}},  // a partial fourth ID is not written
      {3, 10, 100, {5, 0x800000}},
      {5, 5, 20, {}},
      {9, 5, 20, {}},
      {0, 0, 20, {}},
      {0, 5, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "/" << c.maxIds << "/" << c.bufferSize);
    std::vector<std::uint8_t> buffer(c.bufferSize + 4u, kGuard);
    PositionMapBlock block{};
    block.handle = handle;
    block.firstPosition = c.first;
    block.maxIds = c.maxIds;
    // No case expects 77, so the check below fails if the call leaves the field unwritten when
    // there is nothing to report.
    block.idsReported = 77;
    block.bufferSize = c.bufferSize;
    block.buffer = buffer.data();
    ASSERT_EQ(kStatusOk, handheld.ReadPositionMap(&block));
    EXPECT_EQ(c.ids.size(), Val(block.idsReported));
    std::vector<std::uint8_t> expected;
    for (std::uint32_t id : c.ids) {
      // IDs are written as four bytes with the highest first, whatever the byte order of the host:
      // 0x010203 becomes 00 01 02 03.
      for (int shift : {24, 16, 8, 0}) expected.push_back(static_cast<std::uint8_t>(id >> shift));
    }
    // Pads the expected bytes with the guard value, so one comparison covers the IDs, the unused
    // capacity and the four bytes past it.
    expected.resize(buffer.size(), kGuard);
    EXPECT_EQ(expected, buffer);
  }
}

// ---- The database list.

TEST_F(HandheldTest, DatabaseListComesInBatchesWithPositions) {
  for (int i = 0; i < 45; ++i) {
    Database& db = AddDb("Db" + std::to_string(i));
    // Gives the databases 0 to 3 records in turn, and the version below follows the position too,
    // so an entry filled from the wrong database would show.
    for (std::uint32_t id = 1; id <= static_cast<std::uint32_t>(i % 4); ++id) {
      ASSERT_EQ(kStatusOk, db.AppendRecord(MakeRecord(id, 0)));
    }
    db.version = static_cast<std::uint16_t>(i);
    db.attributes = 0x0008;
  }
  // One entry more than the capacity passed in; the last one serves as the guard.
  DbListEntry entries[21];
  std::int32_t start = 0;
  std::vector<std::int32_t> batches;
  while (true) {
    std::memset(entries, 0xEE, sizeof(entries));
    // Goes in as the capacity and comes back as the number filled, so it must be set again each
    // round: the third call leaves 5 in it.
    std::int32_t count = 20;
    ASSERT_EQ(kStatusOk, handheld.ReadDbList(start, entries, &count));
    batches.push_back(count);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t position = start + i;
      EXPECT_EQ(static_cast<std::uint32_t>(position), Val(entries[i].listPosition));
      EXPECT_STREQ(("Db" + std::to_string(position)).c_str(), entries[i].name);
      EXPECT_EQ(static_cast<std::uint32_t>(position % 4), Val(entries[i].recordCount));
      EXPECT_EQ(kUserType, Val(entries[i].type));
      EXPECT_EQ(kCreator, Val(entries[i].creator));
      EXPECT_EQ(position, Val(entries[i].version));
      EXPECT_EQ(0x0008, Val(entries[i].attributes));
    }
    EXPECT_EQ(0xEE, reinterpret_cast<std::uint8_t*>(&entries[20])[0]);  // past the capacity
    // With 45 databases the starts are 0, 20, 40 and 45. A start equal to the number of databases
    // is not an error but gives an empty batch, and that ends the loop.
    if (count == 0) break;
    start += count;
  }
  EXPECT_EQ((std::vector<std::int32_t>{20, 20, 5, 0}), batches);
}

TEST_F(HandheldTest, DatabaseListRefusesBadArguments) {
  AddDb("Orders");
  DbListEntry entry;
  struct Case {
    std::int32_t start, count;
    DbListEntry* entries;
    Status status;
    std::int32_t filled;
  };
  // On a refusal the count keeps the value passed in, while on success it is overwritten, here
  // with 0 because start 1 lies past the one database. A null array passes with a count of 0,
  // where nothing would be written, but not with 1.
  for (const Case& c :
       {Case{-1, 1, &entry, kSyncErrBadArgument, 1}, Case{0, -1, &entry, kSyncErrBadArgument, -1},
        Case{0, 1, nullptr, kSyncErrBadArgument, 1}, Case{0, 0, nullptr, kStatusOk, 0},
        Case{1, 1, &entry, kStatusOk, 0}}) {
    std::int32_t count = c.count;
    EXPECT_EQ(c.status, handheld.ReadDbList(c.start, c.entries, &count))
        << c.start << "/" << c.count;
    EXPECT_EQ(c.filled, count);
  }
  EXPECT_EQ(kSyncErrBadArgument, handheld.ReadDbList(0, &entry, nullptr));
}

// ---- Names, opening, creating and deleting databases.

TEST_F(HandheldTest, CreateChecksTheNameField) {
  AddDb("Orders");
  const std::string longest(31, 'n');
  struct Case {
    const char* what;
    std::string field;  // up to 32 bytes put in the name field
    // Doesn't change how the block is filled; false marks a field that has to take up all 32
    // bytes, which is checked before the call.
    bool terminate;
    Status status;
  };
  const Case cases[] = {
      {"31 characters", longest, true, kStatusOk},
      {"32 characters, no NUL", std::string(32, 'x'), false, kSyncErrBadArgument},
      {"empty", "", true, kSyncErrBadArgument},
      {"taken", "Orders", true, kSyncErrAlreadyExists},
      {"differs only in case", "orders", true, kStatusOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = handheld.DatabaseCount();
    CreateDbBlock block{};
    // Copies the characters without a NUL. The block was zeroed, so a name of up to 31 bytes is
    // ended by the zero behind it, while 32 bytes fill the field and leave no terminator.
    std::memcpy(block.name, c.field.data(), c.field.size());
    if (!c.terminate) {
      ASSERT_EQ(32u, c.field.size());
    }
    block.creator = kCreator;
    block.type = kUserType;
    block.card = 0;
    EXPECT_EQ(c.status, handheld.CreateDb(&block));
    EXPECT_EQ(before + (c.status == kStatusOk ? 1 : 0), handheld.DatabaseCount());
    if (c.status == kStatusOk) {
      // A successful create leaves the database open, puts it at the end of the list and marks it
      // as changed, unlike one put in through AddDb.
      EXPECT_TRUE(handheld.IsOpen(c.field));
      EXPECT_NE(0, Val(block.handle));
      const Database& created = handheld.DatabaseAt(handheld.DatabaseCount() - 1);
      EXPECT_EQ(c.field, created.name);
      EXPECT_TRUE(created.changed);
      EXPECT_EQ(kCreator, created.creator);
    }
  }
  // The longest name comes back whole and terminated in the list.
  DbListEntry entries[3];
  std::int32_t count = 3;
  ASSERT_EQ(kStatusOk, handheld.ReadDbList(0, entries, &count));
  ASSERT_EQ(3, count);
  // "Orders" was added first and has position 0, so the 31-character name, the first one created,
  // is at position 1.
  EXPECT_EQ(longest, std::string(entries[1].name));
}

TEST_F(HandheldTest, OpenAndDeleteCheckTheName) {
  AddDb("Orders");
  // Has no NUL within its 32 bytes, so the name check must stop at the size of the field; a plain
  // strlen would run past the array.
  char unterminated[32];
  std::memset(unterminated, 'x', sizeof(unterminated));
  std::uint8_t handle = 0;
  EXPECT_EQ(kSyncErrBadArgument, handheld.OpenDb(unterminated, &handle));
  EXPECT_EQ(kSyncErrBadArgument, handheld.OpenDb(nullptr, &handle));
  EXPECT_EQ(kSyncErrBadArgument, handheld.OpenDb("Orders", nullptr));
  EXPECT_EQ(kSyncErrNotFound, handheld.OpenDb("Absent", &handle));
  EXPECT_EQ(kSyncErrNotFound, handheld.OpenDb("orders", &handle));
  EXPECT_EQ(kSyncErrBadArgument, handheld.DeleteDb(unterminated, 0));
  EXPECT_EQ(kSyncErrNotFound, handheld.DeleteDb("Absent", 0));
  // The refused calls must not have opened or deleted anything on the way.
  EXPECT_EQ(0u, handheld.OpenDatabaseCount());
  EXPECT_EQ(1u, handheld.DatabaseCount());

  Database database;
  database.name = std::string(32, 'y');
  EXPECT_EQ(kSyncErrBadArgument, handheld.AddDatabase(database));
  database.name = "Orders";
  EXPECT_EQ(kSyncErrAlreadyExists, handheld.AddDatabase(database));
}

// While a database is open, both a second open and a delete are refused with the general error.
// After the close the delete goes through, and the name moves to the list of deleted databases,
// where it stays until a database of that name is created again.
TEST_F(HandheldTest, OpenDatabaseCannotBeOpenedTwiceOrDeleted) {
  AddDb("Orders");
  AddDb("Other");
  const std::uint8_t handle = Open("Orders");
  std::uint8_t second = 0;
  EXPECT_EQ(kSyncErrGeneric, handheld.OpenDb("Orders", &second));
  EXPECT_EQ(kSyncErrGeneric, handheld.DeleteDb("Orders", 0));
  EXPECT_NE(handle, Open("Other"));
  ASSERT_EQ(kStatusOk, handheld.CloseDb(handle));
  EXPECT_EQ(kStatusOk, handheld.DeleteDb("Orders", 0));
  EXPECT_EQ(nullptr, handheld.FindDatabase("Orders"));
  EXPECT_EQ(std::vector<std::string>{"Orders"}, handheld.DeletedDatabaseNames());

  // A database created again under the name replaces the deleted one.
  CreateDbBlock block{};
  std::strcpy(block.name, "Orders");
  ASSERT_EQ(kStatusOk, handheld.CreateDb(&block));
  EXPECT_TRUE(handheld.DeletedDatabaseNames().empty());
}

TEST_F(HandheldTest, HandlesRunFrom1To255) {
  std::vector<std::uint8_t> handles;
  for (int i = 0; i < kMaxOpenDatabases; ++i) {
    const std::string name = "Db" + std::to_string(i);
    AddDb(name);
    handles.push_back(Open(name));
  }
  AddDb("OneMore");
  std::uint8_t handle = 0;
  // "OneMore" exists and is not open, so this refusal comes from the number of open databases and
  // not from the name.
  EXPECT_EQ(kSyncErrGeneric, handheld.OpenDb("OneMore", &handle));
  std::vector<std::uint8_t> sorted = handles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(1, sorted.front());
  EXPECT_EQ(255, sorted.back());
  EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
  // A closed handle is handed out again.
  ASSERT_EQ(kStatusOk, handheld.CloseDb(handles[41]));
  EXPECT_EQ(handles[41], Open("OneMore"));
}

TEST_F(HandheldTest, EveryHandleOperationRefusesBadHandles) {
  AddDb("Orders", {MakeRecord(1, kRecAttrDirty)});
  const std::uint8_t closed = Open("Orders");
  ASSERT_EQ(kStatusOk, handheld.CloseDb(closed));
  Open("Orders");                                  // takes the same handle again...
  ASSERT_EQ(kStatusOk, handheld.CloseDb(closed));  // ...and gives it back

  std::uint8_t bytes[8] = {};
  using Operation = Status (*)(Handheld&, std::uint8_t, std::uint8_t*);
  struct Case {
    const char* what;
    Operation run;
  };
  // Each call passes well-formed arguments apart from the handle, such as a record size of 1 with
  // an 8-byte buffer, so a refusal for a bad argument can't hide a missing handle check.
  const Case cases[] = {
      {"close", [](Handheld& h, std::uint8_t d, std::uint8_t*) { return h.CloseDb(d); }},
      {"reset", [](Handheld& h, std::uint8_t d, std::uint8_t*) { return h.ResetSyncFlags(d); }},
      {"purge",
       [](Handheld& h, std::uint8_t d, std::uint8_t*) { return h.PurgeDeletedRecords(d); }},
      {"delete all",
       [](Handheld& h, std::uint8_t d, std::uint8_t*) { return h.DeleteAllRecords(d); }},
      {"count",
       [](Handheld& h, std::uint8_t d, std::uint8_t*) {
         std::int32_t count = 0;
         return h.GetRecordCount(d, &count);
       }},
      {"write",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         HandheldRecord r{};
         r.handle = d, r.recordSize = 1, r.bufferSize = 8, r.buffer = b;
         return h.WriteRecord(&r);
       }},
      {"delete",
       [](Handheld& h, std::uint8_t d, std::uint8_t*) {
         HandheldRecord r{};
         r.handle = d, r.recordId = 1;
         return h.DeleteRecord(&r);
       }},
      {"read by index",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         HandheldRecord r{};
         r.handle = d, r.bufferSize = 8, r.buffer = b;
         return h.ReadRecordByIndex(&r);
       }},
      {"read next modified",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         HandheldRecord r{};
         r.handle = d, r.bufferSize = 8, r.buffer = b;
         return h.ReadNextModifiedRecord(&r);
       }},
      {"read header",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         HeaderTransferBlock t{};
         t.size = 8, t.buffer = b;
         return h.ReadHeaderBlock(d, &t);
       }},
      {"write header",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         HeaderTransferBlock t{};
         t.size = 8, t.buffer = b;
         return h.WriteHeaderBlock(d, &t);
       }},
      {"position map",
       [](Handheld& h, std::uint8_t d, std::uint8_t* b) {
         PositionMapBlock p{};
         p.handle = d, p.maxIds = 2, p.bufferSize = 8, p.buffer = b;
         return h.ReadPositionMap(&p);
       }},
  };
  for (const Case& c : cases) {
    // 0 is not a handle that gets handed out, closed was valid until its last close, and 200 and
    // 255 are within the range of handles but were not opened here.
    for (std::uint8_t handle : {std::uint8_t(0), closed, std::uint8_t(200), std::uint8_t(255)}) {
      EXPECT_EQ(kSyncErrNotOpen, c.run(handheld, handle, bytes)) << c.what << " " << int(handle);
    }
  }
  // The refused calls include a write, two kinds of delete and a header write, so the one record,
  // the absent header block and the unset flag show that none of them reached the database.
  const Database& db = *handheld.FindDatabase("Orders");
  EXPECT_EQ(1u, db.records().size());
  EXPECT_FALSE(db.hasAppInfo);
  EXPECT_FALSE(db.changed);
}

// ---- The application-info block.

TEST_F(HandheldTest, HeaderBlockReadCopiesWhatFitsAndWriteReplaces) {
  Database& db = AddDb("Orders");
  const std::uint8_t handle = Open("Orders");
  std::vector<std::uint8_t> buffer(16, kGuard);
  HeaderTransferBlock block{};
  block.size = 8;
  block.buffer = buffer.data();
  // A database without a header block gives kSyncErrNotFound, even though the size and the buffer
  // are fine.
  EXPECT_EQ(kSyncErrNotFound, handheld.ReadHeaderBlock(handle, &block));

  db.hasAppInfo = true;
  db.appInfo = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    std::uint16_t size;
    std::uint16_t bytesRead;
  };
  // The smaller of the requested size and the ten stored bytes is copied. Size 8 cuts the block
  // short and still succeeds, unlike a record read into too small a buffer; size 12 reports 10,
  // and size 0 succeeds with nothing copied.
  for (const Case& c : {Case{8, 8}, Case{10, 10}, Case{12, 10}, Case{0, 0}}) {
    std::fill(buffer.begin(), buffer.end(), kGuard);
    block.size = c.size;
    // No case expects 999, so bytesRead must be written even when it is 0.
    block.bytesRead = 999;
    ASSERT_EQ(kStatusOk, handheld.ReadHeaderBlock(handle, &block));
    EXPECT_EQ(c.bytesRead, Val(block.bytesRead));
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      ASSERT_EQ(i < c.bytesRead ? db.appInfo[i] : kGuard, buffer[i]) << c.size << " byte " << i;
    }
  }

  std::uint8_t replacement[3] = {9, 8, 7};
  block.size = 3;
  block.buffer = replacement;
  ASSERT_EQ(kStatusOk, handheld.WriteHeaderBlock(handle, &block));
  // The stored block shrinks from ten bytes to three: a write replaces it whole and doesn't just
  // overwrite the beginning.
  EXPECT_EQ((std::vector<std::uint8_t>{9, 8, 7}), db.appInfo);
  EXPECT_TRUE(db.changed);
  // The size is still 3, so a null buffer has to be refused in both directions, and the stored
  // block must survive the refused write.
  block.buffer = nullptr;
  EXPECT_EQ(kSyncErrBadArgument, handheld.WriteHeaderBlock(handle, &block));
  EXPECT_EQ(kSyncErrBadArgument, handheld.ReadHeaderBlock(handle, &block));
  EXPECT_EQ((std::vector<std::uint8_t>{9, 8, 7}), db.appInfo);
}

// ---- Registration.

TEST_F(HandheldTest, RegistrationsAreNonzeroAndUnregisterOnce) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  ASSERT_EQ(kStatusOk, handheld.RegisterConduit(&first));
  ASSERT_EQ(kStatusOk, handheld.RegisterConduit(&second));
  EXPECT_NE(0u, first);
  EXPECT_NE(first, second);
  EXPECT_EQ(2u, handheld.RegistrationCount());
  EXPECT_EQ(kStatusOk, handheld.UnregisterConduit(first));
  EXPECT_EQ(kSyncErrBadArgument, handheld.UnregisterConduit(first));
  EXPECT_EQ(1u, handheld.RegistrationCount());
  EXPECT_EQ(kSyncErrBadArgument, handheld.RegisterConduit(nullptr));
}

}  // namespace
}  // namespace mero::handheld

namespace mero::handheld {
namespace {

// Follows the progress reports of one open database from its first read to its close. A successful
// record operation raises the first number by one, while a read past the end reports nothing. The
// total stays at 3 although the write adds a fourth record, so the first number can pass it, as in
// 4/3, and an observer must cope with that. Closing repeats the last numbers with the closed flag
// set.
TEST(HandheldProgressTest, TellsRecordOperationsOfEachOpenDatabaseAndItsClose) {
  Handheld handheld;
  Database orders;
  orders.name = "Orders";
  for (std::uint32_t id = 1; id <= 3; ++id) ASSERT_EQ(orders.AppendRecord({id, 0, {1}}), kStatusOk);
  ASSERT_EQ(handheld.AddDatabase(std::move(orders)), kStatusOk);
  std::vector<std::string> told;
  handheld.SetProgressObserver(
      [&told](const Database& db, std::size_t done, std::size_t total, bool closed) {
        told.push_back(db.name + " " + std::to_string(done) + "/" + std::to_string(total) +
                       (closed ? " closed" : ""));
      });
  std::uint8_t handle = 0;
  ASSERT_EQ(handheld.OpenDb("Orders", &handle), kStatusOk);
  std::uint8_t buffer[16];
  HandheldRecord record = {};
  record.handle = handle;
  record.bufferSize = sizeof buffer;
  record.buffer = buffer;
  for (std::uint16_t index = 0; index < 4; ++index) {
    record.index = index;
    // The fourth is past the end: not an operation; the counts below tell.
    static_cast<void>(handheld.ReadRecordByIndex(&record));
  }
  // The reads put record IDs into this shared block, so it is set back to 0 to make the write add
  // a record instead of replacing one.
  record.recordId = 0;
  record.recordSize = 1;
  ASSERT_EQ(handheld.WriteRecord(&record), kStatusOk);
  ASSERT_EQ(handheld.CloseDb(handle), kStatusOk);
  EXPECT_EQ(told, (std::vector<std::string>{"Orders 1/3", "Orders 2/3", "Orders 3/3", "Orders 4/3",
                                            "Orders 4/3 closed"}));
}

}  // namespace
}  // namespace mero::handheld
