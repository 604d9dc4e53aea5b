#include "merosync/TextEncoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <vector>

namespace merosync {
namespace {

// One open iconv conversion, closed when it goes.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
  ~Converter() {
    if (Valid()) ::iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

std::string Utf8OfCodePoint(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The UTF-8 form of each of the 256 bytes, asked of iconv one byte at a time
// (the code page has one byte per character). A byte iconv refuses is one
// the code page leaves undefined.
using ByteTable = std::array<std::string, 256>;

ByteTable MakeByteTable() {
  ByteTable table;
  Converter converter("UTF-8", kHandheldCharset);
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    char out[8];
    char* inAt = &in;
    char* outAt = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    const bool converted = converter.Valid() &&
                           ::iconv(converter.get(), &inAt, &inLeft, &outAt, &outLeft) !=
                               static_cast<std::size_t>(-1) &&
                           inLeft == 0;
    table[byte] = converted ? std::string(out, outAt) : Utf8OfCodePoint(byte);
  }
  return table;
}

// The code point of the UTF-8 sequence at `at` and its length; `text` is
// valid UTF-8 (merosync makes it).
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

bool IsControl(unsigned code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

}  // namespace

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

std::string TerminalCharset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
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

bool OutputCharset::Open(const std::string& charset) {
  Converter probe(charset.c_str(), "UTF-8");
  if (!probe.Valid()) return false;
  m_name = charset;
  m_utf8 = IsUtf8(charset);
  char question = '?';
  char* in = &question;
  std::size_t inLeft = 1;
  char out[8];
  char* outAt = out;
  std::size_t outLeft = sizeof out;
  ::iconv(probe.get(), &in, &inLeft, &outAt, &outLeft);
  m_replacement.assign(out, outAt);
  return true;
}

std::string OutputCharset::Convert(const std::string& utf8, std::size_t* unconvertible) const {
  *unconvertible = 0;
  if (m_utf8) return utf8;
  Converter converter(m_name.c_str(), "UTF-8");
  std::string out;
  std::vector<char> buffer(4096);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* outAt = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &outAt, &outLeft);
    const int why = errno;
    out.append(buffer.data(), outAt);
    if (done != static_cast<std::size_t>(-1) || why == E2BIG) continue;
    // A character the charset has no form for (the input is whole UTF-8):
    // one "?" for it, and on past it.
    std::size_t length = 1;
    CodePointAt(utf8, static_cast<std::size_t>(in - utf8.data()), &length);
    in += length;
    inLeft -= length;
    ++*unconvertible;
    out += m_replacement;
  }
  // Whatever the charset must write to end its last shift state.
  char* outAt = buffer.data();
  std::size_t outLeft = buffer.size();
  ::iconv(converter.get(), nullptr, nullptr, &outAt, &outLeft);
  out.append(buffer.data(), outAt);
  return out;
}

}  // namespace merosync
