#include "model/Unmended.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace mero::model {

const std::set<Unmended>& NotYetMended() {
  static const std::set<Unmended> kUnmended = [] {
    const char* all = std::getenv("MERO_MODEL_ALL_INPUTS");
    if (all != nullptr && std::strcmp(all, "1") == 0) return std::set<Unmended>();
    std::set<Unmended> unmended{
        Unmended::kSlowSyncWithoutBak,           Unmended::kFailedOperationAdvancesBak,
        Unmended::kModifiedWithIdZero,           Unmended::kNoOperationClearsMarkers,
        Unmended::kCommsErrorInDeletionPass,     Unmended::kFailedReadNotReported,
        Unmended::kNotFoundModifyUnlogged,       Unmended::kPartialCopyNotReported,
        Unmended::kFailedCloseCommitsDesktop,    Unmended::kHeaderReadFailureSilent,
        Unmended::kResetSyncFlagsFailureIgnored, Unmended::kCommsErrorSwallowed,
        Unmended::kBakTakesUnsentChanges,        Unmended::kDeleteOfFlaggedRecord,
    };
    // MERO_MODEL_MENDED=kName,kName takes those switches out, to try a mend.
    const char* mended = std::getenv("MERO_MODEL_MENDED");
    const std::string names = mended != nullptr ? "," + std::string(mended) + "," : "";
    for (auto it = unmended.begin(); it != unmended.end();) {
      const bool out = names.find("," + std::string(UnmendedName(*it)) + ",") != std::string::npos;
      it = out ? unmended.erase(it) : std::next(it);
    }
    return unmended;
  }();
  return kUnmended;
}

const char* UnmendedName(Unmended rule) {
  static const char* const kNames[] = {
      "kSlowSyncWithoutBak",       "kFailedOperationAdvancesBak",   "kModifiedWithIdZero",
      "kNoOperationClearsMarkers", "kCommsErrorInDeletionPass",     "kFailedReadNotReported",
      "kNotFoundModifyUnlogged",   "kPartialCopyNotReported",       "kFailedCloseCommitsDesktop",
      "kHeaderReadFailureSilent",  "kResetSyncFlagsFailureIgnored", "kCommsErrorSwallowed",
      "kBakTakesUnsentChanges",    "kDeleteOfFlaggedRecord",
  };
  return kNames[static_cast<int>(rule)];
}

}  // namespace mero::model
