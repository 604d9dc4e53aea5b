// `sync`: the HotSync Manager's part around one run of the conduit.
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
#include "sync20/Sync20.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

constexpr std::uint32_t kPalmEpochOffset = 2082844800u;  // 1904-01-01 to 1970-01-01

// Handheld dates count local seconds since 1904.
std::uint32_t PalmNow() {
  return static_cast<std::uint32_t>(mero::host::LocalClockSeconds()) + kPalmEpochOffset;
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
      static_cast<void>(files.RemoveFile(folder + name));  // else the next run's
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

// What the steps of one synchronization share.
struct Run {
  Options& options;
  mero::FileSystem& files;
  SyncReport& report;
  HostConfig& config;
  SyncStart start;
  ConduitModule conduit;
  std::unique_ptr<Generation> generation;
};

// After the conduit: the image and the user file saved, what happened said
// and the last generation finished. The exit status.
int Conclude(Run& run, mero::image::ImageFolder& image, mero::handheld::Handheld& handheld,
             const FolderState& before, const LogWatcher& watcher, std::int32_t status) {
  Options& options = run.options;
  const std::string& folder = options.request.userFolder;
  const FolderState after = CaptureFolderState(handheld, options.request.creator, folder, run.files,
                                               ReadTableState, &before);
  bool saved = image.Save(handheld);
  if (status == 0 && saved) {
    run.start.user.lastDesktopId = run.start.desktopId;
    // A this-time-only choice is used up by a synchronization that worked.
    const ConfiguredAction& configured = run.start.configured;
    if (configured.preferenceKind == mero::kPreferenceThisTime && options.syncType == "auto") {
      run.config.SetAction(options.creator, {configured.syncAction, mero::kPreferenceNone});
    }
  }
  const std::string userFile =
      options.imageFolder + mero::host::PathSeparator() + mero::image::kUserFileName;
  std::string problem;
  if (!mero::image::WriteUserFile(userFile, run.start.user, &problem)) {
    run.report.Warning(userFile + ": " + problem);
    saved = false;
  }
  std::vector<DatabaseOutcome> outcomes =
      CompareStates(before, after, options.request.syncType, watcher);
  const Explanations explained = ExplainFailures(&outcomes, before, status != 0, folder, run.files);
  run.report.Summary(outcomes);
  for (const std::string& message : explained.messages) run.report.Error(message);
  const int damaged = WarnAboutLeftOut(image.SkippedFiles(), before, options.creator,
                                       options.imageFolder, run.report);
  if (!run.generation->Finish(&problem)) run.report.Warning("the last generation: " + problem);
  run.report.Line(FinishLine(status, saved));
  if (damaged || explained.exitStatus) return damaged ? damaged : explained.exitStatus;
  return status == 0 && saved ? kExitDone : kExitFailed;
}

// The image loaded, the conduit run over it and the outcome told.
int SynchronizeImage(Run& run) {
  Options& options = run.options;
  mero::handheld::Handheld& handheld = *Sync20GetHandheld();
  mero::image::ImageFolder image(options.imageFolder,
                                 [&run](const std::string& line) { run.report.Warning(line); });
  if (!image.Load(handheld)) return kExitUsage;
  handheld.SetClock(PalmNow());
  if (mero::host::IsTerminal(stderr) && run.report.Level() != Verbosity::kQuiet) {
    handheld.SetProgressObserver(ShowProgress);
  }
  // Each database reaches its file as soon as the conduit closes it, before
  // the conduit goes on (and, say, removes an installed file from the folder).
  handheld.SetCloseObserver(
      [&image](mero::handheld::Database& db) { return image.SaveDatabase(db); });
  options.request.userName = run.start.user.name;
  const FolderState before = CaptureFolderState(
      handheld, options.request.creator, options.request.userFolder, run.files, ReadTableState);
  LogWatcher watcher(handheld);
  const std::int32_t status =
      RunSync(run.conduit, options.request, [&](const char* text, std::int32_t activity) {
        watcher.Note(text, activity);
        run.report.Entry(text, activity);
      });
  handheld.SetProgressObserver(nullptr);
  handheld.SetCloseObserver(nullptr);
  if (status != mero::kStatusFolderBusy)
    return Conclude(run, image, handheld, before, watcher, status);
  // Another host's synchronization holds the folder: this one did nothing.
  run.report.Error("another synchronization of " + options.request.userFolder + " is running");
  std::string problem;
  if (!run.generation->Finish(&problem)) run.report.Warning("the last generation: " + problem);
  return kExitLocked;
}

// Everything of a synchronization once both folders are held and the log
// is open: the exit status.
int LockedSync(Options& options, mero::FileSystem& files, SyncReport& report) {
  const ErrorReporter error = [&report](const std::string& line) { report.Error(line); };
  std::string registryName;
  const std::unique_ptr<mero::Registry> registry = mero::host::OpenHostRegistry(&registryName);
  HostConfig config(*registry);
  Run run{options, files, report, config, {}, {}, nullptr};
  if (const int prepared = PrepareSync(options, config, registryName, true, &run.start, error)) {
    return prepared;
  }
  std::string problem;
  if (!run.conduit.Load(options.conduitPath, &problem)) {
    error(problem);
    return kExitUsage;
  }
  run.generation =
      std::make_unique<Generation>(options.imageFolder, options.request.userFolder, files);
  if (!run.generation->Keep(&problem)) {
    error("cannot keep the last generation: " + problem + "; nothing was synchronized");
    return kExitUsage;
  }
  return SynchronizeImage(run);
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
  // The conduit must be given the folder and the name whole: they are
  // checked before anything is written.
  std::string refused;
  if (!CheckUserFolder(AbsoluteFolder(options.request.userFolder), &refused) ||
      (!options.request.userName.empty() && !CheckUserName(options.request.userName, &refused))) {
    error(refused);
    return kExitUsage;
  }
  mero::FileSystem& files = mero::host::SystemFiles();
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
