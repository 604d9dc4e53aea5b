/*
 * Builds, once per process, the set of rules a model run treats as not kept, and gives a rule's
 * name for messages. The set starts from the list in this file; one environment variable empties
 * it and another takes out single rules by name, both looked up through the same name table.
 */
#include "model/Unmended.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace mero::model {
namespace {

struct Switch {
  Unmended rule;
  const char* name;
};

// A rule missing from this table cannot be taken out by name and is printed as "?".
const Switch kSwitches[] = {
    {Unmended::kSlowSyncWithoutBak, "kSlowSyncWithoutBak"},
    {Unmended::kFailedOperationAdvancesBak, "kFailedOperationAdvancesBak"},
    {Unmended::kModifiedWithIdZero, "kModifiedWithIdZero"},
    {Unmended::kNoOperationClearsMarkers, "kNoOperationClearsMarkers"},
    {Unmended::kDeletionPassFailureLosesDeletion, "kDeletionPassFailureLosesDeletion"},
    {Unmended::kFailedReadNotReported, "kFailedReadNotReported"},
    {Unmended::kNotFoundModifyUnlogged, "kNotFoundModifyUnlogged"},
    {Unmended::kPartialCopyNotReported, "kPartialCopyNotReported"},
    {Unmended::kFailedCloseCommitsDesktop, "kFailedCloseCommitsDesktop"},
    {Unmended::kHeaderReadFailureSilent, "kHeaderReadFailureSilent"},
    {Unmended::kResetSyncFlagsFailureIgnored, "kResetSyncFlagsFailureIgnored"},
    {Unmended::kCommsErrorSwallowed, "kCommsErrorSwallowed"},
    {Unmended::kBakTakesUnsentChanges, "kBakTakesUnsentChanges"},
    {Unmended::kDeleteOfFlaggedRecord, "kDeleteOfFlaggedRecord"},
};

// The rules the product does not keep yet. When a mend lands, take its line
// out: the random runs then try the inputs that broke it, and its
// reproduction case must pass.
const std::vector<Unmended> kNotYetMended = {};

}  // namespace

const std::set<Unmended>& NotYetMended() {
  // The environment is read at the first call only, so a variable set later has no effect.
  static const std::set<Unmended> kUnmended = [] {
    std::set<Unmended> unmended;
    const char* all = std::getenv("MERO_MODEL_ALL_INPUTS");
    if (all != nullptr && std::strcmp(all, "1") == 0) return unmended;
    unmended.insert(kNotYetMended.begin(), kNotYetMended.end());
    const char* mended = std::getenv("MERO_MODEL_MENDED");
    // Commas round the list and round each name make only whole names match: "kA,kB" becomes
    // ",kA,kB,", where ",kB," is found but ",k," is not. A space after a comma would keep the name
    // behind it from matching.
    const std::string names = mended != nullptr ? "," + std::string(mended) + "," : "";
    for (const Switch& entry : kSwitches) {
      if (names.find("," + std::string(entry.name) + ",") != std::string::npos) {
        unmended.erase(entry.rule);
      }
    }
    return unmended;
  }();
  return kUnmended;
}

const char* UnmendedName(Unmended rule) {
  for (const Switch& entry : kSwitches) {
    if (entry.rule == rule) return entry.name;
  }
  return "?";
}

}  // namespace mero::model
