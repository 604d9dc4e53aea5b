// The loaded module's instance: the handle its resources are loaded with and
// its use count. The operating system's attach and detach hooks
// (platform/posix/PosixDefaultPlatform.cpp, platform/win32/DllEntry.cpp) call
// ModuleInitialise and ModuleExit.
#pragma once

#include <cstdint>

namespace mero {

/// Start-up hook: on the first call keeps `instance` as the saved handle (and
/// runs the desktop libraries' initialisation, which has nothing to do here);
/// on every call copies it to the current handle and adds 1 to the use count.
void ModuleInitialise(void* instance);
/// Shutdown hook: subtracts 1 from the use count.
void ModuleExit();
/// The handle string-table texts and dialog templates are loaded with.
void* CurrentInstance();
std::int32_t ModuleUseCount();

}  // namespace mero
