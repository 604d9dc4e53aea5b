/*
 * Checks the record byte container against std::vector, which serves as the model of right
 * behaviour. The copy, move, insert and assign tests repeat over lengths around the 80-byte inline
 * room, because the length decides whether the values sit in the object or on the heap. The growth
 * test appends one byte at a time instead and crosses that border on the way.
 */
#include "database/RecordBytes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

namespace mero {
namespace {

std::vector<std::uint8_t> Sequence(std::size_t length, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(length);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Lengths on both sides of the inline room, so that every operation is seen
// holding its values inline, on the heap, and moving from one to the other.
const std::size_t kLengths[] = {0,
                                1,
                                RecordBytes::kInlineBytes - 1,
                                RecordBytes::kInlineBytes,
                                RecordBytes::kInlineBytes + 1,
                                3 * RecordBytes::kInlineBytes};

TEST(RecordBytesTest, CopiesAndMovesKeepTheValuesAndLeaveTheSourceUsable) {
  for (const std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    const std::vector<std::uint8_t> expected = Sequence(length, 7);
    RecordBytes original(expected);
    RecordBytes copy(original);
    EXPECT_EQ(copy, expected);
    // The copy must own its storage: at 81 or 240 bytes a shared heap block would be freed twice.
    EXPECT_NE(copy.data(), original.data());

    RecordBytes moved(std::move(copy));
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from record is empty and reusable
    copy.push_back(1);
    EXPECT_EQ(copy, (std::vector<std::uint8_t>{1}));

    // The target starts with 160 bytes on the heap, so the move has a block to free, and lengths
    // up to 80 bring it back to inline storage.
    RecordBytes target = Sequence(2 * RecordBytes::kInlineBytes);
    target = std::move(moved);
    EXPECT_EQ(target, expected);
    target = original;
    EXPECT_EQ(target, expected);
    target = target;  // NOLINT: self-assignment keeps the values
    EXPECT_EQ(target, expected);
    EXPECT_EQ(original, expected);
  }
}

TEST(RecordBytesTest, GrowingPastTheInlineRoomKeepsEveryValue) {
  RecordBytes bytes;
  std::vector<std::uint8_t> expected;
  // The 81st append takes the room from 80 to 160 and the 161st to 320, each time copying the
  // bytes held so far.
  for (std::size_t i = 0; i < 4 * RecordBytes::kInlineBytes; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(i));
    expected.push_back(static_cast<std::uint8_t>(i));
    ASSERT_EQ(bytes, expected) << i;
    ASSERT_GE(bytes.capacity(), bytes.size());
  }
  bytes.resize(expected.size() + 5, 0xEE);
  expected.resize(expected.size() + 5, 0xEE);
  EXPECT_EQ(bytes, expected);
  bytes.resize(3);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 2}));
}

TEST(RecordBytesTest, InsertAndAssignAsAVectorDoes) {
  for (const std::size_t length : kLengths) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> expected = Sequence(length);
    RecordBytes bytes(expected);
    const std::vector<std::uint8_t> middle = Sequence(RecordBytes::kInlineBytes / 2, 200);
    // At length 80 the total becomes 120, so the values move to a 160-byte heap block before the
    // last 40 shift up to open the gap.
    bytes.insert(bytes.begin() + length / 2, middle.begin(), middle.end());
    expected.insert(expected.begin() + length / 2, middle.begin(), middle.end());
    EXPECT_EQ(bytes, expected);
    bytes.insert(bytes.end(), {9, 8});
    expected.insert(expected.end(), {9, 8});
    EXPECT_EQ(bytes, expected);

    const std::string text = "text";
    bytes.assign(text.begin(), text.end());
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'t', 'e', 'x', 't'}));
    // The old values must be cleared first: resizing alone would leave "text" at the front.
    bytes.assign(length, 0x5A);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(length, 0x5A));
  }
}

}  // namespace
}  // namespace mero
