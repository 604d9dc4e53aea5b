// The conduit's view of the synchronization library. The core only talks to
// this interface; the shipped build forwards to the library's exported
// functions, the tests put a scripted handheld behind it.
#pragma once

#include <cstdint>

#include "platform/Status.h"
#include "platform/SyncRecords.h"

namespace mero {

class SyncLibrary {
 public:
  virtual ~SyncLibrary() = default;

  virtual Status RegisterConduit(std::uint32_t* registration) = 0;
  virtual Status UnregisterConduit(std::uint32_t registration) = 0;
  /// Fills up to *count entries from list position `start`; *count becomes the
  /// number filled, 0 at the end of the list.
  virtual Status ReadDbList(std::int32_t start, DbListEntry* entries, std::int32_t* count) = 0;
  /// kSyncErrNotFound when no database has that name.
  virtual Status OpenDb(const char* name, std::uint8_t* handle) = 0;
  virtual Status CreateDb(CreateDbBlock* block) = 0;
  virtual Status CloseDb(std::uint8_t handle) = 0;
  virtual Status DeleteDb(const char* name, std::int32_t card) = 0;
  virtual Status ResetSyncFlags(std::uint8_t handle) = 0;
  virtual Status WriteRecord(HandheldRecord* record) = 0;
  virtual Status DeleteRecord(HandheldRecord* record) = 0;
  /// kSyncErrNotFound past the last record.
  virtual Status ReadRecordByIndex(HandheldRecord* record) = 0;
  /// kSyncErrNotFound when no changed record is left.
  virtual Status ReadNextModifiedRecord(HandheldRecord* record) = 0;
  virtual Status ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) = 0;
  virtual Status WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) = 0;
  virtual Status PurgeDeletedRecords(std::uint8_t handle) = 0;
  virtual Status DeleteAllRecords(std::uint8_t handle) = 0;
  virtual Status GetRecordCount(std::uint8_t handle, std::int32_t* count) = 0;
  virtual Status ReadPositionMap(PositionMapBlock* block) = 0;
};

/// Forwards every operation to the library's exported C functions.
class ImportedSyncLibrary : public SyncLibrary {
 public:
  Status RegisterConduit(std::uint32_t* registration) override;
  Status UnregisterConduit(std::uint32_t registration) override;
  Status ReadDbList(std::int32_t start, DbListEntry* entries, std::int32_t* count) override;
  Status OpenDb(const char* name, std::uint8_t* handle) override;
  Status CreateDb(CreateDbBlock* block) override;
  Status CloseDb(std::uint8_t handle) override;
  Status DeleteDb(const char* name, std::int32_t card) override;
  Status ResetSyncFlags(std::uint8_t handle) override;
  Status WriteRecord(HandheldRecord* record) override;
  Status DeleteRecord(HandheldRecord* record) override;
  Status ReadRecordByIndex(HandheldRecord* record) override;
  Status ReadNextModifiedRecord(HandheldRecord* record) override;
  Status ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) override;
  Status WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) override;
  Status PurgeDeletedRecords(std::uint8_t handle) override;
  Status DeleteAllRecords(std::uint8_t handle) override;
  Status GetRecordCount(std::uint8_t handle, std::int32_t* count) override;
  Status ReadPositionMap(PositionMapBlock* block) override;
};

}  // namespace mero
