#include <cctype>
#include <cstring>

#include "conduit/DatabaseConduit.h"

namespace mero {
namespace {

// The desktop file extensions a name may already carry.
constexpr const char* kKnownExtensions[] = {".cdb", ".csm", ".cdi", ".bak"};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DatabaseConduit::BuildDesktopPath(const std::string& name,
                                              const std::string& extension) {
  std::string base = name;
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    const std::string ending = base.substr(dot);
    for (const char* known : kKnownExtensions) {
      if (EqualsIgnoringCase(ending, known)) {
        base.erase(dot);
        break;
      }
    }
  }
  const std::string folder(m_props->userFolder, strnlen(m_props->userFolder, kPathFieldSize));
  return folder + base + extension;
}

}  // namespace mero
