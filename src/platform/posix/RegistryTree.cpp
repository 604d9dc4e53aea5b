/*
 * Looks up, adds and removes keys and values by name, ignoring ASCII case, and splits key paths
 * into names. Children stay sorted by upper-cased name, and both lookup and insertion use binary
 * search, so a node's name must not change while it is in the tree. Values keep the order they
 * were added in and are searched one by one.
 */
#include "platform/posix/RegistryTree.h"

#include <algorithm>

namespace mero {
namespace {

// ASCII only and independent of the locale; other bytes count as unsigned, so those from 0x80 up
// sort last.
unsigned char Upper(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Upper-casing matters for the order: "ab" comes before "a_", as B is 0x42 and _ is 0x5F, while a
// lower-case b, 0x62, would come after.
bool NameBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Upper(x) < Upper(y); });
}

}  // namespace

bool SameRegistryName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

RegistryNode* RegistryNode::FindChild(const std::string& childName) const {
  auto place =
      std::lower_bound(children.begin(), children.end(), childName,
                       [](const std::unique_ptr<RegistryNode>& node, const std::string& name) {
                         return NameBefore(node->name, name);
                       });
  if (place == children.end() || !SameRegistryName((*place)->name, childName)) return nullptr;
  return place->get();
}

RegistryNode* RegistryNode::AddChild(const std::string& childName) {
  auto place =
      std::lower_bound(children.begin(), children.end(), childName,
                       [](const std::unique_ptr<RegistryNode>& node, const std::string& name) {
                         return NameBefore(node->name, name);
                       });
  auto node = std::make_unique<RegistryNode>();
  node->name = childName;
  // Insertion shifts the owning pointers, not the nodes, so RegistryNode pointers held elsewhere
  // stay valid.
  return children.insert(place, std::move(node))->get();
}

void RegistryNode::RemoveChild(const std::string& childName) {
  children.erase(std::remove_if(children.begin(), children.end(),
                                [&](const std::unique_ptr<RegistryNode>& node) {
                                  return SameRegistryName(node->name, childName);
                                }),
                 children.end());
}

// The pointer goes into the vector and lasts only until values are added or removed.
RegistryValue* RegistryNode::FindValue(const std::string& valueName) {
  for (RegistryValue& value : values) {
    if (SameRegistryName(value.name, valueName)) return &value;
  }
  return nullptr;
}

void RegistryNode::RemoveValue(const std::string& valueName) {
  values.erase(std::remove_if(values.begin(), values.end(),
                              [&](const RegistryValue& value) {
                                return SameRegistryName(value.name, valueName);
                              }),
               values.end());
}

bool SplitRegistryPath(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  std::string rest = path;
  if (!rest.empty() && rest.back() == '\\') rest.pop_back();
  // An empty path is accepted with no names, but a lone "\" is refused, though both leave nothing
  // to split.
  if (rest.empty()) return path.empty();
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = rest.find('\\', start);
    std::string name = rest.substr(start, end == std::string::npos ? end : end - start);
    // Catches a leading, doubled or second trailing separator; `names` then holds what came
    // before.
    if (name.empty()) return false;
    names->push_back(name);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

}  // namespace mero
