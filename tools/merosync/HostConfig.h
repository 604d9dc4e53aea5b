// What merosync keeps in the host's configuration (the registry file the
// conduit uses too): this desktop's ID and, per creator, the action the user
// chose with `configure`.
#pragma once

#include <cstdint>
#include <string>

#include "platform/HostRecords.h"
#include "platform/Registry.h"

namespace merosync {

constexpr const char* kHostKey = "Software\\MERO\\merosync";

struct ConfiguredAction {
  std::int32_t syncAction = 0;
  std::int32_t preferenceKind = mero::kPreferenceNone;
};

class HostConfig {
 public:
  explicit HostConfig(mero::Registry& registry) : m_registry(registry) {}

  /// This desktop's ID, made (random, nonzero) and stored on first use.
  /// False when it can neither be read nor stored.
  bool DesktopId(std::uint32_t* id);
  /// This desktop's ID when one is stored; false (nothing made) when not.
  bool StoredDesktopId(std::uint32_t* id) { return ReadDword(kHostKey, "DesktopID", id) && *id; }
  /// The action stored for `creator` ("MERO"); mero::kPreferenceNone when none.
  ConfiguredAction Action(const std::string& creator);
  bool SetAction(const std::string& creator, const ConfiguredAction& action);

 private:
  bool ReadDword(const std::string& key, const std::string& name, std::uint32_t* value);
  bool WriteDword(const std::string& key, const std::string& name, std::uint32_t value);

  mero::Registry& m_registry;
};

}  // namespace merosync
