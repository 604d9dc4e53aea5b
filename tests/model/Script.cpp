/*
 * Builds the steps of a script and writes them back as the C++ calls that build them. The edit
 * builders go through Edit(), and the synchronizations and faults fill in their own fields. In the
 * other direction ToCode() prints a step, with FaultCode() for its failures and NameOf() for its
 * constants. The two directions have to agree: a builder whose name, arguments or defaults change
 * needs the same change in the printing, or a pasted case no longer runs like the script it came
 * from.
 */
#include "model/Script.h"

#include <sstream>

#include "database/DesktopDatabase.h"
#include "platform/HostRecords.h"

namespace mero::model {
namespace {

// A communications error other than the usual one: any status but -1 with
// the comms bit set counts as one.
constexpr Status kCommsNoSpace = kSyncCommsErrorBit | kSyncErrNoSpace;

struct Named {
  std::int32_t value;
  const char* name;
};
// The second entry is spelled as an expression because kCommsNoSpace is known only inside this
// file, and the printed code has to compile elsewhere.
const Named kStatusNames[] = {
    {kSyncErrCommsLost, "kSyncErrCommsLost"},
    {kCommsNoSpace, "kSyncCommsErrorBit | kSyncErrNoSpace"},
    {kSyncErrGeneric, "kSyncErrGeneric"},
    {kSyncErrNoSpace, "kSyncErrNoSpace"},
    {kSyncErrBadArgument, "kSyncErrBadArgument"},
    {kSyncErrNotOpen, "kSyncErrNotOpen"},
    {kSyncErrRecordBusy, "kSyncErrRecordBusy"},
    {kSyncErrRecordDeleted, "kSyncErrRecordDeleted"},
    {kStatusFailed, "kStatusFailed"},
};
const Named kTypeNames[] = {
    {kSyncTypeFast, "kSyncTypeFast"},
    {kSyncTypeSlow, "kSyncTypeSlow"},
    {kSyncTypeHandheldToDesktop, "kSyncTypeHandheldToDesktop"},
    {kSyncTypeDesktopToHandheld, "kSyncTypeDesktopToHandheld"},
    {kSyncTypeDoNothing, "kSyncTypeDoNothing"},
};
const Named kModeNames[] = {
    {kSyncModeNotSpecified, "kSyncModeNotSpecified"},
    {kSyncModePdaToPc, "kSyncModePdaToPc"},
    {kSyncModePcToPda, "kSyncModePcToPda"},
    {kSyncModeMerge, "kSyncModeMerge"},
    {kSyncModeNoSync, "kSyncModeNoSync"},
};

// The first entry with the value wins. A value without an entry comes out as a number, which still
// compiles as an argument: type 4 gives "Sync(4)".
template <std::size_t N>
std::string NameOf(const Named (&names)[N], std::int32_t value) {
  for (const Named& named : names) {
    if (named.value == value) return named.name;
  }
  return std::to_string(value);
}

// Leaves the fields of a synchronization at their defaults. For the two mode acts, pick carries
// the mode itself and not a choice of record.
Step Edit(Act act, std::uint32_t pick) {
  Step step;
  step.act = act;
  step.pick = pick;
  return step;
}

std::string FaultCode(const Fault& fault) {
  // This comes first because the operation of such a fault is a mere filler that must not be
  // printed, and its kind follows from the status again when AtCall() is called.
  if (fault.anyCall) {
    return "AtCall(" + std::to_string(fault.nth) + ", " + NameOf(kStatusNames, fault.status) + ")";
  }
  const std::string op = std::string("SyncOp::k") + SyncOpName(fault.op);
  const std::string nth = std::to_string(fault.nth);
  switch (fault.kind) {
    case FaultKind::kCloseNotPersisted:
      return "CloseNotPersisted(" + nth + ")";
    case FaultKind::kLinkLost:
      return "LinkLost(" + op + ", " + nth + ", " + NameOf(kStatusNames, fault.status) + ")";
    // Leaves the switch for the common return below, so the function returns a text for a kind
    // outside the enumeration too.
    case FaultKind::kOnce:
      break;
  }
  return "Once(" + op + ", " + nth + ", " + NameOf(kStatusNames, fault.status) + ")";
}

}  // namespace

Step HhAdd() { return Edit(Act::kHandheldAdd, 0); }
Step HhEdit(std::uint32_t pick) { return Edit(Act::kHandheldEdit, pick); }
Step HhDelete(std::uint32_t pick) { return Edit(Act::kHandheldDelete, pick); }
Step HhArchive(std::uint32_t pick) { return Edit(Act::kHandheldArchive, pick); }
Step HhVanish(std::uint32_t pick) { return Edit(Act::kHandheldVanish, pick); }
Step PcAdd() { return Edit(Act::kDesktopAdd, 0); }
Step PcAddModifiedNoId() { return Edit(Act::kDesktopAddModifiedNoId, 0); }
Step PcEdit(std::uint32_t pick) { return Edit(Act::kDesktopEdit, pick); }
Step PcDelete(std::uint32_t pick) { return Edit(Act::kDesktopDelete, pick); }
Step PcDeleteFlagged(std::uint32_t pick) { return Edit(Act::kDesktopDeleteFlagged, pick); }
Step SameEdit(std::uint32_t pick) { return Edit(Act::kSameEditBothSides, pick); }
Step LoseBak() { return Edit(Act::kLoseBak, 0); }
Step SetMode(std::uint32_t mode) { return Edit(Act::kSetSyncMode, mode); }
Step SetDesktopMode(std::uint32_t mode) { return Edit(Act::kSetDesktopSyncMode, mode); }

Step Sync(std::int32_t syncType, std::vector<Fault> faults) {
  return Sync(syncType, std::move(faults), syncType);
}

Step Sync(std::int32_t syncType, std::vector<Fault> faults, std::int32_t retryType) {
  Step step;
  step.act = Act::kSync;
  step.syncType = syncType;
  step.faults = std::move(faults);
  step.retryType = retryType;
  return step;
}

Fault Once(SyncOp op, int nth, Status status) { return {op, nth, status, FaultKind::kOnce}; }
Fault LinkLost(SyncOp op, int nth, Status status) {
  return {op, nth, status, FaultKind::kLinkLost};
}
// Takes no status, since the kind is what sets it apart: SyncWorld::Synchronize() fails the close
// like any other call and afterwards puts the handheld back.
Fault CloseNotPersisted(int nth) {
  return {SyncOp::kCloseDb, nth, kSyncErrGeneric, FaultKind::kCloseNotPersisted};
}

Fault AtCall(int nth, Status status) {
  const FaultKind kind = IsCommsError(status) ? FaultKind::kLinkLost : FaultKind::kOnce;
  // kRegisterConduit only fills the field. SyncWorld::Synchronize() does not look at anyCall, so
  // the run has to put in the real operation and its count first.
  return {SyncOp::kRegisterConduit, nth, status, kind, true};
}

std::string ToCode(const Step& step) {
  // Indexed by the value of Act, from kHandheldAdd at 0 to kLoseBak at 11, so kDesktopEdit, 7,
  // gives "PcEdit". An act added or moved among these needs the same change here.
  static const char* const kEdits[] = {
      "HhAdd",    "HhEdit",          "HhDelete",          "HhArchive",
      "HhVanish", "PcAdd",           "PcAddModifiedNoId", "PcEdit",
      "PcDelete", "PcDeleteFlagged", "SameEdit",          "LoseBak"};
  const int act = static_cast<int>(step.act);
  if (step.act == Act::kSetSyncMode) {
    return "SetMode(" + NameOf(kModeNames, static_cast<std::int32_t>(step.pick)) + ")";
  }
  if (step.act == Act::kSetDesktopSyncMode) {
    const bool override = (step.pick & kDesktopOverride) != 0;
    // The table holds plain modes, so the override bit is taken off for the lookup and printed
    // after the name.
    const std::int32_t mode = static_cast<std::int32_t>(step.pick & ~kDesktopOverride);
    return "SetDesktopMode(" + NameOf(kModeNames, mode) + (override ? " | kDesktopOverride" : "") +
           ")";
  }
  if (step.act != Act::kSync) {
    const bool picks = step.act != Act::kHandheldAdd && step.act != Act::kDesktopAdd &&
                       step.act != Act::kDesktopAddModifiedNoId && step.act != Act::kLoseBak;
    return std::string(kEdits[act]) + "(" + (picks ? std::to_string(step.pick) : "") + ")";
  }
  std::string code = "Sync(" + NameOf(kTypeNames, step.syncType);
  if (!step.faults.empty()) {
    code += ", {";
    for (std::size_t i = 0; i < step.faults.size(); ++i) {
      code += (i ? ", " : "") + FaultCode(step.faults[i]);
    }
    code += "}";
    // A retry only follows a failure, so its type is dropped for a step without faults; with
    // faults it is printed only where it differs from the builder's default.
    if (step.retryType != step.syncType) code += ", " + NameOf(kTypeNames, step.retryType);
  }
  return code + ")";
}

std::string ToCode(const Script& script) {
  std::string code;
  for (const Step& step : script) code += "    " + ToCode(step) + ",\n";
  return code;
}

}  // namespace mero::model
