/*
 * Reads and writes 32-bit values under the current user's registry root, for a desktop ID and for
 * a pair of action values per creator. The public calls all go through ReadDword and WriteDword,
 * which agree on four bytes, lowest first. Nothing is cached here, so each call opens the root and
 * key again.
 */
#include "merosync/HostConfig.h"

#include <memory>
#include <random>

namespace merosync {

bool HostConfig::ReadDword(const std::string& key, const std::string& name, std::uint32_t* value) {
  std::unique_ptr<mero::RegistryKey> root = m_registry.CurrentUser();
  std::unique_ptr<mero::RegistryKey> opened;
  if (!root || root->OpenSubKey(key, &opened) != mero::kRegOk) return false;
  std::uint32_t type = 0;
  std::uint32_t size = sizeof *value;
  std::uint8_t bytes[4] = {};
  // The size is checked as well as the type, so the bytes put together below are all ones the
  // registry filled in.
  if (opened->QueryValue(name, &type, bytes, &size) != mero::kRegOk || type != mero::kRegDword ||
      size != 4) {
    return false;
  }
  *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

bool HostConfig::WriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
  std::unique_ptr<mero::RegistryKey> root = m_registry.CurrentUser();
  std::unique_ptr<mero::RegistryKey> created;
  if (!root || root->CreateSubKey(key, &created) != mero::kRegOk) return false;
  // Shifts fix the byte order whatever the machine's own: 0x01020304 is stored as 04 03 02 01.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return created->SetValue(name, mero::kRegDword, bytes, 4) == mero::kRegOk;
}

bool HostConfig::DesktopId(std::uint32_t* id) {
  // A stored 0 counts as no ID and is replaced.
  if (ReadDword(kHostKey, "DesktopID", id) && *id != 0) return true;
  std::random_device random;
  std::uint32_t made = 0;
  while (made == 0) made = random();
  if (!WriteDword(kHostKey, "DesktopID", made)) return false;
  *id = made;
  return true;
}

ConfiguredAction HostConfig::Action(const std::string& creator) {
  const std::string key = std::string(kHostKey) + "\\" + creator;
  ConfiguredAction action;
  std::uint32_t kind = 0;
  std::uint32_t syncAction = 0;
  if (!ReadDword(key, "PreferenceKind", &kind) || !ReadDword(key, "SyncAction", &syncAction)) {
    return action;
  }
  action.preferenceKind = static_cast<std::int32_t>(kind);
  action.syncAction = static_cast<std::int32_t>(syncAction);
  return action;
}

bool HostConfig::SetAction(const std::string& creator, const ConfiguredAction& action) {
  const std::string key = std::string(kHostKey) + "\\" + creator;
  // PreferenceKind goes last: if a first store stops between the two, Action misses it and still
  // gives the defaults.
  return WriteDword(key, "SyncAction", static_cast<std::uint32_t>(action.syncAction)) &&
         WriteDword(key, "PreferenceKind", static_cast<std::uint32_t>(action.preferenceKind));
}

}  // namespace merosync
