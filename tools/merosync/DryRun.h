// A synchronization run against copies in memory: the image loaded into a
// handheld of its own that is never written back, the user folder seen
// through a layer that keeps every write, the registry read but never
// written, and the conduit's own code (the sources of the module, built
// into merosync) run over them. What it would change is found exactly as
// after a real synchronization, by comparing the states before and after.
//
// A mirrored database's table is not read: connecting to a data source can
// itself make files (the SQLite driver makes a missing database file), so
// the dry run names what the handheld would send and leaves the table out.
#pragma once

#include <string>
#include <vector>

#include "merosync/Commands.h"
#include "merosync/SyncReport.h"
#include "merosync/SyncSummary.h"

namespace merosync {

struct DryRunResult {
  /// False when the synchronization could not start (exitStatus says why,
  /// reported); true when it ran in memory.
  bool ran = false;
  int exitStatus = 0;  // what the real synchronization would exit with
  std::vector<DatabaseOutcome> outcomes;
};

/// Runs the whole synchronization `options` asks for without writing
/// anything; the HotSync log it would write goes to `report` (shown only
/// when verbose) and the outcome is returned. Locks are taken only where
/// their lock files are there already, so that nothing is made.
DryRunResult RunDryRun(Options& options, SyncReport& report);

}  // namespace merosync
