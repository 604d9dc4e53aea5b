// Finding bytes eight at a time. A word holds a byte `c` when the word xor'ed
// with c in every byte has a zero byte; the lowest flag that test raises
// always marks a true match (flags above a zero byte may be false), so with
// the word read little-endian it gives the first match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mero {

constexpr std::uint64_t kByteLowBits = 0x0101010101010101u;
constexpr std::uint64_t kByteHighBits = 0x8080808080808080u;

/// The high bit of every byte of `word` that equals `c`, exact up to the
/// lowest one.
inline std::uint64_t MatchByte(std::uint64_t word, unsigned char c) {
  const std::uint64_t x = word ^ (kByteLowBits * c);
  return (x - kByteLowBits) & ~x & kByteHighBits;
}

/// The 8 bytes at `p` with p[0] lowest.
inline std::uint64_t LoadWordLittleEndian(const void* p) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

/// The index of the byte whose flag is the lowest set in `matches` (not 0).
inline std::size_t FirstMatch(std::uint64_t matches) {
  return static_cast<std::size_t>(__builtin_ctzll(matches)) >> 3;
}

/// The first byte in [p, end) equal to `a` or `b`, or `end`. Reads nothing
/// at or past `end`.
inline const std::uint8_t* FindEitherByte(const std::uint8_t* p, const std::uint8_t* end,
                                          std::uint8_t a, std::uint8_t b) {
  while (end - p >= 8) {
    const std::uint64_t word = LoadWordLittleEndian(p);
    const std::uint64_t matches = MatchByte(word, a) | MatchByte(word, b);
    if (matches != 0) return p + FirstMatch(matches);
    p += 8;
  }
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

}  // namespace mero
