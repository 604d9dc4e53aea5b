// The records of a desktop file or a handheld database file as a table, for
// `show` (aligned columns), `export --csv` and `export --json`.
#pragma once

#include <string>
#include <vector>

namespace merosync {

struct TableCell {
  std::string text;  // as shown and in CSV
  std::string json;  // a JSON value
};

struct RecordTable {
  std::vector<std::string> heading;  // lines about the database as a whole
  std::vector<std::string> columns;
  std::vector<std::vector<TableCell>> rows;
};

/// Reads `path` by its extension (.cdb, .cdi, .bak; .pdb, .prc). False with
/// *error naming what is wrong.
bool LoadRecordTable(const std::string& path, RecordTable* table, std::string* error);

/// The rows of the table that mirrors the handheld database in the file
/// `pdbPath`, read from its data source as the conduit reads them.
bool LoadMirroredTable(const std::string& pdbPath, RecordTable* table, std::string* error);
std::string FormatAsText(const RecordTable& table);
std::string FormatAsCsv(const RecordTable& table);
std::string FormatAsJson(const RecordTable& table);

/// Quoting helpers, exposed for their tests.
std::string CsvField(const std::string& text);
std::string JsonString(const std::string& text);

}  // namespace merosync
