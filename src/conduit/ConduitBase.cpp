#include "conduit/ConduitBase.h"

namespace mero {

ConduitBase::ConduitBase(void* hostArgument, SyncProperties* props, void* instance,
                         Platform& platform)
    : m_platform(platform),
      m_log(*platform.log, *platform.strings),
      m_hInstance(instance),
      m_hostArgument(hostArgument),
      m_props(props) {}

// The default bodies: a conduit that knows no databases. DatabaseConduit
// replaces them.
Status ConduitBase::OpenDesktopDatabase() { return kStatusDesktopOpenFailed; }
Status ConduitBase::OpenHandheldDatabase() { return kStatusHandheldOpenFailed; }
std::int32_t ConduitBase::SaveDesktopDatabase(const std::string&) { return 0; }
std::int32_t ConduitBase::ReleaseDesktopDatabase() { return 0; }
std::uint32_t ConduitBase::GetDatabaseSyncMode() { return 0; }
std::string ConduitBase::BuildDesktopPath(const std::string&, const std::string&) { return {}; }
std::int32_t ConduitBase::CountDesktopRecords() { return 0; }
void ConduitBase::ClearDesktopRecords() {}
Status ConduitBase::InstallApplicationFiles() { return kStatusNotImplemented; }
Status ConduitBase::InstallDatabaseInitFiles() { return kStatusNotImplemented; }
Status ConduitBase::ApplyRecordOrder() { return kStatusOk; }
Status ConduitBase::FastSync() { return kStatusNotImplemented; }
Status ConduitBase::SlowSync() { return kStatusNotImplemented; }
Status ConduitBase::CopyHandheldToDesktop() { return kStatusNotImplemented; }
Status ConduitBase::CopyDesktopToHandheld() { return kStatusNotImplemented; }

Status ConduitBase::PrepareUserFolder(std::unique_ptr<FolderLock>* lock) {
  lock->reset();
  return kStatusOk;
}
bool ConduitBase::ReplacementPending() { return false; }
Status ConduitBase::PrepareHandheldReplacement() { return kStatusOk; }
std::int32_t ConduitBase::HandheldRecordsAwaitingPurge() { return 0; }

Status ConduitBase::CommitDatabase(Status status, bool operationRan) {
  const std::string name = m_props->currentName;
  const std::string cdbPath = BuildDesktopPath(name, ".cdb");
  const bool synchronized = status == kStatusOk && operationRan;
  // The .bak is the state the next slow synchronization compares with: it is
  // in place before the handheld forgets its markers, or the desktop's state
  // counts as not kept and the handheld reports the same changes again. (A
  // conduit whose desktop side keeps no file has nothing to copy.)
  bool kept = SaveDesktopDatabase(cdbPath) != 0;
  if (kept && synchronized && m_platform.files->FileExists(cdbPath)) {
    kept = m_platform.files->CopyFile(cdbPath, BuildDesktopPath(name, ".bak")) == kStatusOk;
  }
  // A reset that fails leaves the handheld's markers: it reports the same changes again.
  if (kept && synchronized) static_cast<void>(Sync().ResetSyncFlags(m_dbHandle));
  Status result = kept ? status : kStatusDesktopOpenFailed;
  if (!IsCommsError(status) && Sync().CloseDb(m_dbHandle) != kStatusOk) {
    m_log.LogCloseOnHandheldFailed();
    if (result == kStatusOk) result = kSyncErrGeneric;
  }
  if (!kept) m_log.LogSaveFailed();
  return result;
}

Status ConduitBase::ReadHandheldRecordCount(std::int32_t* count) {
  std::int32_t raw = 0;
  Status status = Sync().GetRecordCount(m_dbHandle, &raw);
  *count = status == kStatusOk ? (raw & 0xFFFF) - HandheldRecordsAwaitingPurge() : 0;
  return status;
}

}  // namespace mero
