// The conduit module's six exported entry points: undecorated, cdecl.
#pragma once

#include <cstdint>

#include "platform/HostRecords.h"

extern "C" {

/// Runs one synchronization; -1 when none could be started.
std::int32_t OpenConduit(void* hostArgument, mero::SyncProperties* props);
/// Copies the conduit name (cut to the low 16 bits of `size`); 0, or -1.
std::int32_t GetConduitName(char* buffer, std::int32_t size);
/// 0x0101.
std::uint32_t GetConduitVersion();
std::int32_t GetConduitInfo(std::int32_t infoType, void* request, void* answer, std::int32_t* size);
std::int32_t ConfigureConduit(mero::ConduitPreferences* preferences);
std::int32_t CfgConduit(std::int32_t requestKind, mero::CfgConduitRecord* record,
                        std::int32_t* size);

}  // extern "C"

// Pointer types a host uses after looking the entry points up by name.
using OpenConduitFn = std::int32_t (*)(void*, mero::SyncProperties*);
using GetConduitNameFn = std::int32_t (*)(char*, std::int32_t);
using GetConduitVersionFn = std::uint32_t (*)();
using GetConduitInfoFn = std::int32_t (*)(std::int32_t, void*, void*, std::int32_t*);
using ConfigureConduitFn = std::int32_t (*)(mero::ConduitPreferences*);
using CfgConduitFn = std::int32_t (*)(std::int32_t, mero::CfgConduitRecord*, std::int32_t*);
