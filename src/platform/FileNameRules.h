// What a system's file names may not be. The conduit makes a file name of
// every handheld database name, and a name that the system would read as
// something other than a plain file in the user folder must never reach a
// path. Each file system says which rules hold for it.
#pragma once

namespace mero {

struct FileNameRules {
  /// Characters no name may hold, besides NUL and the control characters,
  /// which none may.
  const char* reservedCharacters;
  /// True where a name whose part before its first "." is CON, PRN, AUX,
  /// NUL, COM0 to COM9 or LPT0 to LPT9 (any letter case, blanks after it
  /// ignored) opens a device, whatever its extension.
  bool deviceNames;
};

/// POSIX systems: "/" separates folders. "\" is kept out too: it separates
/// them on Windows, where the same user folder may be read.
constexpr FileNameRules kPosixFileNameRules{"/\\", false};

/// Windows: the separators, ":" (drives and streams), the characters its
/// names cannot hold, and its device names.
constexpr FileNameRules kWindowsFileNameRules{"/\\:<>\"|?*", true};

}  // namespace mero
