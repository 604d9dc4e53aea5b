/*
 * Keeps one database's records under two rules: IDs run from 1 to 0xFFFFFF without repeats, and
 * there are at most kMaxRecords records. AppendRecord checks an ID that comes with the record,
 * while AddRecord draws one from uniqueIdSeed. The record edits here leave `changed` and modNumber
 * alone, so a caller follows a successful edit with Touch.
 */
#include "handheld/Database.h"

#include <utility>

#include "platform/SyncRecords.h"

namespace mero::handheld {

bool IsValidDatabaseName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxDatabaseNameLength &&
         name.find('\0') == std::string::npos;
}

Status Database::AppendRecord(Record record) {
  if (record.id == 0 || record.id > kMaxRecordId) return kSyncErrBadArgument;
  if (m_records.Contains(record.id)) return kSyncErrAlreadyExists;
  if (m_records.size() >= kMaxRecords) return kSyncErrNoSpace;
  m_records.Append(std::move(record));
  return kStatusOk;
}

Status Database::AddRecord(std::uint8_t recordAttributes, std::vector<std::uint8_t> bytes,
                           std::uint32_t* id) {
  // Tested before an ID is taken, so a full database keeps its seed as it was.
  if (m_records.size() >= kMaxRecords) return kSyncErrNoSpace;
  Record record;
  record.id = TakeUniqueId();
  record.attributes = recordAttributes;
  record.bytes = std::move(bytes);
  *id = record.id;
  m_records.Append(std::move(record));
  return kStatusOk;
}

Status Database::ReplaceRecord(std::uint32_t id, std::uint8_t recordAttributes,
                               std::vector<std::uint8_t> bytes) {
  return m_records.Replace(id, recordAttributes, std::move(bytes)) ? kStatusOk : kSyncErrNotFound;
}

Status Database::DeleteRecord(std::uint32_t id) {
  return m_records.Erase(id) ? kStatusOk : kSyncErrNotFound;
}

std::size_t Database::PurgeDeletedRecords() {
  return m_records.RemoveIf(
      [](const Record& record) { return (record.attributes & kRecAttrDeleted) != 0; });
}

std::size_t Database::DeleteAllRecords() {
  const std::size_t count = m_records.size();
  m_records.Clear();
  return count;
}

std::size_t Database::ResetSyncFlags() {
  return m_records.UpdateAttributes([](std::uint8_t attributes) {
    return static_cast<std::uint8_t>(attributes & ~kRecAttrDirty);
  });
}

const Record* Database::PeekNextModified() {
  return m_records.SeekCursor([](const Record& record) {
    return (record.attributes & (kRecAttrDirty | kRecAttrDeleted)) != 0;
  });
}

void Database::Touch(std::uint32_t clock) {
  changed = true;
  ++modNumber;
  if (clock != 0) modified = clock;
}

std::uint32_t Database::TakeUniqueId() {
  // At most kMaxRecords IDs are in use out of 2^24 - 1, so the search ends;
  // it starts after the last ID handed out, so runs of used IDs are crossed once.
  std::uint32_t id = uniqueIdSeed & kMaxRecordId;
  while (id == 0 || m_records.Contains(id)) id = (id + 1) & kMaxRecordId;
  // Only the low three bytes move on; the top byte of the seed stays. With a seed of 0x00FFFFFF
  // the ID is 0xFFFFFF and the seed becomes 0, which the next call skips, trying 1 instead.
  uniqueIdSeed = (uniqueIdSeed & ~kMaxRecordId) | ((id + 1) & kMaxRecordId);
  return id;
}

}  // namespace mero::handheld
