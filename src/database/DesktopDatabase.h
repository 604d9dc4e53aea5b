// The in-memory desktop copy of one handheld database: header values, field
// layout and records.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/Status.h"

namespace mero {

class LineFile;

enum FieldType : std::uint16_t {
  kFieldNumber = 0,
  kFieldString = 1,
  kFieldNumberArray = 2,
  kFieldByteArray = 4,
};

enum SyncMode : std::uint32_t {
  kSyncModeNotSpecified = 0,
  kSyncModePdaToPc = 1,
  kSyncModePcToPda = 2,
  kSyncModeMerge = 3,
  kSyncModeNoSync = 4,
};
constexpr std::uint32_t kDesktopOverride = 0x8000;

enum RecordStatus : std::uint8_t {
  kStatusOrphan = 0x01,
  kStatusDeleted = 0x02,
  kStatusModified = 0x04,
  kStatusNew = 0x08,
};
constexpr std::uint8_t kStatusFlagsMask = 0x0F;

struct FieldDescriptor {
  std::uint16_t m_type = 0;
  std::uint16_t m_size = 0;
};

struct DesktopRecord {
  std::vector<std::uint8_t> m_data;
  std::uint32_t m_id = 0;
  std::uint16_t m_size = 0;
  std::uint8_t m_status = 0;
};

class DesktopDatabase {
 public:
  DesktopDatabase() = default;
  ~DesktopDatabase();
  DesktopDatabase(const DesktopDatabase&) = delete;
  DesktopDatabase& operator=(const DesktopDatabase&) = delete;

  /// Number of records whose status lacks Deleted.
  std::uint32_t CountLiveRecords() const;
  /// Removes every record; sets m_modified. Returns 0.
  Status Clear();

  LineFile* m_file = nullptr;
  std::string m_sourceName;
  std::string m_dsn;
  std::string m_dbmsName;
  bool m_modified = false;
  std::list<std::unique_ptr<DesktopRecord>> m_records;
  std::uint32_t m_syncMode = kSyncModeNotSpecified;
  std::vector<FieldDescriptor> m_fields;
  std::uint32_t m_recordCount = 0;
  std::uint16_t m_fieldCount = 0;
  bool m_odbcMirrored = false;
};

}  // namespace mero
