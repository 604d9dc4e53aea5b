// `configure` and `info`: the conduit's own answers.
#include "merosync/Commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "merosync/ConduitModule.h"
#include "merosync/HostConfig.h"
#include "platform/HostRecords.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

// Prints the reason itself, so callers only have to return their exit status.
bool LoadConduit(const Options& options, ConduitModule* conduit) {
  std::string error;
  if (conduit->Load(options.conduitPath, &error)) return true;
  std::fprintf(stderr, "merosync: %s\n", error.c_str());
  return false;
}

// The actions the dialog offers: every sync type but slow, which it shows as
// "synchronize" (fast).
bool ParseAction(const std::string& name, std::int32_t* action) {
  // For slow this returns false with *action already overwritten, so a caller must drop the value
  // on failure.
  return ParseSyncType(name, action) && *action != mero::kSyncTypeSlow;
}

// Never returns null, so the result can go straight to printf: slow and codes without a name both
// read "fast".
const char* NameOfAction(std::int32_t action) {
  const char* name = action == mero::kSyncTypeSlow ? nullptr : SyncTypeName(action);
  return name ? name : "fast";
}

// What the host's configuration holds for `options.creator`: the action the
// next syncs take (as `configure` left it), this desktop's ID and where both
// are kept.
int PrintConfiguration(const Options& options, std::int32_t conduitDefault) {
  std::uint32_t creator = 0;
  if (!ParseCreator(options.creator, &creator)) {
    std::fprintf(stderr, "merosync: the creator must be four characters, not \"%s\"\n",
                 options.creator.c_str());
    return 2;
  }
  std::string registryName;
  // Declared before `config`, which is built on it, so that it is destroyed after it.
  const std::unique_ptr<mero::Registry> registry = mero::host::OpenHostRegistry(&registryName);
  HostConfig config(*registry);
  const ConfiguredAction chosen = config.Action(options.creator);
  // A choice for one sync does not replace the default. With a stored this-time choice of "do
  // nothing" and a conduit default of fast, this prints fast as the conduit's own and the block
  // below adds the one-time action.
  if (chosen.preferenceKind == mero::kPreferenceDefault) {
    std::printf("default action:    %s (chosen with configure)\n", NameOfAction(chosen.syncAction));
  } else {
    std::printf("default action:    %s (the conduit's own)\n", NameOfAction(conduitDefault));
  }
  if (chosen.preferenceKind == mero::kPreferenceThisTime) {
    std::printf("next sync only:    %s (chosen with configure)\n", NameOfAction(chosen.syncAction));
  }
  std::uint32_t desktopId = 0;
  if (config.StoredDesktopId(&desktopId)) {
    std::printf("desktop ID:        0x%08X\n", static_cast<unsigned>(desktopId));
  } else {
    std::printf("desktop ID:        none yet (made by the first sync)\n");
  }
  std::printf("registry:          %s\n", registryName.c_str());
  return 0;
}

}  // namespace

// Takes the choice from the options when an action is given, without loading the conduit, and
// otherwise from the conduit's dialog. Both ways meet at SetAction, and every earlier return
// leaves the stored choice as it was.
int ConfigureCommand(Options& options) {
  std::uint32_t creator = 0;
  if (!ParseCreator(options.creator, &creator)) {
    std::fprintf(stderr, "merosync: the creator must be four characters, not \"%s\"\n",
                 options.creator.c_str());
    return 2;
  }
  std::string registryName;
  const std::unique_ptr<mero::Registry> registry = mero::host::OpenHostRegistry(&registryName);
  HostConfig config(*registry);
  ConfiguredAction chosen = config.Action(options.creator);
  if (!options.action.empty()) {
    if (!ParseAction(options.action, &chosen.syncAction)) {
      std::fprintf(stderr, "merosync: unknown action \"%s\"\n", options.action.c_str());
      return 2;
    }
    // makeDefault counts only here; in the other branch the dialog supplies the kind.
    chosen.preferenceKind =
        options.makeDefault ? mero::kPreferenceDefault : mero::kPreferenceThisTime;
  } else {
    ConduitModule conduit;
    if (!LoadConduit(options, &conduit)) return 2;
    mero::ConduitPreferences preferences;
    // Zeroed so that the conduit gets no stray bytes; only the stored action is passed in for the
    // dialog to start from.
    std::memset(&preferences, 0, sizeof preferences);
    preferences.syncAction = chosen.syncAction;
    // Any non-zero result is taken as a cancel and ends the command with status 1.
    if (conduit.configureConduit(&preferences) != 0) {
      std::printf("cancelled: nothing changed\n");
      return 1;
    }
    chosen.syncAction = preferences.syncAction;
    chosen.preferenceKind = preferences.preferenceKind;
  }
  if (!config.SetAction(options.creator, chosen)) {
    std::fprintf(stderr, "merosync: cannot store the choice in %s\n", registryName.c_str());
    return 1;
  }
  std::printf("next synchronization of %s: %s (%s)\n", options.creator.c_str(),
              NameOfAction(chosen.syncAction),
              chosen.preferenceKind == mero::kPreferenceDefault ? "from now on" : "this time only");
  return 0;
}

// Only a failed load or a missing name ends the command early; an information question that fails
// just leaves its line out.
int InfoCommand(Options& options) {
  ConduitModule conduit;
  if (!LoadConduit(options, &conduit)) return 2;
  char name[256] = {};
  if (conduit.getConduitName(name, sizeof name) != 0) {
    std::fprintf(stderr, "merosync: the conduit gave no name\n");
    return 1;
  }
  const unsigned version = conduit.getConduitVersion();
  std::printf("conduit module:    %s\n", options.conduitPath.c_str());
  std::printf("name:              %s\n", name);
  // The major number is in the second byte and the minor in the lowest: 0x0203 prints as 2.3.
  std::printf("version:           %u.%u\n", (version >> 8) & 0xFF, version & 0xFF);
  mero::ConduitNameRequest request{};
  request.version = 1;
  request.size = sizeof request;
  char infoName[256] = {};
  std::int32_t size = sizeof infoName;
  if (conduit.getConduitInfo(0, &request, infoName, &size) == 0) {
    std::printf("conduit name:      %s\n", infoName);
  }
  std::int32_t word = 0;
  // The previous call may have changed the size, so it is set again for the word.
  size = sizeof word;
  if (conduit.getConduitInfo(1, nullptr, &word, &size) == 0) {
    std::printf("framework version: 0x%04X\n", static_cast<unsigned>(word));
  }
  // Stands when the conduit does not answer question 2.
  std::int32_t conduitDefault = mero::kSyncTypeFast;
  size = sizeof word;
  if (conduit.getConduitInfo(2, nullptr, &word, &size) == 0) conduitDefault = word;
  // A bad creator is noticed only here, so status 2 can follow after the conduit's details are
  // printed.
  return PrintConfiguration(options, conduitDefault);
}

}  // namespace merosync
