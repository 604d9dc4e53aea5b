// The text form of .cdb numbers: "%.16g" under the current locale, written
// straight into a caller's buffer.
#pragma once

#include <cstddef>

namespace mero {

/// How the numbers of one locale are written: its decimal point, and whether
/// a number holding that point is enclosed in double quotes (as a column must
/// be when the point is a comma).
struct NumberStyle {
  const char* point = ".";  // not owned
  std::size_t pointLength = 1;
  bool quotePoint = false;
};

/// The style of the runtime library's current locale. Its point stays valid
/// until the locale is next changed or looked up.
NumberStyle CurrentNumberStyle();

/// The most characters WriteNumberText writes under `style`.
inline std::size_t NumberTextCapacity(const NumberStyle& style) { return 66 + style.pointLength; }

/// Writes `value` at `out` as snprintf("%.16g") prints it under the locale of
/// `style`, in double quotes when that text holds a comma. `out` must have
/// room for NumberTextCapacity(style) characters. Returns the end of the text
/// (nothing is NUL-terminated).
char* WriteNumberText(double value, const NumberStyle& style, char* out);

}  // namespace mero
