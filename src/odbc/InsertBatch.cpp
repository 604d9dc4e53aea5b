/*
 * Holds the values for an insert of several rows in arrays whose addresses are given to ODBC once.
 * The constructor lays out one row as slots and sizes the arrays, Bind ties each parameter to its
 * place in them, and Load copies a record into a row before the caller runs the statement. Bind
 * has to come before Load, because a text that outgrows its buffer is bound again on the
 * remembered statement. The driver reads the arrays when the statement runs, so the batch must
 * live and stay in place until then.
 */
#include "odbc/InsertBatch.h"

#include <algorithm>
#include <cstring>

#include "database/ValueBytes.h"
#include "odbc/OdbcHandles.h"

namespace mero {

namespace {

// A text slot starts this large and grows to the longest text it meets.
constexpr std::size_t kFirstTextCapacity = 64;
// Rows per statement, and parameters per statement at most, for the systems
// that take a list of rows: enough to spread each statement's own cost thin
// (the SQLite driver parses every statement it runs anew), and no more
// parameters than the smallest limit of the three (SQLite's oldest, 999).
constexpr std::size_t kBatchRows = 256;
constexpr std::size_t kBatchParameters = 999;

}  // namespace

// The division rounds down, so the limit on parameters holds: 5 per row give 999 / 5 = 199 rows,
// while 3 would allow 333 and are held to 256. A row with more than 999 parameters gives 0, which
// becomes 1. parametersPerRow must not be 0.
std::size_t InsertBatchRows(TableGuard guard, std::size_t parametersPerRow) {
  const bool listsRows = guard == TableGuard::kLockTable || guard == TableGuard::kLockTables ||
                         guard == TableGuard::kBeginImmediate;
  if (!listsRows) return 1;
  return std::max<std::size_t>(1, std::min(kBatchRows, kBatchParameters / parametersPerRow));
}

InsertBatch::InsertBatch(const std::vector<FieldDescriptor>& fields, std::size_t rows)
    : m_rows(rows) {
  for (const FieldDescriptor& field : fields) {
    // The slot takes the counters before this field raises them, so they are its offsets within a
    // row. A number, a string and an array of 3 numbers start at parameters 2, 3 and 4, as 0 and 1
    // are REC_ID and REC_STATUS, and the row has 7 in all.
    Slot slot{field.m_type, field.m_size, m_perRow, m_numbersPerRow, m_variablePerRow};
    switch (field.m_type) {
      case kFieldNumber:
        ++m_perRow;
        ++m_numbersPerRow;
        break;
      case kFieldNumberArray:
        m_perRow += field.m_size;
        m_numbersPerRow += field.m_size;
        break;
      case kFieldString:
      case kFieldByteArray:
        ++m_perRow;
        ++m_variablePerRow;
        break;
      default:
        continue;  // no column is written for it
    }
    m_slots.push_back(slot);
  }
  // These arrays get their final size here. Bind hands out addresses into them, so resizing one
  // later would leave the driver with stale pointers.
  m_ids.assign(rows, 0);
  m_statuses.assign(rows, 0);
  m_numbers.assign(rows * m_numbersPerRow, 0.0);
  m_buffers.resize(rows * m_variablePerRow);
  m_lengths.assign(rows * m_variablePerRow, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    for (const Slot& slot : m_slots) {
      if (slot.type == kFieldString) {
        m_buffers[row * m_variablePerRow + slot.variable].assign(kFirstTextCapacity, 0);
      } else if (slot.type == kFieldByteArray) {
        // At least one byte, so that an array of size 0 still has an address to bind.
        m_buffers[row * m_variablePerRow + slot.variable].assign(
            std::max<std::size_t>(slot.size, 1), 0);
      }
    }
  }
}

bool InsertBatch::BindOne(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
                          void* data, SQLLEN capacity, SQLLEN* length, std::string* error) {
  // ODBC keeps the data and length pointers and reads through them at execution. A null length
  // pointer is enough for numbers, whose size follows from the C type.
  const SQLRETURN rc = SQLBindParameter(m_statement, number, SQL_PARAM_INPUT, cType, sqlType, size,
                                        0, data, capacity, length);
  if (OdbcSucceeded(rc)) return true;
  *error = OdbcErrorText(SQL_HANDLE_STMT, m_statement, rc, "SQLBindParameter");
  return false;
}

bool InsertBatch::BindVariable(std::size_t row, const Slot& slot, std::string* error) {
  const std::size_t index = row * m_variablePerRow + slot.variable;
  std::vector<std::uint8_t>& buffer = m_buffers[index];
  const bool text = slot.type == kFieldString;
  // The length is bound by address too, so a new value needs no new binding as long as the buffer
  // stays where it is.
  return BindOne(ParameterNumber(row, slot.parameter), text ? SQL_C_CHAR : SQL_C_BINARY,
                 text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY, buffer.size(), buffer.data(),
                 static_cast<SQLLEN>(buffer.size()), &m_lengths[index], error);
}

bool InsertBatch::Bind(SQLHSTMT statement, std::string* error) {
  m_statement = statement;
  for (std::size_t row = 0; row < m_rows; ++row) {
    // Parameters are numbered from 1 across all rows: with 7 per row, parameter 2 of row 1 is
    // number 1 * 7 + 2 + 1 = 10.
    if (!BindOne(ParameterNumber(row, 0), SQL_C_SLONG, SQL_INTEGER, 10, &m_ids[row], 0, nullptr,
                 error) ||
        !BindOne(ParameterNumber(row, 1), SQL_C_SSHORT, SQL_SMALLINT, 5, &m_statuses[row], 0,
                 nullptr, error)) {
      return false;
    }
    for (const Slot& slot : m_slots) {
      if (slot.type == kFieldString || slot.type == kFieldByteArray) {
        if (!BindVariable(row, slot, error)) return false;
        continue;
      }
      const std::size_t count = slot.type == kFieldNumber ? 1 : slot.size;
      for (std::size_t i = 0; i < count; ++i) {
        double* number = &m_numbers[row * m_numbersPerRow + slot.number + i];
        if (!BindOne(ParameterNumber(row, slot.parameter + i), SQL_C_DOUBLE, SQL_DOUBLE, 15, number,
                     0, nullptr, error)) {
          return false;
        }
      }
    }
  }
  return true;
}

bool InsertBatch::Load(std::size_t row, const DesktopRecord& record, std::string* error) {
  m_ids[row] = static_cast<SQLINTEGER>(record.m_id);
  m_statuses[row] = record.m_status;
  const std::uint8_t* at = record.m_data.data();
  const std::uint8_t* end = at + record.m_data.size();
  // Slots are in field order and share one read position, which each field moves past its own
  // bytes.
  for (const Slot& slot : m_slots) {
    if (slot.type == kFieldString) {
      if (!LoadText(row, slot, &at, end, error)) return false;
    } else if (slot.type == kFieldByteArray) {
      LoadBytes(row, slot, &at, end);
    } else {
      const std::size_t count = slot.type == kFieldNumber ? 1 : slot.size;
      double* numbers = &m_numbers[row * m_numbersPerRow + slot.number];
      for (std::size_t i = 0; i < count; ++i) {
        numbers[i] = LoadDesktopNumber(at, end);
        // With too few bytes left for a number the position goes to the end, so a later field
        // cannot pick up the leftover bytes as its own.
        at = end - at < static_cast<std::ptrdiff_t>(kNumberBytes) ? end : at + kNumberBytes;
      }
    }
  }
  return true;
}

bool InsertBatch::LoadText(std::size_t row, const Slot& slot, const std::uint8_t** at,
                           const std::uint8_t* end, std::string* error) {
  const std::size_t index = row * m_variablePerRow + slot.variable;
  // The search stops at the record's end. Without a NUL the text is all that remains, and at the
  // end it is empty.
  const void* nul = std::memchr(*at, '\0', static_cast<std::size_t>(end - *at));
  const std::uint8_t* stop = nul ? static_cast<const std::uint8_t*>(nul) : end;
  const std::size_t length = static_cast<std::size_t>(stop - *at);
  std::vector<std::uint8_t>& buffer = m_buffers[index];
  // One byte more is needed for the NUL: 63 characters fit the first 64 bytes, 64 make the buffer
  // 128, and 200 then make it 201. Doubling keeps new bindings rare.
  if (length + 1 > buffer.size()) {
    // The buffer moves: it is bound again where it now is.
    buffer.resize(std::max(length + 1, buffer.size() * 2));
    if (!BindVariable(row, slot, error)) return false;
  }
  std::memcpy(buffer.data(), *at, length);
  buffer[length] = 0;
  m_lengths[index] = static_cast<SQLLEN>(length);
  *at = nul ? stop + 1 : end;
  return true;
}

void InsertBatch::LoadBytes(std::size_t row, const Slot& slot, const std::uint8_t** at,
                            const std::uint8_t* end) {
  const std::size_t index = row * m_variablePerRow + slot.variable;
  std::uint8_t* buffer = m_buffers[index].data();
  // All or nothing: if 6 bytes remain for an array of 10, the column gets 10 zeros and the 6 are
  // skipped.
  const bool whole = end - *at >= static_cast<std::ptrdiff_t>(slot.size);
  if (whole) {
    std::memcpy(buffer, *at, slot.size);
  } else {
    std::memset(buffer, 0, slot.size);
  }
  m_lengths[index] = slot.size;
  *at = whole ? *at + slot.size : end;
}

}  // namespace mero
