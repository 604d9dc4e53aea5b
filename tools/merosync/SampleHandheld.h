// A small handheld to synchronize when no image is given: two databases of the
// conduit's creator and one of another application.
#pragma once

#include <cstdint>

#include "handheld/Handheld.h"

namespace merosync {

void FillSampleHandheld(mero::handheld::Handheld& handheld, std::uint32_t creator);

}  // namespace merosync
