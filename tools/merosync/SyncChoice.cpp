/*
 * Tries three sources in order and returns at the first that decides: the caller's request, the
 * configured action, then the two desktop IDs, so only a name that ParseSyncType refuses can fail.
 */
#include "merosync/SyncChoice.h"

#include "merosync/HostSession.h"
#include "platform/HostRecords.h"

namespace merosync {

bool ChooseSyncType(const std::string& requested, const ConfiguredAction& configured,
                    std::uint32_t lastDesktopId, std::uint32_t thisDesktopId,
                    std::int32_t* syncType) {
  if (requested != "auto") return ParseSyncType(requested, syncType);
  // The dialog's first choice means "synchronize": fast or slow is the host's call.
  if (configured.preferenceKind != mero::kPreferenceNone &&
      configured.syncAction != mero::kSyncTypeFast &&
      configured.syncAction != mero::kSyncTypeSlow) {
    *syncType = configured.syncAction;
    return true;
  }
  // Zero counts as no earlier desktop, so 0 against 0 gives slow.
  const bool sameDesktop = lastDesktopId != 0 && lastDesktopId == thisDesktopId;
  *syncType = sameDesktop ? mero::kSyncTypeFast : mero::kSyncTypeSlow;
  return true;
}

}  // namespace merosync
