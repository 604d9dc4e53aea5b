// The parameters of one insert statement that writes several records at
// once ("values(?,?,..),(?,?,..)"), bound once to storage of the batch's
// own. Each record's values are copied into a row of that storage, so the
// statement runs again and again without binding anything anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "odbc/TableGuard.h"
#include "platform/OdbcHeaders.h"

namespace mero {

class InsertBatch {
 public:
  InsertBatch(const std::vector<FieldDescriptor>& fields, std::size_t rows);
  InsertBatch(const InsertBatch&) = delete;
  InsertBatch& operator=(const InsertBatch&) = delete;

  /// Parameters of one row: REC_ID, REC_STATUS and one per field column.
  std::size_t parametersPerRow() const { return m_perRow; }
  std::size_t rows() const { return m_rows; }

  /// Binds every parameter of `statement`, prepared with rows() groups.
  bool Bind(SQLHSTMT statement, std::string* error);
  /// Copies `record`'s values into row `row`. Values are taken with the
  /// record's end in sight: a record shorter than its layout gives zeros and
  /// empty texts, never bytes from past its end.
  bool Load(std::size_t row, const DesktopRecord& record, std::string* error);

 private:
  // Where the values of one field go within a row.
  struct Slot {
    std::uint16_t type;
    std::uint16_t size;
    std::size_t parameter;  // the field's first parameter within the row, from 0
    std::size_t number;     // its first double within the row's numbers
    std::size_t variable;   // its buffer within the row's texts and byte arrays
  };

  SQLUSMALLINT ParameterNumber(std::size_t row, std::size_t parameter) const {
    return static_cast<SQLUSMALLINT>(row * m_perRow + parameter + 1);
  }
  bool BindVariable(std::size_t row, const Slot& slot, std::string* error);
  bool BindOne(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size,
               void* data, SQLLEN capacity, SQLLEN* length, std::string* error);
  bool LoadText(std::size_t row, const Slot& slot, const std::uint8_t** at, const std::uint8_t* end,
                std::string* error);
  void LoadBytes(std::size_t row, const Slot& slot, const std::uint8_t** at,
                 const std::uint8_t* end);

  std::vector<Slot> m_slots;
  std::size_t m_rows;
  std::size_t m_perRow = 2;
  std::size_t m_numbersPerRow = 0;
  std::size_t m_variablePerRow = 0;
  SQLHSTMT m_statement = SQL_NULL_HSTMT;
  std::vector<SQLINTEGER> m_ids;
  std::vector<SQLSMALLINT> m_statuses;
  std::vector<double> m_numbers;
  std::vector<std::vector<std::uint8_t>> m_buffers;  // one per text or byte array per row
  std::vector<SQLLEN> m_lengths;                     // beside each buffer
};

/// How many records one insert statement writes under `guard` when a row
/// takes `parametersPerRow` parameters: several for the systems known to
/// take a list of rows, one for any other.
std::size_t InsertBatchRows(TableGuard guard, std::size_t parametersPerRow);

}  // namespace mero
