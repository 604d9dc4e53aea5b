// Charsets through iconv, and the terminal's from the locale.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <vector>

#include "merosync/TextEncoding.h"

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

}  // namespace

std::string TerminalCharset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = ::nl_langinfo(CODESET);
  return codeset && *codeset ? codeset : "ANSI_X3.4-1968";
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
