// A registry in memory with the rules of the Windows one that the conduit
// depends on: typed values, case-insensitive key and value names, "\" between
// the keys of a path, size queries and kRegMoreData for short buffers.
//
// Subkeys are enumerated in the order they were created. A path with an empty
// key name in it (a leading, doubled or trailing "\") is refused with
// kRegNotFound; the empty path names the key itself. Keys handed out point
// into the registry and must not outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace mero {

enum class RegOp { kOpenSubKey, kCreateSubKey, kSetValue };

class MemoryRegistry : public Registry {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;

  std::unique_ptr<RegistryKey> CurrentUser() override;

  /// Makes every call of `op` fail with `status`, changing nothing, when the
  /// path it is given (OpenSubKey, CreateSubKey) or the value name (SetValue)
  /// equals `name` without regard to case; an empty `name` matches every call.
  void Fail(RegOp op, const std::string& name, std::int32_t status);
  void ClearFailures() { m_failures.clear(); }

  // Helpers for tests. Paths start at the current user's root; setters create
  // the keys on the path; none is subject to the failure rules.
  void SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data);
  void SetDword(const std::string& path, const std::string& name, std::uint32_t value);
  /// Stores REG_SZ with the terminating NUL, as Windows programs do.
  void SetString(const std::string& path, const std::string& name, const std::string& text);
  void SetBinary(const std::string& path, const std::string& name,
                 const std::vector<std::uint8_t>& data);

  bool HasKey(const std::string& path) const;
  /// The stored type and bytes exactly; false when the key or value is absent.
  bool GetValue(const std::string& path, const std::string& name, std::uint32_t* type,
                std::vector<std::uint8_t>* data) const;
  /// False unless the value is a REG_DWORD of 4 bytes.
  bool GetDword(const std::string& path, const std::string& name, std::uint32_t* value) const;
  /// False unless the value is REG_SZ; one terminating NUL is not part of the text.
  bool GetString(const std::string& path, const std::string& name, std::string* text) const;
  /// Names of the subkeys of `path`, in creation order; empty when it is absent.
  std::vector<std::string> SubKeyNames(const std::string& path) const;
  /// Names of the values of `path`, in creation order.
  std::vector<std::string> ValueNames(const std::string& path) const;

  struct Node;  // a key; defined in the source file

 private:
  class Key;
  struct Failure {
    RegOp op;
    std::string name;
    std::int32_t status;
  };

  /// The status of the first failure rule matching the call, or kRegOk.
  std::int32_t FailureFor(RegOp op, const std::string& name) const;
  Node* Find(const std::string& path) const;
  Node* FindOrCreate(const std::string& path);

  std::unique_ptr<Node> m_root;
  std::vector<Failure> m_failures;
};

}  // namespace mero
