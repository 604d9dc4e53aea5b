// `show --dsn`: a mirrored database read from its table, through the
// conduit's own ODBC mirror, without creating or writing anything.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "codec/HeaderBlock.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "log/SyncLog.h"
#include "merosync/RecordTable.h"
#include "odbc/OdbcMirror.h"
#include "odbc/TableLayout.h"
#include "platform/posix/BuiltinStringTable.h"

namespace merosync {
namespace {

using mero::FieldDescriptor;

// What the conduit would write to the HotSync log while reading a table,
// shown on standard error instead.
class ErrorStreamLog : public mero::HotSyncLog {
 public:
  void AddEntry(const char* text, std::int32_t) override { std::fprintf(stderr, "%s\n", text); }
};

std::string Upper(std::string text) {
  // std::toupper is undefined for negative values other than EOF, and a plain char can be
  // negative, so each byte is taken as unsigned char first.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The field layout a table's column names give, as the conduit names the
// columns it creates. A byte array's size is left 0 here.
bool FieldsOfColumns(const std::vector<std::string>& names, std::vector<FieldDescriptor>* fields,
                     std::string* error) {
  // The size is tested before the first two names are read, so an empty list, which ColumnNames
  // returns on failure, is turned down here too.
  if (names.size() < 2 || Upper(names[0]) != "REC_ID" || Upper(names[1]) != "REC_STATUS") {
    *error = "does not start with the columns REC_ID and REC_STATUS of a mirrored database";
    return false;
  }
  // Each column has to fit the fields found so far, so order matters. After the two leading
  // columns, FLD_1_N, FLD_2_NA_1, FLD_2_NA_2, FLD_3_S gives a number, a number array of size 2 and
  // a string. A gap in the numbering matches no branch and ends in the error.
  for (std::size_t i = 2; i < names.size(); ++i) {
    const std::string name = Upper(names[i]);
    // With two fields found, prefix is FLD_3_ and inArray is FLD_2_NA_, so a column can either
    // start the third field or extend the second.
    const std::string prefix = "FLD_" + std::to_string(fields->size() + 1) + "_";
    const std::string inArray = "FLD_" + std::to_string(fields->size()) + "_NA_";
    if (!fields->empty() && fields->back().m_type == mero::kFieldNumberArray &&
        name == inArray + std::to_string(fields->back().m_size + 1)) {
      ++fields->back().m_size;
    } else if (name == prefix + "N") {
      fields->push_back({mero::kFieldNumber, 0});
    } else if (name == prefix + "S") {
      fields->push_back({mero::kFieldString, 0});
    } else if (name == prefix + "NA_1") {
      // The size starts at 1 because this column is itself the first element; the later ones are
      // counted by the first branch.
      fields->push_back({mero::kFieldNumberArray, 1});
    } else if (name == prefix + "BA") {
      fields->push_back({mero::kFieldByteArray, 0});
    } else {
      *error = "has a column " + names[i] + " where a mirrored database has " + prefix + "...";
      return false;
    }
  }
  return true;
}

std::vector<std::string> ColumnNames(const mero::OdbcConnection& connection,
                                     const std::string& tableName, std::string* error) {
  std::vector<std::string> names;
  mero::OdbcStatement statement;
  // The condition 1=0 matches no row, so the result carries the column descriptions and no data.
  if (!statement.Open(connection, error) ||
      !statement.ExecDirect("select * from " + tableName + " where 1=0", error)) {
    return names;
  }
  SQLSMALLINT columns = 0;
  if (!mero::OdbcSucceeded(SQLNumResultCols(statement.get(), &columns))) return names;
  for (SQLSMALLINT column = 1; column <= columns; ++column) {
    SQLCHAR name[256] = {};
    SQLSMALLINT length = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    if (!mero::OdbcSucceeded(SQLDescribeCol(statement.get(), static_cast<SQLUSMALLINT>(column),
                                            name, sizeof name, &length, &type, &size, &digits,
                                            &nullable))) {
      *error = "the columns cannot be described";
      // The names read so far are dropped, since a partial list could pass for the layout of a
      // narrower table.
      return {};
    }
    names.emplace_back(reinterpret_cast<const char*>(name));
  }
  return names;
}

// A byte array's size is not in its column; the conduit writes every value
// at the field's full size, so the longest value gives it. Column and table
// names have been checked to be plain names before they reach a statement.
bool ByteArraySizes(const mero::OdbcConnection& connection, const std::string& tableName,
                    std::vector<FieldDescriptor>* fields, std::string* error) {
  for (std::size_t i = 0; i < fields->size(); ++i) {
    FieldDescriptor& field = (*fields)[i];
    if (field.m_type != mero::kFieldByteArray) continue;
    mero::OdbcStatement statement;
    // Fields are indexed from 0 but columns are numbered from 1, so the field at index 2 is read
    // from FLD_3_BA. This holds only while fields keeps the order FieldsOfColumns gave it.
    const std::string column = "FLD_" + std::to_string(i + 1) + "_BA";
    if (!statement.Open(connection, error) ||
        !statement.ExecDirect("select max(length(" + column + ")) from " + tableName, error) ||
        !statement.Fetch(error)) {
      return false;
    }
    // The maximum over an empty table, or over nulls alone, is still one row, holding null. Fetch
    // therefore succeeds, and it is the indicator that tells this case, for which the size becomes
    // 0.
    SQLINTEGER longest = 0;
    SQLLEN indicator = 0;
    SQLGetData(statement.get(), 1, SQL_C_SLONG, &longest, 0, &indicator);
    // The clamp has to come before the narrowing cast: a length of -1 becomes 0 here, where the
    // cast alone would make it 65535.
    field.m_size = static_cast<std::uint16_t>(
        indicator == SQL_NULL_DATA ? 0
                                   : std::clamp<SQLINTEGER>(longest, 0, mero::kMaxRecordValues));
  }
  return true;
}

// What the conduit would write to the HotSync log while reading a table,
// dropped: the caller reports the failure its own way.
class SilentLog : public mero::HotSyncLog {
 public:
  void AddEntry(const char*, std::int32_t) override {}
};

mero::SyncLog& StderrMessages() {
  // The statics are built on the first call and shared by later ones. The log and the strings come
  // before messages because its constructor takes both, and statics are destroyed in reverse
  // order.
  static ErrorStreamLog log;
  static mero::BuiltinStringTable strings;
  static mero::SyncLog messages(log, strings);
  return messages;
}

// Opens `tableName` of `dsn` and loads its rows into `db` with `fields`, or
// with the layout its columns give when `fields` is null. *missing, when
// given, is set for a table that is not there (true is then returned, no
// rows read); without it a missing table is an error.
bool ReadTable(const std::string& dsn, const std::string& tableName,
               const std::vector<FieldDescriptor>* fields, mero::DesktopDatabase* db,
               std::string* error, mero::SyncLog& messages = StderrMessages(),
               bool* missing = nullptr) {
  // This comes before anything else because ColumnNames and ByteArraySizes join the name into
  // their SQL text unquoted.
  if (!mero::IsValidTableName(tableName)) {
    *error = "\"" + tableName + "\" is not a table name (letters, digits and underscores only)";
    return false;
  }
  // These members are filled in before Open, which is handed the database rather than the names.
  db->m_odbcMirrored = true;
  db->m_dsn = dsn;
  db->m_sourceName = tableName;
  auto mirror = std::make_unique<mero::OdbcMirror>(messages);
  // The reference stays valid after the move below, which hands over ownership but leaves the
  // object where it is. From then on db owns the mirror, so it lives on after this function
  // returns.
  mero::OdbcMirror& opened = *mirror;
  db->m_mirror = std::move(mirror);
  const std::string where = "table " + tableName + " of data source " + ShownDataSource(dsn);
  if (opened.Open(*db) != mero::kStatusOk) {
    *error = where + " cannot be opened";
    return false;
  }
  // This is reached only once Open has succeeded; after an earlier failure *missing keeps the
  // caller's value.
  if (missing) *missing = opened.TableMissing();
  // The error text is set even when true is returned, so a caller that passes missing must judge
  // by the result and the flag, not by the text.
  if (opened.TableMissing()) {
    *error = "data source " + ShownDataSource(dsn) + " has no table " + tableName;
    return missing != nullptr;
  }
  std::vector<FieldDescriptor> layout;
  std::string problem;
  // Given fields are used as they are, without a look at the columns. Otherwise the names are read
  // first, then turned into fields, and only then are the byte array sizes filled in, as that step
  // needs each field's type and position. The problem texts lack a subject because the table is
  // put in front of them here.
  if (fields) {
    layout = *fields;
  } else if (!FieldsOfColumns(ColumnNames(opened.connection(), tableName, &problem), &layout,
                              &problem) ||
             !ByteArraySizes(opened.connection(), tableName, &layout, &problem)) {
    *error = where + " " + problem;
    return false;
  }
  const mero::Status loaded =
      db->LoadFromTable(static_cast<std::uint16_t>(layout.size()), layout.data());
  if (loaded != mero::kStatusOk) {
    *error = where + (loaded == mero::kStatusLayoutMismatch
                          ? " does not have the columns of the database's fields"
                      : loaded == mero::kStatusFormatError ? " has a row too long for a record"
                                                           : " cannot be read");
    return false;
  }
  return true;
}

}  // namespace

std::string ShownDataSource(const std::string& dsn) {
  // Without an equals sign the text is a plain data source name and is shown whole. From a
  // connection string only the DSN value is shown, so a password in it stays out of messages:
  // "UID=a;DSN=Office;PWD=b" has DSN= at 6 and the next semicolon at 16, which leaves the 6
  // characters from 10, "Office".
  if (dsn.find('=') == std::string::npos) return dsn;
  // Only the search uses the upper-case copy. It has the same length, so its positions also fit
  // dsn, from which the value is cut in its own case.
  std::string upper = dsn;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (std::size_t at = upper.find("DSN="); at != std::string::npos;
       at = upper.find("DSN=", at + 1)) {
    // A match counts only at the start or right after a semicolon, so the end of a longer keyword
    // such as FILEDSN= is passed over.
    if (at != 0 && upper[at - 1] != ';') continue;
    const std::size_t end = dsn.find(';', at);
    return dsn.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
  }
  return "(the connection string given)";
}

bool LoadDataSourceTable(const std::string& dsn, const std::string& tableName, RecordTable* table,
                         std::string* error) {
  mero::DesktopDatabase db;
  // The null asks for the layout the columns give, and with no missing flag an absent table is an
  // error. The table gets its heading and records only after a full read.
  if (!ReadTable(dsn, tableName, nullptr, &db, error)) return false;
  table->heading.push_back("table " + tableName + " of data source " + ShownDataSource(dsn));
  AddDesktopRecords(db, table);
  return true;
}

bool DataSourceDefined(const std::string& dsn) {
  // A connection string is not a name the driver manager lists, so it is accepted without a
  // lookup.
  if (dsn.find('=') != std::string::npos) return true;
  mero::OdbcEnvironment environment;
  std::string error;
  if (!environment.Open(&error)) return true;  // nothing to tell either way
  SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
  SQLCHAR driver[256];
  SQLSMALLINT nameLength = 0, driverLength = 0;
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
    const SQLRETURN rc = SQLDataSources(environment.get(), direction, name, sizeof name,
                                        &nameLength, driver, sizeof driver, &driverLength);
    // The end of the list is reported as a non-success code too, so this is how the loop ends when
    // no name matched.
    if (!mero::OdbcSucceeded(rc)) return false;
    if (Upper(reinterpret_cast<const char*>(name)) == Upper(dsn)) return true;
  }
}

bool ReadMirroredRows(const std::string& dsn, const std::string& name,
                      const std::vector<FieldDescriptor>& fields, mero::DesktopDatabase* db,
                      bool* missing, std::string* error) {
  static SilentLog log;
  static mero::BuiltinStringTable strings;
  static mero::SyncLog messages(log, strings);
  // Passing missing on makes an absent table a success with no rows, and the silent log keeps the
  // attempt off standard error.
  return ReadTable(dsn, name, &fields, db, error, messages, missing);
}

bool LoadMirroredTable(const std::string& pdbPath, RecordTable* table, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string problem;
  mero::handheld::Database handheld;
  if (!mero::image::ReadWholeFile(pdbPath, &bytes, &problem) ||
      mero::image::ParsePdb(bytes, &handheld, &problem) != mero::image::PdbKind::kRecords) {
    *error = "is not a readable handheld database: " + problem;
    return false;
  }
  mero::HeaderBlockInfo info;
  // The order of the tests matters: the block is parsed only if there is one, and info.mirrored is
  // read only after the parse has succeeded.
  if (!handheld.hasAppInfo ||
      mero::ReadHeaderBlock(handheld.appInfo.data(), handheld.appInfo.size(), &info) !=
          mero::kStatusOk ||
      !info.mirrored) {
    *error = "does not name a data source";
    return false;
  }
  mero::DesktopDatabase db;
  // The handheld database's own name is the table name, and its header block supplies both the
  // data source and the fields, so the column names are not used to work out a layout.
  if (!ReadTable(info.dsn, handheld.name, &info.fields, &db, error)) return false;
  db.m_syncMode = info.syncMode;
  table->heading.push_back("table " + handheld.name + " of data source " +
                           ShownDataSource(info.dsn));
  AddDesktopRecords(db, table);
  return true;
}

}  // namespace merosync
