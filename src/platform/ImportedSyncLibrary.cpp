/*
 * Forwards each SyncLibrary operation to one call of the host's synchronization library, keeping
 * no state of its own. The library's status goes back unchanged, so callers can compare it with
 * values such as kSyncErrNotFound or test it with IsCommsError. Handles from OpenDb belong to the
 * caller, who passes them to the later calls and ends with CloseDb.
 */
#include "platform/SyncApi.h"
#include "platform/SyncLibrary.h"

namespace mero {

Status ImportedSyncLibrary::RegisterConduit(std::uint32_t* registration) {
  return SyncRegisterConduit(registration);
}
Status ImportedSyncLibrary::UnregisterConduit(std::uint32_t registration) {
  return SyncUnRegisterConduit(registration);
}
Status ImportedSyncLibrary::ReadDbList(std::int32_t start, DbListEntry* entries,
                                       std::int32_t* count) {
  // Card 0 and the RAM databases are fixed here; the caller chooses just the starting index.
  return SyncReadDBList(0, start, 1, entries, count);
}
Status ImportedSyncLibrary::OpenDb(const char* name, std::uint8_t* handle) {
  // Opens on card 0 for reading and writing, whereas DeleteDb takes its card from the caller.
  return SyncOpenDB(name, 0, handle, kOpenModeReadWrite);
}
Status ImportedSyncLibrary::CreateDb(CreateDbBlock* block) { return SyncCreateDB(block); }
Status ImportedSyncLibrary::CloseDb(std::uint8_t handle) { return SyncCloseDB(handle); }
Status ImportedSyncLibrary::DeleteDb(const char* name, std::int32_t card) {
  return SyncDeleteDB(name, card);
}
Status ImportedSyncLibrary::ResetSyncFlags(std::uint8_t handle) {
  return SyncResetSyncFlags(handle);
}
Status ImportedSyncLibrary::WriteRecord(HandheldRecord* record) { return SyncWriteRec(record); }
Status ImportedSyncLibrary::DeleteRecord(HandheldRecord* record) { return SyncDeleteRec(record); }
Status ImportedSyncLibrary::ReadRecordByIndex(HandheldRecord* record) {
  return SyncReadRecordByIndex(record);
}
Status ImportedSyncLibrary::ReadNextModifiedRecord(HandheldRecord* record) {
  return SyncReadNextModifiedRec(record);
}
// The header travels in the database's AppInfo block, here and in WriteHeaderBlock.
Status ImportedSyncLibrary::ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  return SyncReadDBAppInfoBlock(handle, block);
}
Status ImportedSyncLibrary::WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  return SyncWriteDBAppInfoBlock(handle, block);
}
Status ImportedSyncLibrary::PurgeDeletedRecords(std::uint8_t handle) {
  return SyncPurgeDeletedRecs(handle);
}
// Removes every record, while PurgeDeletedRecords drops just those already marked deleted.
Status ImportedSyncLibrary::DeleteAllRecords(std::uint8_t handle) {
  return SyncPurgeAllRecs(handle);
}
Status ImportedSyncLibrary::GetRecordCount(std::uint8_t handle, std::int32_t* count) {
  return SyncGetDBRecordCount(handle, count);
}
Status ImportedSyncLibrary::ReadPositionMap(PositionMapBlock* block) {
  return SyncReadPositionXMap(block);
}

}  // namespace mero
