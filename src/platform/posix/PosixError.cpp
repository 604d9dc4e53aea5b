/*
 * Turns errno values into one failure status, whatever the number.
 */
#include "platform/posix/PosixError.h"

#include <cerrno>

namespace mero {

Status PosixError(int errnum) {
  (void)errnum;
  return kStatusFailed;
}

Status LastPosixError() { return PosixError(errno); }

}  // namespace mero
