// Module-wide state of the loaded conduit: the display name, beside the
// module's instance handle and use count, which the platform keeps
// (platform/ModuleInstance.h) because its attach and detach hooks and its
// resource loaders need them.
#pragma once

#include <string>

#include "platform/ModuleInstance.h"

namespace mero {

/// The conduit display name: "MERO" at load, replaced by the registry lookup.
const std::string& DisplayName();
void SetDisplayName(const std::string& name);

}  // namespace mero
