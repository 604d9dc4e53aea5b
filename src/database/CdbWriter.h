// The writing side of the .cdb text format: header, field and record lines as
// DesktopDatabase::Save writes them, and the text forms of values.
#pragma once

#include <string>

namespace mero {

enum class EscapeForm {
  kFile,  // double quotes doubled, CR dropped, LF as backslash and n; in double quotes
  kSql,   // single quotes doubled, everything else as it is; in single quotes
};

/// "," and `value` as "%.16g" gives it under the current locale; enclosed in
/// double quotes when that text holds a comma (a decimal comma).
std::string FormatNumberColumn(double value);

/// `text` quoted in `form`. The whole text is kept: nothing is cut.
std::string EscapeText(const std::string& text, EscapeForm form);

}  // namespace mero
