// Everything the conduit needs from the host and the operating system, in one
// place. The build links one implementation of DefaultPlatform (posix/ or
// win32/); tests and hosts may put their own in front of it.
#pragma once

#include "platform/ActionDialog.h"
#include "platform/FileSystem.h"
#include "platform/HotSyncLog.h"
#include "platform/Registry.h"
#include "platform/StringTable.h"
#include "platform/SyncLibrary.h"

namespace mero {

struct Platform {
  SyncLibrary* sync = nullptr;
  HotSyncLog* log = nullptr;
  Registry* registry = nullptr;
  FileSystem* files = nullptr;
  StringTable* strings = nullptr;
  ActionDialog* dialog = nullptr;
};

/// The build's own platform, made on first use.
Platform& DefaultPlatform();

/// The platform the entry points use: the one set by SetCurrentPlatform, or
/// DefaultPlatform.
Platform& CurrentPlatform();

/// Puts `platform` in front of the default (null restores it). For tests and
/// hosts; not thread-safe, like everything in the module.
void SetCurrentPlatform(Platform* platform);

}  // namespace mero
