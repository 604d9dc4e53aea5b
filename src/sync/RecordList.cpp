// The record list of a desktop database: lookups by place and by ID, appends,
// moves, purges and the two walks.
//
// FindById and MoveToEnd must give the first record from the head with an ID;
// a walk of the list per lookup would make a synchronization of n records
// cost n^2. So every listed record has a rank that grows with its place (an
// append or a move to the end takes a new highest rank), and a hash of IDs
// holds, per ID, the record of lowest rank: the one nearest the head. IDs that
// several records share (legal, but rare) also keep all their records ordered
// by (ID, rank), so that the next one takes over when the first goes.
#include <algorithm>
#include <cstring>
#include <new>

#include "database/DesktopDatabase.h"

namespace mero {
namespace {

constexpr std::uint8_t kCarriedBits = 0xF0;

bool HasFlags(const DesktopRecord& record) { return (record.m_status & kStatusFlagsMask) != 0; }

bool Qualifies(const DesktopRecord& record, bool skipDeleted) {
  return !skipDeleted || (record.m_status & kStatusDeleted) == 0;
}

}  // namespace

DesktopRecord& DesktopRecord::CopyFrom(const DesktopRecord& other) {
  if (this == &other) return *this;
  CopyData(other);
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

// ---- The index.

bool DesktopDatabase::IndexCurrent() const {
  return m_indexBuilt && m_slots.size() == m_records.size();
}

void DesktopDatabase::ReindexRecords() {
  m_slots.clear();
  m_byId.clear();
  m_shared.clear();
  m_nextRank = 0;
  m_slots.reserve(m_records.size());
  m_byId.reserve(m_records.size());
  for (RecordPos pos = m_records.begin(); pos != m_records.end(); ++pos) IndexAppended(pos);
  m_indexBuilt = true;
}

void DesktopDatabase::EnsureIndex() {
  if (!IndexCurrent()) ReindexRecords();
}

void DesktopDatabase::IndexAppended(RecordPos pos) {
  const DesktopRecord* record = &*pos;
  const auto placed = m_slots.emplace(record, IndexSlot{pos, record->m_id, m_nextRank++});
  if (placed.second) FileUnderId(placed.first->second);
}

void DesktopDatabase::FileUnderId(IndexSlot& slot) {
  const auto placed = m_byId.emplace(slot.id, IdHead{&slot, 1});
  if (placed.second) return;
  IdHead& head = placed.first->second;
  if (head.count == 1) m_shared.emplace(std::make_pair(slot.id, head.slot->rank), head.slot);
  m_shared.emplace(std::make_pair(slot.id, slot.rank), &slot);
  ++head.count;
  if (slot.rank < head.slot->rank) head.slot = &slot;
}

void DesktopDatabase::UnfileFromId(IndexSlot& slot) {
  const auto found = m_byId.find(slot.id);
  if (found == m_byId.end()) return;
  IdHead& head = found->second;
  if (head.count <= 1) {
    m_byId.erase(found);
    return;
  }
  m_shared.erase(std::make_pair(slot.id, slot.rank));
  --head.count;
  const auto next = m_shared.lower_bound(std::make_pair(slot.id, std::uint64_t{0}));
  head.slot = next->second;
  // A single record left: the ID is unique again.
  if (head.count == 1) m_shared.erase(next);
}

void DesktopDatabase::SetRecordId(DesktopRecord& record, std::uint32_t id) {
  auto found = IndexCurrent() ? m_slots.find(&record) : m_slots.end();
  if (found != m_slots.end()) {
    IndexSlot& slot = found->second;
    UnfileFromId(slot);
    slot.id = id;
    FileUnderId(slot);
  }
  record.m_id = id;
}

void DesktopDatabase::ForgetWalks() {
  m_walkPos = m_records.end();
  m_sorted.clear();
  m_sorted.shrink_to_fit();
  m_sortedPos = 0;
  m_sortedCount = 0;
  m_atValid = false;
}

DesktopDatabase::RecordPos DesktopDatabase::EraseAt(RecordPos pos) {
  if (IndexCurrent()) {
    auto found = m_slots.find(&*pos);
    if (found != m_slots.end()) {
      UnfileFromId(found->second);
      m_slots.erase(found);
    }
  }
  RecordPos next = m_records.erase(pos);
  if (m_indexBuilt && m_slots.size() != m_records.size()) m_indexBuilt = false;
  return next;
}

// ---- Lookups.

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

DesktopDatabase::IdHead* DesktopDatabase::FirstWithId(std::uint32_t id) {
  EnsureIndex();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto found = m_byId.find(id);
    if (found == m_byId.end()) return nullptr;
    if (found->second.slot->pos->m_id == id) return &found->second;
    // Its m_id was changed behind the index's back.
    ReindexRecords();
  }
  return nullptr;
}

bool DesktopDatabase::FindById(std::uint32_t id, DesktopRecord** record) {
  const IdHead* head = FirstWithId(id);
  *record = head == nullptr ? nullptr : &*head->slot->pos;
  return head != nullptr;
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

bool DesktopDatabase::AddAsSynchronized(DesktopRecord& record) {
  record.m_status &= kCarriedBits;
  return AddRecord(record);
}

bool DesktopDatabase::MoveToEnd(std::uint32_t id) {
  IdHead* head = FirstWithId(id);
  if (head == nullptr) return false;
  IndexSlot& slot = *head->slot;
  const RecordPos pos = slot.pos;
  if (std::next(pos) == m_records.end()) return true;
  if (m_walkPos == pos) m_walkPos = std::next(pos);
  m_records.splice(m_records.end(), m_records, pos);  // pos stays valid
  m_atValid = false;
  if (head->count == 1) {
    slot.rank = m_nextRank++;
    return true;
  }
  UnfileFromId(slot);  // leaves `head` in place: the ID keeps other records
  slot.rank = m_nextRank++;
  FileUnderId(slot);
  return true;
}

Status DesktopDatabase::PurgeDeleted() {
  std::uint32_t removed = 0;
  bool snapshotDropped = false;
  for (RecordPos pos = m_records.begin(); pos != m_records.end();) {
    if ((pos->m_status & kStatusDeleted) == 0) {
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
  EnsureIndex();
  auto found = m_slots.find(record);
  if (found == m_slots.end()) return false;
  const RecordPos pos = found->second.pos;
  const RecordPos walk = m_walkPos == pos ? std::next(pos) : m_walkPos;
  ForgetWalks();
  EraseAt(pos);
  m_walkPos = walk;
  if (m_recordCount > 0) --m_recordCount;
  m_modified = true;
  return true;
}

// ---- Walks.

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
  m_sorted.clear();
  m_sorted.reserve(m_records.size());
  for (DesktopRecord& record : m_records) m_sorted.push_back(&record);
  m_sortedCount = static_cast<std::uint32_t>(m_sorted.size());
  m_sortedPos = 0;
  // Stable, so that records of one rank keep their list order.
  std::stable_sort(
      m_sorted.begin(), m_sorted.end(),
      [](const DesktopRecord* a, const DesktopRecord* b) { return CompareStatus(*a, *b) < 0; });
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
