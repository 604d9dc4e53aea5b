// The layout of a mirrored database's table: its name, its columns and the
// statements that create and fill it. Pure text work; no data source is
// touched here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"

namespace mero {

/// The column type names a table is created with. The defaults are the
/// generic ones; a connection replaces them with the names its driver gives.
struct ColumnTypeNames {
  std::string number = "double";
  std::string text = "text";
  std::string binary = "binary";
};

/// True when `name` is a nonempty run of ASCII letters, digits and
/// underscores: the only table names ever put into a statement.
bool IsValidTableName(const std::string& name);

/// `dsn` itself when it holds "=" (a complete connection string), else
/// "DSN=<dsn>;UID=;PWD=".
std::string MakeConnectionString(const std::string& dsn);

/// "CREATE TABLE <name> (REC_ID integer, REC_STATUS smallint, <columns>)":
/// FLD_i_N, FLD_i_S, FLD_i_NA_j, FLD_i_BA per field; a field of any other type
/// gets a text column FLD_i_S.
std::string CreateTableStatement(const std::string& name,
                                 const std::vector<FieldDescriptor>& fields,
                                 const ColumnTypeNames& types);

/// Number of field columns the layout takes: one per field, m_size per
/// NumberArray. Types other than the four take one (their text column) when
/// `forCreate`, none when reading or writing rows.
std::size_t FieldColumnCount(const std::vector<FieldDescriptor>& fields, bool forCreate);

/// "insert into <name> values(?,?,...)" with `parameters` markers, and with
/// `rows` groups of them ("values(?,?),(?,?)") for several rows at once.
std::string InsertStatement(const std::string& name, std::size_t parameters, std::size_t rows = 1);

/// True when a column of `sqlType` may hold a value of a field of
/// `fieldType` (for a NumberArray: one element).
bool ColumnTypeAccepted(std::uint16_t fieldType, int sqlType);

}  // namespace mero
