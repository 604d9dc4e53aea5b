// Whole-file reads and atomic whole-file writes for the image folder, through
// the system's file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace mero::image {

/// Reads the whole file; false with *error set (the system's reason) when it
/// cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

/// Writes `bytes` to a new temporary file beside `path` (made exclusively),
/// pushes it to the disk and renames it over `path`, the folder then synced
/// where the system can: the file is either as before or as after. False
/// with *error.
bool ReplaceWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::string* error);

}  // namespace mero::image
