// The one place where Windows error numbers become the conduit's statuses.
#pragma once

#include <cstdint>

#include "platform/Status.h"

namespace mero {

/// The status for a Win32 call that failed with `error` (a GetLastError()
/// value). Never kStatusOk, even for an error of 0: a call that failed without
/// saying why still failed. Callers of the platform layer only tell success
/// from failure, so every error is kStatusFailed today; a finer vocabulary
/// belongs here alone.
Status WindowsError(std::uint32_t error);

/// WindowsError(GetLastError()), for the line right after a failed call.
Status LastWindowsError();

}  // namespace mero
