// Finding bytes eight at a time. A word holds a byte `c` when the word xor'ed
// with c in every byte has a zero byte; the lowest flag that test raises
// always marks a true match (flags above a zero byte may be false), so with
// the word read little-endian it gives the first match. Where SSE2 is there,
// copying scans take sixteen bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// The first byte in [p, end) equal to `a` or `b`, or `end`, as FindEitherByte;
/// on the way the bytes before it are copied to `out` when they number at
/// most `room`. Writes nothing at or past out + room (bytes after the copied
/// ones may be overwritten up to there) and reads nothing at or past `end`.
inline const std::uint8_t* CopyUntilEitherByte(const std::uint8_t* p, const std::uint8_t* end,
                                               std::uint8_t a, std::uint8_t b, std::uint8_t* out,
                                               std::size_t room) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  const std::size_t both = left < room ? left : room;  // bytes both sides hold
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(static_cast<char>(a));
  const __m128i wantB = _mm_set1_epi8(static_cast<char>(b));
  for (; both - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + i + static_cast<unsigned>(__builtin_ctz(mask));
  }
#endif
  for (; both - i >= 8; i += 8) {
    const std::uint64_t word = LoadWordLittleEndian(p + i);
    std::memcpy(out + i, p + i, 8);
    const std::uint64_t matches = MatchByte(word, a) | MatchByte(word, b);
    if (matches != 0) return p + i + FirstMatch(matches);
  }
  for (; i < both; ++i) {
    if (p[i] == a || p[i] == b) return p + i;
    out[i] = p[i];
  }
  // The input or the room is used up: past the room only the end matters.
  return FindEitherByte(p + i, end, a, b);
}

}  // namespace mero
