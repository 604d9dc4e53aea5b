/*
 * Builds a constant table from StringTexts.inc and searches it in order, so the first entry with
 * an id wins and an unknown id gives null.
 */
#include <cstddef>

#include "platform/StringTable.h"

namespace mero {
namespace {

struct StringEntry {
  std::uint32_t id;
  const char* text;
};

#define MERO_STRING(id, text) {id, text},
constexpr StringEntry kStrings[] = {
#include "platform/StringTexts.inc"
};
#undef MERO_STRING

}  // namespace

const char* BuiltinString(std::uint32_t id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return entry.text;
  }
  return nullptr;
}

}  // namespace mero
