// Leaks on purpose, in our code, so that the sanitizer run can show that its
// leak suppressions still let our leaks be reported: scripts/test-sanitized.sh
// runs it and expects a leak report.
#include <memory>

#include "database/DesktopDatabase.h"

int main() {
  auto db = std::make_unique<mero::DesktopDatabase>();
  mero::DesktopRecord record;
  record.m_data.assign(64, 0x2A);
  record.m_size = 64;
  db->AddRecord(record);
  db.release();  // the database and its record are never freed
  return 0;
}
