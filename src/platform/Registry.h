// The host registry, shaped like the Windows one so that its type and length
// rules hold everywhere: values are typed, reads report the stored type and
// length, a buffer too small for a name or value is an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mero {

// Result codes: the Windows error numbers the rules depend on.
constexpr std::int32_t kRegOk = 0;
constexpr std::int32_t kRegNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr std::int32_t kRegAccessDenied = 5;   // ERROR_ACCESS_DENIED
constexpr std::int32_t kRegMoreData = 234;     // ERROR_MORE_DATA
constexpr std::int32_t kRegNoMoreItems = 259;  // ERROR_NO_MORE_ITEMS

// Value types.
constexpr std::uint32_t kRegSz = 1;      // REG_SZ: text with its NUL
constexpr std::uint32_t kRegBinary = 3;  // REG_BINARY
constexpr std::uint32_t kRegDword = 4;   // REG_DWORD: 32-bit little-endian

/// An open key. Destroying it closes it.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  /// Opens an existing subkey (a path with "\" separators) with full access.
  virtual std::int32_t OpenSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) = 0;
  /// Opens a subkey, creating it (and the keys on its path) when missing.
  virtual std::int32_t CreateSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) = 0;
  /// Name of the subkey at `index` (in a stable order) into `name`, which holds
  /// `capacity` characters with the NUL: kRegMoreData when it does not fit,
  /// kRegNoMoreItems past the last.
  virtual std::int32_t EnumSubKey(std::uint32_t index, char* name, std::uint32_t capacity) = 0;
  /// Reads a value: *type and *size (bytes) are set when found; `data` may be
  /// null to ask for the size; kRegMoreData when *size going in is too small.
  virtual std::int32_t QueryValue(const std::string& name, std::uint32_t* type, void* data,
                                  std::uint32_t* size) = 0;
  virtual std::int32_t SetValue(const std::string& name, std::uint32_t type, const void* data,
                                std::uint32_t size) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  /// The root of the current user's part of the registry.
  virtual std::unique_ptr<RegistryKey> CurrentUser() = 0;
};

}  // namespace mero
