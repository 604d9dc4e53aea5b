/*
 * Copies a compiled-in text into the caller's buffer, cut to fit.
 */
#include "platform/posix/BuiltinStringTable.h"

#include <cstring>

namespace mero {

std::int32_t BuiltinStringTable::Load(std::uint32_t id, char* buffer, std::int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const char* text = BuiltinString(id);
  if (text == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t length = std::strlen(text);
  // One place is kept for the NUL: capacity 4 leaves room for 3, so "MERO" becomes "MER".
  std::size_t room = static_cast<std::size_t>(capacity) - 1;
  if (length > room) length = room;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<std::int32_t>(length);
}

}  // namespace mero
