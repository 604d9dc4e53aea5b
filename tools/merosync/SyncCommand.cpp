// `sync`: the HotSync Manager's part around one run of the conduit.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "image/ImageFolder.h"
#include "image/UserFile.h"
#include "merosync/Commands.h"
#include "merosync/ConduitModule.h"
#include "merosync/Diagnosis.h"
#include "merosync/Generations.h"
#include "merosync/HostConfig.h"
#include "merosync/RecordTable.h"
#include "merosync/SyncChoice.h"
#include "merosync/SyncInputs.h"
#include "merosync/SyncLogFile.h"
#include "merosync/SyncReport.h"
#include "platform/ReplacementNames.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/PosixRegistry.h"
#include "sync20/Sync20.h"

namespace merosync {
namespace {

constexpr std::uint32_t kPalmEpochOffset = 2082844800u;  // 1904-01-01 to 1970-01-01

// Handheld dates count local seconds since 1904.
std::uint32_t PalmNow() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return static_cast<std::uint32_t>(now + local.tm_gmtoff) + kPalmEpochOffset;
}

// Records done of records to do, per database, on a terminal only: a line
// rewritten in place, finished when the database closes.
void ShowProgress(const mero::handheld::Database& database, std::size_t done, std::size_t total,
                  bool closed) {
  const std::size_t toDo = done > total ? done : total;
  if (!closed && done % 64 != 0 && done != toDo) return;
  std::fprintf(stderr, "\r  %s: %zu of %zu records%s", database.name.c_str(), done, toDo,
               closed ? "\n" : "");
  std::fflush(stderr);
}

// What a stopped run of merosync can leave of its own files in the user
// folder: the file that was to replace the log, and a probe of the folder.
void RemoveOwnLeftovers(mero::FileSystem& files, const std::string& folder) {
  std::vector<std::string> names;
  if (files.FindFiles(folder, "", &names) != mero::kStatusOk) return;
  for (const std::string& name : names) {
    std::string target;
    if (mero::IsReplacementName(name, &target) &&
        (target == kLogFileName || target == "merosync.probe")) {
      files.RemoveFile(folder + name);
    }
  }
}

// A mirrored database's rows as the summary compares them; read only.
bool ReadTableState(const DatabaseState& db, SideState* desktop) {
  mero::DesktopDatabase table;
  bool missing = false;
  std::string error;
  if (!ReadMirroredRows(db.header.dsn, db.name, db.header.fields, &table, &missing, &error)) {
    return false;
  }
  if (!missing) AddDesktopRecords(table, desktop);
  return true;
}

std::string FinishLine(std::int32_t status, bool saved) {
  if (status == 0 && saved) return "synchronization finished";
  if (status == 0) return "synchronization failed: the handheld image was not saved";
  return "synchronization failed: " + DescribeStatus(status);
}

// Everything of a synchronization once both folders are held and the log
// is open: the exit status.
int LockedSync(Options& options, mero::PosixFileSystem& files, SyncReport& report) {
  const ErrorReporter error = [&report](const std::string& line) { report.Error(line); };
  mero::PosixRegistry registry;
  HostConfig config(registry);
  std::uint32_t desktopId = 0;
  if (!config.DesktopId(&desktopId)) {
    error("cannot keep this desktop's ID in " + registry.Path());
    return kExitUsage;
  }
  mero::image::HandheldUser user;
  if (const int loaded = LoadHandheldUser(options, &user, error)) return loaded;
  const ConfiguredAction configured = config.Action(options.creator);
  ChooseSyncType(options.syncType, configured, user.lastDesktopId, desktopId,
                 &options.request.syncType);
  ConduitModule conduit;
  std::string problem;
  if (!conduit.Load(options.conduitPath, &problem)) {
    error(problem);
    return kExitUsage;
  }
  const std::string& folder = options.request.userFolder;
  Generation generation(options.imageFolder, folder, files);
  if (!generation.Keep(&problem)) {
    error("cannot keep the last generation: " + problem + "; nothing was synchronized");
    return kExitUsage;
  }
  mero::handheld::Handheld& handheld = *Sync20GetHandheld();
  mero::image::ImageFolder image(options.imageFolder,
                                 [&report](const std::string& line) { report.Warning(line); });
  if (!image.Load(handheld)) return kExitUsage;
  handheld.SetClock(PalmNow());
  if (::isatty(STDERR_FILENO) && report.Level() != Verbosity::kQuiet) {
    handheld.SetProgressObserver(ShowProgress);
  }
  // Each database reaches its file as soon as the conduit closes it, before
  // the conduit goes on (and, say, removes an installed file from the folder).
  handheld.SetCloseObserver(
      [&image](mero::handheld::Database& db) { return image.SaveDatabase(db); });

  options.request.userName = user.name;
  const std::uint32_t creator = options.request.creator;
  const FolderState before = CaptureFolderState(handheld, creator, folder, files, ReadTableState);
  LogWatcher watcher(handheld);
  const std::int32_t status =
      RunSync(conduit, options.request, [&](const char* text, std::int32_t activity) {
        watcher.Note(text, activity);
        report.Entry(text, activity);
      });
  handheld.SetProgressObserver(nullptr);
  handheld.SetCloseObserver(nullptr);
  if (status == mero::kStatusFolderBusy) {
    // Another host's synchronization holds the folder: this one did nothing.
    error("another synchronization of " + folder + " is running");
    if (!generation.Finish(&problem)) report.Warning("the last generation: " + problem);
    return kExitLocked;
  }
  const FolderState after = CaptureFolderState(handheld, creator, folder, files, ReadTableState);
  bool saved = image.Save(handheld);
  if (status == 0 && saved) {
    user.lastDesktopId = desktopId;
    // A this-time-only choice is used up by a synchronization that worked.
    if (configured.preferenceKind == kPreferenceOnce && options.syncType == "auto") {
      config.SetAction(options.creator, {configured.syncAction, kNoPreference});
    }
  }
  const std::string userFile = options.imageFolder + "/" + mero::image::kUserFileName;
  if (!mero::image::WriteUserFile(userFile, user, &problem)) {
    report.Warning(userFile + ": " + problem);
    saved = false;
  }
  std::vector<DatabaseOutcome> outcomes =
      CompareStates(before, after, options.request.syncType, watcher);
  const Explanations explained = ExplainFailures(&outcomes, before, status != 0, folder, files);
  report.Summary(outcomes);
  for (const std::string& message : explained.messages) report.Error(message);
  const int damaged =
      WarnAboutLeftOut(image.SkippedFiles(), before, options.creator, options.imageFolder, report);
  if (!generation.Finish(&problem)) report.Warning("the last generation: " + problem);
  report.Line(FinishLine(status, saved));
  if (damaged || explained.exitStatus) return damaged ? damaged : explained.exitStatus;
  return status == 0 && saved ? kExitDone : kExitFailed;
}

}  // namespace

int SyncCommand(Options& options) {
  if (options.dryRun) return DryRunCommand(options);
  SyncReport report(options.verbosity);
  const ErrorReporter error = [&report](const std::string& line) { report.Error(line); };
  if (!ParseCreator(options.creator, &options.request.creator)) {
    error("the creator must be four characters, not \"" + options.creator + "\"");
    return kExitUsage;
  }
  if (const int checked = CheckSyncFolders(options, error)) return checked;
  mero::PosixFileSystem files;
  std::unique_ptr<mero::FolderLock> locks[2];
  if (const int locked = LockFolders(options, files, LockMode::kMake, locks, error)) {
    return locked;
  }
  options.request.userFolder = AbsoluteFolder(options.request.userFolder);
  const std::string& folder = options.request.userFolder;
  RemoveOwnLeftovers(files, folder);
  SyncLogFile log(files, folder + kLogFileName);
  log.Begin("merosync sync: handheld image " + options.imageFolder + ", user folder " + folder);
  std::string problem;
  // Written at the start too, so that a run that is killed leaves its
  // first line; a log that cannot be written takes nothing else.
  if (log.Write(&problem)) report.KeepIn(&log);
  if (!problem.empty()) report.Warning(log.Path() + ": cannot write the HotSync log: " + problem);
  const int exitStatus = LockedSync(options, files, report);
  if (!problem.empty() || log.Write(&problem)) return exitStatus;
  report.KeepIn(nullptr);
  report.Warning(log.Path() + ": cannot write the HotSync log: " + problem);
  return exitStatus;
}

}  // namespace merosync
