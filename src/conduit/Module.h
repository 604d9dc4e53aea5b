// Module-wide state of the loaded conduit: the instance handles, the use count
// and the display name. The operating system's attach and detach hooks (in
// platform/) call ModuleInitialise and ModuleExit.
#pragma once

#include <cstdint>
#include <string>

namespace mero {

/// Start-up hook: on the first call keeps `instance` as the saved handle (and
/// runs the desktop libraries' initialisation, which has nothing to do here);
/// on every call copies it to the current handle and adds 1 to the use count.
void ModuleInitialise(void* instance);
/// Shutdown hook: subtracts 1 from the use count.
void ModuleExit();
/// The handle string-table texts are loaded with.
void* CurrentInstance();
std::int32_t ModuleUseCount();

/// The conduit display name: "MERO" at load, replaced by the registry lookup.
const std::string& DisplayName();
void SetDisplayName(const std::string& name);

}  // namespace mero
