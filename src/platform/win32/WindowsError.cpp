#include "platform/win32/WindowsError.h"

#include <windows.h>

namespace mero {

Status WindowsError(std::uint32_t error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kStatusOk;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return kSyncErrNotFound;
    default:
      return kStatusDesktopOpenFailed;
  }
}

Status LastWindowsError() {
  const DWORD error = GetLastError();
  // A call that failed without saying why is still a failure.
  return error == ERROR_SUCCESS ? kStatusDesktopOpenFailed : WindowsError(error);
}

}  // namespace mero
