// The synchronization driver: one pass over the handheld's database list.
#include <cstring>

#include "cdb/NumberLocale.h"
#include "conduit/ConduitBase.h"

namespace mero {
namespace {

constexpr const char kUserKey[] = "Software\\Orvane\\MEROwin";
constexpr const char kUserListKey[] = "UserList";
constexpr const char kLastUserValue[] = "LastHotSyncUser";

// A fixed host field as text: up to its first NUL, never past its end.
std::string FieldText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

void SetStringValue(RegistryKey& key, const std::string& name, const std::string& text) {
  key.SetValue(name, kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

}  // namespace

Status ConduitBase::Synchronize() {
  // A folder the file calls cannot reach by the name given would have every
  // desktop file looked for elsewhere; one that another synchronization
  // holds is not ours now. Either way nothing is done, not even recorded,
  // and nothing of the folder is touched before it is held.
  const std::string userFolder = FieldText(m_props->userFolder, sizeof m_props->userFolder);
  const FolderProblem folderProblem = m_platform.files->CheckFolder(userFolder);
  std::unique_ptr<FolderLock> lock;
  const Status prepared =
      folderProblem == FolderProblem::kNone ? PrepareUserFolder(&lock) : kStatusDesktopOpenFailed;
  if (prepared != kStatusOk) {
    m_log.WriteEntry("", kActivityStart);
    if (folderProblem != FolderProblem::kNone) {
      m_log.LogUserFolderUnusable(userFolder, folderProblem);
    } else if (prepared == kStatusFolderBusy) {
      m_log.LogFolderBusy(userFolder);
    } else {
      m_log.LogCannotUseFolder(userFolder);
    }
    m_log.WriteEntry(m_conduitName, kActivityDoneWithProblems);
    return prepared;
  }
  return LockedSynchronize();
}

Status ConduitBase::LockedSynchronize() {
  std::uint32_t registration = 0;
  Status registered = Sync().RegisterConduit(&registration);
  if (registered != kStatusOk) return registered;

  InitNumberLocale();
  m_log.WriteEntry("", kActivityStart);

  DriverState state;
  state.savedRemoteName = m_props->currentRemoteName;
  std::int32_t count = 1;
  const Status probe = Sync().ReadDbList(0, state.list, &count);
  if (probe != kStatusOk) {
    m_log.LogSyncFailure("First SyncReadDBList");
    state.status = probe;
    state.done = true;
  } else {
    state.listIndex = count > 0 ? static_cast<std::int32_t>(state.list[0].listPosition) : 0;
  }

  while (!state.done) {
    if (state.position == state.batchCount && ReadListBatch(state) != kStatusOk) break;
    if (state.done) break;
    SynchronizeEntry(state, state.list[state.position]);
    ++state.listIndex;
    ++state.position;
  }

  if (state.status == kStatusOk) {
    Status installed = InstallDatabaseInitFiles();
    if (installed != kStatusOk) state.status = installed;
    installed = InstallApplicationFiles();
    if (installed != kStatusOk) state.status = installed;
  }
  // The registry names the user's folder only once a synchronization of it
  // went through: a failed one (a mistyped folder, a handheld that went
  // away) must not replace the folder the user really keeps.
  if (state.status == kStatusOk) RecordUser();
  // A synchronization that returns a failure never closes as one without
  // problems, whichever step failed.
  if (state.status != kStatusOk) state.closingCode = kActivityDoneWithProblems;
  m_log.WriteEntry(m_conduitName, state.closingCode);
  // The run is over and reported: a failed unregistration changes nothing in it.
  if (!IsCommsError(state.status)) static_cast<void>(Sync().UnregisterConduit(registration));
  return state.status;
}

void ConduitBase::RecordUser() {
  const std::string userName = FieldText(m_props->userName, sizeof m_props->userName);
  const std::string userFolder = FieldText(m_props->userFolder, sizeof m_props->userFolder);
  std::unique_ptr<RegistryKey> root = m_platform.registry->CurrentUser();
  std::unique_ptr<RegistryKey> userKey;
  if (!root || root->CreateSubKey(kUserKey, &userKey) != kRegOk) return;
  SetStringValue(*userKey, kLastUserValue, userName);
  std::unique_ptr<RegistryKey> userList;
  if (userKey->CreateSubKey(kUserListKey, &userList) != kRegOk) return;
  SetStringValue(*userList, userName, userFolder);
}

// Reads the next batch of the list; at its end or on a failure the walk is
// done and the host's remote-name pointer is put back.
Status ConduitBase::ReadListBatch(DriverState& state) {
  std::int32_t count = kListBatchSize;
  Status status = Sync().ReadDbList(state.listIndex, state.list, &count);
  if (status != kStatusOk) {
    m_log.LogSyncFailure("Next SyncReadDBList");
    state.status = status;
  }
  if (status != kStatusOk || count <= 0) {
    state.done = true;
    m_props->currentRemoteName = state.savedRemoteName;
    return status;
  }
  state.batchCount = count > kListBatchSize ? kListBatchSize : count;
  state.position = 0;
  return kStatusOk;
}

}  // namespace mero
