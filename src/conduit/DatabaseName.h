// Handheld database names as desktop file names.
#pragma once

#include <string>

#include "platform/FileNameRules.h"

namespace mero {

/// True when the handheld database `name` can name a plain file in the user
/// folder under `rules`: 1 to 31 characters, no control character, none of
/// the rules' reserved characters, and, where the rules have device names,
/// not one of them. A name of dots alone is plain: its file name keeps the
/// extension after it (see DesktopFileName).
bool IsPlainDatabaseName(const std::string& name, const FileNameRules& rules);

/// The file name of a database or file `name` with `extension` (its dot
/// included): `name` loses a last ".cdb", ".csm", ".cdi" or ".bak" (in any
/// letter case) and takes `extension`.
std::string DesktopFileName(const std::string& name, const std::string& extension);

}  // namespace mero
