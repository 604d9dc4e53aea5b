// The handheld's user as the image keeps it: a small text file in the image
// folder with the user name, the user ID and the ID of the desktop the
// handheld last synchronized with.
//
//   name=Pat Doe
//   userId=1234567
//   lastDesktopId=0x1A2B3C4D
#pragma once

#include <cstdint>
#include <string>

namespace mero::image {

constexpr const char* kUserFileName = "user.txt";

struct HandheldUser {
  std::string name;
  std::uint32_t userId = 0;
  std::uint32_t lastDesktopId = 0;  // 0: never synchronized
};

/// Reads `path`. False with *error for a file that exists but is not a user
/// file (an unknown key, a number that does not parse, a name with a control
/// character); *found false and true returned when there is no file.
bool ReadUserFile(const std::string& path, HandheldUser* user, bool* found, std::string* error);
/// Writes the file atomically. False with *error; the old file is then kept.
bool WriteUserFile(const std::string& path, const HandheldUser& user, std::string* error);

}  // namespace mero::image
