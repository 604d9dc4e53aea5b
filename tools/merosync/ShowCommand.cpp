// `show` and `export`: a desktop or handheld database file as a table.
#include <cstdio>
#include <string>

#include "merosync/Commands.h"
#include "merosync/RecordTable.h"

namespace merosync {
namespace {

int Print(const Options& options, std::string (*format)(const RecordTable&)) {
  RecordTable table;
  std::string error;
  if (!LoadRecordTable(options.file, &table, &error)) {
    std::fprintf(stderr, "merosync: %s %s\n", options.file.c_str(), error.c_str());
    return 1;
  }
  const std::string text = format(table);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int ShowCommand(Options& options) { return Print(options, FormatAsText); }

int ExportCommand(Options& options) {
  if (options.csv == options.json) {
    std::fprintf(stderr, "merosync: export needs exactly one of --csv and --json\n");
    return 2;
  }
  return Print(options, options.csv ? FormatAsCsv : FormatAsJson);
}

}  // namespace merosync
