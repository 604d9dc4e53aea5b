// The handheld's side of the record passes: the calls they make on the
// records of the handheld database that is open, and those calls made
// through the synchronization library.
#pragma once

#include <cstdint>

#include "platform/Status.h"
#include "platform/SyncLibrary.h"
#include "platform/SyncRecords.h"

namespace mero {

/// The record calls on one open handheld database. Every block's handle is
/// set by the implementation; the rest of the block is the caller's.
class HandheldRecords {
 public:
  virtual ~HandheldRecords() = default;

  /// The next record the handheld marked changed; kSyncErrNotFound when none
  /// is left.
  virtual Status ReadNextModified(HandheldRecord* record) = 0;
  /// The record at record->index; kSyncErrNotFound past the last record.
  virtual Status ReadByIndex(HandheldRecord* record) = 0;
  /// Writes the record with record->recordId, or adds one when it is 0 and
  /// gives its new ID in record->recordId.
  virtual Status Write(HandheldRecord* record) = 0;
  /// Deletes the record with record->recordId.
  virtual Status Delete(HandheldRecord* record) = 0;
  virtual Status DeleteAll() = 0;
  /// The record IDs in the handheld's order, from block->firstPosition.
  virtual Status ReadPositionMap(PositionMapBlock* block) = 0;
  /// Purges the records marked deleted.
  virtual Status PurgeDeleted() = 0;
  /// Clears the records' change markers.
  virtual Status ResetSyncFlags() = 0;
  /// Closes the database.
  virtual Status Close() = 0;
};

/// The record calls through the synchronization library, on the database
/// whose handle `handle` holds at the time of each call.
class LibraryRecords final : public HandheldRecords {
 public:
  LibraryRecords(SyncLibrary& library, const std::uint8_t& handle)
      : m_library(library), m_handle(handle) {}

  Status ReadNextModified(HandheldRecord* record) override {
    record->handle = m_handle;
    return m_library.ReadNextModifiedRecord(record);
  }
  Status ReadByIndex(HandheldRecord* record) override {
    record->handle = m_handle;
    return m_library.ReadRecordByIndex(record);
  }
  Status Write(HandheldRecord* record) override {
    record->handle = m_handle;
    return m_library.WriteRecord(record);
  }
  Status Delete(HandheldRecord* record) override {
    record->handle = m_handle;
    return m_library.DeleteRecord(record);
  }
  Status DeleteAll() override { return m_library.DeleteAllRecords(m_handle); }
  Status ReadPositionMap(PositionMapBlock* block) override {
    block->handle = m_handle;
    return m_library.ReadPositionMap(block);
  }
  Status PurgeDeleted() override { return m_library.PurgeDeletedRecords(m_handle); }
  Status ResetSyncFlags() override { return m_library.ResetSyncFlags(m_handle); }
  Status Close() override { return m_library.CloseDb(m_handle); }

 private:
  SyncLibrary& m_library;
  const std::uint8_t& m_handle;
};

}  // namespace mero
