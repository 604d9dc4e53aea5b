// Names shared by the two installers of dropped-in files.
#pragma once

#include <string>

namespace mero {

/// The handheld database name a dropped-in file becomes: its name up to, not
/// including, its last "." (all of it without a ".").
std::string HandheldNameOf(const std::string& fileName);

/// True when `name` fits a handheld database's name field: 1 to 31 characters.
bool FitsHandheldName(const std::string& name);

}  // namespace mero
