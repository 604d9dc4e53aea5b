// `restore --last`: the image and the user folder put back as they were
// before the last synchronization that changed them.
#include <cstdio>
#include <memory>

#include "merosync/Commands.h"
#include "merosync/Generations.h"
#include "merosync/SyncInputs.h"
#include "merosync/SyncLogFile.h"
#include "merosync/SyncReport.h"
#include "system/HostSystem.h"

namespace merosync {

// Returns the code of the first check that fails, else kExitDone or kExitFailed by the outcome of
// the restore alone.
int RestoreCommand(Options& options) {
  SyncReport report(options.verbosity);
  const ErrorReporter error = [&report](const std::string& line) { report.Error(line); };
  if (const int checked = CheckSyncFolders(options, error)) return checked;
  if (!mero::host::IsFolder(options.request.userFolder)) {
    error("the user folder " + options.request.userFolder + " does not exist: nothing to restore");
    return kExitUsage;
  }
  mero::FileSystem& files = mero::host::SystemFiles();
  // Owned here, so the locks live until the function returns, past both the restore and the
  // writing of the log.
  std::unique_ptr<mero::FolderLock> locks[2];
  if (const int locked = LockFolders(options, files, LockMode::kMake, locks, error)) {
    return locked;
  }
  const std::string folder = AbsoluteFolder(options.request.userFolder);
  SyncLogFile log(files, folder + kLogFileName);
  log.Begin("merosync restore --last: handheld image " + options.imageFolder + ", user folder " +
            folder);
  report.KeepIn(&log);
  RestoreOutcome outcome;
  std::string problem;
  const bool restored =
      RestoreLastGeneration(options.imageFolder, folder, files, &outcome, &problem);
  // The files put back or removed are listed even when the restore failed, so that the user sees
  // how far it got before the error.
  for (const std::string& path : outcome.restored) report.Line("restored " + path);
  for (const std::string& path : outcome.removed) report.Line("removed " + path);
  if (!restored) error(problem);
  if (restored) {
    report.Line("restore finished: the image and the user folder are as before the last sync");
  }
  // A log that cannot be written is only a warning and leaves the exit code alone. `problem` can
  // be reused because the restore's own error is already reported.
  if (!log.Write(&problem)) {
    // Detached first, since the warning is about the very log that just failed.
    report.KeepIn(nullptr);
    report.Warning(log.Path() + ": cannot write the HotSync log: " + problem);
  }
  return restored ? kExitDone : kExitFailed;
}

}  // namespace merosync
