// The record list of a desktop database: lookups by place, appends, moves,
// purges and the two walks. The index by ID that keeps lookups and moves by
// ID from walking the list is in DesktopRecordIndex.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "database/DesktopDatabase.h"

namespace mero {
namespace {

constexpr std::uint8_t kCarriedBits = 0xF0;

bool HasFlags(const DesktopRecord& record) { return (record.m_status & kRecordFlagsMask) != 0; }

bool Qualifies(const DesktopRecord& record, bool skipDeleted) {
  return !skipDeleted || (record.m_status & kRecordDeleted) == 0;
}

// The place of a record in the status order: records with flags by their
// whole status byte, then every record without flags, as one group.
unsigned StatusRank(const DesktopRecord& record) {
  return HasFlags(record) ? record.m_status : 256u;
}

}  // namespace

DesktopRecord& DesktopRecord::CopyFrom(const DesktopRecord& other) {
  if (this == &other) return *this;
  static_cast<void>(CopyData(other));  // cannot fail
  m_status = other.m_status;
  m_id = other.m_id;
  return *this;
}

Status DesktopRecord::CopyData(const DesktopRecord& other) {
  if (this == &other) return kStatusOk;
  // m_size counts the bytes of m_data; never read past the buffer when the two
  // disagree.
  const std::size_t size = std::min<std::size_t>(other.m_size, other.m_data.size());
  m_data.assign(other.m_data.begin(), other.m_data.begin() + size);
  m_size = static_cast<std::uint16_t>(size);
  return kStatusOk;
}

bool DesktopRecord::SameData(const DesktopRecord& other) const {
  if (m_size != other.m_size) return false;
  if (m_data.size() < m_size || other.m_data.size() < m_size) return false;
  return m_size == 0 || std::memcmp(m_data.data(), other.m_data.data(), m_size) == 0;
}

int CompareStatus(const DesktopRecord& a, const DesktopRecord& b) {
  const unsigned sa = a.m_status;
  const unsigned sb = b.m_status;
  if (sa == sb) return 0;
  const bool aFlagged = HasFlags(a);
  const bool bFlagged = HasFlags(b);
  if (!aFlagged && !bFlagged) return 0;
  if (!aFlagged) return 1;
  if (!bFlagged) return -1;
  return sb < sa ? 1 : -1;
}

// ---- Lookups by place.

DesktopRecord* DesktopDatabase::RecordAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_records.size()) return nullptr;
  if (!m_atValid || index < m_atIndex) {
    m_atPos = m_records.begin();
    m_atIndex = 0;
    m_atValid = true;
  }
  while (m_atIndex < index) {
    ++m_atPos;
    ++m_atIndex;
  }
  return &*m_atPos;
}

// ---- Changes.

bool DesktopDatabase::AddRecord(const DesktopRecord& record) {
  // Index first, so that a failed append leaves the index as it was.
  const bool wasCurrent = IndexCurrent();
  try {
    m_records.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The copy is made in its list node; one whose values cannot be stored goes.
  try {
    m_records.back().CopyFrom(record);
  } catch (const std::bad_alloc&) {
    m_records.pop_back();
    return false;
  }
  m_atValid = false;
  if (wasCurrent) {
    try {
      IndexAppended(std::prev(m_records.end()));
    } catch (const std::bad_alloc&) {
      m_indexBuilt = false;  // rebuilt at the next lookup
    }
  }
  ++m_recordCount;
  m_modified = true;
  return true;
}

void DesktopDatabase::DropLastRead() {
  if (m_records.empty()) return;
  const RecordPos last = std::prev(m_records.end());
  // The record may have been filed under its ID by a lookup since.
  ForgetWalks();
  EraseAt(last);
  if (m_recordCount > 0) --m_recordCount;
}

bool DesktopDatabase::AddAsSynchronized(DesktopRecord& record) {
  record.m_status &= kCarriedBits;
  return AddRecord(record);
}

bool DesktopDatabase::MoveToEnd(std::uint32_t id) {
  IdEntry* entry = FirstWithId(id);
  if (entry == nullptr) return false;
  const RecordPos pos = entry->first;
  if (std::next(pos) == m_records.end()) return true;
  if (m_walkPos == pos) m_walkPos = std::next(pos);
  m_records.splice(m_records.end(), m_records, pos);  // pos stays valid
  m_atValid = false;
  if (entry->count == 1) {
    pos->m_rank = m_nextRank++;
    return true;
  }
  UnfileFromId(pos);  // the ID keeps other records: its entry stays
  pos->m_rank = m_nextRank++;
  FileUnderId(pos);
  return true;
}

void DesktopDatabase::ArrangeByIds(const std::vector<std::uint32_t>& ids) {
  // The list in that order already, with no ID that two records share: the
  // moves would put every record back where it stands.
  EnsureIndex();
  bool inOrder = ids.size() == m_records.size() && m_shared.empty();
  auto id = ids.begin();
  for (auto pos = m_records.begin(); inOrder && pos != m_records.end(); ++pos, ++id) {
    inOrder = pos->m_id == *id;
  }
  if (!inOrder) {
    for (std::uint32_t each : ids) MoveToEnd(each);
    return;
  }
  // As the moves leave them: a walk that stood on a record goes on from the
  // head, the place of RecordAt is forgotten.
  if (m_walkPos != m_records.end() && m_records.size() > 1) m_walkPos = m_records.begin();
  m_atValid = false;
}

Status DesktopDatabase::PurgeDeleted() {
  std::uint32_t removed = 0;
  bool snapshotDropped = false;
  for (RecordPos pos = m_records.begin(); pos != m_records.end();) {
    if ((pos->m_status & kRecordDeleted) == 0) {
      ++pos;
      continue;
    }
    if (!snapshotDropped) {
      // The snapshot and the walks must never reach a destroyed record.
      const RecordPos walk = m_walkPos;
      ForgetWalks();
      m_walkPos = walk;
      snapshotDropped = true;
    }
    const bool atWalk = m_walkPos == pos;
    pos = EraseAt(pos);
    if (atWalk) m_walkPos = pos;
    ++removed;
  }
  m_recordCount = removed > m_recordCount ? 0 : m_recordCount - removed;
  m_modified = true;
  return kStatusOk;
}

bool DesktopDatabase::RemoveRecord(const DesktopRecord* record) {
  RecordPos pos;
  if (!PositionOf(record, &pos)) return false;
  const RecordPos walk = m_walkPos == pos ? std::next(pos) : m_walkPos;
  ForgetWalks();
  EraseAt(pos);
  m_walkPos = walk;
  if (m_recordCount > 0) --m_recordCount;
  m_modified = true;
  return true;
}

// ---- Walks.

void DesktopDatabase::ForgetWalks() {
  m_walkPos = m_records.end();
  m_sorted.clear();
  m_sorted.shrink_to_fit();
  m_sortedPos = 0;
  m_sortedCount = 0;
  m_atValid = false;
}

Status DesktopDatabase::WalkFrom(RecordPos start, DesktopRecord** record, bool skipDeleted) {
  *record = nullptr;
  for (RecordPos pos = start; pos != m_records.end(); ++pos) {
    if (!Qualifies(*pos, skipDeleted)) continue;
    *record = &*pos;
    m_walkPos = std::next(pos);
    return kStatusOk;
  }
  return kStatusFailed;
}

Status DesktopDatabase::FirstRecord(DesktopRecord** record, bool skipDeleted) {
  return WalkFrom(m_records.begin(), record, skipDeleted);
}

Status DesktopDatabase::NextRecord(DesktopRecord** record, bool skipDeleted) {
  return WalkFrom(m_walkPos, record, skipDeleted);
}

bool DesktopDatabase::SortByStatus() {
  // A counting sort, stable, so that records of one rank keep their list
  // order: CompareStatus has 256 ranks at most.
  std::array<std::size_t, 258> starts{};
  for (const DesktopRecord& record : m_records) ++starts[StatusRank(record) + 1];
  for (std::size_t rank = 1; rank < starts.size(); ++rank) starts[rank] += starts[rank - 1];
  m_sorted.assign(m_records.size(), nullptr);
  for (DesktopRecord& record : m_records) m_sorted[starts[StatusRank(record)]++] = &record;
  m_sortedCount = static_cast<std::uint32_t>(m_sorted.size());
  m_sortedPos = 0;
  return true;
}

Status DesktopDatabase::NextSorted(DesktopRecord** record, bool skipDeleted) {
  *record = nullptr;
  while (m_sortedPos < m_sortedCount) {
    DesktopRecord* candidate = m_sorted[m_sortedPos++];
    if (Qualifies(*candidate, skipDeleted)) {
      *record = candidate;
      return kStatusOk;
    }
  }
  return kStatusFailed;
}

Status DesktopDatabase::FirstSorted(DesktopRecord** record, bool skipDeleted) {
  m_sortedPos = 0;
  return NextSorted(record, skipDeleted);
}

}  // namespace mero