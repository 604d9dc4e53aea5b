/*
 * Turns field types and sync modes into their text names and back, passes loading, saving and
 * table creation to the attached m_mirror, and empties or counts the records. The layout in
 * m_fields is set before the mirror is called, because the mirror reads it from the database it is
 * given. Without a mirror, the table calls return kStatusDesktopOpenFailed.
 */
#include "database/DesktopDatabase.h"

namespace mero {

const char* FieldTypeName(std::uint16_t type) {
  switch (type) {
    case kFieldNumber:
      return "N";
    case kFieldString:
      return "S";
    case kFieldNumberArray:
      return "NA";
    case kFieldByteArray:
      return "BA";
    default:
      return "Unknown";
  }
}

std::uint16_t FieldTypeFromName(const std::string& name) {
  if (name == "N") return kFieldNumber;
  if (name == "S") return kFieldString;
  if (name == "NA") return kFieldNumberArray;
  if (name == "BA") return kFieldByteArray;
  // "Unknown" included: a field of a type the format cannot carry comes back
  // as a String, which every record line can hold.
  return kFieldString;
}

std::string SyncModeName(std::uint32_t mode) {
  std::string name = (mode & kDesktopOverride) != 0 ? "*" : "";
  // The mask takes off the override bit, so 0x8003 gives "*" and then code 3, "*MERGE".
  switch (mode & 0x7FFF) {
    case kSyncModePdaToPc:
      return name + "PDA_TO_PC";
    case kSyncModePcToPda:
      return name + "PC_TO_PDA";
    case kSyncModeMerge:
      return name + "MERGE";
    case kSyncModeNoSync:
      return name + "NO_SYNC";
    default:
      return name + "NOT_SPECIFIED";
  }
}

std::uint32_t SyncModeFromName(const std::string& name) {
  std::uint32_t mode = 0;
  std::string rest = name;
  if (!rest.empty() && rest[0] == '*') {
    mode = kDesktopOverride;
    rest.erase(0, 1);
  }
  if (rest == "MERGE") return mode | kSyncModeMerge;
  if (rest == "PC_TO_PDA") return mode | kSyncModePcToPda;
  if (rest == "PDA_TO_PC") return mode | kSyncModePdaToPc;
  if (rest == "NO_SYNC") return mode | kSyncModeNoSync;
  // "NOT_SPECIFIED" has no test of its own and ends here too, so "*NOT_SPECIFIED" gives 0x8000.
  return mode;
}

DesktopDatabase::~DesktopDatabase() = default;

Status DesktopDatabase::LoadFromTable(std::uint16_t expectedFieldCount,
                                      const FieldDescriptor* expectedFields) {
  m_syncMode = kSyncModeNotSpecified;
  m_fields.clear();
  // A table has no field lines: its layout can only come from the handheld.
  if (expectedFields == nullptr) return kStatusFormatError;
  m_fields.assign(expectedFields, expectedFields + expectedFieldCount);
  if (!m_mirror) return kStatusDesktopOpenFailed;
  return m_mirror->LoadRecords(*this);
}

Status DesktopDatabase::SaveToTable() {
  if (!m_mirror) return kStatusDesktopOpenFailed;
  return m_mirror->SaveRecords(*this);
}

Status DesktopDatabase::InitialiseEmpty(std::uint16_t fieldCount, const FieldDescriptor* fields) {
  if (fields != nullptr) {
    m_fields.assign(fields, fields + fieldCount);
  } else {
    // Without descriptors, each field becomes a Number of size 0, the default descriptor.
    m_fields.assign(fieldCount, FieldDescriptor{});
  }
  // Runs before the mirror checks, so the database is empty and marked modified even when a status
  // other than 0 is returned.
  static_cast<void>(Clear());  // cannot fail
  if (!m_odbcMirrored) return kStatusOk;
  if (!m_mirror) return kStatusDesktopOpenFailed;
  return m_mirror->CreateTable(*this);
}

std::uint32_t DesktopDatabase::CountLiveRecords() const {
  std::uint32_t live = 0;
  std::uint32_t walked = 0;
  for (const auto& record : m_records) {
    // Looks at no more than m_recordCount records: with a count of 2 and three listed, the third
    // is ignored.
    if (walked++ == m_recordCount) break;
    if ((record.m_status & kRecordDeleted) == 0) ++live;
  }
  return live;
}

Status DesktopDatabase::Clear() {
  // The walks, m_ids and m_shared refer to list nodes, so they are dropped before the records are
  // destroyed. The layout in m_fields stays.
  ForgetWalks();
  m_ids.clear();
  m_idsUsed = 0;
  m_indexed = 0;
  m_shared.clear();
  m_indexBuilt = false;
  m_records.clear();
  m_recordCount = 0;
  m_modified = true;
  return kStatusOk;
}

}  // namespace mero
