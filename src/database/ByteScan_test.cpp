#include "database/ByteScan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mero {
namespace {

constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kFill = 'x';
constexpr std::uint8_t kUnwritten = 0xEE;
// Bytes around the scanned ones are matches, but for the first one past the
// end, so a read before or past them shows as a wrong answer.
constexpr std::size_t kGuard = 32;

// The scanned bytes [begin, end) of `length` filler bytes, with the guards
// around them.
struct ScanInput {
  explicit ScanInput(std::size_t length) : bytes(kGuard + length + kGuard, kLf) {
    for (std::size_t i = 0; i <= length; ++i) bytes[kGuard + i] = kFill;
  }
  std::uint8_t* begin() { return bytes.data() + kGuard; }
  std::uint8_t* end() { return bytes.data() + bytes.size() - kGuard; }
  std::vector<std::uint8_t> bytes;
};

const std::size_t kLengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 47, 48, 64, 100};

// Where a match should be found: at `at` (kNone for nowhere) with the other
// byte, or the same one, `second` bytes later when that is inside.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct Placement {
  std::size_t at;
  std::uint8_t first;
  std::size_t second;  // 0: no second match
  std::uint8_t secondByte;
};

std::vector<Placement> Placements(std::size_t length) {
  std::vector<Placement> placements = {{kNone, 0, 0, 0}};
  for (std::size_t at = 0; at < length && at <= 40; ++at) {
    placements.push_back({at, kNul, 0, 0});
    placements.push_back({at, kLf, 0, 0});
    placements.push_back({at, kLf, 1, kNul});
    placements.push_back({at, kNul, 9, kLf});
    placements.push_back({at, kLf, 17, kLf});
  }
  if (length > 0) placements.push_back({length - 1, kNul, 0, 0});  // the last byte
  return placements;
}

std::uint8_t* Place(ScanInput* input, std::size_t length, const Placement& placement) {
  if (placement.at == kNone) return input->end();
  input->begin()[placement.at] = placement.first;
  if (placement.second != 0 && placement.at + placement.second < length)
    input->begin()[placement.at + placement.second] = placement.secondByte;
  return input->begin() + placement.at;
}

TEST(ByteScanTest, FindEitherByteAtEveryOffset) {
  for (std::size_t length : kLengths) {
    for (const Placement& placement : Placements(length)) {
      ScanInput input(length);
      const std::uint8_t* expected = Place(&input, length, placement);
      EXPECT_EQ(FindEitherByte(input.begin(), input.end(), kNul, kLf), expected)
          << length << " " << placement.at;
    }
  }
}

TEST(ByteScanTest, CopyUntilEitherByteFindsAndCopiesTheRun) {
  for (std::size_t length : kLengths) {
    for (const Placement& placement : Placements(length)) {
      ScanInput input(length);
      const std::uint8_t* expected = Place(&input, length, placement);
      const std::size_t run = static_cast<std::size_t>(expected - input.begin());
      // Room for less than the run, exactly the run, one more, and plenty.
      for (std::size_t room : {run / 2, run, run + 1, length + 16}) {
        std::vector<std::uint8_t> out(room + kGuard, kUnwritten);
        const std::uint8_t* stop =
            CopyUntilEitherByte(input.begin(), input.end(), kNul, kLf, out.data(), room);
        ASSERT_EQ(stop, expected) << length << " " << placement.at << " " << room;
        if (run <= room) {
          EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + run),
                    std::vector<std::uint8_t>(input.begin(), input.begin() + run))
              << length << " " << placement.at << " " << room;
        }
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + room, out.end()),
                  std::vector<std::uint8_t>(kGuard, kUnwritten))
            << "written past the room: " << length << " " << placement.at << " " << room;
      }
    }
  }
}

// Any set of bytes, as the column and line scans use them: each byte of the
// set alone at every offset, with bytes of other sets around it, and the
// copy of the run before it into exactly its room.
TEST(ByteScanTest, ScanForFindsEveryByteOfTheSet) {
  constexpr auto kOne = AnyOf('\n');
  constexpr auto kColumn = AnyOf('\0', '\n', '"', '\\', ',');
  constexpr auto kTwice = AnyOf('\0', '\n', '"', '\\', '\0');  // a byte may stand twice
  const auto check = [](const auto& set, std::uint8_t want, std::uint8_t other) {
    for (std::size_t length : kLengths) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::vector<std::uint8_t> bytes(kGuard + length + kGuard, want);
        for (std::size_t i = 0; i < length; ++i) bytes[kGuard + i] = i % 3 == 0 ? other : kFill;
        if (at < length) bytes[kGuard + at] = want;
        const std::uint8_t* begin = bytes.data() + kGuard;
        ASSERT_EQ(ScanFor(begin, length, set), at) << int{want} << " " << length << " " << at;
        std::vector<std::uint8_t> out(at + kGuard, kUnwritten);
        ASSERT_EQ(CopyUntil(begin, length, set, out.data(), at), at) << length << " " << at;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + at),
                  std::vector<std::uint8_t>(begin, begin + at))
            << length << " " << at;
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + at, out.end()),
                  std::vector<std::uint8_t>(kGuard, kUnwritten))
            << "written past the room: " << length << " " << at;
      }
    }
  };
  check(kOne, '\n', '\r');
  for (std::uint8_t want : kColumn.bytes) check(kColumn, want, 'y');
  for (std::uint8_t want : {'\0', '"'}) check(kTwice, want, ',');
  // Bytes a set does not hold are never taken for ones it does.
  EXPECT_FALSE(kColumn.Holds('\r'));
  EXPECT_TRUE(kTwice.Holds('\\'));
}

}  // namespace
}  // namespace mero
