/*
 * Checks and gathers what a sync needs before the conduit runs, and turns status numbers into
 * words. CheckSyncFolders only looks at the folders, LockFolders takes hold of them, and
 * PrepareSync then reads the user and settles options.request.syncType. Each of these steps
 * returns kExitDone, which is 0, or the exit status to end with. A failing step has already told
 * the ErrorReporter why, so its caller passes the number on without a message of its own.
 */
#include "merosync/SyncInputs.h"

#include <cstdio>
#include <random>

#include "merosync/HostSession.h"
#include "merosync/SyncChoice.h"
#include "platform/Status.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

namespace host = mero::host;

struct StatusEntry {
  std::int32_t status;
  const char* meaning;
};

// StatusMeaning searches this from the top and takes the first match. A status that is absent,
// such as kStatusOk, has no words unless it counts as a comms error.
constexpr StatusEntry kMeanings[] = {
    {mero::kStatusFailed, "the conduit could not start a synchronization"},
    {mero::kStatusFormatError, "a desktop file is not in the .cdb format"},
    {mero::kStatusLayoutMismatch, "a desktop file's fields are not those of its handheld database"},
    {mero::kStatusMissingRecord, "a desktop database lost a record while it was saved"},
    {mero::kStatusSkipDatabase, "the database is not to be synchronized"},
    {mero::kStatusHandheldOpenFailed,
     "a handheld database could not be opened or created, its header is of a format the "
     "conduit does not know, or a slow sync had no .bak to compare with"},
    {mero::kStatusDesktopOpenFailed,
     "a desktop file or table could not be opened, loaded or saved"},
    {mero::kStatusFolderBusy, "another synchronization holds the user folder"},
    {mero::kStatusAddToDesktopFailed, "a handheld record could not be added to the desktop"},
    {mero::kStatusSortFailed, "the desktop records could not be put in order"},
    {mero::kStatusDeleteAllFailed,
     "the handheld's records could not be deleted for a copy of the desktop"},
    {mero::kStatusNotImplemented, "the conduit does not do this"},
    {mero::kSyncErrGeneric, "the handheld refused an operation"},
    {mero::kSyncErrBadArgument, "the handheld was sent a request it cannot take"},
    {mero::kSyncErrNotFound, "no such database or record on the handheld"},
    {mero::kSyncErrNoSpace, "the handheld is full"},
    {mero::kSyncErrAlreadyExists, "the handheld has a database of that name already"},
    {mero::kSyncErrNotOpen, "the handheld database is not open"},
    {mero::kSyncErrRecordBusy, "a handheld record is in use"},
    {mero::kSyncErrRecordDeleted, "a handheld record was deleted"},
};

constexpr const char* kImageHint =
    "give --image the folder that holds the handheld's .pdb files (a backup or an emulator's "
    "card)";

// The same name serves both folders, and LockMode::kOnlyWhereThere looks for exactly this file, so
// two runs exclude each other only while they agree on it.
constexpr const char* kLockFileName = "merosync.lock";

}  // namespace

// The numbers are written out by hand: a changed exit constant needs its line here changed too.
const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  a database (or the command's work) failed\n"
    "  2  usage: bad arguments, a missing or wrong --image or --folder, no conduit module\n"
    "  3  another synchronization holds the image or the user folder\n"
    "  4  the handheld belongs to another user than --user names\n"
    "  5  damaged input: a .pdb, .cdb, .bak or user.txt that cannot be read\n";

std::string AbsoluteFolder(const std::string& given) {
  std::string folder = host::AbsolutePath(given);
  // An empty path stays empty, since a lone separator would name the root. The ending matters
  // because DesktopPathOf joins folder and file name without adding one: "/data/pda" becomes
  // "/data/pda/", while "/" is not doubled.
  if (!folder.empty() && !host::IsPathSeparator(folder.back())) folder += host::PathSeparator();
  return folder;
}

// One synchronization at a time holds an image and a user folder: both are
// locked before anything of either is touched.
int LockFolders(const Options& options, mero::FileSystem& files, LockMode mode,
                std::unique_ptr<mero::FolderLock> locks[2], const ErrorReporter& report) {
  // --wait is given in seconds and passed on in thousandths, so 3 becomes 3000. Each of the two
  // locks gets the full wait.
  const std::uint32_t wait = static_cast<std::uint32_t>(options.waitSeconds * 1000);
  const struct {
    const std::string& folder;
    const char* what;
  } folders[] = {{options.imageFolder, "handheld image"},
                 {options.request.userFolder, "user folder"}};
  // The order is fixed, image first, so two runs over the same folders queue at the first lock
  // instead of each holding one and waiting for the other. When the second folder fails, the
  // image's lock stays in locks[0], which the caller owns.
  for (int i = 0; i < 2; ++i) {
    const std::string& folder = folders[i].folder;
    const std::string lockFile = folder + host::PathSeparator() + kLockFileName;
    // This folder's pointer is left as the caller passed it, so kExitDone in this mode does not
    // mean that a lock is held.
    if (mode == LockMode::kOnlyWhereThere && !files.FileExists(lockFile)) continue;
    // A first synchronization makes the user's folder.
    host::ClearLastError();
    // Only index 1, the user folder, is ever made. A missing image is an error, because it has to
    // hold the handheld's data already.
    if (i == 1 && mode == LockMode::kMake && host::MakeFolders(folder) != mero::kStatusOk) {
      report(std::string("cannot make the ") + folders[i].what + " " + folder + ": " +
             host::LastErrorText("a file of that name is in the way"));
      return kExitUsage;
    }
    // Cleared again so that an error left over from making the folder is not reported as the
    // reason the lock failed; with none recorded, LastErrorText falls back to the words it is
    // given.
    host::ClearLastError();
    const mero::Status locked = files.LockFolder(folder, kLockFileName, wait, &locks[i]);
    if (locked == mero::kStatusFolderBusy) {
      report("another synchronization of " + folder + " is running");
      return kExitLocked;
    }
    if (locked != mero::kStatusOk) {
      report(std::string("cannot use the ") + folders[i].what + " " + folder + ": " +
             host::LastErrorText("not a folder"));
      return kExitUsage;
    }
  }
  return kExitDone;
}

void ReportToStderr(const std::string& line) {
  std::fprintf(stderr, "merosync: %s\n", line.c_str());
}

int CheckSyncFolders(const Options& options, const ErrorReporter& report) {
  if (!host::PathExists(options.imageFolder)) {
    report("the handheld image " + options.imageFolder + " does not exist: " + kImageHint);
    return kExitUsage;
  }
  if (!host::IsFolder(options.imageFolder)) {
    report("the handheld image " + options.imageFolder + " is not a folder: " + kImageHint);
    return kExitUsage;
  }
  const std::string& user = options.request.userFolder;
  // A missing user folder passes, as LockFolders makes it later; only something else of that name
  // is refused.
  if (host::PathExists(user) && !host::IsFolder(user)) {
    report("the user folder " + options.request.userFolder +
           " is not a folder: give --folder the folder of the desktop's .cdb files (the first "
           "sync makes it when it is missing)");
    return kExitUsage;
  }
  return kExitDone;
}

int LoadHandheldUser(const Options& options, mero::image::HandheldUser* user,
                     const ErrorReporter& report) {
  const std::string path = options.imageFolder + host::PathSeparator() + mero::image::kUserFileName;
  bool found = false;
  std::string error;
  // A missing user file is not a failure: the read succeeds and leaves `found` false. False from
  // the read itself means a file that is there but cannot be used.
  if (!mero::image::ReadUserFile(path, user, &found, &error)) {
    report(path + ": " + error +
           "; the file names the handheld's user: mend that line, or remove the file and give "
           "--user");
    return kExitDamaged;
  }
  // A name the conduit could not be given whole is refused before it runs.
  if (found && !CheckUserName(user->name, &error)) {
    report(path + ": " + error);
    return kExitUsage;
  }
  const std::string& wanted = options.request.userName;
  // An empty --user accepts whoever the image belongs to. A given name must match exactly,
  // including case.
  if (found && !wanted.empty() && wanted != user->name) {
    report("the handheld belongs to \"" + user->name + "\", not \"" + wanted +
           "\": give --user \"" + user->name + "\", or the image of " + wanted + "'s handheld");
    return kExitWrongUser;
  }
  if (!found) {
    if (wanted.empty()) {
      report("the handheld image " + options.imageFolder +
             " has no user yet (no user.txt): give --user NAME for its first sync");
      return kExitUsage;
    }
    user->name = wanted;
    std::random_device random;
    while (user->userId == 0) user->userId = random();
  }
  return kExitDone;
}

int PrepareSync(Options& options, HostConfig& config, const std::string& registryPath,
                bool makeDesktopId, SyncStart* start, const ErrorReporter& report) {
  // An ID that cannot be stored would be unknown to the next run, so the sync stops here rather
  // than use it once.
  if (makeDesktopId && !config.DesktopId(&start->desktopId)) {
    report("cannot keep this desktop's ID in " + registryPath);
    return kExitUsage;
  }
  // None stored yet: the handheld cannot have met this desktop.
  if (!makeDesktopId) config.StoredDesktopId(&start->desktopId);
  // The user must be loaded before the type is chosen, because ChooseSyncType is given the desktop
  // ID last seen by this handheld together with this desktop's own.
  if (const int loaded = LoadHandheldUser(options, &start->user, report)) return loaded;
  start->configured = config.Action(options.creator);
  ChooseSyncType(options.syncType, start->configured, start->user.lastDesktopId, start->desktopId,
                 &options.request.syncType);
  return kExitDone;
}

std::string StatusMeaning(std::int32_t status) {
  for (const StatusEntry& entry : kMeanings) {
    if (entry.status == status) return entry.meaning;
  }
  // Asked after the table, so a comms error with an entry of its own keeps its more exact words.
  if (mero::IsCommsError(status)) return "the connection to the handheld was lost";
  return "";
}

std::string DescribeStatus(std::int32_t status) {
  const std::string meaning = StatusMeaning(status);
  std::string text = "status " + std::to_string(status);
  return meaning.empty() ? text : text + " (" + meaning + ")";
}

}  // namespace merosync
