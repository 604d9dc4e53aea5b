// merosync: a command-line HotSync host for the MERO conduit.
#include <CLI/CLI.hpp>
#include <string>

#include "merosync/Commands.h"

namespace {

void AddConduitOption(CLI::App* command, merosync::Options& options) {
  command->add_option("--conduit", options.conduitPath, "the conduit module to load")
      ->capture_default_str();
}

// show and export: where the records come from and the output's charset.
void AddTableOptions(CLI::App* command, merosync::Options& options) {
  command->add_option("--dsn", options.dsn,
                      "read the table FILE of this ODBC data source instead of a file");
  command->add_option("--encoding", options.encoding,
                      "the output's charset (default: the terminal's, else UTF-8)");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"merosync: synchronize a handheld image's MERO databases with the desktop"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "merosync " MERO_VERSION);
  merosync::Options options;

  CLI::App* sync = app.add_subcommand("sync", "synchronize a handheld image with a user folder");
  sync->add_option("--image", options.imageFolder,
                   "the handheld image: a folder of .pdb/.prc files")
      ->required();
  sync->add_option("--folder", options.request.userFolder, "the user's desktop folder")->required();
  sync->add_option("--user", options.request.userName,
                   "the handheld user's name (needed when the image has no user yet)");
  sync->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();
  sync->add_option("--type", options.syncType,
                   "auto, fast, slow, handheld-to-desktop, desktop-to-handheld or nothing")
      ->capture_default_str();
  sync->add_option("--wait", options.waitSeconds,
                   "seconds to wait while another synchronization holds the image or the folder "
                   "(default: give up at once, exit status 3)")
      ->check(CLI::Range(0.0, 86400.0));
  AddConduitOption(sync, options);

  CLI::App* configure = app.add_subcommand("configure", "choose the next synchronization's action");
  configure->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();
  configure->add_option("--action", options.action,
                        "fast, desktop-to-handheld, handheld-to-desktop or nothing (no dialog)");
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
  exportFile->add_flag("--csv", options.csv, "comma-separated values");
  exportFile->add_flag("--json", options.json, "a JSON array of records");
  AddTableOptions(show, options);
  AddTableOptions(exportFile, options);

  CLI::App* install = app.add_subcommand(
      "install", "copy .pdb/.prc files into an image and .cdi/.csm files into a user folder");
  install->add_option("files", options.installFiles, "the files to install")->required();
  install->add_option("--image", options.imageFolder, "the handheld image (for .pdb and .prc)");
  install->add_option("--folder", options.request.userFolder,
                      "the user's desktop folder (for .cdi and .csm)");
  install->add_flag("--force", options.force, "replace a file or database already there");

  CLI::App* demo =
      app.add_subcommand("demo", "make a sample handheld and user folder and sync them");
  demo->add_option("folder", options.demoFolder, "where to make the demo (default: a temp folder)");
  AddConduitOption(demo, options);

  CLI11_PARSE(app, argc, argv);
  if (sync->parsed()) return merosync::SyncCommand(options);
  if (configure->parsed()) return merosync::ConfigureCommand(options);
  if (info->parsed()) return merosync::InfoCommand(options);
  if (show->parsed()) return merosync::ShowCommand(options);
  if (exportFile->parsed()) return merosync::ExportCommand(options);
  if (install->parsed()) return merosync::InstallCommand(options);
  return merosync::DemoCommand(options);
}
