// The synchronization library served by an in-memory handheld.
#pragma once

#include "handheld/Handheld.h"
#include "platform/SyncLibrary.h"

namespace mero::handheld {

/// Forwards every operation to a Handheld it does not own.
class HandheldSyncLibrary : public SyncLibrary {
 public:
  // Stores the reference and nothing more, so the Handheld must outlive this object.
  explicit HandheldSyncLibrary(Handheld& handheld) : m_handheld(handheld) {}

  // Gives the very object the calls below act on, so a change made through it shows in the next
  // library call.
  Handheld& handheld() { return m_handheld; }

  // The signatures must match those of SyncLibrary exactly; override turns a mismatch into a
  // compile error instead of a new, unrelated method.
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

 private:
  // A reference can't be pointed elsewhere later, so the object stays tied to one Handheld for
  // life and can't be copy-assigned.
  Handheld& m_handheld;
};

}  // namespace mero::handheld
