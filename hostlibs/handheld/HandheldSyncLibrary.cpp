/*
 * Serves the synchronization calls by passing each one straight to the Handheld that the object
 * refers to. Arguments go through unchanged and the status comes back as it is, so argument
 * checks, handle lookup and the filling of output blocks happen there. No other state is kept
 * here: open handles and walk positions belong to the Handheld, so two libraries built on the same
 * one share them.
 */
#include "handheld/HandheldSyncLibrary.h"

namespace mero::handheld {

Status HandheldSyncLibrary::RegisterConduit(std::uint32_t* registration) {
  return m_handheld.RegisterConduit(registration);
}
Status HandheldSyncLibrary::UnregisterConduit(std::uint32_t registration) {
  return m_handheld.UnregisterConduit(registration);
}
// The count works both ways: it brings in the capacity of entries and takes back the number
// filled.
Status HandheldSyncLibrary::ReadDbList(std::int32_t start, DbListEntry* entries,
                                       std::int32_t* count) {
  return m_handheld.ReadDbList(start, entries, count);
}
Status HandheldSyncLibrary::OpenDb(const char* name, std::uint8_t* handle) {
  return m_handheld.OpenDb(name, handle);
}
// A created database is left open and its handle comes back in the block, so the caller must close
// it as after OpenDb.
Status HandheldSyncLibrary::CreateDb(CreateDbBlock* block) { return m_handheld.CreateDb(block); }
Status HandheldSyncLibrary::CloseDb(std::uint8_t handle) { return m_handheld.CloseDb(handle); }
Status HandheldSyncLibrary::DeleteDb(const char* name, std::int32_t card) {
  return m_handheld.DeleteDb(name, card);
}
Status HandheldSyncLibrary::ResetSyncFlags(std::uint8_t handle) {
  return m_handheld.ResetSyncFlags(handle);
}
Status HandheldSyncLibrary::WriteRecord(HandheldRecord* record) {
  return m_handheld.WriteRecord(record);
}
Status HandheldSyncLibrary::DeleteRecord(HandheldRecord* record) {
  return m_handheld.DeleteRecord(record);
}
Status HandheldSyncLibrary::ReadRecordByIndex(HandheldRecord* record) {
  return m_handheld.ReadRecordByIndex(record);
}
// The position of the walk is kept with the open handle, not in the block.
Status HandheldSyncLibrary::ReadNextModifiedRecord(HandheldRecord* record) {
  return m_handheld.ReadNextModifiedRecord(record);
}
Status HandheldSyncLibrary::ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  return m_handheld.ReadHeaderBlock(handle, block);
}
Status HandheldSyncLibrary::WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  return m_handheld.WriteHeaderBlock(handle, block);
}
Status HandheldSyncLibrary::PurgeDeletedRecords(std::uint8_t handle) {
  return m_handheld.PurgeDeletedRecords(handle);
}
Status HandheldSyncLibrary::DeleteAllRecords(std::uint8_t handle) {
  return m_handheld.DeleteAllRecords(handle);
}
Status HandheldSyncLibrary::GetRecordCount(std::uint8_t handle, std::int32_t* count) {
  return m_handheld.GetRecordCount(handle, count);
}
Status HandheldSyncLibrary::ReadPositionMap(PositionMapBlock* block) {
  return m_handheld.ReadPositionMap(block);
}

}  // namespace mero::handheld
