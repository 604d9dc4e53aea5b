// `status`: what the next synchronization of an image and a user folder
// would do, one line per database, found by a dry run.
#include "merosync/Commands.h"
#include "merosync/DryRun.h"
#include "merosync/SyncReport.h"

namespace merosync {

int StatusCommand(Options& options) {
  SyncReport report(options.verbosity);
  const DryRunResult result = RunDryRun(options, report);
  if (result.ran) report.Summary(result.outcomes);
  return result.exitStatus;
}

}  // namespace merosync
