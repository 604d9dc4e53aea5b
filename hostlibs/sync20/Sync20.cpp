// The synchronization library's C functions over the process-wide handheld.
// No exception leaves a function: anything unexpected (memory exhausted)
// becomes kSyncErrGeneric.
#include "sync20/Sync20.h"

#include "handheld/Handheld.h"
#include "platform/SyncApi.h"

namespace {

using mero::Status;
using mero::handheld::Handheld;

Handheld& TheHandheld() {
  static Handheld handheld;
  return handheld;
}

template <typename Operation>
Status Guarded(Operation operation) {
  try {
    return operation(TheHandheld());
  } catch (...) {
    return mero::kSyncErrGeneric;
  }
}

// A handle arrives as a 32-bit number; only 1 to 255 can name a database, and
// a wider value must not alias one of those by truncation.
template <typename Operation>
Status WithHandle(std::int32_t handle, Operation operation) {
  if (handle < 1 || handle > mero::handheld::kMaxOpenDatabases) return mero::kSyncErrNotOpen;
  const auto small = static_cast<std::uint8_t>(handle);
  return Guarded([&](Handheld& handheld) { return operation(handheld, small); });
}

}  // namespace

extern "C" {

SYNC20_EXPORT mero::handheld::Handheld* Sync20GetHandheld(void) { return &TheHandheld(); }

std::int32_t SyncRegisterConduit(std::uint32_t* registration) {
  return Guarded([&](Handheld& h) { return h.RegisterConduit(registration); });
}

std::int32_t SyncUnRegisterConduit(std::uint32_t registration) {
  return Guarded([&](Handheld& h) { return h.UnregisterConduit(registration); });
}

// The first and third arguments (card number and list kind) are always 0 and
// 1 from the conduit; there is one card and one list.
std::int32_t SyncReadDBList(std::int32_t /*zero*/, std::int32_t start, std::int32_t /*one*/,
                            mero::DbListEntry* entries, std::int32_t* count) {
  return Guarded([&](Handheld& h) { return h.ReadDbList(start, entries, count); });
}

// Every open is read-write; the card number and mode are not checked.
std::int32_t SyncOpenDB(const char* name, std::int32_t /*zero*/, std::uint8_t* handle,
                        std::int32_t /*mode*/) {
  return Guarded([&](Handheld& h) { return h.OpenDb(name, handle); });
}

std::int32_t SyncCreateDB(mero::CreateDbBlock* block) {
  return Guarded([&](Handheld& h) { return h.CreateDb(block); });
}

std::int32_t SyncCloseDB(std::int32_t handle) {
  return WithHandle(handle, [](Handheld& h, std::uint8_t db) { return h.CloseDb(db); });
}

std::int32_t SyncDeleteDB(const char* name, std::int32_t card) {
  return Guarded([&](Handheld& h) { return h.DeleteDb(name, card); });
}

std::int32_t SyncResetSyncFlags(std::int32_t handle) {
  return WithHandle(handle, [](Handheld& h, std::uint8_t db) { return h.ResetSyncFlags(db); });
}

std::int32_t SyncWriteRec(mero::HandheldRecord* record) {
  return Guarded([&](Handheld& h) { return h.WriteRecord(record); });
}

std::int32_t SyncDeleteRec(mero::HandheldRecord* record) {
  return Guarded([&](Handheld& h) { return h.DeleteRecord(record); });
}

std::int32_t SyncReadRecordByIndex(mero::HandheldRecord* record) {
  return Guarded([&](Handheld& h) { return h.ReadRecordByIndex(record); });
}

std::int32_t SyncReadNextModifiedRec(mero::HandheldRecord* record) {
  return Guarded([&](Handheld& h) { return h.ReadNextModifiedRecord(record); });
}

std::int32_t SyncReadDBAppInfoBlock(std::int32_t handle, mero::HeaderTransferBlock* block) {
  return WithHandle(handle,
                    [&](Handheld& h, std::uint8_t db) { return h.ReadHeaderBlock(db, block); });
}

std::int32_t SyncWriteDBAppInfoBlock(std::int32_t handle, mero::HeaderTransferBlock* block) {
  return WithHandle(handle,
                    [&](Handheld& h, std::uint8_t db) { return h.WriteHeaderBlock(db, block); });
}

std::int32_t SyncPurgeDeletedRecs(std::int32_t handle) {
  return WithHandle(handle, [](Handheld& h, std::uint8_t db) { return h.PurgeDeletedRecords(db); });
}

std::int32_t SyncPurgeAllRecs(std::int32_t handle) {
  return WithHandle(handle, [](Handheld& h, std::uint8_t db) { return h.DeleteAllRecords(db); });
}

std::int32_t SyncGetDBRecordCount(std::int32_t handle, std::int32_t* count) {
  return WithHandle(handle,
                    [&](Handheld& h, std::uint8_t db) { return h.GetRecordCount(db, count); });
}

std::int32_t SyncReadPositionXMap(mero::PositionMapBlock* block) {
  return Guarded([&](Handheld& h) { return h.ReadPositionMap(block); });
}

}  // extern "C"
