// The index of a desktop database's records by ID.
//
// FindById and MoveToEnd must give the first record from the head with an ID;
// a walk of the list per lookup would make a synchronization of n records
// cost n^2. So every listed record has a rank that grows with its place (an
// append or a move to the end takes a new highest rank), and a hash of IDs
// holds, per ID, the record of lowest rank: the one nearest the head. IDs that
// several records share (legal, but rare) also keep all their records ordered
// by (ID, rank), so that the next one takes over when the first goes.
#include <algorithm>
#include <map>
#include <utility>

#include "database/DesktopDatabase.h"

namespace mero {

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

// ---- Lookups by ID.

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

}  // namespace mero
