// The registry held in memory: keys with typed values. Names are compared
// without regard to ASCII case and keep the case they were made with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mero {

/// The deepest a key may lie below the root, as in the Windows registry: every
/// key a program there can make fits, and nothing deeper is made or read.
constexpr std::size_t kMaxRegistryDepth = 512;

/// True when two key or value names are the same name.
bool SameRegistryName(const std::string& a, const std::string& b);

struct RegistryValue {
  std::string name;
  std::uint32_t type = 0;
  std::string data;  // the stored bytes, a string's NUL included
};

struct RegistryNode {
  std::string name;
  /// In the order the enumeration reports them: by name, upper-cased, as
  /// the Windows registry sorts its subkeys.
  std::vector<std::unique_ptr<RegistryNode>> children;
  /// In the order they were first set.
  std::vector<RegistryValue> values;

  RegistryNode* FindChild(const std::string& childName) const;
  /// Adds a child named `childName`, which must not exist yet, in its place.
  RegistryNode* AddChild(const std::string& childName);
  /// Removes the child named `childName` and everything below it.
  void RemoveChild(const std::string& childName);
  RegistryValue* FindValue(const std::string& valueName);
  void RemoveValue(const std::string& valueName);
};

/// Splits a key path ("A\B\C") into its names. An empty path is the key
/// itself; one trailing "\" is allowed. False for an empty name inside.
bool SplitRegistryPath(const std::string& path, std::vector<std::string>* names);

}  // namespace mero
