// Charsets as the Windows code pages: a console writes in its output code
// page, which the system converts to through UTF-16.
#include <cctype>
#include <string>

#include "merosync/TextEncoding.h"
#include "platform/win32/WinApi.h"

namespace merosync {
namespace {

constexpr UINT kAsciiCodePage = 20127;

// The code page `charset` names ("CP850", "WINDOWS-1252", "IBM437",
// "ASCII", "UTF-8", "1252"); 0 for none this system has.
UINT CodePageOf(const std::string& charset) {
  if (IsUtf8(charset)) return CP_UTF8;
  std::string plain;
  for (char c : charset) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (plain == "ASCII" || plain == "USASCII" || plain == "ANSIX341968") return kAsciiCodePage;
  for (const char* prefix : {"CP", "WINDOWS", "IBM"}) {
    const std::string start = prefix;
    if (plain.compare(0, start.size(), start) == 0) {
      plain.erase(0, start.size());
      break;
    }
  }
  if (plain.empty() || plain.size() > 5) return 0;
  for (char c : plain) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  }
  const UINT codePage = static_cast<UINT>(std::stoul(plain));
  return IsValidCodePage(codePage) ? codePage : 0;
}

// One character in `codePage`; false when the code page has no form for it.
bool ConvertCharacter(UINT codePage, unsigned code, std::string* out) {
  wchar_t wide[2];
  int units = 1;
  if (code >= 0x10000) {
    wide[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
    wide[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    units = 2;
  } else {
    wide[0] = static_cast<wchar_t>(code);
  }
  char bytes[16];
  BOOL usedDefault = FALSE;
  int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, units, bytes,
                                    sizeof bytes, nullptr, &usedDefault);
  // A few code pages (the ISO-2022 ones) take neither the flag nor the
  // question whether a default was used.
  if (written <= 0 && GetLastError() == ERROR_INVALID_PARAMETER) {
    written = WideCharToMultiByte(codePage, 0, wide, units, bytes, sizeof bytes, nullptr, nullptr);
  }
  if (written <= 0 || usedDefault) return false;
  out->append(bytes, static_cast<std::size_t>(written));
  return true;
}

}  // namespace

std::string TerminalCharset() { return "CP" + std::to_string(GetConsoleOutputCP()); }

bool OutputCharset::Open(const std::string& charset) {
  const UINT codePage = CodePageOf(charset);
  if (codePage == 0) return false;
  m_name = charset;
  m_utf8 = codePage == CP_UTF8;
  m_replacement.clear();
  if (!ConvertCharacter(codePage, '?', &m_replacement)) m_replacement = "?";
  return true;
}

std::string OutputCharset::Convert(const std::string& utf8, std::size_t* unconvertible) const {
  *unconvertible = 0;
  if (m_utf8) return utf8;
  const UINT codePage = CodePageOf(m_name);
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    const unsigned code = CodePointAt(utf8, at, &length);
    if (!ConvertCharacter(codePage, code, &out)) {
      out += m_replacement;
      ++*unconvertible;
    }
    at += length;
  }
  return out;
}

}  // namespace merosync
