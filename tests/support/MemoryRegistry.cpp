/*
 * Holds the registry as a tree of nodes that is reached in two ways: through key handles, which
 * consult the failure rules before they open, create or set, and through the test helpers, which
 * skip those rules. Both end in the same Walk, FindValue and StoreValue, so what one side writes
 * the other reads back. A handle keeps raw pointers to the registry and to one node; nodes are not
 * removed while the registry lives, so these pointers stay good until it is destroyed.
 */
#include "support/MemoryRegistry.h"

#include <cstring>
#include <utility>

namespace mero {

struct MemoryRegistry::Node {
  struct Value {
    std::string name;
    std::uint32_t type;
    std::vector<std::uint8_t> data;
  };
  std::string name;
  // Held by pointer so that a node keeps its address when the vector grows; open handles depend on
  // that.
  std::vector<std::unique_ptr<Node>> children;  // creation order
  std::vector<Value> values;                    // creation order
};

namespace {

using Node = MemoryRegistry::Node;

// Folds A to Z alone, whatever the locale: "KIM" equals "kim", while bytes outside ASCII must
// match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Splits a key path at "\"; false when a key name in it is empty.
bool SplitPath(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  // No names at all, so Walk stays at the node it started from.
  if (path.empty()) return true;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = path.find('\\', begin);
    names->push_back(path.substr(begin, end == std::string::npos ? end : end - begin));
    // After a trailing "\" begin equals the path's length, where substr still gives "":
    // "Software\" yields "Software", then "", and is refused.
    if (names->back().empty()) return false;
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

Node* Child(const Node& node, const std::string& name) {
  for (const auto& child : node.children) {
    if (SameName(child->name, name)) return child.get();
  }
  return nullptr;
}

// The pointer is good until a value is added to the node, as the values lie in the vector itself.
Node::Value* FindValue(Node& node, const std::string& name) {
  for (auto& value : node.values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

Node* Walk(Node* node, const std::string& path, bool create) {
  std::vector<std::string> names;
  // The whole path is split before the tree is touched, so a malformed path creates nothing, not
  // even its valid first keys.
  if (!SplitPath(path, &names)) return nullptr;
  for (const std::string& name : names) {
    Node* next = Child(*node, name);
    // An existing key is entered as it is and keeps the spelling it was created with; the absent
    // ones are added.
    if (next == nullptr && create) {
      node->children.push_back(std::make_unique<Node>());
      next = node->children.back().get();
      next->name = name;
    }
    if (next == nullptr) return nullptr;
    node = next;
  }
  return node;
}

// Replacing keeps the value's place and the first spelling of its name: storing "kim" over "Kim"
// changes type and data, and the name stays "Kim".
void StoreValue(Node* node, const std::string& name, std::uint32_t type,
                std::vector<std::uint8_t> data) {
  Node::Value* value = FindValue(*node, name);
  if (value == nullptr) {
    node->values.push_back(Node::Value{name, type, {}});
    value = &node->values.back();
  }
  value->type = type;
  value->data = std::move(data);
}

}  // namespace

// Two handles opened on one key share its node, so a value set through one is seen at once through
// the other.
class MemoryRegistry::Key : public RegistryKey {
 public:
  Key(MemoryRegistry* registry, Node* node) : m_registry(registry), m_node(node) {}

  std::int32_t OpenSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    return Open(RegOp::kOpenSubKey, path, key);
  }

  std::int32_t CreateSubKey(const std::string& path, std::unique_ptr<RegistryKey>* key) override {
    return Open(RegOp::kCreateSubKey, path, key);
  }

  std::int32_t EnumSubKey(std::uint32_t index, char* name, std::uint32_t capacity) override {
    if (index >= m_node->children.size()) return kRegNoMoreItems;
    const std::string& found = m_node->children[index]->name;
    // The capacity includes the NUL: "Zeta" needs 5, and with 4 the buffer is left untouched.
    if (name == nullptr || found.size() + 1 > capacity) return kRegMoreData;
    std::memcpy(name, found.c_str(), found.size() + 1);
    return kRegOk;
  }

  std::int32_t QueryValue(const std::string& name, std::uint32_t* type, void* data,
                          std::uint32_t* size) override {
    const Node::Value* value = FindValue(*m_node, name);
    if (value == nullptr) return kRegNotFound;
    // Set before the size checks, so the caller learns the type even when the answer is
    // kRegMoreData.
    if (type != nullptr) *type = value->type;
    const auto stored = static_cast<std::uint32_t>(value->data.size());
    // Without a size the buffer's length is unknown, so nothing is copied; with no buffer either,
    // the call just tells that the value exists.
    if (size == nullptr) return data == nullptr ? kRegOk : kRegMoreData;
    if (data == nullptr) {
      *size = stored;
      return kRegOk;
    }
    // Must be compared before *size is overwritten with the stored length. A 3-byte buffer for 4
    // stored bytes gets kRegMoreData and a size of 4, enough for a second try.
    const bool fits = *size >= stored;
    *size = stored;
    if (!fits) return kRegMoreData;
    if (stored != 0) std::memcpy(data, value->data.data(), stored);
    return kRegOk;
  }

  std::int32_t SetValue(const std::string& name, std::uint32_t type, const void* data,
                        std::uint32_t size) override {
    // Relies on kRegOk being zero: with no matching rule the condition is false and the call goes
    // on.
    if (const std::int32_t failure = m_registry->FailureFor(RegOp::kSetValue, name)) {
      return failure;
    }
    if (data == nullptr && size != 0) return kRegAccessDenied;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Null data gets this far with size 0 alone, and then stores an empty value.
    StoreValue(m_node, name, type, std::vector<std::uint8_t>(bytes, bytes + size));
    return kRegOk;
  }

 private:
  std::int32_t Open(RegOp op, const std::string& path, std::unique_ptr<RegistryKey>* key) {
    // The rule sees the path as passed, relative to this handle: one for "UserList" does not stop
    // a call for "MEROwin\UserList".
    if (const std::int32_t failure = m_registry->FailureFor(op, path)) return failure;
    Node* node = Walk(m_node, path, op == RegOp::kCreateSubKey);
    // On this return, as on a rule's failure, *key is left as it was.
    if (node == nullptr) return kRegNotFound;
    *key = std::make_unique<Key>(m_registry, node);
    return kRegOk;
  }

  MemoryRegistry* m_registry;
  Node* m_node;
};

MemoryRegistry::MemoryRegistry() : m_root(std::make_unique<Node>()) {}
MemoryRegistry::~MemoryRegistry() = default;

std::unique_ptr<RegistryKey> MemoryRegistry::CurrentUser() {
  return std::make_unique<Key>(this, m_root.get());
}

void MemoryRegistry::Fail(RegOp op, const std::string& name, std::int32_t status) {
  m_failures.push_back(Failure{op, name, status});
}

std::int32_t MemoryRegistry::FailureFor(RegOp op, const std::string& name) const {
  // The first match in the order added wins, so a second rule for the same call has no effect
  // until the rules are cleared.
  for (const Failure& failure : m_failures) {
    if (failure.op == op && (failure.name.empty() || SameName(failure.name, name))) {
      return failure.status;
    }
  }
  return kRegOk;
}

MemoryRegistry::Node* MemoryRegistry::Find(const std::string& path) const {
  return Walk(m_root.get(), path, false);
}

MemoryRegistry::Node* MemoryRegistry::FindOrCreate(const std::string& path) {
  return Walk(m_root.get(), path, true);
}

void MemoryRegistry::SetValue(const std::string& path, const std::string& name, std::uint32_t type,
                              const std::vector<std::uint8_t>& data) {
  Node* node = FindOrCreate(path);
  // With a malformed path there is no node, and nothing is stored.
  if (node != nullptr) StoreValue(node, name, type, data);
}

void MemoryRegistry::SetDword(const std::string& path, const std::string& name,
                              std::uint32_t value) {
  // Shifts put the low byte first whatever the host's byte order; GetDword reassembles the bytes
  // the same way.
  SetValue(path, name, kRegDword,
           {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void MemoryRegistry::SetString(const std::string& path, const std::string& name,
                               const std::string& text) {
  std::vector<std::uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  SetValue(path, name, kRegSz, data);
}

void MemoryRegistry::SetBinary(const std::string& path, const std::string& name,
                               const std::vector<std::uint8_t>& data) {
  SetValue(path, name, kRegBinary, data);
}

bool MemoryRegistry::HasKey(const std::string& path) const { return Find(path) != nullptr; }

bool MemoryRegistry::GetValue(const std::string& path, const std::string& name, std::uint32_t* type,
                              std::vector<std::uint8_t>* data) const {
  Node* node = Find(path);
  const Node::Value* value = node == nullptr ? nullptr : FindValue(*node, name);
  // Both outputs are untouched when the key or the value is absent.
  if (value == nullptr) return false;
  *type = value->type;
  *data = value->data;
  return true;
}

bool MemoryRegistry::GetDword(const std::string& path, const std::string& name,
                              std::uint32_t* value) const {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (!GetValue(path, name, &type, &data) || type != kRegDword || data.size() != 4) return false;
  *value = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
           std::uint32_t(data[3]) << 24;
  return true;
}

bool MemoryRegistry::GetString(const std::string& path, const std::string& name,
                               std::string* text) const {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  if (!GetValue(path, name, &type, &data) || type != kRegSz) return false;
  // A text stored without a NUL is returned whole; of two NULs at the end one remains.
  if (!data.empty() && data.back() == 0) data.pop_back();
  text->assign(data.begin(), data.end());
  return true;
}

std::vector<std::string> MemoryRegistry::SubKeyNames(const std::string& path) const {
  std::vector<std::string> names;
  if (const Node* node = Find(path)) {
    for (const auto& child : node->children) names.push_back(child->name);
  }
  return names;
}

std::vector<std::string> MemoryRegistry::ValueNames(const std::string& path) const {
  std::vector<std::string> names;
  // An absent key and a key without values both give an empty list; HasKey tells them apart.
  if (const Node* node = Find(path)) {
    for (const auto& value : node->values) names.push_back(value.name);
  }
  return names;
}

}  // namespace mero
