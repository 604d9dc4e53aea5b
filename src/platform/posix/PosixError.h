// The one place where the operating system's error numbers become statuses.
#pragma once

#include "platform/Status.h"

namespace mero {

/// The status for a system call that failed with `errnum` (an errno value).
/// Never kStatusOk, even for an errnum of 0 (a short write sets none).
/// Callers of the platform layer only tell success from failure, so today
/// every error number is kStatusFailed; a finer vocabulary belongs here alone.
Status PosixError(int errnum);

/// PosixError(errno), for the line right after a failed call.
Status LastPosixError();

}  // namespace mero
