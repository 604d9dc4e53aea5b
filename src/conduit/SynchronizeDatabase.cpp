// The driver's work on one entry of the handheld's database list.
#include <cstring>

#include "conduit/ConduitBase.h"
#include "conduit/DatabaseName.h"
#include "database/DesktopDatabase.h"

namespace mero {
namespace {

constexpr std::uint32_t kModeMask = ~kDesktopOverride;

}  // namespace

void ConduitBase::SynchronizeEntry(DriverState& state, DbListEntry& entry) {
  if (entry.creator != m_props->creator || entry.type != kUserType) return;
  // The host reads the current remote name through the entry's own buffer.
  const bool terminated = memchr(entry.name, '\0', sizeof entry.name) != nullptr;
  if (!terminated) entry.name[kDbNameSize - 1] = '\0';
  std::memset(m_props->currentName, 0, sizeof m_props->currentName);
  std::memcpy(m_props->currentName, entry.name, strnlen(entry.name, kDbNameSize));
  m_props->currentRemoteName = entry.name;
  if (m_props->syncType == kSyncTypeDoNothing) return;

  const std::string name = m_props->currentName;
  // The handheld names its databases; the name becomes a file name in the
  // user folder, so a name that is not a plain file name never reaches a path.
  if (!terminated || !IsPlainDatabaseName(name, m_platform.files->NameRules())) {
    LogSynchronizingDatabase(name);
    LogCannotOpenLocalDatabase(BuildDesktopPath(name, ".cdb"));
    state.status = kStatusDesktopOpenFailed;
    return;
  }

  Status opened = OpenHandheldDatabase();
  if (opened != kStatusOk) {
    state.status = opened;
    LogSynchronizingDatabase(name);
    LogCannotOpenRemoteDatabase();
    return;
  }
  Status desktop = OpenDesktopDatabase();
  if (desktop != kStatusSkipDatabase) LogSynchronizingDatabase(name);
  if (desktop != kStatusOk) {
    if (desktop != kStatusSkipDatabase) {
      state.status = desktop;
      LogCannotOpenLocalDatabase(BuildDesktopPath(name, ".cdb"));
    }
    Sync().CloseDb(m_dbHandle);
    return;
  }

  bool skip = false;
  Status status = RunChosenOperation(m_props->syncType, &skip);
  if (skip) {
    LogSyncPreferenceSkip(name);
    Sync().CloseDb(m_dbHandle);
    ReleaseDesktopDatabase();
    return;
  }
  status = BalanceRecordCounts(m_props->syncType, status);
  FinishDatabase(state, status);
}

// Picks the operation from the host's sync type and the database's sync mode.
// *skip is set for a database whose own mode says not to synchronize it.
Status ConduitBase::RunChosenOperation(std::int32_t syncType, bool* skip) {
  if (syncType == kSyncTypeHandheldToDesktop) return CopyHandheldToDesktop();
  if (syncType == kSyncTypeDesktopToHandheld) return CopyDesktopToHandheld();
  const std::uint32_t mode = GetDatabaseSyncMode() & kModeMask;
  switch (mode) {
    case kSyncModeNoSync:
      *skip = true;
      return kStatusOk;
    case kSyncModeMerge:
      return syncType == kSyncTypeFast ? FastSync() : SlowSync();
    case kSyncModePdaToPc:
      return CopyHandheldToDesktop();
    case kSyncModePcToPda:
      return CopyDesktopToHandheld();
    default:
      if (syncType == kSyncTypeFast) return FastSync();
      if (syncType == kSyncTypeSlow) return SlowSync();
      return kStatusOk;
  }
}

// After a two-way synchronization both sides must hold the same number of
// live records; when they do not, one side is copied over the other.
Status ConduitBase::BalanceRecordCounts(std::int32_t syncType, Status status) {
  if (status != kStatusOk || (syncType != kSyncTypeFast && syncType != kSyncTypeSlow)) {
    return status;
  }
  const std::int32_t desktop = CountDesktopRecords();
  std::int32_t handheld = 0;
  Status counted = ReadHandheldRecordCount(&handheld);
  if (counted != kStatusOk) return counted;
  if (desktop > handheld) return CopyDesktopToHandheld();
  if (desktop < handheld) {
    ClearDesktopRecords();
    return CopyHandheldToDesktop();
  }
  return kStatusOk;
}

void ConduitBase::FinishDatabase(DriverState& state, Status status) {
  const std::string name = m_props->currentName;
  Status s = status;
  if (!IsCommsError(s)) {
    // A failure that is not a communications error is not kept: the count
    // report takes its place.
    const std::int32_t desktop = CountDesktopRecords();
    std::int32_t handheld = 0;
    s = ReadHandheldRecordCount(&handheld);
    if (desktop < handheld) LogHandheldRecordsNotCopied(desktop, handheld);
    if (desktop > handheld) LogDesktopRecordsNotCopied(desktop, handheld);
    if (desktop != handheld) state.closingCode = kActivityDoneWithProblems;
  }
  if (!IsCommsError(s) && ApplyRecordOrder() != kStatusOk) LogCannotSortLocalDatabase();

  // The handheld forgets its change markers only once the desktop holds the
  // changes: after a failed save the next synchronization reads them again.
  const std::string cdbPath = BuildDesktopPath(name, ".cdb");
  const bool saved = SaveDesktopDatabase(cdbPath) != 0;
  // Nor after an operation that failed: changes it did not reach must be
  // found again by the next fast synchronization.
  if (s == kStatusOk && status == kStatusOk && saved) Sync().ResetSyncFlags(m_dbHandle);
  if (!IsCommsError(s)) Sync().CloseDb(m_dbHandle);

  if (!saved) {
    LogSaveFailed();
    state.closingCode = kActivityDoneWithProblems;
    state.status = kStatusDesktopOpenFailed;
  } else if (s != kStatusOk) {
    state.closingCode = kActivityDoneWithProblems;
    state.status = s;
  } else {
    m_platform.files->CopyFile(cdbPath, BuildDesktopPath(name, ".bak"));
  }
}

}  // namespace mero
