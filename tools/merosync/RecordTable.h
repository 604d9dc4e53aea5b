// The records of a desktop file, a handheld database file or a mirrored
// table as a table, for `show` (aligned columns), `export --csv` and
// `export --json`.
#pragma once

#include <string>
#include <vector>

#include "database/DesktopDatabase.h"

namespace merosync {

enum class CellKind {
  kLabel,    // an ID, flags, a category: ASCII
  kText,     // a text field: handheld bytes (Windows-1252)
  kNumber,   // one number
  kNumbers,  // the elements of a number array
  kBytes,    // a byte array, in hexadecimal
  kNone      // a field of a type without values
};

struct TableCell {
  CellKind kind = CellKind::kLabel;
  std::string text;             // as shown and in CSV, before any charset conversion
  std::vector<double> numbers;  // kNumber: its value; kNumbers: each element
};

struct RecordTable {
  std::vector<std::string> heading;  // lines about the database as a whole (handheld bytes)
  std::vector<std::string> columns;
  std::vector<std::vector<TableCell>> rows;
};

/// Reads `path` by its extension (.cdb, .cdi, .bak; .pdb, .prc). False with
/// *error naming what is wrong.
bool LoadRecordTable(const std::string& path, RecordTable* table, std::string* error);

/// The rows of the table that mirrors the handheld database in the file
/// `pdbPath`, read from its data source as the conduit reads them.
bool LoadMirroredTable(const std::string& pdbPath, RecordTable* table, std::string* error);

/// The rows of `tableName` in the data source `dsn`, read as the conduit
/// reads a mirrored table; the field layout is read off the table's columns
/// (REC_ID, REC_STATUS, FLD_1_N, FLD_2_S, FLD_3_NA_1..., FLD_4_BA). Nothing
/// is created or written. False with *error when the name is not a plain
/// table name, the data source cannot be opened, the table is missing or its
/// columns are not a mirrored database's.
bool LoadDataSourceTable(const std::string& dsn, const std::string& tableName, RecordTable* table,
                         std::string* error);

/// The rows of the table that mirrors the handheld database `name`, with
/// the field layout `fields`, in the data source `dsn`, loaded into `db` as
/// the conduit loads them. *missing is set (and true returned) when there is
/// no such table. Nothing is created or written, and nothing is reported.
/// False with *error.
bool ReadMirroredRows(const std::string& dsn, const std::string& name,
                      const std::vector<mero::FieldDescriptor>& fields, mero::DesktopDatabase* db,
                      bool* missing, std::string* error);

/// False when `dsn` is a data source name that the ODBC configuration does
/// not define; true for one it defines and for a connection string.
bool DataSourceDefined(const std::string& dsn);

/// A data source as merosync names it to the user: `dsn` itself, or of a
/// connection string (which may carry a password) only its DSN= part.
std::string ShownDataSource(const std::string& dsn);

/// Appends the heading, columns and rows of a desktop database to `table`.
void AddDesktopRecords(const mero::DesktopDatabase& db, RecordTable* table);

/// The values of `record` as `show` writes them, one text per field of
/// `fields`, in UTF-8, texts with their control characters and line breaks
/// as escapes.
std::vector<std::string> ShownValues(const mero::DesktopRecord& record,
                                     const std::vector<mero::FieldDescriptor>& fields);

/// Aligned columns, one line per record, in UTF-8: texts decoded from the
/// handheld's code page, control characters and line breaks as escapes.
std::string FormatAsText(const RecordTable& table);
/// One CR LF line per record in UTF-8, texts decoded from the handheld's
/// code page. `escapeControls` writes control characters as escapes (for a
/// terminal); otherwise a text keeps them.
std::string FormatAsCsv(const RecordTable& table, bool escapeControls = false);
/// A JSON array of objects, one per record, in UTF-8; `asciiOnly` writes
/// every character past ASCII as a \u escape (for output in another
/// charset). Numbers that are not finite are the strings "NaN", "Infinity"
/// and "-Infinity". No control character is ever written raw.
std::string FormatAsJson(const RecordTable& table, bool asciiOnly = false);

/// One CSV field: quoted when it holds a comma, a quote or a line break; a
/// text a spreadsheet would take for a formula (first character "=", "+",
/// "-", "@", a tab or a CR, unless the whole field is a decimal number) gets
/// a leading "'" and quotes, so that it stays text.
std::string CsvField(const std::string& text);

}  // namespace merosync
