// `show` and `export`: a desktop or handheld database file, or a mirrored
// table, as a table in the charset of the output.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "merosync/Commands.h"
#include "merosync/RecordTable.h"
#include "merosync/TextEncoding.h"

namespace merosync {
namespace {

enum class Form { kText, kCsv, kJson };

bool Load(const Options& options, RecordTable* table) {
  std::string error;
  if (!options.dsn.empty()) {
    if (LoadDataSourceTable(options.dsn, options.file, table, &error)) return true;
    std::fprintf(stderr, "merosync: %s\n", error.c_str());
    return false;
  }
  if (LoadRecordTable(options.file, table, &error)) return true;
  std::fprintf(stderr, "merosync: %s %s\n", options.file.c_str(), error.c_str());
  return false;
}

// The charset of standard output: --encoding, else the terminal's when it
// is one, else UTF-8.
bool OpenCharset(const Options& options, bool terminal, OutputCharset* charset) {
  const std::string name = !options.encoding.empty() ? options.encoding
                           : terminal                ? TerminalCharset()
                                                     : "UTF-8";
  if (charset->Open(name)) return true;
  std::fprintf(stderr, "merosync: iconv knows no charset \"%s\"\n", name.c_str());
  return false;
}

int Print(const Options& options, Form form) {
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  OutputCharset charset;
  if (!OpenCharset(options, terminal, &charset)) return 2;
  RecordTable table;
  if (!Load(options, &table)) return 1;
  // JSON stays valid in any charset by spelling everything past ASCII as \u.
  const std::string utf8 = form == Form::kText  ? FormatAsText(table)
                           : form == Form::kCsv ? FormatAsCsv(table, terminal)
                                                : FormatAsJson(table, !IsUtf8(charset.Name()));
  std::size_t unconvertible = 0;
  const std::string text = charset.Convert(utf8, &unconvertible);
  if (unconvertible != 0 && !terminal) {
    // Written to a file, a "?" in place of a character would be a changed value.
    std::fprintf(stderr,
                 "merosync: %zu characters have no form in %s; nothing written (UTF-8 has them "
                 "all)\n",
                 unconvertible, charset.Name().c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (unconvertible != 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "merosync: warning: %zu characters have no form in %s, shown as ?\n",
                 unconvertible, charset.Name().c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int ShowCommand(Options& options) { return Print(options, Form::kText); }

int ExportCommand(Options& options) {
  if (options.csv == options.json) {
    std::fprintf(stderr, "merosync: export needs exactly one of --csv and --json\n");
    return 2;
  }
  return Print(options, options.csv ? Form::kCsv : Form::kJson);
}

}  // namespace merosync
