/*
 * Converts database names to file name stems and back. Because "%" is itself escaped, each "%" in
 * a stem starts an escape, which makes the conversion reversible.
 */
#include "image/FileNames.h"

#include <cstring>

namespace mero::image {
namespace {

bool NeedsEscape(unsigned char c, std::size_t position, std::size_t length) {
  if (c < 0x20 || c >= 0x7F) return true;
  // A zero byte must be caught by the range check above, since strchr would also match the
  // string's terminator.
  if (std::strchr("/\\%:*?\"<>|", c) != nullptr) return true;
  if (position == 0 && (c == '.' || c == '-')) return true;
  return position + 1 == length && (c == '.' || c == ' ');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EscapeDatabaseName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string stem;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (NeedsEscape(c, i, name.size())) {
      // "/" is 0x2F and becomes "%2F".
      stem += '%';
      stem += kHex[c >> 4];
      stem += kHex[c & 0x0F];
    } else {
      stem += static_cast<char>(c);
    }
  }
  return stem;
}

bool UnescapeDatabaseName(const std::string& stem, std::string* name) {
  std::string out;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] != '%') {
      out += stem[i];
      continue;
    }
    // A digit missing at the end of the stem counts as invalid, so "50%2" is refused without
    // reading past the end.
    const int high = i + 1 < stem.size() ? HexValue(stem[i + 1]) : -1;
    const int low = i + 2 < stem.size() ? HexValue(stem[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own increment passes the "%".
    i += 2;
  }
  *name = out;
  return true;
}

}  // namespace mero::image
