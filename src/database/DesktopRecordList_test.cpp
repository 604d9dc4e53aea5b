// The record list of a desktop database: lookups, moves, purges, the walks
// and the status order, checked against a plain list walked from the head.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sync/testing/RecordSyncFixture.h"

namespace mero {
namespace {

using testing::MakeDesktopRecord;
using testing::Rec;

std::unique_ptr<DesktopDatabase> Db(const std::vector<Rec>& records) {
  return testing::RecordSyncFixture::Database(records);
}
std::vector<std::uint8_t> Statuses(DesktopDatabase& db, bool skipDeleted) {
  std::vector<std::uint8_t> out;
  DesktopRecord* r = nullptr;
  for (Status s = db.FirstSorted(&r, skipDeleted); s == kStatusOk;
       s = db.NextSorted(&r, skipDeleted)) {
    out.push_back(r->m_status);
  }
  return out;
}

TEST(RecordListTest, StatusOrder) {
  auto db = Db({{1, 0x00, ""},
                {2, 0x12, ""},
                {3, 0x08, ""},
                {4, 0x01, ""},
                {5, 0x0C, ""},
                {6, 0x04, ""},
                {7, 0x02, ""},
                {8, 0x30, ""}});
  EXPECT_TRUE(db->SortByStatus());
  const std::vector<std::uint8_t> sorted = Statuses(*db, false);
  ASSERT_EQ(sorted.size(), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(sorted.begin(), sorted.begin() + 6),
            (std::vector<std::uint8_t>{0x01, 0x02, 0x04, 0x08, 0x0C, 0x12}));
  // Without flags last, whatever bits 4 to 7 hold.
  EXPECT_EQ((sorted[6] | sorted[7]), 0x30);

  auto three = Db({{1, 0x02, ""}, {2, 0x03, ""}, {3, 0x04, ""}});
  three->SortByStatus();
  EXPECT_EQ(Statuses(*three, true), (std::vector<std::uint8_t>{0x04}));
  EXPECT_EQ(Statuses(*three, false), (std::vector<std::uint8_t>{0x02, 0x03, 0x04}));

  DesktopDatabase never;
  DesktopRecord holder;
  DesktopRecord* r = &holder;
  EXPECT_EQ(never.FirstSorted(&r, false), kStatusFailed);
  EXPECT_EQ(r, nullptr);
}

TEST(RecordListTest, FirstFromTheHeadAndMovesToTheEnd) {
  auto db = Db({{7, 0, "a"}, {5, 0, "b"}, {7, 0, "c"}, {0, 0, "d"}});
  DesktopRecord* r = nullptr;
  ASSERT_TRUE(db->FindById(7, &r));
  EXPECT_EQ(testing::ToRec(*r).text, "a");
  EXPECT_FALSE(db->FindById(9, &r));
  EXPECT_EQ(r, nullptr);
  db->m_modified = false;
  EXPECT_FALSE(db->MoveToEnd(9));
  EXPECT_TRUE(db->MoveToEnd(0));  // already last
  EXPECT_TRUE(db->MoveToEnd(7));  // a goes, c is now the first 7
  ASSERT_TRUE(db->FindById(7, &r));
  EXPECT_EQ(testing::ToRec(*r).text, "c");
  EXPECT_TRUE(db->MoveToEnd(5));
  EXPECT_TRUE(db->MoveToEnd(5));  // twice: still the last
  std::string order;
  for (const Rec& rec : testing::RecordSyncFixture::Records(*db)) order += rec.text;
  EXPECT_EQ(order, "cdab");
  EXPECT_FALSE(db->m_modified);
  EXPECT_EQ(db->RecordCount(), 4u);
}

TEST(RecordListTest, PurgeAndWalkWithRemoval) {
  auto db = Db({{1, 0x02, "a"}, {2, 0, "b"}, {3, 0x0A, "c"}, {4, 0x04, "d"}});
  DesktopRecord* r = nullptr;
  std::string seen;
  for (Status s = db->FirstRecord(&r, true); s == kStatusOk; s = db->NextRecord(&r, true)) {
    seen += testing::ToRec(*r).text;
    if (r->m_id == 2) {
      EXPECT_TRUE(db->RemoveRecord(r));
    }
  }
  EXPECT_EQ(seen, "bd");
  EXPECT_EQ(db->RecordCount(), 3u);
  db->m_modified = false;
  EXPECT_EQ(db->PurgeDeleted(), kStatusOk);
  EXPECT_TRUE(db->m_modified);
  EXPECT_EQ(testing::RecordSyncFixture::Records(*db), (std::vector<Rec>{{4, 0x04, "d"}}));
  EXPECT_EQ(db->RecordCount(), 1u);
  EXPECT_EQ(db->RecordAt(0)->m_id, 4u);
  EXPECT_EQ(db->RecordAt(1), nullptr);
  EXPECT_EQ(db->RecordAt(-1), nullptr);

  DesktopDatabase empty;
  r = db->RecordAt(0);
  EXPECT_EQ(empty.FirstRecord(&r, false), kStatusFailed);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(empty.PurgeDeleted(), kStatusOk);
  EXPECT_TRUE(empty.m_modified);
}

TEST(RecordListTest, CopiesAndComparisons) {
  DesktopRecord given = MakeDesktopRecord({0x1234, 0x1C, "values"});
  DesktopDatabase db;
  ASSERT_TRUE(db.AddAsSynchronized(given));
  EXPECT_EQ(given.m_status, 0x10);
  EXPECT_EQ(testing::ToRec(db.Records().front()), (Rec{0x1234, 0x10, "values"}));
  EXPECT_TRUE(db.m_modified);

  DesktopRecord other = MakeDesktopRecord({9, 0x04, "val"});
  EXPECT_FALSE(other.SameData(given));  // a prefix of different size
  EXPECT_EQ(other.CopyData(given), kStatusOk);
  EXPECT_EQ(testing::ToRec(other), (Rec{9, 0x04, "values"}));
  EXPECT_TRUE(other.SameData(given));
  DesktopRecord none, alsoNone;
  EXPECT_TRUE(none.SameData(alsoNone));
  none.CopyFrom(other);
  EXPECT_EQ(testing::ToRec(none), (Rec{9, 0x04, "values"}));
}

// The index against a plain walk from the head, over a long run of appends,
// moves, renumbering, removals and purges with many shared IDs.
TEST(RecordListTest, IndexAgreesWithAWalkFromTheHead) {
  std::mt19937 random(7);
  DesktopDatabase db;
  auto walkFind = [&db](std::uint32_t id) -> DesktopRecord* {
    for (auto& record : db.Records()) {
      if (record.m_id == id) return &record;
    }
    return nullptr;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::uint32_t id = random() % 40;
    DesktopRecord* found = nullptr;
    switch (random() % 6) {
      case 0:
      case 1:
        db.AddRecord(
            MakeDesktopRecord({id, static_cast<std::uint8_t>(random() % 2 ? 0x02 : 0), ""}));
        break;
      case 2: {
        DesktopRecord* expected = walkFind(id);
        const bool moved = db.MoveToEnd(id);
        ASSERT_EQ(moved, expected != nullptr);
        if (moved) {
          ASSERT_EQ(&db.Records().back(), expected);
        }
        break;
      }
      case 3:
        if (db.FindById(id, &found)) db.SetRecordId(*found, random() % 40);
        break;
      case 4:
        if (db.FindById(id, &found) && random() % 4 == 0) db.RemoveRecord(found);
        if (random() % 20 == 0) {
          ASSERT_EQ(db.PurgeDeleted(), kStatusOk);
        }
        break;
      default:
        break;
    }
    db.FindById(id, &found);
    ASSERT_EQ(found, walkFind(id)) << "step " << step;
    ASSERT_EQ(db.RecordCount(), db.Records().size());
  }
}

// The same over many IDs, most of them unique, as loaded databases hold
// them: the table of IDs grows, and removals move its entries back, while
// lookups of IDs never filed, and of records no longer listed, find nothing.
TEST(RecordListTest, IndexOfManyIdsAgreesWithAWalkFromTheHead) {
  std::mt19937 random(11);
  DesktopDatabase db;
  for (std::uint32_t i = 1; i <= 3000; ++i)
    ASSERT_TRUE(db.AddRecord(MakeDesktopRecord({i, 0, ""})));
  auto walkFind = [&db](std::uint32_t id) -> DesktopRecord* {
    for (auto& record : db.Records()) {
      if (record.m_id == id) return &record;
    }
    return nullptr;
  };
  DesktopRecord outside = MakeDesktopRecord({5, 0, ""});
  for (int step = 0; step < 6000; ++step) {
    const std::uint32_t id = random() % 4000;
    DesktopRecord* found = nullptr;
    switch (random() % 5) {
      case 0:
        db.AddRecord(MakeDesktopRecord({random() % 8 == 0 ? 0 : id, 0, ""}));
        break;
      case 1:
        ASSERT_EQ(db.MoveToEnd(id), walkFind(id) != nullptr);
        break;
      case 2:
        if (db.FindById(id, &found)) db.SetRecordId(*found, random() % 4000);
        break;
      case 3:
        if (db.FindById(id, &found)) {
          const DesktopRecord copy = *found;
          ASSERT_FALSE(db.RemoveRecord(&copy));
          ASSERT_TRUE(db.RemoveRecord(found));
        }
        break;
      default:
        ASSERT_FALSE(db.RemoveRecord(&outside));
        break;
    }
    for (std::uint32_t probe : {id, static_cast<std::uint32_t>(random() % 4000), 0u}) {
      db.FindById(probe, &found);
      ASSERT_EQ(found, walkFind(probe)) << "step " << step << ", ID " << probe;
    }
    ASSERT_EQ(db.RecordCount(), db.Records().size());
  }
}

// The sorted walk is the list in CompareStatus order, stable: over every
// status byte, records of one rank in their list order.
TEST(RecordListTest, SortedWalkIsAStableSortByStatus) {
  std::mt19937 random(3);
  DesktopDatabase db;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const auto status = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : 0);
    db.AddRecord(MakeDesktopRecord({i, status, ""}));
  }
  std::vector<const DesktopRecord*> expected;
  for (const DesktopRecord& record : db.Records()) expected.push_back(&record);
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const DesktopRecord* a, const DesktopRecord* b) { return CompareStatus(*a, *b) < 0; });
  ASSERT_TRUE(db.SortByStatus());
  std::vector<const DesktopRecord*> walked;
  DesktopRecord* r = nullptr;
  for (Status s = db.FirstSorted(&r, false); s == kStatusOk; s = db.NextSorted(&r, false)) {
    walked.push_back(r);
  }
  EXPECT_EQ(walked, expected);
}

// Arranging by a list of IDs is a MoveToEnd of each in turn: the same order,
// and a walk under way goes on from the same record, whether the list is in
// that order already or not, with IDs it lacks or shares.
TEST(RecordListTest, ArrangingByIdsMovesEachToTheEndInTurn) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<Rec> records;
    const std::uint32_t count = 1 + random() % 30;
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto id = static_cast<std::uint32_t>(round % 3 == 0 ? 1 + random() % 10 : i + 1);
      records.push_back({id, 0, std::to_string(i)});
    }
    std::vector<std::uint32_t> ids;
    for (const Rec& r : records) ids.push_back(r.id);
    if (round % 2 == 1) std::shuffle(ids.begin(), ids.end(), random);
    if (round % 5 == 4) ids.push_back(99);
    auto moved = Db(records);
    auto arranged = Db(records);
    DesktopRecord* first = nullptr;
    const int walked = static_cast<int>(random() % (count + 1));
    for (DesktopDatabase* db : {moved.get(), arranged.get()}) {
      static_cast<void>(db->FirstRecord(&first, false));
      // A walk may run past the end: the two databases are compared, not the walk.
      for (int step = 0; step < walked; ++step) static_cast<void>(db->NextRecord(&first, false));
    }
    for (std::uint32_t id : ids) moved->MoveToEnd(id);
    arranged->ArrangeByIds(ids);
    SCOPED_TRACE(round);
    EXPECT_EQ(testing::RecordSyncFixture::Records(*arranged),
              testing::RecordSyncFixture::Records(*moved));
    DesktopRecord* a = nullptr;
    DesktopRecord* b = nullptr;
    const Status sa = arranged->NextRecord(&a, false);
    const Status sb = moved->NextRecord(&b, false);
    EXPECT_EQ(sa, sb);
    if (sa == kStatusOk && sb == kStatusOk) {
      EXPECT_EQ(testing::ToRec(*a), testing::ToRec(*b));
    }
  }
}

}  // namespace
}  // namespace mero
