/*
 * Keeps the display name in a function-local static, built on first use, which DisplayName returns
 * by reference and SetDisplayName overwrites.
 */
#include "conduit/Module.h"

namespace mero {
namespace {

std::string& DisplayNameStorage() {
  static std::string name = "MERO";
  return name;
}

}  // namespace

const std::string& DisplayName() { return DisplayNameStorage(); }

void SetDisplayName(const std::string& name) { DisplayNameStorage() = name; }

}  // namespace mero
