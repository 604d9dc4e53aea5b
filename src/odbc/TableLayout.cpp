/*
 * Turns a list of field descriptors into SQL text, and into the column counts and type checks that
 * go with it. A field's place in the list, counted from 1, becomes the number in its column names,
 * so reordering the fields renames columns. FieldColumns, FieldColumnCount and ColumnTypeAccepted
 * each switch on the field type and have to stay in step when a type is added. Names go into the
 * statements unquoted, so IsValidTableName has to pass them first.
 */
#include "odbc/TableLayout.h"

#include "platform/OdbcHeaders.h"

namespace mero {

namespace {

// Plain range comparisons keep the result independent of the locale, and a byte above 0x7F fails
// whether char is signed or not.
bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string FieldColumns(std::size_t number, const FieldDescriptor& field,
                         const ColumnTypeNames& types) {
  const std::string prefix = "FLD_" + std::to_string(number);
  switch (field.m_type) {
    case kFieldNumber:
      return prefix + "_N " + types.number + ",";
    case kFieldNumberArray: {
      std::string columns;
      // A size of 0 yields no text, but the field still uses up its number: a number field after
      // it is FLD_2_N.
      for (std::size_t element = 1; element <= field.m_size; ++element) {
        columns += prefix + "_NA_" + std::to_string(element) + " " + types.number + ",";
      }
      return columns;
    }
    case kFieldByteArray:
      return prefix + "_BA " + types.binary + ",";
    default:
      return prefix + "_S " + types.text + ",";
  }
}

}  // namespace

bool IsValidTableName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

std::string MakeConnectionString(const std::string& dsn) {
  if (dsn.find('=') != std::string::npos) return dsn;
  return "DSN=" + dsn + ";UID=;PWD=";
}

std::string CreateTableStatement(const std::string& name,
                                 const std::vector<FieldDescriptor>& fields,
                                 const ColumnTypeNames& types) {
  std::string statement = "CREATE TABLE " + name + " (REC_ID integer, REC_STATUS smallint, ";
  for (std::size_t i = 0; i < fields.size(); ++i)
    statement += FieldColumns(i + 1, fields[i], types);
  // The closing parenthesis replaces the separator after the last column:
  // the comma of the last fragment, or the comma and blank of the fixed part.
  if (statement.back() == ' ') statement.pop_back();
  statement.back() = ')';
  return statement;
}

std::size_t FieldColumnCount(const std::vector<FieldDescriptor>& fields, bool forCreate) {
  std::size_t count = 0;
  for (const FieldDescriptor& field : fields) {
    switch (field.m_type) {
      case kFieldNumber:
      case kFieldString:
      case kFieldByteArray:
        ++count;
        break;
      case kFieldNumberArray:
        count += field.m_size;
        break;
      default:
        // CreateTableStatement gives such a field a text column, yet rows carry no value for it,
        // so the two counts differ by one per such field.
        if (forCreate) ++count;
        break;
    }
  }
  return count;
}

std::string InsertStatement(const std::string& name, std::size_t parameters, std::size_t rows) {
  std::string group = "(";
  for (std::size_t i = 0; i < parameters; ++i) group += i == 0 ? "?" : ",?";
  group += ")";
  std::string statement = "insert into " + name + " values";
  // One byte more per row leaves room for the commas: 3 rows of "(?,?)" reserve 18 and use 17.
  statement.reserve(statement.size() + rows * (group.size() + 1));
  for (std::size_t row = 0; row < rows; ++row) {
    if (row != 0) statement += ',';
    statement += group;
  }
  return statement;
}

bool ColumnTypeAccepted(std::uint16_t fieldType, int sqlType) {
  switch (fieldType) {
    case kFieldNumber:
    case kFieldNumberArray:
      return sqlType == SQL_DOUBLE || sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC ||
             sqlType == SQL_SMALLINT || sqlType == SQL_INTEGER || sqlType == SQL_REAL ||
             sqlType == SQL_FLOAT || sqlType == SQL_TINYINT || sqlType == SQL_BIGINT;
    case kFieldString:
      return sqlType == SQL_CHAR || sqlType == SQL_VARCHAR || sqlType == SQL_LONGVARCHAR;
    case kFieldByteArray:
      return sqlType == SQL_BINARY || sqlType == SQL_VARBINARY || sqlType == SQL_LONGVARBINARY;
    // Fields of other types match no column, even the text column they were created with.
    default:
      return false;
  }
}

}  // namespace mero
