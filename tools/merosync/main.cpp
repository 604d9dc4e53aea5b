// merosync: a command-line HotSync host for the MERO conduit.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "merosync/Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"merosync: synchronize a handheld's MERO databases with the desktop"};
  app.require_subcommand(1);
  merosync::Options options;

  CLI::App* sync = app.add_subcommand("sync", "run the conduit once over the handheld");
  sync->add_option("--folder", options.request.userFolder, "the user's desktop folder")
      ->required();
  sync->add_option("--user", options.request.userName, "the handheld user's name")->required();
  sync->add_option("--creator", options.creator, "the conduit's creator code")
      ->capture_default_str();
  sync->add_option("--type", options.syncType,
                   "fast, slow, handheld-to-desktop, desktop-to-handheld or nothing")
      ->capture_default_str();
  sync->add_option("--card", options.request.card, "the handheld's memory card")
      ->capture_default_str();
  sync->add_option("--conduit", options.conduitPath, "the conduit module to load")
      ->capture_default_str();

  CLI::App* info = app.add_subcommand("info", "show the conduit's name, version and information");
  info->add_option("--conduit", options.conduitPath, "the conduit module to load")
      ->capture_default_str();

  CLI::App* demo = app.add_subcommand("demo", "synchronize a small sample handheld");
  demo->add_option("folder", options.demoFolder, "where to keep the demo's files");
  demo->add_option("--conduit", options.conduitPath, "the conduit module to load")
      ->capture_default_str();

  CLI11_PARSE(app, argc, argv);
  if (sync->parsed()) return merosync::SyncCommand(options);
  if (info->parsed()) return merosync::InfoCommand(options);
  return merosync::DemoCommand(options);
}
