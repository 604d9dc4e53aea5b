#include "platform/win32/ResourceStringTable.h"

#include "platform/ModuleInstance.h"
#include "platform/win32/WinApi.h"

namespace mero {

std::int32_t ResourceStringTable::Load(std::uint32_t id, char* buffer, std::int32_t capacity) {
  // LoadStringA with no room hands back nothing useful and may write nothing,
  // not even the NUL.
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = '\0';
  HINSTANCE instance = static_cast<HINSTANCE>(CurrentInstance());
  return LoadStringA(instance, id, buffer, capacity);
}

}  // namespace mero
