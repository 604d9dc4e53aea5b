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

// ---- The index.

namespace {

// Ranks are renumbered (the index rebuilt) before they run out.
constexpr std::uint32_t kRankLimit = 0xFFFFFFF0u;
// At most 7 places in 10 of the table are used: a lookup of an ID that is
// not there probes a few places only.
constexpr std::size_t kUsedPlaces = 7;
constexpr std::size_t kPlaces = 10;

// The place an ID's probe starts at: the multiplicative hash of the ID,
// scaled onto the places.
std::size_t HomeOf(std::uint32_t id, std::size_t places) {
  const std::uint32_t hash = id * 0x9E3779B1u;
  return static_cast<std::size_t>((std::uint64_t{hash} * places) >> 32);
}

std::size_t NextPlace(std::size_t i, std::size_t places) { return i + 1 == places ? 0 : i + 1; }

}  // namespace

bool DesktopDatabase::IndexCurrent() const {
  return m_indexBuilt && m_indexed == m_records.size() && m_nextRank < kRankLimit;
}

void DesktopDatabase::SizeTable(std::size_t records) {
  const std::size_t places = std::max<std::size_t>(16, records * kPlaces / kUsedPlaces + 1);
  std::vector<IdEntry> old;
  old.swap(m_ids);
  m_ids.assign(places, IdEntry{});
  m_idsUsed = 0;
  for (const IdEntry& entry : old) {
    if (entry.count != 0) *EntryFor(entry.id) = entry;
  }
}

DesktopDatabase::IdEntry* DesktopDatabase::FindEntry(std::uint32_t id) {
  const std::size_t places = m_ids.size();
  if (places == 0) return nullptr;
  for (std::size_t i = HomeOf(id, places);; i = NextPlace(i, places)) {
    IdEntry& entry = m_ids[i];
    if (entry.count == 0) return nullptr;
    if (entry.id == id) return &entry;
  }
}

DesktopDatabase::IdEntry* DesktopDatabase::EntryFor(std::uint32_t id) {
  if (IdEntry* entry = FindEntry(id)) return entry;
  if ((m_idsUsed + 1) * kPlaces > m_ids.size() * kUsedPlaces) SizeTable(2 * (m_idsUsed + 1));
  const std::size_t places = m_ids.size();
  std::size_t i = HomeOf(id, places);
  while (m_ids[i].count != 0) i = NextPlace(i, places);
  m_ids[i].id = id;
  ++m_idsUsed;
  return &m_ids[i];
}

// Linear probing without tombstones: the entries after the emptied place
// that could stand there move back into it.
void DesktopDatabase::EraseEntry(IdEntry* entry) {
  const std::size_t places = m_ids.size();
  std::size_t hole = static_cast<std::size_t>(entry - m_ids.data());
  for (std::size_t next = NextPlace(hole, places); m_ids[next].count != 0;
       next = NextPlace(next, places)) {
    const std::size_t home = HomeOf(m_ids[next].id, places);
    // It stays when its home lies after the hole, up to where it is.
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    m_ids[hole] = m_ids[next];
    hole = next;
  }
  m_ids[hole] = IdEntry{};
  --m_idsUsed;
}

void DesktopDatabase::ReindexRecords() {
  m_ids.clear();
  m_idsUsed = 0;
  m_indexed = 0;
  m_shared.clear();
  m_nextRank = 0;
  SizeTable(m_records.size());
  for (RecordPos pos = m_records.begin(); pos != m_records.end(); ++pos) IndexAppended(pos);
  m_indexBuilt = true;
}

void DesktopDatabase::EnsureIndex() {
  if (!IndexCurrent()) ReindexRecords();
}

void DesktopDatabase::IndexAppended(RecordPos pos) {
  pos->m_indexedId = pos->m_id;
  pos->m_rank = m_nextRank++;
  FileUnderId(pos);
  ++m_indexed;
}

void DesktopDatabase::FileUnderId(RecordPos pos) {
  IdEntry* entry = EntryFor(pos->m_indexedId);
  if (entry->count == 0) {
    entry->count = 1;
    entry->first = pos;
    return;
  }
  if (entry->count == 1) {
    m_shared.emplace(std::make_pair(entry->id, entry->first->m_rank), entry->first);
  }
  m_shared.emplace(std::make_pair(entry->id, pos->m_rank), pos);
  ++entry->count;
  if (pos->m_rank < entry->first->m_rank) entry->first = pos;
}

void DesktopDatabase::UnfileFromId(RecordPos pos) {
  IdEntry* entry = FindEntry(pos->m_indexedId);
  if (entry == nullptr) return;
  if (entry->count <= 1) {
    EraseEntry(entry);
    return;
  }
  m_shared.erase(std::make_pair(entry->id, pos->m_rank));
  --entry->count;
  const auto next = m_shared.lower_bound(std::make_pair(entry->id, std::uint32_t{0}));
  entry->first = next->second;
  // A single record left: the ID is unique again.
  if (entry->count == 1) m_shared.erase(next);
}

bool DesktopDatabase::PositionOf(const DesktopRecord* record, RecordPos* pos) {
  EnsureIndex();
  const IdEntry* entry = FindEntry(record->m_indexedId);
  if (entry == nullptr) return false;
  if (entry->count == 1) {
    *pos = entry->first;
    return &*entry->first == record;
  }
  const auto found = m_shared.find(std::make_pair(entry->id, record->m_rank));
  if (found == m_shared.end() || &*found->second != record) return false;
  *pos = found->second;
  return true;
}

void DesktopDatabase::SetRecordId(DesktopRecord& record, std::uint32_t id) {
  RecordPos pos;
  if (IndexCurrent() && PositionOf(&record, &pos)) {
    UnfileFromId(pos);
    pos->m_indexedId = id;
    FileUnderId(pos);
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
  RecordPos filed;
  if (IndexCurrent() && PositionOf(&*pos, &filed) && filed == pos) {
    UnfileFromId(pos);
    --m_indexed;
  } else {
    m_indexBuilt = false;  // rebuilt at the next lookup
  }
  return m_records.erase(pos);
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

DesktopDatabase::IdEntry* DesktopDatabase::FirstWithId(std::uint32_t id) {
  EnsureIndex();
  for (int attempt = 0; attempt < 2; ++attempt) {
    IdEntry* entry = FindEntry(id);
    if (entry == nullptr) return nullptr;
    if (entry->first->m_id == id) return entry;
    // Its m_id was changed behind the index's back.
    ReindexRecords();
  }
  return nullptr;
}

bool DesktopDatabase::FindById(std::uint32_t id, DesktopRecord** record) {
  const IdEntry* entry = FirstWithId(id);
  *record = entry == nullptr ? nullptr : &*entry->first;
  return entry != nullptr;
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
