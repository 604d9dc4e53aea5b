// The commands of merosync. Each returns the process's exit status (below).
#pragma once

#include <string>
#include <vector>

#include "merosync/ConduitModule.h"
#include "merosync/HostSession.h"

namespace merosync {

/// Exit statuses. 0: done; 1: a database (or the command's work) failed;
/// 2: the command could not start (bad arguments, a missing image, no
/// conduit module); 3: another synchronization holds the image or the user
/// folder; 4: the handheld belongs to another user; 5: an input is damaged
/// (a .pdb, .cdb, .bak or the image's user file that cannot be read).
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLocked = 3;
constexpr int kExitWrongUser = 4;
constexpr int kExitDamaged = 5;

/// The exit statuses as --help lists them.
extern const char* const kExitStatusHelp;

/// How much a synchronization tells on standard output.
enum class Verbosity { kQuiet, kNormal, kVerbose };

struct Options {
  SyncRequest request;
  std::string imageFolder;
  std::string creator = "MERO";
  std::string syncType = "auto";
  double waitSeconds = 0;  // sync: how long to wait for another sync of the same folders
  bool dryRun = false;     // sync: run against copies in memory, write nothing
  Verbosity verbosity = Verbosity::kNormal;
  bool restoreLast = false;  // restore: put back the last generation
  std::string conduitPath = DefaultConduitPath();
  std::string demoFolder;
  std::string action;  // configure: empty for the dialog
  bool makeDefault = false;
  std::string file;  // show, export
  bool csv = false;
  bool json = false;
  std::string dsn;       // show, export: `file` names a table of this data source
  std::string encoding;  // show, export: the output's charset; empty for the usual one
  std::vector<std::string> installFiles;  // install
  bool force = false;                     // install: replace files already there
};

int SyncCommand(Options& options);
/// `sync --dry-run`: what SyncCommand would do, written nowhere.
int DryRunCommand(Options& options);
int StatusCommand(Options& options);
int RestoreCommand(Options& options);
int ConfigureCommand(Options& options);
int InfoCommand(Options& options);
int ShowCommand(Options& options);
int ExportCommand(Options& options);
int DemoCommand(Options& options);
int InstallCommand(Options& options);

}  // namespace merosync
