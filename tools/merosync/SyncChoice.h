// Which sync type a synchronization asks the conduit for.
#pragma once

#include <cstdint>
#include <string>

#include "merosync/HostConfig.h"

namespace merosync {

/// `requested` is a name of ParseSyncType or "auto". Anything but "auto"
/// wins; then a configured one-way or do-nothing action; otherwise, as the
/// HotSync Manager does, fast when the handheld last synchronized with this
/// desktop and slow when not. False for an unknown name.
bool ChooseSyncType(const std::string& requested, const ConfiguredAction& configured,
                    std::uint32_t lastDesktopId, std::uint32_t thisDesktopId,
                    std::int32_t* syncType);

}  // namespace merosync
