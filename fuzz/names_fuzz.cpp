// Takes arbitrary bytes as the name of a file dropped into the user folder:
// the handheld database name it becomes, and, for a name the driver takes,
// the desktop files of that database, which must all be plain files of the
// user folder under each system's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conduit/DatabaseName.h"
#include "install/InstallNames.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void CheckDesktopFiles(const std::string& name, const mero::FileNameRules& rules) {
  if (!mero::IsPlainDatabaseName(name, rules)) return;
  for (const char* extension : {".cdb", ".bak", ".cdi", ".csm"}) {
    const std::string file = mero::DesktopFileName(name, extension);
    // One plain name in the folder: never the folder itself or its parent,
    // never a path into another folder, drive or stream.
    Require(file.size() >= std::strlen(extension));
    Require(file.compare(file.size() - std::strlen(extension), std::string::npos, extension) == 0);
    Require(file != "." && file != "..");
    for (const char c : file) {
      const unsigned char byte = static_cast<unsigned char>(c);
      Require(byte >= 0x20 && byte != 0x7F);
      Require(std::strchr(rules.reservedCharacters, c) == nullptr);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fileName(reinterpret_cast<const char*>(data), size);
  const std::string name = mero::HandheldNameOf(fileName);
  Require(fileName.compare(0, name.size(), name) == 0);
  // Up to its last dot: what follows the dot holds none.
  if (name.size() < fileName.size()) {
    Require(fileName[name.size()] == '.');
    Require(fileName.find('.', name.size() + 1) == std::string::npos);
  } else {
    Require(fileName.find('.') == std::string::npos);
  }
  Require(mero::FitsHandheldName(name) == (!name.empty() && name.size() <= 31));
  CheckDesktopFiles(name, mero::kPosixFileNameRules);
  CheckDesktopFiles(name, mero::kWindowsFileNameRules);
  // The driver takes the handheld's own names the same way.
  CheckDesktopFiles(fileName, mero::kPosixFileNameRules);
  CheckDesktopFiles(fileName, mero::kWindowsFileNameRules);
  return 0;
}
