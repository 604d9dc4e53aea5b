#include "conduit/DatabaseName.h"

#include <cstring>

#include "platform/SyncRecords.h"

namespace mero {
namespace {

// The desktop file extensions a name may already carry.
constexpr const char* kKnownExtensions[] = {".cdb", ".csm", ".cdi", ".bak"};

// The device names of Windows. COM and LPT take a digit, or a superscript one,
// two or three as the ANSI code page writes them.
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr const char kDeviceDigits[] = "0123456789\xB9\xB2\xB3";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The part of a name that Windows compares with its device names: up to the
// first dot, without the blanks before it.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : kDeviceNames) {
    if (EqualsIgnoringCase(base, device)) return true;
  }
  if (base.size() != 4) return false;
  const std::string prefix = base.substr(0, 3);
  return (EqualsIgnoringCase(prefix, "COM") || EqualsIgnoringCase(prefix, "LPT")) &&
         std::strchr(kDeviceDigits, base[3]) != nullptr;
}

}  // namespace

bool IsPlainDatabaseName(const std::string& name, const FileNameRules& rules) {
  if (name.empty() || name.size() >= static_cast<std::size_t>(kDbNameSize)) return false;
  for (const char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::strchr(rules.reservedCharacters, c) != nullptr) return false;
  }
  return !rules.deviceNames || !IsDeviceName(name);
}

std::string DesktopFileName(const std::string& name, const std::string& extension) {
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
  return base + extension;
}

}  // namespace mero
