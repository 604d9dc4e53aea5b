/*
 * Searches the current user's registry for the first subkey whose creator value matches, and makes
 * that entry's name the module's display name. LookUpDisplayName walks the host key that
 * OpenHostKey found, HoldsCreator tests each entry that opens, and TakeName passes the text to
 * SetDisplayName. The first match ends the walk even if its name is unusable.
 */
#include "conduit/DisplayNameLookup.h"

#include <cstring>
#include <memory>
#include <string>

#include "conduit/Module.h"

namespace mero {
namespace {

// The host keeps its conduit entries under one of these, searched in order;
// only the first that opens is looked at.
constexpr const char* kHostKeys[] = {"Software\\U.S. Robotics\\Pilot Desktop",
                                     "Software\\Palm Computing\\Pilot Desktop"};
constexpr std::uint32_t kSubKeyNameSize = 100;
constexpr std::uint32_t kNameValueSize = 512;

std::unique_ptr<RegistryKey> OpenHostKey(RegistryKey& root) {
  for (const char* path : kHostKeys) {
    std::unique_ptr<RegistryKey> key;
    if (root.OpenSubKey(path, &key) == kRegOk && key) return key;
  }
  return nullptr;
}

bool HoldsCreator(RegistryKey& entry, std::uint32_t creator) {
  std::uint32_t type = 0;
  std::uint32_t value = 0;
  std::uint32_t size = sizeof value;
  if (entry.QueryValue("Creator", &type, &value, &size) != kRegOk) return false;
  // Type and size are tested as well as the value, so four binary bytes with the right contents
  // are still no match.
  return type == kRegDword && size == sizeof value && value == creator;
}

void TakeName(RegistryKey& entry) {
  char text[kNameValueSize] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text;
  if (entry.QueryValue("Name", &type, text, &size) != kRegOk || type != kRegSz) return;
  // The size may count the closing NUL; strnlen drops it and stays within the bytes read when
  // there is none.
  SetDisplayName(std::string(text, strnlen(text, size)));
}

}  // namespace

void LookUpDisplayName(Registry& registry, std::uint32_t creator) {
  std::unique_ptr<RegistryKey> root = registry.CurrentUser();
  if (!root) return;
  std::unique_ptr<RegistryKey> hostKey = OpenHostKey(*root);
  if (!hostKey) return;
  for (std::uint32_t index = 0;; ++index) {
    char name[kSubKeyNameSize] = {};
    // A failed enumeration ends the walk, whatever the cause, while an entry that does not open is
    // only passed over.
    if (hostKey->EnumSubKey(index, name, kSubKeyNameSize) != kRegOk) return;
    std::unique_ptr<RegistryKey> entry;
    if (hostKey->OpenSubKey(name, &entry) != kRegOk || !entry) continue;
    if (!HoldsCreator(*entry, creator)) continue;
    TakeName(*entry);
    return;
  }
}

}  // namespace mero
