// For the tests of the writers' refusals: a database whose count is out of
// step with its record list, which no operation of the database leaves.
#pragma once

#include <cstdint>

#include "database/DesktopDatabase.h"

namespace mero {

class DesktopDatabaseTestAccess {
 public:
  /// Counts `missing` records more than the list holds.
  static void CountMissingRecords(DesktopDatabase& db, std::uint32_t missing) {
    db.m_recordCount += missing;
  }
};

}  // namespace mero
