// The module's string table as Windows resources, loaded with the module's
// instance handle (mero::CurrentInstance(); the calling program's own
// resources when the module was never initialised).
#pragma once

#include "platform/StringTable.h"

namespace mero {

class ResourceStringTable : public StringTable {
 public:
  std::int32_t Load(std::uint32_t id, char* buffer, std::int32_t capacity) override;
};

}  // namespace mero
