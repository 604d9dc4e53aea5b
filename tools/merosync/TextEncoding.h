// Handheld texts are bytes in the handheld's code page, Windows-1252. What
// merosync shows or exports is converted to the charset of its output
// (through iconv on Linux, the system's code pages on Windows); the files
// themselves are never converted.
#pragma once

#include <cstddef>
#include <string>

namespace merosync {

constexpr const char* kHandheldCharset = "WINDOWS-1252";

/// The UTF-8 form of Windows-1252 `bytes`. The five bytes that code page
/// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control of
/// the same number, as Windows itself decodes them, so nothing is lost.
std::string HandheldToUtf8(const std::string& bytes);

/// `utf8` with every control character (C0, DEL, C1) written as \xHH, its
/// number, and a line break (CR LF, LF or CR) as \n: safe to show on a
/// terminal, one line per text.
std::string EscapeControls(const std::string& utf8);

/// The code point of the UTF-8 sequence at `at` of `text` (valid UTF-8, as
/// merosync makes it) and its length in bytes.
unsigned CodePointAt(const std::string& text, std::size_t at, std::size_t* length);

/// The number of characters of `utf8` (each of them one column wide: every
/// character the handheld's code page has is).
std::size_t CharacterCount(const std::string& utf8);

/// The charset of the terminal: on Linux its locale's (LC_CTYPE from the
/// environment) as iconv names it, "UTF-8", "ANSI_X3.4-1968" and so on; on
/// Windows the console's output code page, "CP850", "CP65001".
std::string TerminalCharset();

/// True when `charset` names UTF-8 (any spelling iconv accepts for it).
bool IsUtf8(const std::string& charset);

/// Converts UTF-8 text to one charset.
class OutputCharset {
 public:
  /// False when the system does not know `charset` (iconv on Linux; a code
  /// page "CPnnn", "WINDOWS-nnn", "ASCII" or "UTF-8" on Windows).
  bool Open(const std::string& charset);
  const std::string& Name() const { return m_name; }

  /// `utf8` in the charset. A character the charset has no form for is
  /// written as "?" and counted in *unconvertible.
  std::string Convert(const std::string& utf8, std::size_t* unconvertible) const;

 private:
  std::string m_name;
  std::string m_replacement = "?";  // "?" in the charset
  bool m_utf8 = true;
};

}  // namespace merosync
