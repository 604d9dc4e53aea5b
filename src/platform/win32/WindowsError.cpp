/*
 * Turns every Win32 error number, 0 included, into the same failure status.
 */
#include "platform/win32/WindowsError.h"

#include "platform/win32/WinApi.h"

namespace mero {

Status WindowsError(std::uint32_t error) {
  (void)error;
  return kStatusFailed;
}

Status LastWindowsError() { return WindowsError(GetLastError()); }

}  // namespace mero
