/*
 * Checks the record list through its public calls, first against a plain vector that undergoes the
 * same random changes, then with small fixed lists whose expected order is written out. Records
 * get bytes derived from their ID, and the comparisons go by ID.
 */
#include "handheld/RecordList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace mero::handheld {
namespace {

Record MakeRecord(std::uint32_t id, std::uint8_t attributes = 0) {
  return Record{
      id, attributes, {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)}};
}

// Reads through At, so each element also exercises the mapping from index to slot.
std::vector<std::uint32_t> IdsInOrder(const RecordList& list) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.At(i).id);
  return ids;
}

// Compares the list with a plain vector after every step of a random mix of
// appends, deletes, bulk removals and cursor moves, so that a mistake in the
// index tree, the compaction or the cursor shows as a wrong record.
TEST(RecordListTest, MatchesPlainVectorUnderRandomChanges) {
  // The fixed seed makes a failing step repeatable.
  std::mt19937 random(12345);
  RecordList list;
  std::vector<std::uint32_t> model;
  std::size_t modelCursor = 0;  // index in `model` of the record the cursor stands on
  std::uint32_t nextId = 1;
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 100);
    // An empty model forces an append whatever the action, so the modulo by model.size() further
    // down never divides by zero. Otherwise 45 in 100 steps append, 40 delete, 2 remove in bulk
    // and 13 move the cursor.
    if (action < 45 || model.empty()) {
      list.Append(MakeRecord(nextId));
      model.push_back(nextId++);
    } else if (action < 85) {
      const std::size_t victim = random() % model.size();
      ASSERT_TRUE(list.Erase(model[victim]));
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(victim));
      // Deleting the record under the cursor leaves modelCursor alone, as the index then names the
      // record that followed.
      if (victim < modelCursor) --modelCursor;
    } else if (action < 87) {
      const std::uint32_t divisor = 2 + random() % 5;
      const auto removed =
          list.RemoveIf([divisor](const Record& r) { return r.id % divisor == 0; });
      std::size_t expected = 0;
      std::size_t removedBeforeCursor = 0;
      std::vector<std::uint32_t> kept;
      for (std::size_t i = 0; i < model.size(); ++i) {
        if (model[i] % divisor == 0) {
          ++expected;
          if (i < modelCursor) ++removedBeforeCursor;
        } else {
          kept.push_back(model[i]);
        }
      }
      model.swap(kept);
      // Only removals before the cursor shift it; with the cursor at index 5 and two of the
      // earlier records removed, it continues at 3.
      modelCursor -= removedBeforeCursor;
      ASSERT_EQ(expected, removed);
    } else {
      // Accepting every record makes the seek stop at the first live one from the cursor on, which
      // is what modelCursor names.
      const Record* at = list.SeekCursor([](const Record&) { return true; });
      if (modelCursor >= model.size()) {
        ASSERT_EQ(nullptr, at);
      } else {
        ASSERT_NE(nullptr, at);
        ASSERT_EQ(model[modelCursor], at->id) << "step " << step;
        list.AdvanceCursor();
        ++modelCursor;
      }
    }
    ASSERT_EQ(model.size(), list.size());
    if (!model.empty()) {
      const std::size_t probe = random() % model.size();
      ASSERT_EQ(model[probe], list.At(probe).id) << "step " << step << " index " << probe;
      ASSERT_NE(nullptr, list.Find(model[probe]));
    }
  }
  EXPECT_EQ(model, IdsInOrder(list));
}

// Four slots are too few to compact, so the dead slot of 9 stays between 5 and 2 and index 1 has
// to skip it. The second 9 gets a new slot at the end, not its old place.
TEST(RecordListTest, ErasedRecordIsGoneAndOthersKeepOrder) {
  RecordList list;
  for (std::uint32_t id : {5u, 9u, 2u, 7u}) list.Append(MakeRecord(id));
  EXPECT_TRUE(list.Erase(9));
  EXPECT_FALSE(list.Erase(9));
  EXPECT_EQ(nullptr, list.Find(9));
  EXPECT_EQ((std::vector<std::uint32_t>{5, 2, 7}), IdsInOrder(list));
  list.Append(MakeRecord(9));  // the ID may be used again once gone
  EXPECT_EQ((std::vector<std::uint32_t>{5, 2, 7, 9}), IdsInOrder(list));
}

TEST(RecordListTest, VisitStartsAtIndexAndStopsAtLimit) {
  RecordList list;
  for (std::uint32_t id = 1; id <= 100; ++id) list.Append(MakeRecord(id));
  for (std::uint32_t id = 1; id <= 100; id += 2) list.Erase(id);  // compacts on the way
  struct Case {
    std::size_t first, limit;
    std::vector<std::uint32_t> ids;
  };
  // Index i now holds ID 2 * (i + 1). Starting at 48 therefore yields 98 and 100 although the
  // limit is 10, and 50 equals the size and yields nothing.
  const Case cases[] = {
      {0, 3, {2, 4, 6}}, {48, 10, {98, 100}}, {50, 10, {}}, {10, 0, {}}, {49, 1, {100}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> seen;
    list.Visit(c.first, c.limit, [&seen](const Record& r) { seen.push_back(r.id); });
    EXPECT_EQ(c.ids, seen) << "first " << c.first << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace mero::handheld
