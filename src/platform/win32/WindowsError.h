// The one place where Windows error numbers become the conduit's statuses.
#pragma once

#include <cstdint>

#include "platform/Status.h"

namespace mero {

/// Maps a GetLastError() value to a status: 0 stays kStatusOk, a missing file
/// or folder is kSyncErrNotFound, every other failure kStatusDesktopOpenFailed.
Status WindowsError(std::uint32_t error);

/// WindowsError(GetLastError()), for the line right after a failed call.
Status LastWindowsError();

}  // namespace mero
