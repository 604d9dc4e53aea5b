// Rules of the merge that the conduit does not keep yet. While a rule is in
// the set, the model run keeps its random inputs away from what breaks it, and
// its reproduction case is expected to fail; the set shrinks as the mends
// land. MERO_MODEL_ALL_INPUTS=1 empties it, to show what still fails, and
// MERO_MODEL_MENDED=kName,kName takes out the switches named.
#pragma once

#include <cstdint>
#include <set>

namespace mero::model {

enum class Unmended : std::uint8_t {
  /// Issue 13 item 1: a slow synchronization without .bak neither merges
  /// soundly nor refuses; the failure is dropped and the .bak written.
  kSlowSyncWithoutBak,
  /// Issue 13 item 1: a failed operation (a refused write, delete, purge,
  /// delete-all or count) is dropped unless it is a communications error,
  /// so the run closes with status 0 and the .bak takes the unsent changes.
  kFailedOperationAdvancesBak,
  /// Issue 13 item 2: a desktop record with Modified and ID 0 reaches the
  /// handheld unlinked.
  kModifiedWithIdZero,
  /// Issue 13 item 3: a sync type that runs no operation clears the
  /// handheld's change markers.
  kNoOperationClearsMarkers,
  /// Issue 13 item 4: a communications error in the deletion pass still
  /// purges the desktop's deletions, and so does any other refused delete
  /// (only logged): the next synchronization brings the record back.
  kDeletionPassFailureLosesDeletion,
  /// Issue 13 item 5: a failed read in a fast or slow synchronization closes
  /// with status 0 and code 20.
  kFailedReadNotReported,
  /// Issue 13 item 6: a modification refused as "not found" adds the record
  /// again without a log line.
  kNotFoundModifyUnlogged,
  /// Issue 13 item 7: a partial handheld-to-desktop copy after a refused read,
  /// and a communications error of the header block's write-back, are hidden.
  kPartialCopyNotReported,
  /// Issue 12 item 1: a failed close of the handheld database (the host could
  /// not make the session lasting) is ignored: the desktop commits.
  kFailedCloseCommitsDesktop,
  /// Not filed yet: a failed read of the header block skips the database
  /// silently, closing with status 0 and code 20.
  kHeaderReadFailureSilent,
  /// Not filed yet: a failed clearing of the handheld's change markers is
  /// ignored.
  kResetSyncFlagsFailureIgnored,
  /// Not filed yet: a communications error from the position map, or from
  /// the purge after a handheld-to-desktop copy, is not kept: the driver goes
  /// on using the link, closes with code 20 and copies the .bak.
  kCommsErrorSwallowed,
  /// Not filed yet: the .bak is a copy of the .cdb even when records in it
  /// still wait to be sent (a modification refused with 16403 or 16404, a
  /// sync type that ran no operation), so the next slow synchronization takes
  /// the unsent value for the last synchronized one and doubles the record.
  kBakTakesUnsentChanges,
  /// Not filed yet: a desktop record with Deleted and Modified (or New) is
  /// sent to the handheld and kept, unless no unflagged-but-Modified record
  /// sorts before it.
  kDeleteOfFlaggedRecord,
};

/// The rules not yet mended, as the product stands on this branch (the list
/// in Unmended.cpp), less those MERO_MODEL_MENDED names.
const std::set<Unmended>& NotYetMended();
/// The name of the switch, for messages.
const char* UnmendedName(Unmended rule);

}  // namespace mero::model
