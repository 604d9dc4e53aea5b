// The Windows registry behind the Registry interface. Result codes are the
// Win32 ones unchanged (the kReg... values are those numbers).
#pragma once

#include <memory>

#include "platform/Registry.h"

namespace mero {

class WinRegistry : public Registry {
 public:
  /// HKEY_CURRENT_USER; the predefined key is never closed.
  std::unique_ptr<RegistryKey> CurrentUser() override;
};

}  // namespace mero
