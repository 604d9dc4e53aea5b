// Why a database failed, in words a user can act on: the line of a damaged
// desktop file and its fault, a data source that is not defined, a user
// folder the conduit could not write; and the warnings of a synchronization
// that worked but did less than asked (damaged handheld files skipped, a
// creator no database carries).
#pragma once

#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "merosync/DesktopFileScan.h"
#include "merosync/SyncReport.h"
#include "merosync/SyncStates.h"
#include "merosync/SyncSummary.h"
#include "platform/FileSystem.h"

namespace merosync {

/// What is known about the databases that failed: one message each (for
/// standard error and the log) saying what in its files or its data source
/// made it fail and how to recover, and the exit status that calls for.
struct Explanations {
  int exitStatus = 0;  // kExitDamaged when a desktop file was found damaged
  std::vector<std::string> messages;
};

/// Explains each failed database of `outcomes` (states from `before`).
/// When the synchronization failed (`syncFailed`), the desktop files of the
/// databases that name no failure are looked at too: the conduit fails a
/// damaged .bak without a log entry. Such a database's outcome gets the
/// problem found.
Explanations ExplainFailures(std::vector<DatabaseOutcome>* outcomes, const FolderState& before,
                             bool syncFailed, const std::string& userFolder,
                             mero::FileSystem& files);

/// Warnings for what the run left out: each damaged file of the image, and
/// a creator that no database and no file to install carries. kExitDamaged
/// when a handheld file was skipped, else 0.
int WarnAboutLeftOut(const std::vector<std::string>& skippedFiles, const FolderState& before,
                     const std::string& creator, const std::string& imageFolder,
                     SyncReport& report);

}  // namespace merosync
