// What a synchronization starts from, checked before anything is touched:
// the two folders, the handheld's user, and words for the statuses that can
// end it. Shared by sync, its dry run and status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/UserFile.h"
#include "merosync/Commands.h"
#include "merosync/HostConfig.h"
#include "platform/FileSystem.h"

namespace merosync {

/// Tells the user one problem: a line without "merosync: " and without its
/// line break.
using ErrorReporter = std::function<void(const std::string& line)>;

/// Writes "merosync: <line>" to standard error.
void ReportToStderr(const std::string& line);

/// The image must be an existing folder; the user folder an existing folder
/// or missing (the first synchronization makes it). 0, or kExitUsage with
/// the problem and what to give instead reported.
int CheckSyncFolders(const Options& options, const ErrorReporter& report);

/// `given` as the conduit is handed the user folder, and so as the
/// registry keeps it: absolute, normalized, ending with its separator.
std::string AbsoluteFolder(const std::string& given);

/// How a synchronization takes the image's and the user folder's locks
/// (merosync.lock in each).
enum class LockMode {
  kMake,            // make the user folder and the lock files when missing
  kOnlyWhereThere,  // lock only where a lock file is there already: nothing is made
};

/// Locks the image, then the user folder, waiting up to --wait seconds. 0,
/// kExitLocked or kExitUsage (reported).
int LockFolders(const Options& options, mero::FileSystem& files, LockMode mode,
                std::unique_ptr<mero::FolderLock> locks[2], const ErrorReporter& report);

/// The handheld's user: from the image's user file, or made for --user when
/// the image has none (a new nonzero user ID). 0; kExitUsage when there is
/// neither; kExitWrongUser when the image belongs to another user than
/// --user names; kExitDamaged for a user file that cannot be read. Each
/// failure is reported with what to do.
int LoadHandheldUser(const Options& options, mero::image::HandheldUser* user,
                     const ErrorReporter& report);

/// What a synchronization starts from once its folders are held.
struct SyncStart {
  mero::image::HandheldUser user;
  ConfiguredAction configured;
  std::uint32_t desktopId = 0;  // 0: none yet (a dry run makes none)
};

/// This desktop's ID (made and stored when `makeDesktopId`), the handheld's
/// user, the configured action, and options.request.syncType chosen from
/// them. 0, or an exit status (reported).
int PrepareSync(Options& options, HostConfig& config, const std::string& registryPath,
                bool makeDesktopId, SyncStart* start, const ErrorReporter& report);

/// What a status of the conduit or of the synchronization library means,
/// in a few words ("a desktop file or table could not be opened, loaded or
/// saved"); "" for a status without a meaning of its own.
std::string StatusMeaning(std::int32_t status);

/// "status N" with its meaning in brackets when it has one.
std::string DescribeStatus(std::int32_t status);

}  // namespace merosync
