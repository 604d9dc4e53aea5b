// Rewriting a mirrored table from the desktop records: one transaction of a
// delete and one prepared insert per record, values passed as parameters.
#include <cstring>
#include <vector>

#include "database/ValueBytes.h"
#include "odbc/OdbcMirror.h"

namespace mero {

namespace {

// The parameters of one insert. Numbers and the record columns are bound
// once to storage that stays put; texts and byte arrays are bound again for
// each record, pointing into its values.
class InsertParameters {
 public:
  InsertParameters(SQLHSTMT statement, const std::vector<FieldDescriptor>& fields);
  /// Binds the fixed columns; false (with `error`) on a refusal.
  bool BindFixed(std::string* error);
  /// Puts `record`'s values into the parameters.
  bool Load(const DesktopRecord& record, std::string* error);

 private:
  bool Bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, void* data,
            SQLLEN capacity, SQLLEN* length, std::string* error);

  SQLHSTMT m_statement;
  const std::vector<FieldDescriptor>& m_fields;
  SQLINTEGER m_id = 0;
  SQLSMALLINT m_status = 0;
  std::vector<double> m_numbers;      // every Number and NumberArray element
  std::vector<SQLLEN> m_lengths;      // one per variable column
  std::vector<std::uint8_t> m_zeros;  // stands in for missing bytes of a short record
};

InsertParameters::InsertParameters(SQLHSTMT statement, const std::vector<FieldDescriptor>& fields)
    : m_statement(statement), m_fields(fields) {
  std::size_t numbers = 0;
  std::size_t variable = 0;
  std::size_t widest = 1;
  for (const FieldDescriptor& field : fields) {
    if (field.m_type == kFieldNumber) ++numbers;
    if (field.m_type == kFieldNumberArray) numbers += field.m_size;
    if (field.m_type == kFieldString || field.m_type == kFieldByteArray) ++variable;
    if (field.m_type == kFieldByteArray && field.m_size > widest) widest = field.m_size;
  }
  m_numbers.assign(numbers, 0.0);
  m_lengths.assign(variable, 0);
  m_zeros.assign(widest, 0);
}

bool InsertParameters::Bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType,
                            SQLULEN size, void* data, SQLLEN capacity, SQLLEN* length,
                            std::string* error) {
  const SQLRETURN rc = SQLBindParameter(m_statement, number, SQL_PARAM_INPUT, cType, sqlType, size,
                                        0, data, capacity, length);
  if (OdbcSucceeded(rc)) return true;
  *error = OdbcErrorText(SQL_HANDLE_STMT, m_statement, rc, "SQLBindParameter");
  return false;
}

bool InsertParameters::BindFixed(std::string* error) {
  if (!Bind(1, SQL_C_SLONG, SQL_INTEGER, 10, &m_id, 0, nullptr, error)) return false;
  if (!Bind(2, SQL_C_SSHORT, SQL_SMALLINT, 5, &m_status, 0, nullptr, error)) return false;
  SQLUSMALLINT parameter = 3;
  std::size_t number = 0;
  for (const FieldDescriptor& field : m_fields) {
    std::size_t count = 0;
    if (field.m_type == kFieldNumber) count = 1;
    if (field.m_type == kFieldNumberArray) count = field.m_size;
    if (field.m_type == kFieldString || field.m_type == kFieldByteArray) ++parameter;
    for (std::size_t i = 0; i < count; ++i) {
      if (!Bind(parameter++, SQL_C_DOUBLE, SQL_DOUBLE, 15, &m_numbers[number++], 0, nullptr,
                error)) {
        return false;
      }
    }
  }
  return true;
}

bool InsertParameters::Load(const DesktopRecord& record, std::string* error) {
  m_id = static_cast<SQLINTEGER>(record.m_id);
  m_status = record.m_status;
  // Values are taken with the record's end in sight: a record shorter than
  // its layout gives zeros and empty texts, never bytes from past its end.
  const std::uint8_t* at = record.m_data.data();
  const std::uint8_t* end = at + record.m_data.size();
  SQLUSMALLINT parameter = 3;
  std::size_t number = 0;
  std::size_t variable = 0;
  static const char kEmpty[1] = {'\0'};
  for (const FieldDescriptor& field : m_fields) {
    switch (field.m_type) {
      case kFieldNumber:
      case kFieldNumberArray: {
        const std::size_t count = field.m_type == kFieldNumber ? 1 : field.m_size;
        for (std::size_t i = 0; i < count; ++i, ++parameter) {
          m_numbers[number++] = LoadDesktopNumber(at, end);
          at = end - at < static_cast<std::ptrdiff_t>(kNumberBytes) ? end : at + kNumberBytes;
        }
        break;
      }
      case kFieldString: {
        const void* nul = std::memchr(at, '\0', static_cast<std::size_t>(end - at));
        const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
        SQLLEN& length = m_lengths[variable++];
        length = stop - at;
        void* text = length > 0 ? static_cast<void*>(const_cast<std::uint8_t*>(at))
                                : static_cast<void*>(const_cast<char*>(kEmpty));
        if (!Bind(parameter++, SQL_C_CHAR, SQL_LONGVARCHAR, length > 0 ? length : 1, text, length,
                  &length, error)) {
          return false;
        }
        at = nul ? stop + 1 : end;
        break;
      }
      case kFieldByteArray: {
        const bool whole = end - at >= static_cast<std::ptrdiff_t>(field.m_size);
        SQLLEN& length = m_lengths[variable++];
        length = field.m_size;
        void* bytes = whole ? const_cast<std::uint8_t*>(at) : m_zeros.data();
        if (!Bind(parameter++, SQL_C_BINARY, SQL_LONGVARBINARY, field.m_size > 0 ? field.m_size : 1,
                  bytes, length, &length, error)) {
          return false;
        }
        at = whole ? at + field.m_size : end;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Puts the connection back in autocommit mode however the save ends.
class TransactionScope {
 public:
  explicit TransactionScope(OdbcConnection& connection) : m_connection(connection) {}
  ~TransactionScope() {
    std::string ignored;
    if (m_open) m_connection.EndTransaction(false, &ignored);
    if (m_started) m_connection.SetAutocommit(true, &ignored);
  }
  bool Begin(std::string* error) {
    m_started = m_open = m_connection.SetAutocommit(false, error);
    return m_started;
  }
  bool Commit(std::string* error) {
    if (!m_connection.EndTransaction(true, error)) return false;
    m_open = false;
    return true;
  }

 private:
  OdbcConnection& m_connection;
  bool m_started = false;
  bool m_open = false;
};

}  // namespace

Status OdbcMirror::SaveRecords(DesktopDatabase& db) {
  if (!db.m_modified) return kStatusOk;
  m_recordSet.reset();
  TransactionScope transaction(m_connection);
  std::string error;
  const char* operation = kOdbcDeleteRowsFailed;
  if (!transaction.Begin(&error)) {
    ReportOdbcError(operation, error);
    return kStatusMissingRecord;
  }
  const Status written = WriteRows(db, &error, &operation);
  if (written != kStatusOk) {
    if (!error.empty()) ReportOdbcError(operation, error);
    return written;
  }
  // The commit stands for every statement of the rewrite, the inserts last.
  if (!transaction.Commit(&error)) {
    ReportOdbcError(kOdbcInsertRowFailed, error);
    return kStatusMissingRecord;
  }
  return kStatusOk;
}

// Sends the delete and the inserts. On a failure returns -5 with `error` set
// and `operation` naming the statement (or `error` empty for a missing
// record); the caller's scope rolls everything back.
Status OdbcMirror::WriteRows(DesktopDatabase& db, std::string* error, const char** operation) {
  OdbcStatement statement;
  if (!statement.Open(m_connection, error) ||
      !statement.ExecDirect("delete from " + db.m_sourceName, error)) {
    return kStatusMissingRecord;
  }
  *operation = kOdbcInsertRowFailed;
  const std::size_t parameters = 2 + FieldColumnCount(db.m_fields, false);
  InsertParameters values(statement.get(), db.m_fields);
  if (!statement.Prepare(InsertStatement(db.m_sourceName, parameters), error) ||
      !values.BindFixed(error)) {
    return kStatusMissingRecord;
  }
  auto entry = db.m_records.begin();
  for (std::uint32_t i = 0; i < db.m_recordCount; ++i, ++entry) {
    if (entry == db.m_records.end()) return kStatusMissingRecord;
    if (!values.Load(*entry, error) || !statement.Execute(error)) return kStatusMissingRecord;
  }
  return kStatusOk;
}

}  // namespace mero
