/*
 * Foretells the operation for one database without running anything. PlanOperation tests its cases
 * from strongest to weakest and returns at the first that applies, so the order of the tests is
 * the rule itself. DecidingMode supplies the sync mode and the opening words of the reason.
 */
#include "merosync/SyncPlan.h"

#include "merosync/HostSession.h"
#include "platform/HostRecords.h"

namespace merosync {
namespace {

std::string ModeName(std::uint32_t mode) { return mero::SyncModeName(mode); }

PlannedOperation Plain(std::int32_t syncType) {
  const char* name = SyncTypeName(syncType);
  return {name ? name : "fast", ""};
}

// The sync mode that decides, as the opening of the desktop side leaves it:
// the desktop file's when it carries the override, else the header block's.
std::uint32_t DecidingMode(const DatabaseState& db, std::string* whose) {
  // A mirrored database has its desktop side in a table, so no desktop file can override it.
  if (!db.header.mirrored && db.desktop.present && db.desktopHasSyncMode &&
      (db.desktopSyncMode & mero::kDesktopOverride) != 0) {
    *whose = "the desktop file's sync mode is ";
    return db.desktopSyncMode;
  }
  *whose = "its sync mode is ";
  return db.header.syncMode;
}

}  // namespace

PlannedOperation PlanOperation(std::int32_t hostSyncType, const DatabaseState& db) {
  if (hostSyncType == mero::kSyncTypeDoNothing) return {"nothing", "not synchronized"};
  if (!db.described) {
    return {"skipped", db.headerStatus == mero::kStatusSkipDatabase
                           ? "no header block the conduit can read"
                           : "its header block cannot be read"};
  }
  // Tested before the host's direction and the desktop file's override, so neither can bring such
  // a database back.
  if (db.header.syncMode == mero::kSyncModeNoSync) return {"skipped", "its sync mode is NO_SYNC"};
  if (hostSyncType == mero::kSyncTypeHandheldToDesktop ||
      hostSyncType == mero::kSyncTypeDesktopToHandheld) {
    return Plain(hostSyncType);
  }
  std::string whose;
  const std::uint32_t mode = DecidingMode(db, &whose);
  PlannedOperation plan;
  // The override bit only says whose mode counts; left in, a desktop file's mode would match no
  // case.
  switch (mode & ~mero::kDesktopOverride) {
    case mero::kSyncModeNoSync:
      return {"skipped", whose + ModeName(mode)};
    case mero::kSyncModePdaToPc:
      return {"handheld-to-desktop", whose + ModeName(mode)};
    case mero::kSyncModePcToPda:
      return {"desktop-to-handheld", whose + ModeName(mode)};
    default:
      plan = Plain(hostSyncType == mero::kSyncTypeFast ? mero::kSyncTypeFast : mero::kSyncTypeSlow);
  }
  // Reached only from the default case: a mode that names a direction or NO_SYNC outranks the
  // unfinished copy.
  if (db.copyPending) return {"desktop-to-handheld", "finishing an earlier copy"};
  return plan;
}

}  // namespace merosync
