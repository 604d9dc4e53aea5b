// The configuration side of the conduit: information requests and the action
// dialog. The exported entry points forward here with the current platform.
#pragma once

#include <cstdint>

#include "platform/HostRecords.h"
#include "platform/Platform.h"
#include "platform/Status.h"

namespace mero {

constexpr std::uint32_t kConduitVersion = 0x0101;
constexpr std::int32_t kInfoName = 0;
constexpr std::int32_t kInfoMfcVersion = 1;
constexpr std::int32_t kInfoDefaultAction = 2;

/// Copies string 3301 into `buffer` cut to the low 16 bits of `size`; 0, or -1
/// when nothing could be loaded.
Status GetConduitNameText(Platform& platform, char* buffer, std::int32_t size);
Status GetConduitInformation(Platform& platform, std::int32_t infoType, void* request, void* answer,
                             std::int32_t* size);
Status ConfigureConduitAction(Platform& platform, ConduitPreferences* preferences);
Status CfgConduitAction(Platform& platform, std::int32_t requestKind, CfgConduitRecord* record,
                        std::int32_t* size);

/// The dialog choice (0 to 3) shown for a sync action, and the action stored
/// for a choice.
std::int32_t ChoiceForSyncAction(std::int32_t action);
std::int32_t SyncActionForChoice(std::int32_t choice);

}  // namespace mero
