// File names of the image's databases: a reversible escape of the database
// name, which itself lives in the file's header. Every byte that a file
// system or a shell would treat specially becomes %HH.
#pragma once

#include <string>

namespace mero::image {

/// The file name stem for `name`: "/", "\", "%", control characters, bytes of
/// 0x7F and above, characters some systems refuse in names (":*?\"<>|"), a
/// leading "." or "-" and a trailing "." or space are written as %HH.
std::string EscapeDatabaseName(const std::string& name);
/// The inverse; false for a stem with a "%" not followed by two hex digits.
bool UnescapeDatabaseName(const std::string& stem, std::string* name);

}  // namespace mero::image
