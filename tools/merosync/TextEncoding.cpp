// The handheld's code page decoded and texts made safe to show: the same on
// every system. Converting to an output charset is the system's
// (posix/OutputCharset.cpp, win32/OutputCharset.cpp).
#include "merosync/TextEncoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace merosync {
namespace {

// Code points below 0x10000: all the code page has.
std::string Utf8OfCodePoint(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The characters of Windows-1252's bytes 0x80 to 0x9F; past them the code
// page is Latin-1. The five bytes it leaves undefined (0) become the C1
// control of the same number, as Windows itself decodes them.
constexpr unsigned kCodePage80To9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98
};

using ByteTable = std::array<std::string, 256>;

ByteTable MakeByteTable() {
  ByteTable table;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const bool mapped = byte >= 0x80 && byte < 0xA0 && kCodePage80To9F[byte - 0x80] != 0;
    table[byte] = Utf8OfCodePoint(mapped ? kCodePage80To9F[byte - 0x80] : byte);
  }
  return table;
}

bool IsControl(unsigned code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

}  // namespace

unsigned CodePointAt(const std::string& text, std::size_t at, std::size_t* length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  *length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  *length = std::min(*length, text.size() - at);
  unsigned code = *length == 1 ? lead : lead & (0x3F >> (*length - 1));
  for (std::size_t i = 1; i < *length; ++i) {
    code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  return code;
}

std::string HandheldToUtf8(const std::string& bytes) {
  static const ByteTable table = MakeByteTable();
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char byte : bytes) out += table[byte];
  return out;
}

std::string EscapeControls(const std::string& utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = 1;
    const unsigned code = CodePointAt(utf8, at, &length);
    const bool lineBreak = code == '\n' || code == '\r';
    if (lineBreak) {
      // CR LF is one break.
      if (code == '\r' && at + 1 < utf8.size() && utf8[at + 1] == '\n') ++length;
      out += "\\n";
    } else if (IsControl(code)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      out += escape;
    } else {
      out.append(utf8, at, length);
    }
    at += length;
  }
  return out;
}

std::size_t CharacterCount(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool IsUtf8(const std::string& charset) {
  std::string plain;
  for (char c : charset) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return plain == "UTF8";
}

}  // namespace merosync
