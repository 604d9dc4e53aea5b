// Finding bytes many at a time: the one scanner behind every fast path that
// looks for a few kinds of byte in a run (line ends in a file, the stops of a
// .cdb column, the ends of a record's texts).
//
// A word holds a byte `c` when the word xor'ed with c in every byte has a zero
// byte; the lowest flag that test raises always marks a true match (flags
// above a zero byte may be false), so with the word read little-endian it
// gives the first match. Where SSE2 is there, sixteen bytes are taken at a
// time instead.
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

/// The `N` bytes a scan looks for (a byte may stand twice).
template <std::size_t N>
struct ByteSet {
  static_assert(N > 0, "a scan looks for at least one byte");
  std::uint8_t bytes[N];

  bool Holds(std::uint8_t c) const {
    for (std::uint8_t b : bytes) {
      if (c == b) return true;
    }
    return false;
  }
  /// As MatchByte, for any byte of the set.
  std::uint64_t Match(std::uint64_t word) const {
    std::uint64_t matches = 0;
    for (std::uint8_t b : bytes) matches |= MatchByte(word, b);
    return matches;
  }
#if defined(__SSE2__)
  /// Bit i for byte i of `block` when the set holds it.
  unsigned Match(__m128i block) const {
    __m128i hits = _mm_setzero_si128();
    for (std::uint8_t b : bytes)
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(b))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
#endif
};

/// The set of the bytes given: AnyOf('\n'), AnyOf(0, '\n').
template <typename... Bytes>
constexpr ByteSet<sizeof...(Bytes)> AnyOf(Bytes... bytes) {
  return {{static_cast<std::uint8_t>(bytes)...}};
}

/// As ScanFor, eight bytes at a time: for what is left after the blocks, and
/// for scans that seldom go far.
template <std::size_t N>
inline std::size_t ScanWords(const std::uint8_t* bytes, std::size_t size, const ByteSet<N>& set) {
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    const std::uint64_t matches = set.Match(LoadWordLittleEndian(bytes + i));
    if (matches != 0) return i + FirstMatch(matches);
  }
  for (; i < size; ++i) {
    if (set.Holds(bytes[i])) return i;
  }
  return size;
}

/// The index of the first of the `size` bytes at `p` that `set` holds, or
/// `size` when none is. Reads nothing past them.
template <std::size_t N>
inline std::size_t ScanFor(const void* p, std::size_t size, const ByteSet<N>& set) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(p);
  if constexpr (N == 1) {
    // One byte alone: the C library's search takes the widest blocks the
    // processor has.
    const void* match = size == 0 ? nullptr : std::memchr(bytes, set.bytes[0], size);
    return match == nullptr
               ? size
               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(match) - bytes);
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; size - i >= 16; i += 16) {
    const unsigned mask = set.Match(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
    if (mask != 0) return i + static_cast<unsigned>(__builtin_ctz(mask));
  }
#endif
  return i + ScanWords(bytes + i, size - i, set);
}

/// As ScanFor; on the way the bytes before the match are copied to `out` when
/// they number at most `room`. Writes nothing at or past out + room (bytes
/// after the copied ones may be overwritten up to there).
template <std::size_t N>
inline std::size_t CopyUntil(const void* p, std::size_t size, const ByteSet<N>& set,
                             std::uint8_t* out, std::size_t room) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(p);
  const std::size_t both = size < room ? size : room;  // bytes both sides hold
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; both - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
    const unsigned mask = set.Match(block);
    if (mask != 0) return i + static_cast<unsigned>(__builtin_ctz(mask));
  }
#endif
  for (; both - i >= 8; i += 8) {
    const std::uint64_t word = LoadWordLittleEndian(bytes + i);
    std::memcpy(out + i, bytes + i, 8);
    const std::uint64_t matches = set.Match(word);
    if (matches != 0) return i + FirstMatch(matches);
  }
  for (; i < both; ++i) {
    if (set.Holds(bytes[i])) return i;
    out[i] = bytes[i];
  }
  // The input or the room is used up: past the room only the end matters.
  return i + ScanWords(bytes + i, size - i, set);
}

/// The first byte in [p, end) equal to `a` or `b`, or `end`. Reads nothing
/// at or past `end`.
inline const std::uint8_t* FindEitherByte(const std::uint8_t* p, const std::uint8_t* end,
                                          std::uint8_t a, std::uint8_t b) {
  return p + ScanFor(p, static_cast<std::size_t>(end - p), AnyOf(a, b));
}

/// The first byte in [p, end) equal to `a` or `b`, or `end`, as FindEitherByte;
/// on the way the bytes before it are copied to `out` when they number at
/// most `room`. Writes nothing at or past out + room (bytes after the copied
/// ones may be overwritten up to there) and reads nothing at or past `end`.
inline const std::uint8_t* CopyUntilEitherByte(const std::uint8_t* p, const std::uint8_t* end,
                                               std::uint8_t a, std::uint8_t b, std::uint8_t* out,
                                               std::size_t room) {
  return p + CopyUntil(p, static_cast<std::size_t>(end - p), AnyOf(a, b), out, room);
}

}  // namespace mero
