#pragma once

#include <cstdint>

#include "platform/Registry.h"

namespace mero {

/// Looks the conduit's display name up for `creator` in the host's conduit
/// entries and makes it the module's display name when found. Any registry
/// failure leaves the display name as it was.
void LookUpDisplayName(Registry& registry, std::uint32_t creator);

}  // namespace mero
