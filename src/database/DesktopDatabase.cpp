#include "database/DesktopDatabase.h"

namespace mero {

DesktopDatabase::~DesktopDatabase() = default;

std::uint32_t DesktopDatabase::CountLiveRecords() const {
  std::uint32_t live = 0;
  for (const auto& record : m_records) {
    if ((record->m_status & kStatusDeleted) == 0) ++live;
  }
  return live;
}

Status DesktopDatabase::Clear() {
  m_records.clear();
  m_recordCount = 0;
  m_modified = true;
  return kStatusOk;
}

}  // namespace mero
