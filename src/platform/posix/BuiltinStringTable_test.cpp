/*
 * Checks the built-in string table at the edges of its buffer and of its identifier range. One
 * table of cases covers texts that fit exactly, lose their last character or do not exist; a
 * second test covers calls that must leave the buffer alone.
 */
#include "platform/posix/BuiltinStringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace mero {
namespace {

struct LoadCase {
  std::uint32_t id;
  std::int32_t capacity;
  std::int32_t copied;
  std::string text;
};

// 3302 is "    Synchronizing Database File: " (33 characters).
const LoadCase kLoadCases[] = {
    {3301, 128, 4, "MERO"},
    {3301, 5, 4, "MERO"},
    {3301, 4, 3, "MER"},
    {3301, 1, 0, ""},
    {3302, 34, 33, "    Synchronizing Database File: "},
    {3302, 33, 32, "    Synchronizing Database File:"},
    {3314, 128, 7, "Desktop"},
    {3300, 128, 0, ""},  // no such entry
    {3348, 128, 0, ""},
};

TEST(BuiltinStringTableTest, LoadCutsToTheCapacityWithItsNul) {
  BuiltinStringTable table;
  for (const LoadCase& test : kLoadCases) {
    SCOPED_TRACE(std::to_string(test.id) + " in " + std::to_string(test.capacity));
    // Larger than the largest capacity in the cases, 128, so buffer[capacity] is inside the array
    // and still holds '#' unless Load wrote too far.
    char buffer[160];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(table.Load(test.id, buffer, test.capacity), test.copied);
    EXPECT_EQ(std::string(buffer), test.text);
    EXPECT_EQ(buffer[test.capacity], '#') << "wrote past the capacity";
  }
}

TEST(BuiltinStringTableTest, NothingIsWrittenWithoutRoom) {
  BuiltinStringTable table;
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(table.Load(3301, buffer, 0), 0);
  EXPECT_EQ(table.Load(3301, buffer, -5), 0);
  EXPECT_EQ(table.Load(3301, nullptr, 10), 0);
  // Compared by length, since no NUL was written.
  EXPECT_EQ(std::string(buffer, 4), "####");
}

}  // namespace
}  // namespace mero
