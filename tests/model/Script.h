// The steps of a model run: edits a user makes on either side, and
// synchronizations, some of them meeting a failure of the synchronization
// library. A script is plain data, so a failing run can be printed as the
// C++ of a case, shrunk, and replayed step by step.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/Status.h"
#include "support/ScriptedSyncLibrary.h"

namespace mero::model {

enum class Act : std::uint8_t {
  kHandheldAdd,             // a new record, marked changed
  kHandheldEdit,            // a new value, marked changed
  kHandheldDelete,          // marked deleted, its values dropped
  kHandheldArchive,         // marked deleted with the archive bit, its values kept
  kHandheldVanish,          // removed without a trace, from a record changed on the desktop
  kDesktopAdd,              // a record with New and ID 0
  kDesktopAddModifiedNoId,  // a record with Modified and ID 0, as a script may write one
  kDesktopEdit,             // a new value; an unflagged record gets Modified
  kDesktopDelete,           // an unflagged record gets Deleted
  kDesktopDeleteFlagged,    // a record with New or Modified gets Deleted as well
  kSameEditBothSides,       // one new value for a record on both sides
  kLoseBak,                 // the .bak file is removed
  kSetSyncMode,             // the handheld header block's sync mode becomes `pick`
  kSetDesktopSyncMode,      // the .cdb's sync mode becomes `pick` (with or without override)
  kSync,
};

enum class FaultKind : std::uint8_t {
  kOnce,               // that call fails, later ones go through
  kLinkLost,           // that call and every later one fail
  kCloseNotPersisted,  // a failed close: the handheld keeps nothing of the session
};

struct Fault {
  SyncOp op = SyncOp::kReadRecordByIndex;
  int nth = 1;  // which call of `op`, counted from the start of the attempt
  Status status = kStatusOk;
  FaultKind kind = FaultKind::kOnce;
  /// `nth` counts every call of the attempt, whatever its operation: the run
  /// finds out which call that is before the attempt.
  bool anyCall = false;
};

struct Step {
  Act act = Act::kSync;
  std::uint32_t pick = 0;  // the eligible record, modulo their count; the mode of kSet...Mode
  std::int32_t syncType = 0;
  /// kSync: one failure for each attempt; an attempt that meets its failure
  /// is followed by the next one, of `retryType`, and the chain ends with the
  /// first attempt that meets none.
  std::vector<Fault> faults;
  std::int32_t retryType = 0;
};
using Script = std::vector<Step>;

// Builders, for hand-written cases.
Step HhAdd();
Step HhEdit(std::uint32_t pick);
Step HhDelete(std::uint32_t pick);
Step HhArchive(std::uint32_t pick);
Step HhVanish(std::uint32_t pick);
Step PcAdd();
Step PcAddModifiedNoId();
Step PcEdit(std::uint32_t pick);
Step PcDelete(std::uint32_t pick);
Step PcDeleteFlagged(std::uint32_t pick);
Step SameEdit(std::uint32_t pick);
Step LoseBak();
Step SetMode(std::uint32_t mode);
/// `mode` with kDesktopOverride wins over the header block's mode.
Step SetDesktopMode(std::uint32_t mode);
/// Retries, after a failed attempt, are of the same type unless told.
Step Sync(std::int32_t syncType, std::vector<Fault> faults = {});
Step Sync(std::int32_t syncType, std::vector<Fault> faults, std::int32_t retryType);
Fault Once(SyncOp op, int nth, Status status);
Fault LinkLost(SyncOp op, int nth, Status status);
Fault CloseNotPersisted(int nth);
/// The `nth` call of the attempt, of whatever operation, fails once or, with
/// a communications error, loses the link.
Fault AtCall(int nth, Status status);

/// The step as the builder call that makes it, e.g. "HhEdit(3)".
std::string ToCode(const Step& step);
std::string ToCode(const Script& script);

/// A random script of `steps` steps, the same for the same generator state.
Script RandomScript(std::mt19937& random, int steps);

}  // namespace mero::model
