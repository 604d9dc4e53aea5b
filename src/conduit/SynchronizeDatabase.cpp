// The driver's work on one entry of the handheld's database list.
#include <cstring>

#include "conduit/ConduitBase.h"
#include "conduit/DatabaseName.h"
#include "database/DesktopDatabase.h"

namespace mero {
namespace {

constexpr std::uint32_t kModeMask = ~kDesktopOverride;

// The synchronization library's statuses start at 0x2000 (its communications
// errors) and 0x4000; the conduit's own are below and negative.
bool IsLibraryStatus(Status status) { return status >= kSyncCommsErrorBit; }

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
  const std::string cdbPath = BuildDesktopPath(name, ".cdb");
  // The handheld names its databases; the name becomes a file name in the
  // user folder, so a name that is not a plain file name never reaches a path.
  if (!terminated || !IsPlainDatabaseName(name, m_platform.files->NameRules())) {
    m_log.LogSynchronizingDatabase(name);
    m_log.LogCannotOpenLocalDatabase(cdbPath);
    state.status = kStatusDesktopOpenFailed;
    return;
  }
  // Two databases whose names make one desktop file would merge their
  // records there: the first one in the list keeps the file.
  if (!cdbPath.empty() &&
      !state.desktopFiles.insert(m_platform.files->FileNameKey(cdbPath)).second) {
    m_log.LogSynchronizingDatabase(name);
    m_log.LogSharedDesktopFile(name);
    state.status = kStatusDesktopOpenFailed;
    return;
  }

  Status opened = OpenHandheldDatabase();
  if (opened != kStatusOk) {
    state.status = opened;
    m_log.LogSynchronizingDatabase(name);
    m_log.LogCannotOpenRemoteDatabase();
    return;
  }
  Status desktop = OpenDesktopDatabase();
  // A failure of the library's is logged with its own progress line.
  if (desktop != kStatusSkipDatabase && !IsLibraryStatus(desktop))
    m_log.LogSynchronizingDatabase(name);
  if (desktop != kStatusOk) {
    // A status of the library (the header block could not be read or written
    // back) is logged where it happened; after a lost link nothing more is
    // asked of the handheld for this database.
    if (IsLibraryStatus(desktop)) {
      state.status = desktop;
      if (!IsCommsError(desktop)) static_cast<void>(Sync().CloseDb(m_dbHandle));  // already failed
      return;
    }
    if (desktop != kStatusSkipDatabase) {
      state.status = desktop;
      m_log.LogCannotOpenLocalDatabase(cdbPath);
    }
    CloseUnsynchronized(state);
    return;
  }

  const SyncType requested = static_cast<SyncType>(m_props->syncType);
  Operation operation = ChooseOperation(requested);
  if (operation == Operation::kSkip) {
    m_log.LogSyncPreferenceSkip(name);
    CloseUnsynchronized(state);
    ReleaseDesktopDatabase();
    return;
  }
  // A copy to the handheld that an earlier run left undone is finished
  // before any two-way synchronization: the handheld may hold a part of it.
  if ((operation == Operation::kFast || operation == Operation::kSlow) && ReplacementPending()) {
    m_log.LogFinishingReplacement(name);
    operation = Operation::kDesktopToHandheld;
  }
  Status status = RunOperation(operation);
  if (operation == Operation::kFast || operation == Operation::kSlow) {
    status = BalanceRecordCounts(requested, status);
  }
  FinishDatabase(state, status, operation != Operation::kNone);
}

// Closes a database that is left as it was. A handheld that says it could
// not close it is heard of all the same.
void ConduitBase::CloseUnsynchronized(DriverState& state) {
  const Status closed = Sync().CloseDb(m_dbHandle);
  if (closed == kStatusOk) return;
  m_log.LogCloseOnHandheldFailed();
  state.status = closed;
}

// Picks the operation from the host's sync type and the database's sync mode.
ConduitBase::Operation ConduitBase::ChooseOperation(SyncType syncType) {
  if (syncType == kSyncTypeHandheldToDesktop) return Operation::kHandheldToDesktop;
  if (syncType == kSyncTypeDesktopToHandheld) return Operation::kDesktopToHandheld;
  const std::uint32_t mode = GetDatabaseSyncMode() & kModeMask;
  switch (mode) {
    case kSyncModeNoSync:
      return Operation::kSkip;
    case kSyncModeMerge:
      return syncType == kSyncTypeFast ? Operation::kFast : Operation::kSlow;
    case kSyncModePdaToPc:
      return Operation::kHandheldToDesktop;
    case kSyncModePcToPda:
      return Operation::kDesktopToHandheld;
    default:
      if (syncType == kSyncTypeFast) return Operation::kFast;
      if (syncType == kSyncTypeSlow) return Operation::kSlow;
      return Operation::kNone;
  }
}

Status ConduitBase::RunOperation(Operation operation) {
  switch (operation) {
    case Operation::kFast:
      return FastSync();
    case Operation::kSlow:
      return SlowSync();
    case Operation::kHandheldToDesktop:
      return CopyHandheldToDesktop();
    case Operation::kDesktopToHandheld:
      return ReplaceHandheldRecords();
    default:
      return kStatusOk;
  }
}

// Every copy of the desktop over the handheld's records goes through here: a
// run stopped in the middle of it is finished by the next one.
Status ConduitBase::ReplaceHandheldRecords() {
  const Status prepared = PrepareHandheldReplacement();
  if (prepared != kStatusOk) return prepared;
  return CopyDesktopToHandheld();
}

// After a two-way synchronization both sides must hold the same number of
// live records; when they do not, one side is copied over the other.
Status ConduitBase::BalanceRecordCounts(SyncType syncType, Status status) {
  if (status != kStatusOk || (syncType != kSyncTypeFast && syncType != kSyncTypeSlow)) {
    return status;
  }
  const std::int32_t desktop = CountDesktopRecords();
  std::int32_t handheld = 0;
  Status counted = ReadHandheldRecordCount(&handheld);
  if (counted != kStatusOk) return counted;
  if (desktop > handheld) return ReplaceHandheldRecords();
  if (desktop < handheld) {
    ClearDesktopRecords();
    return CopyHandheldToDesktop();
  }
  return kStatusOk;
}

void ConduitBase::FinishDatabase(DriverState& state, Status status, bool operationRan) {
  Status s = status;
  if (!IsCommsError(s)) {
    const std::int32_t desktop = CountDesktopRecords();
    std::int32_t handheld = 0;
    const Status counted = ReadHandheldRecordCount(&handheld);
    // A failure of the operation stays the database's outcome: the host must
    // not hear that all went well.
    if (s == kStatusOk) s = counted;
    if (desktop < handheld) m_log.LogHandheldRecordsNotCopied(desktop, handheld);
    if (desktop > handheld) m_log.LogDesktopRecordsNotCopied(desktop, handheld);
    if (desktop != handheld) state.closingCode = kActivityDoneWithProblems;
  }
  if (!IsCommsError(s)) {
    const Status ordered = ApplyRecordOrder();
    if (ordered != kStatusOk) m_log.LogCannotSortLocalDatabase();
    // The order is the desktop's own business, but a link lost on the way
    // is lost for the rest of the database too.
    if (IsCommsError(ordered)) s = ordered;
  }

  const Status committed = CommitDatabase(s, operationRan);
  if (committed != kStatusOk) {
    state.closingCode = kActivityDoneWithProblems;
    state.status = committed;
  }
}

}  // namespace mero
