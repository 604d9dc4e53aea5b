/*
 * Predicts which values a synchronization leaves on both sides and how many conflicts it reports.
 * ChooseOperation picks the operation from the sync type and the two modes, Expect applies it to
 * each record without changing the model, and Settle replaces the records with the outcome so that
 * the next round starts from agreed values. OnHandheld and OnDesktop return pointers into the
 * record list, which Settle invalidates.
 */
#include "model/MergeModel.h"

#include "database/DesktopDatabase.h"
#include "platform/HostRecords.h"

namespace mero::model {
namespace {

bool Live(const SideState& side) { return side.holds == Holds::kLive; }

// The two-way rules for one record. A change on one side reaches the other;
// a deletion deletes on both unless the other side changed the record, whose
// change then survives; changes on both sides to different values keep both.
void ExpectTwoWay(const Logical& record, Outcome* out) {
  const SideState& hh = record.handheld;
  const SideState& pc = record.desktop;
  if (!record.agreed) {  // new on one side since the last synchronization
    if (Live(hh)) out->values.insert(hh.value);
    if (Live(pc)) out->values.insert(pc.value);
    return;
  }
  const std::string& agreed = *record.agreed;
  // A side that is not live counts as changed, whatever its value says. With agreed "a", a live
  // "b" on the handheld and a live "a" on the desktop, only hhChanged is true and "b" is the
  // outcome.
  const bool hhChanged = !Live(hh) || hh.value != agreed;
  const bool pcChanged = !Live(pc) || pc.value != agreed;
  if (!hhChanged && !pcChanged) {
    out->values.insert(agreed);
  } else if (!pcChanged) {
    if (Live(hh)) out->values.insert(hh.value);
  } else if (!hhChanged) {
    if (Live(pc)) out->values.insert(pc.value);
  } else if (!Live(hh) && !Live(pc)) {
    // deleted on both sides
  } else if (!Live(hh)) {
    out->values.insert(pc.value);
    // Only a record that vanished from the handheld counts as readded; the branch below counts
    // modifiedDeleted however the desktop lost it.
    ++(hh.holds == Holds::kVanished ? out->readded : out->modifiedDeleted);
  } else if (!Live(pc)) {
    out->values.insert(hh.value);
    ++out->modifiedDeleted;
  } else if (hh.value == pc.value) {
    out->values.insert(hh.value);  // the same change on both sides
  } else {
    out->values.insert(hh.value);
    out->values.insert(pc.value);
    ++out->modifiedBoth;
  }
}

}  // namespace

Operation ChooseOperation(std::int32_t syncType, std::uint16_t headerMode,
                          std::uint32_t desktopMode) {
  // A no-sync header wins over the desktop override too, so the no-sync case in the switch is
  // reached only through the override.
  if (headerMode == kSyncModeNoSync || syncType == kSyncTypeDoNothing) return Operation::kNone;
  if (syncType == kSyncTypeHandheldToDesktop) return Operation::kHandheldToDesktop;
  if (syncType == kSyncTypeDesktopToHandheld) return Operation::kDesktopToHandheld;
  const bool own = (desktopMode & kDesktopOverride) != 0;
  switch (own ? desktopMode & ~kDesktopOverride : headerMode) {
    case kSyncModeNoSync:
      return Operation::kNone;
    case kSyncModeMerge:
      return syncType == kSyncTypeFast ? Operation::kFast : Operation::kSlow;
    case kSyncModePdaToPc:
      return Operation::kHandheldToDesktop;
    case kSyncModePcToPda:
      return Operation::kDesktopToHandheld;
    default:
      // Modes outside the four cases accept just the fast and slow types, while merge turns
      // whatever is not fast into slow.
      if (syncType == kSyncTypeFast) return Operation::kFast;
      if (syncType == kSyncTypeSlow) return Operation::kSlow;
      return Operation::kNone;
  }
}

const char* OperationName(Operation operation) {
  // The names follow the order of the enumerators, which index them.
  static const char* const kNames[] = {"nothing", "fast", "slow", "handheld-to-desktop",
                                       "desktop-to-handheld"};
  return kNames[static_cast<int>(operation)];
}

bool IsTwoWay(Operation operation) {
  return operation == Operation::kFast || operation == Operation::kSlow;
}

Outcome MergeModel::Expect(Operation operation) const {
  Outcome out;
  for (const Logical& record : records) {
    switch (operation) {
      case Operation::kFast:
      case Operation::kSlow:
        ExpectTwoWay(record, &out);
        break;
      case Operation::kHandheldToDesktop:
        if (Live(record.handheld)) out.values.insert(record.handheld.value);
        break;
      case Operation::kDesktopToHandheld:
        if (Live(record.desktop)) out.values.insert(record.desktop.value);
        break;
      // Adds nothing, so the outcome is empty rather than the current state, and settling it would
      // drop the records.
      case Operation::kNone:
        break;
    }
  }
  return out;
}

void MergeModel::Settle(const Outcome& outcome) {
  records.clear();
  for (const std::string& value : outcome.values) {
    // The values are a multiset, so equal ones become separate records.
    records.push_back({value, {Holds::kLive, value}, {Holds::kLive, value}});
  }
}

Logical* MergeModel::OnHandheld(const std::string& value) {
  for (Logical& record : records) {
    if (Live(record.handheld) && record.handheld.value == value) return &record;
  }
  return nullptr;
}

Logical* MergeModel::OnDesktop(const std::string& value) {
  for (Logical& record : records) {
    if (Live(record.desktop) && record.desktop.value == value) return &record;
  }
  return nullptr;
}

}  // namespace mero::model
