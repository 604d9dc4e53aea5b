// Random scripts: a user's edits on both sides between synchronizations of
// every type, a good part of them meeting a library failure.
#include <iterator>

#include "database/DesktopDatabase.h"
#include "model/Script.h"
#include "platform/HostRecords.h"

namespace mero::model {
namespace {

// Plain modulo rather than the library's distributions, whose results differ
// between standard libraries: a seed gives the same script everywhere.
int Below(std::mt19937& random, int count) {
  return static_cast<int>(random() % static_cast<std::uint32_t>(count));
}

template <typename T>
struct Weighted {
  T value;
  int weight;
};

template <typename T, std::size_t N>
T Choose(std::mt19937& random, const Weighted<T> (&table)[N]) {
  int total = 0;
  for (const auto& entry : table) total += entry.weight;
  int roll = Below(random, total);
  for (const auto& entry : table) {
    if (roll < entry.weight) return entry.value;
    roll -= entry.weight;
  }
  return table[0].value;
}

bool Chance(std::mt19937& random, int percent) { return Below(random, 100) < percent; }

int Upto(std::mt19937& random, int most) { return 1 + Below(random, most); }

const Weighted<Act> kActs[] = {
    {Act::kHandheldAdd, 9},
    {Act::kHandheldEdit, 10},
    {Act::kHandheldDelete, 4},
    {Act::kHandheldArchive, 2},
    {Act::kHandheldVanish, 2},
    {Act::kDesktopAdd, 9},
    {Act::kDesktopAddModifiedNoId, 2},
    {Act::kDesktopEdit, 10},
    {Act::kDesktopDelete, 4},
    {Act::kDesktopDeleteFlagged, 2},
    {Act::kSameEditBothSides, 2},
    {Act::kLoseBak, 1},
    {Act::kSetSyncMode, 2},
    {Act::kSetDesktopSyncMode, 1},
    {Act::kSync, 28},
};
const Weighted<std::uint32_t> kModes[] = {
    {kSyncModeMerge, 5},   {kSyncModeNotSpecified, 3}, {kSyncModePdaToPc, 1},
    {kSyncModePcToPda, 1}, {kSyncModeNoSync, 1},
};
// Most of the time the .cdb follows the header block again.
const Weighted<std::uint32_t> kDesktopModes[] = {
    {kSyncModeMerge, 4},
    {kSyncModeMerge | kDesktopOverride, 1},
    {kSyncModeNotSpecified | kDesktopOverride, 1},
    {kSyncModePdaToPc | kDesktopOverride, 1},
    {kSyncModePcToPda | kDesktopOverride, 1},
    {kSyncModeNoSync | kDesktopOverride, 1},
};
// The other codes run no operation for a database without a sync mode of its
// own, and a slow synchronization for a merged one.
const Weighted<std::int32_t> kTypes[] = {
    {kSyncTypeFast, 20},
    {kSyncTypeSlow, 14},
    {kSyncTypeHandheldToDesktop, 2},
    {kSyncTypeDesktopToHandheld, 2},
    {kSyncTypeDoNothing, 2},
    {4, 1},
    {5, 1},
    {7, 1},
    {-1, 1},
};
// Each operation with the most calls of it that a small database makes.
struct FaultPoint {
  SyncOp op;
  int most;
};
const Weighted<FaultPoint> kFaultPoints[] = {
    {{SyncOp::kReadNextModifiedRecord, 6}, 6},
    {{SyncOp::kReadRecordByIndex, 12}, 6},
    {{SyncOp::kWriteRecord, 8}, 8},
    {{SyncOp::kDeleteRecord, 4}, 4},
    {{SyncOp::kPurgeDeletedRecords, 2}, 2},
    {{SyncOp::kDeleteAllRecords, 1}, 1},
    {{SyncOp::kGetRecordCount, 3}, 2},
    {{SyncOp::kReadPositionMap, 1}, 1},
    {{SyncOp::kResetSyncFlags, 1}, 2},
    {{SyncOp::kCloseDb, 2}, 2},
    {{SyncOp::kOpenDb, 1}, 1},
    {{SyncOp::kReadHeaderBlock, 1}, 1},
    {{SyncOp::kWriteHeaderBlock, 1}, 1},
    {{SyncOp::kReadDbList, 2}, 1},
    {{SyncOp::kRegisterConduit, 1}, 1},
    {{SyncOp::kUnregisterConduit, 1}, 1},
};
const Status kOtherStatuses[] = {kSyncErrGeneric, kSyncErrNoSpace,    kSyncErrBadArgument,
                                 kSyncErrNotOpen, kSyncErrRecordBusy, kSyncErrRecordDeleted,
                                 kStatusFailed};

Fault RandomFault(std::mt19937& random) {
  // Half the failures fall on any call of the attempt, so that each
  // operation fails about as often as a synchronization makes it.
  if (Chance(random, 50)) {
    const int nth = Upto(random, 40);
    if (Chance(random, 50)) {
      return AtCall(nth, Chance(random, 80) ? kSyncErrCommsLost
                                            : Status(kSyncCommsErrorBit | kSyncErrNoSpace));
    }
    return AtCall(nth, kOtherStatuses[Below(random, static_cast<int>(std::size(kOtherStatuses)))]);
  }
  const FaultPoint point = Choose(random, kFaultPoints);
  const int nth = Upto(random, point.most);
  if (point.op == SyncOp::kCloseDb && Chance(random, 30)) return CloseNotPersisted(nth);
  if (Chance(random, 50)) {
    const Status comms =
        Chance(random, 80) ? kSyncErrCommsLost : Status(kSyncCommsErrorBit | kSyncErrNoSpace);
    return Chance(random, 75) ? LinkLost(point.op, nth, comms) : Once(point.op, nth, comms);
  }
  const int which = Upto(random, static_cast<int>(std::size(kOtherStatuses))) - 1;
  return Once(point.op, nth, kOtherStatuses[which]);
}

Step RandomSync(std::mt19937& random) {
  const std::int32_t type = Choose(random, kTypes);
  std::vector<Fault> faults;
  if (Chance(random, 40)) {
    do {
      faults.push_back(RandomFault(random));
    } while (faults.size() < 3 && Chance(random, 30));
  }
  std::int32_t retry = type;
  if ((type == kSyncTypeFast || type == kSyncTypeSlow) && Chance(random, 30)) {
    retry = type == kSyncTypeFast ? kSyncTypeSlow : kSyncTypeFast;
  }
  return Sync(type, std::move(faults), retry);
}

}  // namespace

Script RandomScript(std::mt19937& random, int steps) {
  Script script;
  script.reserve(static_cast<std::size_t>(steps));
  for (int i = 0; i < steps; ++i) {
    const Act act = Choose(random, kActs);
    if (act == Act::kSync) {
      script.push_back(RandomSync(random));
    } else if (act == Act::kSetSyncMode) {
      script.push_back(SetMode(Choose(random, kModes)));
    } else if (act == Act::kSetDesktopSyncMode) {
      script.push_back(SetDesktopMode(Choose(random, kDesktopModes)));
    } else {
      Step step;
      step.act = act;
      step.pick = static_cast<std::uint32_t>(Below(random, 1000));
      script.push_back(step);
    }
  }
  return script;
}

}  // namespace mero::model
