// What the handheld codec's two walks share: moving numbers between the
// handheld's big-endian words and the desktop's little-endian doubles, short
// copies, and the step a walk takes over one field.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"

namespace mero::codec {

inline float FloatFromBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline std::uint32_t FloatBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Rounds to single precision as the hardware would, without the undefined
// conversion of a value beyond the range of float.
inline float ToSingle(double value) {
  if (std::isnan(value) || std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  // Half a unit in the last place above FLT_MAX still rounds down to it.
  const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const float limit = std::fabs(value) < halfway ? FLT_MAX : HUGE_VALF;
  return value < 0 ? -limit : limit;
}

// The handheld's doubles and singles and the desktop's doubles, moved as
// whole words: on a little-endian host the desktop order is the host's and
// the handheld's is one byte swap away.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline std::uint64_t LoadBig64(const std::uint8_t* in) {
  if (!kLittleEndianHost) return LoadBigEndian(in, 8);
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return __builtin_bswap64(word);
}

inline std::uint32_t LoadBig32(const std::uint8_t* in) {
  if (!kLittleEndianHost) return static_cast<std::uint32_t>(LoadBigEndian(in, 4));
  std::uint32_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return __builtin_bswap32(word);
}

inline void StoreBig64(std::uint64_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreBigEndian(value, 8, out);
  const std::uint64_t word = __builtin_bswap64(value);
  std::memcpy(out, &word, sizeof word);
}

inline void StoreBig32(std::uint32_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreBigEndian(value, 4, out);
  const std::uint32_t word = __builtin_bswap32(value);
  std::memcpy(out, &word, sizeof word);
}

inline std::uint64_t LoadLittle64(const std::uint8_t* in) {
  if (!kLittleEndianHost) return DoubleBits(LoadDesktopNumber(in, in + 8));
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return word;
}

inline void StoreLittle64(std::uint64_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreDesktopNumber(DoubleFromBits(value), out);
  std::memcpy(out, &value, sizeof value);
}

// Copies `count` bytes. Values and records are mostly short, so they are
// moved in fixed-size pieces, the last one overlapping the one before, rather
// than by a call; only long runs go to memcpy.
inline void CopyBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
  if (count >= 8) {
    if (count > 16) {
      if (count > 256) {
        std::memcpy(out, in, count);
        return;
      }
      for (std::size_t done = 0; done < count - 16; done += 16)
        std::memcpy(out + done, in + done, 16);
      std::memcpy(out + count - 16, in + count - 16, 16);
      return;
    }
    std::memcpy(out, in, 8);
    std::memcpy(out + count - 8, in + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + count - 4, in + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + count - 2, in + count - 2, 2);
  } else if (count == 1) {
    *out = *in;
  }
}

// Both walks go over the fields with plain pointers: `in` and `out` move on,
// [in, inEnd) is what is left to read and [out, outEnd) the room left to
// write. A step gives the new positions, or a null `out` when the values do
// not fit the room. The common cases are inline; texts with line breaks,
// single-precision numbers and cut-off records take the general steps, which
// are kept out of line so that the common path stays small.
struct Step {
  const std::uint8_t* in;
  std::uint8_t* out;
};

constexpr Step kNoRoom = {nullptr, nullptr};

inline std::size_t Span(const std::uint8_t* from, const std::uint8_t* to) {
  return static_cast<std::size_t>(to - from);
}

}  // namespace mero::codec
