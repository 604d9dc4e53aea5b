// Rewriting a mirrored table from the desktop records: one guarded
// transaction of a delete and one prepared insert per record, values passed
// as parameters.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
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

// The pause before another attempt at a rewrite a conflict refused: growing,
// and spread so that the desktops that met do not meet again.
std::chrono::milliseconds RetryPause(int attempt) {
  static thread_local std::minstd_rand random(std::random_device{}());
  const int base = std::min(25 << std::min(attempt, 5), 800);
  return std::chrono::milliseconds(base / 2 + static_cast<int>(random() % (base + 1)));
}

}  // namespace

Status OdbcMirror::SaveRecords(DesktopDatabase& db) {
  if (!db.m_modified) return kStatusOk;
  m_recordSet.reset();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.tableWaitMs);
  for (int attempt = 0;; ++attempt) {
    std::string operation;
    std::string error;
    std::string state;
    const Status written = RewriteOnce(db, &operation, &error, &state);
    if (written == kStatusOk) return kStatusOk;
    const std::chrono::milliseconds pause = RetryPause(attempt);
    if (error.empty() || !IsRetryableState(state) ||
        std::chrono::steady_clock::now() + pause >= deadline) {
      ReportSaveFailed(db, operation, error);
      return written;
    }
    std::this_thread::sleep_for(pause);
  }
}

void OdbcMirror::ReportSaveFailed(const DesktopDatabase& db, const std::string& operation,
                                  const std::string& error) {
  if (!error.empty()) ReportOdbcError(operation, error);
  m_log.WriteEntry(OdbcTableNotSavedText(db.m_sourceName), kActivitySave);
}

// The guarded transaction around the delete and the inserts; whatever fails
// leaves it to the guard's scope to roll everything back.
Status OdbcMirror::RewriteOnce(DesktopDatabase& db, std::string* operation, std::string* error,
                               std::string* state) {
  GuardedRewrite rewrite(m_connection, m_guard, db.m_sourceName);
  if (!rewrite.Begin(error, state)) {
    *operation = OdbcLockTableText(db.m_sourceName);
    return kStatusMissingRecord;
  }
  const Status written = WriteRows(db, operation, error, state);
  if (written != kStatusOk) return written;
  // The commit stands for every statement of the rewrite, the inserts last.
  if (!rewrite.Commit(error, state)) {
    *operation = kOdbcInsertRowFailed;
    return kStatusMissingRecord;
  }
  return kStatusOk;
}

// Sends the delete and the inserts. On a failure returns -5 with `error` set
// and `operation` naming the statement (or `error` empty for a missing
// record).
Status OdbcMirror::WriteRows(DesktopDatabase& db, std::string* operation, std::string* error,
                             std::string* state) {
  OdbcStatement statement;
  *operation = kOdbcDeleteRowsFailed;
  if (!statement.Open(m_connection, error) ||
      !statement.ExecDirect("delete from " + db.m_sourceName, error)) {
    *state = statement.state();
    return kStatusMissingRecord;
  }
  *operation = kOdbcInsertRowFailed;
  const std::size_t parameters = 2 + FieldColumnCount(db.m_fields, false);
  InsertParameters values(statement.get(), db.m_fields);
  if (!statement.Prepare(InsertStatement(db.m_sourceName, parameters), error) ||
      !values.BindFixed(error)) {
    *state = statement.state();
    return kStatusMissingRecord;
  }
  auto entry = db.m_records.begin();
  for (std::uint32_t i = 0; i < db.m_recordCount; ++i, ++entry) {
    if (entry == db.m_records.end()) return kStatusMissingRecord;
    if (!values.Load(*entry, error) || !statement.Execute(error)) {
      *state = statement.state();
      return kStatusMissingRecord;
    }
  }
  return kStatusOk;
}

}  // namespace mero
