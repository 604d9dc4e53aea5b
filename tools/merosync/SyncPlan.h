// Which operation the conduit runs for a database, told from what the host
// and the files say before the run, by the rules the conduit's driver
// follows: the host's sync type, the header block's sync mode, a desktop
// file's own mode when it carries the override ("*"), and a copy to the
// handheld that an earlier run left unfinished.
#pragma once

#include <cstdint>
#include <string>

#include "merosync/SyncStates.h"

namespace merosync {

struct PlannedOperation {
  /// A --type name ("fast", "slow", "handheld-to-desktop",
  /// "desktop-to-handheld", "nothing") or "skipped".
  std::string operation;
  /// Why, when it is not simply the host's type: "its sync mode is
  /// PDA_TO_PC", "finishing an earlier copy"; empty otherwise.
  std::string reason;
  bool Skipped() const { return operation == "skipped"; }
  /// "slow", "desktop-to-handheld (finishing an earlier copy)".
  std::string Text() const { return reason.empty() ? operation : operation + " (" + reason + ")"; }
};

/// The operation for `db` (a database of type USER) under `hostSyncType`.
PlannedOperation PlanOperation(std::int32_t hostSyncType, const DatabaseState& db);

}  // namespace merosync
