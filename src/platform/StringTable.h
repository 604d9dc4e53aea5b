// The module's string table, identifiers 3301 to 3347.
#pragma once

#include <cstdint>

namespace mero {

constexpr std::uint32_t kStringConduitName = 3301;

class StringTable {
 public:
  virtual ~StringTable() = default;
  /// Copies the text of `id` into `buffer` (`capacity` characters with the NUL),
  /// cut to fit, and returns the number of characters copied without the NUL:
  /// 0 when there is no such entry or `capacity` is 0.
  virtual std::int32_t Load(std::uint32_t id, char* buffer, std::int32_t capacity) = 0;
};

/// The texts themselves, shared by every string table implementation; null for
/// an identifier that has no text.
const char* BuiltinString(std::uint32_t id);

}  // namespace mero
