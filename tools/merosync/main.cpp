// merosync: a command-line HotSync host for the MERO conduit.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "merosync/Commands.h"

namespace {

// Each list serves twice, as the words of the help text through Listed and as the set
// CLI::IsMember accepts, so a name added here reaches both. The match is exact and case-sensitive.
const std::vector<std::string> kSyncTypes = {
    "auto", "fast", "slow", "handheld-to-desktop", "desktop-to-handheld", "nothing"};
// A shorter choice than kSyncTypes: "auto" and "slow" are refused by configure --action.
const std::vector<std::string> kActions = {"fast", "desktop-to-handheld", "handheld-to-desktop",
                                           "nothing"};

// Joins names for a sentence: {"a", "b", "c"} gives "a, b or c", {"a", "b"} gives "a or b", and an
// empty list gives "".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The test for the first name comes before the one for the last, so a single name, which is
    // both, gets no " or " before it.
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text;
}

// The parser keeps a reference to the bound field and writes it during parse, so options has to
// outlive that call. capture_default_str reads the field at once for the help text, so a default
// has to be in place before this runs.
void AddConduitOption(CLI::App* command, merosync::Options& options) {
  command->add_option("--conduit", options.conduitPath, "the conduit module to load")
      ->capture_default_str();
}

// show and export: where the records come from and the output's charset.
void AddTableOptions(CLI::App* command, merosync::Options& options) {
  // With this option the positional argument of show and export names a table, not a path.
  command->add_option("--dsn", options.dsn,
                      "read the table FILE of this ODBC data source instead of a file");
  command->add_option("--encoding", options.encoding,
                      "the output's charset (default: the terminal's, else UTF-8)");
}

// sync and status: the image and folder, whose they are, what to run.
void AddSyncOptions(CLI::App* command, merosync::Options& options) {
  // Sync, status and restore all bind the same imageFolder field. They can share it because one
  // run takes one command.
  command
      ->add_option("--image", options.imageFolder,
                   "the handheld image: a folder of .pdb/.prc files")
      ->required();
  command->add_option("--folder", options.request.userFolder, "the user's desktop folder")
      ->required();
  command->add_option("--user", options.request.userName,
                      "the handheld user's name (needed when the image has no user yet)");
  command->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();
  command->add_option("--type", options.syncType, "the sync type: " + Listed(kSyncTypes))
      ->capture_default_str()
      ->check(CLI::IsMember(kSyncTypes));
  // The range includes both ends, from 0 to 86400 seconds (24 hours); a negative or longer wait is
  // a usage error.
  command
      ->add_option("--wait", options.waitSeconds,
                   "seconds to wait while another synchronization holds the image or the folder "
                   "(default: give up at once, exit status 3)")
      ->check(CLI::Range(0.0, 86400.0));
}

void AddVerbosityFlags(CLI::App* command, merosync::Options& options) {
  // Both flags set the one verbosity field through callbacks run while parsing, so if both are
  // given the callback that runs last decides. The lambdas hold options by reference.
  command->add_flag_callback(
      "-q,--quiet", [&options] { options.verbosity = merosync::Verbosity::kQuiet; },
      "print nothing on standard output (errors and warnings still go to standard error)");
  command->add_flag_callback(
      "-v,--verbose", [&options] { options.verbosity = merosync::Verbosity::kVerbose; },
      "list each record added, changed or deleted");
}

// The app owns the subcommand; the pointer returned is only for asking parsed() after the parse.
CLI::App* AddSyncCommand(CLI::App& app, merosync::Options& options) {
  CLI::App* sync = app.add_subcommand("sync", "synchronize a handheld image with a user folder");
  AddSyncOptions(sync, options);
  sync->add_flag("-n,--dry-run", options.dryRun,
                 "run against copies in memory and print what would change; write nothing");
  AddVerbosityFlags(sync, options);
  AddConduitOption(sync, options);
  return sync;
}

// Takes the options of sync except --dry-run and --conduit, so conduitPath keeps its default here.
CLI::App* AddStatusCommand(CLI::App& app, merosync::Options& options) {
  CLI::App* status =
      app.add_subcommand("status", "what the next sync would do, one line per database");
  AddSyncOptions(status, options);
  AddVerbosityFlags(status, options);
  return status;
}

CLI::App* AddRestoreCommand(CLI::App& app, merosync::Options& options) {
  CLI::App* restore = app.add_subcommand(
      "restore", "put the image and the user folder back as they were before the last sync");
  // Being required, the flag makes a bare "restore" a usage error, so the user has to spell out
  // what is put back.
  restore->add_flag("--last", options.restoreLast, "the last generation (the only one kept)")
      ->required();
  restore->add_option("--image", options.imageFolder, "the handheld image")->required();
  restore->add_option("--folder", options.request.userFolder, "the user's desktop folder")
      ->required();
  restore
      ->add_option("--wait", options.waitSeconds,
                   "seconds to wait while a synchronization holds the image or the folder")
      ->check(CLI::Range(0.0, 86400.0));
  return restore;
}

// A first word that names no command is named, with the ones there are.
bool IsUnknownCommand(int argc, char** argv, const CLI::App& app) {
  // No argument at all, or an option first such as --help, is left to the parser.
  if (argc < 2 || argv[1][0] == '-') return false;
  std::vector<std::string> names;
  // The empty filter asks for every registered command. Without an argument get_subcommands lists
  // only the parsed ones, and nothing has been parsed yet.
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  for (const std::string& name : names) {
    if (name == argv[1]) return false;
  }
  std::fprintf(stderr, "merosync: unknown command \"%s\": the commands are %s\n", argv[1],
               Listed(names).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"merosync: synchronize a handheld image's MERO databases with the desktop"};
  // Exactly one command per run, which the dispatch at the end of main relies on.
  app.require_subcommand(1);
  // The texts are joined as adjacent literals, so MERO_VERSION has to be a string literal.
  app.set_version_flag("--version", "merosync " MERO_VERSION);
  app.footer(merosync::kExitStatusHelp);
  merosync::Options options;

  CLI::App* sync = AddSyncCommand(app, options);
  CLI::App* status = AddStatusCommand(app, options);
  CLI::App* restore = AddRestoreCommand(app, options);

  CLI::App* configure = app.add_subcommand("configure", "choose the next synchronization's action");
  configure->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();
  configure->add_option("--action", options.action, Listed(kActions) + " (no dialog)")
      ->check(CLI::IsMember(kActions));
  configure->add_flag("--default", options.makeDefault, "keep the action for every later sync");
  AddConduitOption(configure, options);

  CLI::App* info =
      app.add_subcommand("info", "show the conduit and the configuration as it stands");
  AddConduitOption(info, options);
  info->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();

  CLI::App* show = app.add_subcommand("show", "show a .cdb, .cdi, .bak or .pdb file as a table");
  show->add_option("file", options.file, "the file (with --dsn: the table)")->required();
  CLI::App* exportFile = app.add_subcommand("export", "write a file's records as CSV or JSON");
  exportFile->add_option("file", options.file, "the file (with --dsn: the table)")->required();
  // Two independent flags: the parser accepts neither, one or both, and ExportCommand gets them as
  // they are.
  exportFile->add_flag("--csv", options.csv, "comma-separated values");
  exportFile->add_flag("--json", options.json, "a JSON array of records");
  AddTableOptions(show, options);
  AddTableOptions(exportFile, options);

  CLI::App* install = app.add_subcommand(
      "install", "copy .pdb/.prc files into an image and .cdi/.csm files into a user folder");
  install->add_option("files", options.installFiles, "the files to install")->required();
  // Neither destination is required by the parser, since which one is needed depends on the kinds
  // of file given.
  install->add_option("--image", options.imageFolder, "the handheld image (for .pdb and .prc)");
  install->add_option("--folder", options.request.userFolder,
                      "the user's desktop folder (for .cdi and .csm)");
  install->add_flag("--force", options.force, "replace a file or database already there");

  CLI::App* demo =
      app.add_subcommand("demo", "make a sample handheld and user folder and sync them");
  demo->add_option("folder", options.demoFolder, "where to make the demo (default: a temp folder)");
  AddConduitOption(demo, options);

  // Has to follow the last add_subcommand, or a command registered later would be refused, and
  // precede the parse, whose own message would otherwise be the one shown.
  if (IsUnknownCommand(argc, argv, app)) return merosync::kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with success.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // A bad option after "sync" points to "merosync sync --help"; one before any command points to
    // "merosync --help".
    const std::string command = argc > 1 && argv[1][0] != '-' ? std::string(" ") + argv[1] : "";
    std::fprintf(stderr, "merosync: %s\nRun \"merosync%s --help\" for more information.\n",
                 e.what(), command.c_str());
    // The parser's own error codes are dropped, so every usage mistake ends with the same exit
    // status.
    return merosync::kExitUsage;
  }
  if (sync->parsed()) return merosync::SyncCommand(options);
  if (status->parsed()) return merosync::StatusCommand(options);
  if (restore->parsed()) return merosync::RestoreCommand(options);
  if (configure->parsed()) return merosync::ConfigureCommand(options);
  if (info->parsed()) return merosync::InfoCommand(options);
  if (show->parsed()) return merosync::ShowCommand(options);
  if (exportFile->parsed()) return merosync::ExportCommand(options);
  if (install->parsed()) return merosync::InstallCommand(options);
  // Needs no test: a successful parse means one command was given, and the other seven have been
  // ruled out. A new command needs its own line above this one, or it would run the demo.
  return merosync::DemoCommand(options);
}
