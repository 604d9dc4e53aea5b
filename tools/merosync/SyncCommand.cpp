// `sync`: the HotSync Manager's part around one run of the conduit.
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "image/ImageFolder.h"
#include "image/UserFile.h"
#include "merosync/Commands.h"
#include "merosync/ConduitModule.h"
#include "merosync/HostConfig.h"
#include "merosync/SyncChoice.h"
#include "sync20/Sync20.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

constexpr const char* kLogFileName = "merosync.log";
constexpr const char* kLockFileName = "merosync.lock";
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

void Warn(const std::string& line) {
  std::fprintf(stderr, "merosync: warning: %s\n", line.c_str());
}

std::string AsFolder(std::string folder) {
  if (!folder.empty() && !mero::host::IsPathSeparator(folder.back())) {
    folder += mero::host::PathSeparator();
  }
  return folder;
}

// The handheld's user: from the image's user file, or made for this user.
bool LoadUser(const Options& options, mero::image::HandheldUser* user) {
  const std::string path = options.imageFolder + "/" + mero::image::kUserFileName;
  bool found = false;
  std::string error;
  if (!mero::image::ReadUserFile(path, user, &found, &error)) {
    std::fprintf(stderr, "merosync: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  const std::string& wanted = options.request.userName;
  if (found && !CheckUserName(user->name, &error)) {
    std::fprintf(stderr, "merosync: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  if (found && !wanted.empty() && wanted != user->name) {
    std::fprintf(stderr, "merosync: the handheld belongs to \"%s\", not \"%s\"\n",
                 user->name.c_str(), wanted.c_str());
    return false;
  }
  if (!found) {
    if (wanted.empty()) {
      std::fprintf(stderr, "merosync: the handheld has no user yet: give --user\n");
      return false;
    }
    user->name = wanted;
    std::random_device random;
    while (user->userId == 0) user->userId = random();
  }
  return true;
}

int Finish(std::int32_t status, bool saved, std::FILE* logFile) {
  char line[96];
  if (status == 0 && saved) {
    std::snprintf(line, sizeof line, "synchronization finished\n");
  } else if (status == 0) {
    std::snprintf(line, sizeof line, "synchronization failed: the handheld image was not saved\n");
  } else {
    std::snprintf(line, sizeof line, "synchronization failed: status %d\n",
                  static_cast<int>(status));
  }
  std::fputs(line, stdout);
  if (logFile) std::fputs(line, logFile);
  return status == 0 && saved ? 0 : 1;
}

// One synchronization at a time holds an image and a user folder: both are
// locked before anything of either is touched. 0, kExitLocked or 2
// (reported).
int LockFolders(const Options& options, mero::FileSystem& files,
                std::unique_ptr<mero::FolderLock> locks[2]) {
  const std::uint32_t wait = static_cast<std::uint32_t>(options.waitSeconds * 1000);
  const struct {
    const std::string& folder;
    const char* what;
  } folders[] = {{options.imageFolder, "handheld image"},
                 {options.request.userFolder, "user folder"}};
  for (int i = 0; i < 2; ++i) {
    const std::string& folder = folders[i].folder;
    // A first synchronization makes the user's folder.
    if (i == 1 && mero::host::MakeFolders(folder) != mero::kStatusOk) {
      std::fprintf(stderr, "merosync: cannot make the %s %s: %s\n", folders[i].what, folder.c_str(),
                   mero::host::LastErrorText().c_str());
      return 2;
    }
    mero::host::ClearLastError();
    const mero::Status locked = files.LockFolder(folder, kLockFileName, wait, &locks[i]);
    if (locked == mero::kStatusFolderBusy) {
      std::fprintf(stderr, "merosync: another synchronization of %s is running\n",
                   folder.c_str());
      return kExitLocked;
    }
    if (locked != mero::kStatusOk) {
      std::fprintf(stderr, "merosync: cannot use the %s %s: %s\n", folders[i].what, folder.c_str(),
                   mero::host::LastErrorText("not a folder").c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace

int SyncCommand(Options& options) {
  if (!ParseCreator(options.creator, &options.request.creator)) {
    std::fprintf(stderr, "merosync: the creator must be four characters, not \"%s\"\n",
                 options.creator.c_str());
    return 2;
  }
  // The conduit must be given the folder and the name whole: they are
  // checked before anything is written.
  std::string refused;
  if (!CheckUserFolder(AsFolder(options.request.userFolder), &refused) ||
      (!options.request.userName.empty() && !CheckUserName(options.request.userName, &refused))) {
    std::fprintf(stderr, "merosync: %s\n", refused.c_str());
    return 2;
  }
  mero::FileSystem& files = mero::host::SystemFiles();
  std::unique_ptr<mero::FolderLock> locks[2];
  const int locked = LockFolders(options, files, locks);
  if (locked != 0) return locked;
  std::string registryName;
  const std::unique_ptr<mero::Registry> registry = mero::host::OpenHostRegistry(&registryName);
  HostConfig config(*registry);
  std::uint32_t desktopId = 0;
  if (!config.DesktopId(&desktopId)) {
    std::fprintf(stderr, "merosync: cannot keep this desktop's ID in %s\n", registryName.c_str());
    return 2;
  }
  mero::image::HandheldUser user;
  if (!LoadUser(options, &user)) return 2;
  const ConfiguredAction configured = config.Action(options.creator);
  if (!ChooseSyncType(options.syncType, configured, user.lastDesktopId, desktopId,
                      &options.request.syncType)) {
    std::fprintf(stderr, "merosync: unknown sync type \"%s\"\n", options.syncType.c_str());
    return 2;
  }
  ConduitModule conduit;
  std::string error;
  if (!conduit.Load(options.conduitPath, &error)) {
    std::fprintf(stderr, "merosync: %s\n", error.c_str());
    return 2;
  }
  mero::handheld::Handheld& handheld = *Sync20GetHandheld();
  mero::image::ImageFolder image(options.imageFolder, Warn);
  if (!image.Load(handheld)) return 2;
  handheld.SetClock(PalmNow());
  if (mero::host::IsTerminal(stderr)) handheld.SetProgressObserver(ShowProgress);
  // Each database reaches its file as soon as the conduit closes it, before
  // the conduit goes on (and, say, removes an installed file from the folder).
  handheld.SetCloseObserver(
      [&image](mero::handheld::Database& db) { return image.SaveDatabase(db); });

  options.request.userName = user.name;
  options.request.userFolder = AsFolder(options.request.userFolder);
  const std::string logPath = options.request.userFolder + kLogFileName;
  // Binary, so that Windows adds no CR to the log's lines.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(std::fopen(logPath.c_str(), "ab"),
                                                          std::fclose);
  if (!logFile) Warn(logPath + ": cannot append the HotSync log");
  const std::int32_t status = RunSync(conduit, options.request, stdout, logFile.get());
  handheld.SetProgressObserver(nullptr);
  handheld.SetCloseObserver(nullptr);
  if (status == mero::kStatusFolderBusy) {
    // Another host's synchronization holds the folder: this one did nothing.
    std::fprintf(stderr, "merosync: another synchronization of %s is running\n",
                 options.request.userFolder.c_str());
    return kExitLocked;
  }
  bool saved = image.Save(handheld);
  if (status == 0 && saved) {
    user.lastDesktopId = desktopId;
    // A this-time-only choice is used up by a synchronization that worked.
    if (configured.preferenceKind == kPreferenceOnce && options.syncType == "auto") {
      config.SetAction(options.creator, {configured.syncAction, kNoPreference});
    }
  }
  std::string userError;
  if (!mero::image::WriteUserFile(options.imageFolder + "/" + mero::image::kUserFileName, user,
                                  &userError)) {
    Warn(options.imageFolder + "/" + mero::image::kUserFileName + ": " + userError);
    saved = false;
  }
  return Finish(status, saved, logFile.get());
}

}  // namespace merosync
