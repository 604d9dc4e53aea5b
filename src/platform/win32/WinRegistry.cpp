/*
 * Passes registry calls on to the Win32 ANSI functions and returns their result codes unchanged.
 * CurrentUser() gives a borrowed root; OpenSubKey and CreateSubKey lead from there to keys that
 * own their handle and close it when destroyed. An opened key does not depend on the object it
 * came from, so a parent may go first.
 */
#include "platform/win32/WinRegistry.h"

#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// Owns one open key; the predefined roots are borrowed and left open.
class WinRegistryKey : public RegistryKey {
 public:
  WinRegistryKey(HKEY key, bool owned) : m_key(key), m_owned(owned) {}
  ~WinRegistryKey() override {
    if (m_owned) RegCloseKey(m_key);
  }
  // A copy would close the same handle twice.
  WinRegistryKey(const WinRegistryKey&) = delete;
  WinRegistryKey& operator=(const WinRegistryKey&) = delete;

  std::int32_t OpenSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    HKEY opened = nullptr;
    // Full access is asked for, so a key the user may only read does not open. On failure *key
    // keeps what it held.
    const LONG result = RegOpenKeyExA(m_key, path.c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (result == ERROR_SUCCESS) key->reset(new WinRegistryKey(opened, true));
    return result;
  }

  std::int32_t CreateSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    HKEY created = nullptr;
    // Creates missing keys along the path and opens an existing one; the caller is not told which
    // happened.
    const LONG result = RegCreateKeyExA(m_key, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (result == ERROR_SUCCESS) key->reset(new WinRegistryKey(created, true));
    return result;
  }

  std::int32_t EnumSubKey(std::uint32_t index, char* name, std::uint32_t capacity) override {
    // The capacity counts the NUL. The length that comes back is dropped, so callers rely on the
    // NUL.
    DWORD length = capacity;
    return RegEnumKeyExA(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  }

  std::int32_t QueryValue(const std::string& name, std::uint32_t* type, void* data,
                          std::uint32_t* size) override {
    DWORD storedType = 0;
    DWORD length = size ? *size : 0;
    const LONG result = RegQueryValueExA(m_key, name.c_str(), nullptr, &storedType,
                                         static_cast<BYTE*>(data), size ? &length : nullptr);
    // ERROR_MORE_DATA also reports the type and the full size, so a caller can retry with a larger
    // buffer.
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
      if (type) *type = storedType;
      if (size) *size = length;
    }
    return result;
  }

  std::int32_t SetValue(const std::string& name, std::uint32_t type, const void* data,
                        std::uint32_t size) override {
    return RegSetValueExA(m_key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  }

 private:
  HKEY m_key;
  bool m_owned;
};

}  // namespace

std::unique_ptr<RegistryKey> WinRegistry::CurrentUser() {
  return std::unique_ptr<RegistryKey>(new WinRegistryKey(HKEY_CURRENT_USER, false));
}

}  // namespace mero
