#include "merosync/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "merosync/ConduitModule.h"
#include "merosync/SampleHandheld.h"
#include "sync20/Sync20.h"

namespace merosync {
namespace {

bool LoadConduit(const Options& options, ConduitModule* conduit) {
  std::string error;
  if (conduit->Load(options.conduitPath, &error)) return true;
  std::fprintf(stderr, "merosync: %s\n", error.c_str());
  return false;
}

// The user folder is a prefix of every desktop path: it ends with its separator.
std::string AsFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

int ReportStatus(std::int32_t status) {
  if (status == 0) {
    std::printf("synchronization finished\n");
    return 0;
  }
  std::printf("synchronization failed: status %d\n", static_cast<int>(status));
  return 1;
}

}  // namespace

int SyncCommand(Options& options) {
  if (!ParseCreator(options.creator, &options.request.creator)) {
    std::fprintf(stderr, "merosync: the creator must be four characters, not \"%s\"\n",
                 options.creator.c_str());
    return 2;
  }
  if (!ParseSyncType(options.syncType, &options.request.syncType)) {
    std::fprintf(stderr, "merosync: unknown sync type \"%s\"\n", options.syncType.c_str());
    return 2;
  }
  ConduitModule conduit;
  if (!LoadConduit(options, &conduit)) return 2;
  options.request.userFolder = AsFolder(options.request.userFolder);
  mero::handheld::Handheld& handheld = *Sync20GetHandheld();
  if (handheld.DatabaseCount() == 0) FillSampleHandheld(handheld, options.request.creator);
  return ReportStatus(RunSync(conduit, options.request, stdout));
}

int InfoCommand(Options& options) {
  ConduitModule conduit;
  if (!LoadConduit(options, &conduit)) return 2;
  char name[256] = {};
  if (conduit.getConduitName(name, sizeof name) != 0) {
    std::fprintf(stderr, "merosync: the conduit gave no name\n");
    return 1;
  }
  const unsigned version = conduit.getConduitVersion();
  std::printf("name:     %s\n", name);
  std::printf("version:  %u.%u\n", (version >> 8) & 0xFF, version & 0xFF);
  std::int32_t word = 0;
  std::int32_t size = sizeof word;
  if (conduit.getConduitInfo(1, nullptr, &word, &size) == 0) {
    std::printf("framework version: 0x%04X\n", static_cast<unsigned>(word));
  }
  size = sizeof word;
  if (conduit.getConduitInfo(2, nullptr, &word, &size) == 0) {
    std::printf("default action:    %d\n", static_cast<int>(word));
  }
  return 0;
}

int DemoCommand(Options& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder = options.demoFolder.empty() ? fs::temp_directory_path() / "merosync-demo"
                                               : fs::path(options.demoFolder);
  fs::create_directories(folder / "user", error);
  if (error) {
    std::fprintf(stderr, "merosync: cannot make %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 2;
  }
  // The demo keeps its registry beside its files, not in the user's own.
  const std::string registry = (folder / "registry").string();
  setenv("MERO_REGISTRY", registry.c_str(), 1);
  options.request.userName = "Demo User";
  options.request.userFolder = (folder / "user").string();
  std::printf("demo folder: %s\n\n", folder.c_str());
  return SyncCommand(options);
}

}  // namespace merosync
