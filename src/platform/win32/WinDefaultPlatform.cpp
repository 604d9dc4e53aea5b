// The shipped Windows platform: the host's libraries through their imports,
// the Windows registry, files, resources and dialog.
#include "platform/HotSyncLog.h"
#include "platform/Platform.h"
#include "platform/SyncLibrary.h"
#include "platform/win32/ResourceStringTable.h"
#include "platform/win32/WinActionDialog.h"
#include "platform/win32/WinFileSystem.h"
#include "platform/win32/WinRegistry.h"

namespace mero {

Platform& DefaultPlatform() {
  static ImportedSyncLibrary sync;
  static ImportedHotSyncLog log;
  static WinRegistry registry;
  static WinFileSystem files;
  static ResourceStringTable strings;
  static WinActionDialog dialog;
  static Platform platform{&sync, &log, &registry, &files, &strings, &dialog};
  return platform;
}

}  // namespace mero
