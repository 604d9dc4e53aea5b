// The module's string table on Linux: the texts compiled into the module.
#pragma once

#include <cstdint>

#include "platform/StringTable.h"

namespace mero {

/// Serves BuiltinString() with the same cut-to-capacity rule as a Windows
/// string-table load: at most `capacity` - 1 characters and a NUL.
class BuiltinStringTable : public StringTable {
 public:
  std::int32_t Load(std::uint32_t id, char* buffer, std::int32_t capacity) override;
};

}  // namespace mero
