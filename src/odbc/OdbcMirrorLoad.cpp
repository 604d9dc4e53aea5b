// Reading a mirrored table's rows into desktop records.
#include <algorithm>
#include <cstring>
#include <vector>

#include "database/ValueBytes.h"
#include "odbc/OdbcMirror.h"

namespace mero {

namespace {

enum class RowRead { kDone, kTooLong, kFailed };

// The first piece of a text asked for, its NUL included.
constexpr std::size_t kFirstTextPiece = 256;

// Collects one row's values back to back, as the desktop layout holds them,
// in a buffer of kMaxRecordValues bytes that nothing writes past.
class RowReader {
 public:
  explicit RowReader(SQLHSTMT statement) : m_statement(statement), m_buffer(kMaxRecordValues) {}

  RowRead Read(const std::vector<FieldDescriptor>& fields, DesktopRecord* record);
  const std::string& error() const { return m_error; }

 private:
  RowRead Field(const FieldDescriptor& field);
  RowRead Number();
  RowRead Text();
  RowRead Bytes(std::size_t size);
  bool Fail(SQLRETURN rc) {
    m_error = OdbcErrorText(SQL_HANDLE_STMT, m_statement, rc, "SQLGetData");
    return false;
  }
  /// One value of `target` type into `buffer`; false (with m_error) on a
  /// failure. A NULL value gives `*length` SQL_NULL_DATA.
  bool Get(SQLSMALLINT target, void* buffer, SQLLEN capacity, SQLLEN* length) {
    const SQLRETURN rc = SQLGetData(m_statement, m_column++, target, buffer, capacity, length);
    return OdbcSucceeded(rc) || Fail(rc);
  }

  SQLHSTMT m_statement;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_used = 0;
  SQLUSMALLINT m_column = 1;
  std::string m_error;
};

RowRead RowReader::Read(const std::vector<FieldDescriptor>& fields, DesktopRecord* record) {
  m_used = 0;
  m_column = 1;
  SQLINTEGER id = 0;
  SQLSMALLINT status = 0;
  SQLLEN idLength = 0;
  SQLLEN statusLength = 0;
  if (!Get(SQL_C_SLONG, &id, 0, &idLength) || !Get(SQL_C_SSHORT, &status, 0, &statusLength)) {
    return RowRead::kFailed;
  }
  // A NULL leaves nothing in the target: take 0 rather than what was there.
  record->m_id = idLength == SQL_NULL_DATA ? 0 : static_cast<std::uint32_t>(id);
  record->m_status = statusLength == SQL_NULL_DATA ? 0 : static_cast<std::uint8_t>(status & 0xFF);
  for (const FieldDescriptor& field : fields) {
    const RowRead result = Field(field);
    if (result != RowRead::kDone) return result;
  }
  record->m_data.assign(m_buffer.begin(), m_buffer.begin() + m_used);
  record->m_size = static_cast<std::uint16_t>(m_used);
  return RowRead::kDone;
}

RowRead RowReader::Field(const FieldDescriptor& field) {
  switch (field.m_type) {
    case kFieldNumber:
      return Number();
    case kFieldString:
      return Text();
    case kFieldNumberArray:
      for (std::uint16_t i = 0; i < field.m_size; ++i) {
        const RowRead result = Number();
        if (result != RowRead::kDone) return result;
      }
      return RowRead::kDone;
    case kFieldByteArray:
      return Bytes(field.m_size);
    default:
      return RowRead::kDone;
  }
}

RowRead RowReader::Number() {
  if (m_buffer.size() - m_used < kNumberBytes) return RowRead::kTooLong;
  double value = 0;
  SQLLEN length = 0;
  if (!Get(SQL_C_DOUBLE, &value, 0, &length)) return RowRead::kFailed;
  StoreDesktopNumber(length == SQL_NULL_DATA ? 0.0 : value, &m_buffer[m_used]);
  m_used += kNumberBytes;
  return RowRead::kDone;
}

RowRead RowReader::Text() {
  const std::size_t room = m_buffer.size() - m_used;
  if (room == 0) return RowRead::kTooLong;
  char* target = reinterpret_cast<char*>(&m_buffer[m_used]);
  // Asked for in two pieces, the first a short one: a driver may clear the
  // whole buffer it is given, and nearly every text fits the first piece.
  const SQLUSMALLINT column = m_column;
  const std::size_t first = std::min(room, kFirstTextPiece);
  SQLLEN length = 0;
  if (!Get(SQL_C_CHAR, target, static_cast<SQLLEN>(first), &length)) return RowRead::kFailed;
  if (length == SQL_NULL_DATA) length = 0;
  const bool whole =
      length != SQL_NO_TOTAL && length >= 0 && static_cast<std::size_t>(length) < first;
  if (!whole) {
    // The text and its NUL must fit; a cut text would be a changed record.
    if (first == room || (length != SQL_NO_TOTAL && static_cast<std::size_t>(length) >= room)) {
      return RowRead::kTooLong;
    }
    // The rest follows the first piece's characters, over its NUL.
    const std::size_t have = first - 1;
    SQLLEN rest = 0;
    const SQLRETURN rc = SQLGetData(m_statement, column, SQL_C_CHAR, target + have,
                                    static_cast<SQLLEN>(room - have), &rest);
    if (rc == SQL_NO_DATA) rest = 0;
    if (rc != SQL_NO_DATA && !OdbcSucceeded(rc)) return Fail(rc), RowRead::kFailed;
    if (rest == SQL_NO_TOTAL || rest < 0 || static_cast<std::size_t>(rest) >= room - have) {
      return RowRead::kTooLong;
    }
    length = static_cast<SQLLEN>(have) + rest;
  }
  // A NUL inside the value would end the text early and shift every later
  // field of the record.
  if (std::memchr(target, '\0', static_cast<std::size_t>(length)) != nullptr) {
    return RowRead::kTooLong;
  }
  target[length] = '\0';
  m_used += static_cast<std::size_t>(length) + 1;
  return RowRead::kDone;
}

RowRead RowReader::Bytes(std::size_t size) {
  if (m_buffer.size() - m_used < size) return RowRead::kTooLong;
  std::uint8_t* target = &m_buffer[m_used];
  std::memset(target, 0, size);
  // The column is consumed either way; with no room there is nothing to ask.
  if (size == 0) {
    ++m_column;
    return RowRead::kDone;
  }
  // A longer value is cut to the field; a shorter or NULL one leaves zeros.
  SQLLEN length = 0;
  if (!Get(SQL_C_BINARY, target, static_cast<SQLLEN>(size), &length)) return RowRead::kFailed;
  m_used += size;
  return RowRead::kDone;
}

}  // namespace

Status OdbcMirror::LoadRecords(DesktopDatabase& db) {
  if (!m_recordSet) return kStatusDesktopOpenFailed;
  SQLSMALLINT columns = 0;
  const SQLRETURN rc = SQLNumResultCols(m_recordSet->get(), &columns);
  if (!OdbcSucceeded(rc)) {
    ReportOdbcError(m_openText, m_recordSet->ErrorText(rc, "SQLNumResultCols"));
    return kStatusDesktopOpenFailed;
  }
  if (static_cast<int>(db.FieldCount()) > columns - 2) return kStatusLayoutMismatch;
  if (!CheckTableColumns(db, columns)) return kStatusLayoutMismatch;
  const Status read = ReadTableRows(db);
  if (read == kStatusOk) m_recordSet.reset();
  return read;
}

bool OdbcMirror::CheckTableColumns(const DesktopDatabase& db, SQLSMALLINT columns) {
  SQLSMALLINT column = 3;
  auto accepted = [&](std::uint16_t fieldType) {
    if (column > columns) return false;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    const SQLRETURN rc = SQLDescribeCol(m_recordSet->get(), static_cast<SQLUSMALLINT>(column++),
                                        nullptr, 0, nullptr, &sqlType, &size, &digits, &nullable);
    return OdbcSucceeded(rc) && ColumnTypeAccepted(fieldType, sqlType);
  };
  for (const FieldDescriptor& field : db.Fields()) {
    if (field.m_type == kFieldNumberArray) {
      bool all = true;
      for (std::uint16_t i = 0; i < field.m_size; ++i) all = accepted(kFieldNumber) && all;
      if (!all) return false;
    } else if (!accepted(field.m_type)) {
      return false;
    }
  }
  return true;
}

Status OdbcMirror::ReadTableRows(DesktopDatabase& db) {
  RowReader reader(m_recordSet->get());
  std::string error;
  while (m_recordSet->Fetch(&error)) {
    // The row is read in place, in its own list node.
    DesktopRecord& record = db.AppendForReading();
    const RowRead result = reader.Read(db.Fields(), &record);
    if (result != RowRead::kDone) db.DropLastRead();
    if (result == RowRead::kTooLong) return kStatusFormatError;
    if (result == RowRead::kFailed) {
      ReportOdbcError(m_openText, reader.error());
      return kStatusDesktopOpenFailed;
    }
  }
  if (error.empty()) return kStatusOk;
  ReportOdbcError(m_openText, error);
  return kStatusDesktopOpenFailed;
}

}  // namespace mero
