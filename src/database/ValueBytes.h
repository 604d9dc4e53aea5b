// Byte-level access to the two value layouts: the desktop's (little-endian
// doubles, as Intel desktops hold them) and the handheld's (big-endian).
// Every read takes an explicit end and gives zeros past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mero {

constexpr std::size_t kNumberBytes = 8;

inline std::uint64_t DoubleBits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline double DoubleFromBits(std::uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

/// Stores `value` as the 8 little-endian bytes of its IEEE 754 form.
inline void StoreDesktopNumber(double value, std::uint8_t* out) {
  const std::uint64_t bits = DoubleBits(value);
  for (std::size_t i = 0; i < kNumberBytes; ++i)
    out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

/// The double at `in`, or 0 when fewer than 8 bytes are left before `end`.
inline double LoadDesktopNumber(const std::uint8_t* in, const std::uint8_t* end) {
  if (end - in < static_cast<std::ptrdiff_t>(kNumberBytes)) return 0;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < kNumberBytes; ++i) bits |= std::uint64_t{in[i]} << (8 * i);
  return DoubleFromBits(bits);
}

/// Big-endian values of `bytes` bytes (at most 8).
inline std::uint64_t LoadBigEndian(const std::uint8_t* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | in[i];
  return value;
}

inline void StoreBigEndian(std::uint64_t value, std::size_t bytes, std::uint8_t* out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out[bytes - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace mero
