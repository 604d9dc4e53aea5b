// The Linux conduit module's platform and its load and unload hooks.
#include "platform/ModuleInstance.h"
#include "platform/Platform.h"
#include "platform/posix/BuiltinStringTable.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/TerminalActionDialog.h"

namespace mero {

Platform& DefaultPlatform() {
  // Made on first use, inside an entry point, so that the host's environment
  // (MERO_REGISTRY and the like) is in place by then.
  static ImportedSyncLibrary sync;
  static ImportedHotSyncLog log;
  static PosixRegistry registry;
  static PosixFileSystem files;
  static BuiltinStringTable strings;
  static TerminalActionDialog dialog;
  static Platform platform{&sync, &log, &registry, &files, &strings, &dialog};
  return platform;
}

}  // namespace mero

namespace {

// The loader's counterparts of a Windows module's process attach and detach.
// There is no module instance handle: the string table is built in.
__attribute__((constructor)) void AttachConduitModule() { mero::ModuleInitialise(nullptr); }

__attribute__((destructor)) void DetachConduitModule() { mero::ModuleExit(); }

}  // namespace
