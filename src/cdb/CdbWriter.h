// The writing side of the .cdb text format: header, field and record lines,
// and the text forms of values.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Status.h"

namespace mero {

class DesktopDatabase;
class LineFile;

enum class EscapeForm {
  kFile,  // double quotes doubled, CR dropped, LF as backslash and n; in double quotes
  kSql,   // single quotes doubled, everything else as it is; in single quotes
};

/// "," and `value` as "%.16g" gives it under the current locale; enclosed in
/// double quotes when that text holds a comma (a decimal comma).
std::string FormatNumberColumn(double value);

/// `text` quoted in `form`. The whole text is kept: nothing is cut.
std::string EscapeText(const std::string& text, EscapeForm form);

/// Takes the next piece of a file's bytes; a failure ends the file there.
using FilePieceSink = std::function<Status(const char* bytes, std::size_t size)>;

/// Gives the bytes of the .cdb file of `db` (file-backed; its m_modified is
/// not looked at) to `put`, in pieces of about 64 KiB: the header, field and
/// record lines, each ending with CR LF, numbers under the current locale.
/// Returns 0; -5, having given nothing, when the record list does not hold
/// RecordCount() records; -3, having given the lines before it, for a record
/// whose line would be too long for the reader to take back; else the first
/// failure of `put`.
Status FormatDesktopFile(const DesktopDatabase& db, const FilePieceSink& put);

/// Writes the whole file-backed `db` to `file` from its start when it is
/// modified; does nothing otherwise. Returns 0; -3 or -5 as FormatDesktopFile;
/// 4101 when a write fails.
Status WriteCdb(const DesktopDatabase& db, LineFile& file);

}  // namespace mero
