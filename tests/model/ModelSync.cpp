// One synchronization step of a model run: a chain of attempts, each but the
// last meeting its library failure, checked one by one against the model.
#include <algorithm>

#include "log/SyncLog.h"
#include "model/ModelRun.h"

namespace mero::model {
namespace {

enum class Met {
  kNothing,    // no failure, or one that leaves nothing undone
  kTolerated,  // a refused modification the pass goes on after
  kFailure,
};

Met Classify(const Attempt& attempt) {
  if (!attempt.failed) return Met::kNothing;
  // Unregistering comes after the closing entry: nothing is left undone.
  if (attempt.failedOp == SyncOp::kUnregisterConduit) return Met::kNothing;
  // The order of the desktop records is all that a refused position map costs.
  if (attempt.failedOp == SyncOp::kReadPositionMap && !IsCommsError(attempt.failedStatus)) {
    return Met::kNothing;
  }
  // The write-back of the header block only marks the database synchronized
  // for the handheld application.
  if (attempt.failedOp == SyncOp::kWriteHeaderBlock && !IsCommsError(attempt.failedStatus)) {
    return Met::kNothing;
  }
  if (attempt.failedOp == SyncOp::kWriteRecord && attempt.failedRecordId != 0 &&
      IsToleratedWriteStatus(attempt.failedStatus)) {
    return Met::kTolerated;
  }
  return Met::kFailure;
}

// The rules not yet mended that a failure of `fault.op` can break.
std::vector<Unmended> Provokes(const Fault& fault, Operation operation) {
  const bool comms = IsCommsError(fault.status);
  const bool read =
      fault.op == SyncOp::kReadNextModifiedRecord || fault.op == SyncOp::kReadRecordByIndex;
  std::vector<Unmended> rules;
  const auto add = [&](bool provokes, Unmended rule) {
    if (provokes) rules.push_back(rule);
  };
  add(fault.op == SyncOp::kCloseDb, Unmended::kFailedCloseCommitsDesktop);
  add(fault.op == SyncOp::kReadHeaderBlock, Unmended::kHeaderReadFailureSilent);
  // A lost link shows at the next call as well.
  add(fault.op == SyncOp::kResetSyncFlags && fault.kind != FaultKind::kLinkLost,
      Unmended::kResetSyncFlagsFailureIgnored);
  add(comms && fault.op == SyncOp::kReadPositionMap, Unmended::kCommsErrorSwallowed);
  add(comms && fault.op == SyncOp::kPurgeDeletedRecords &&
          operation == Operation::kHandheldToDesktop,
      Unmended::kCommsErrorSwallowed);
  add(fault.op == SyncOp::kDeleteRecord, Unmended::kDeletionPassFailureLosesDeletion);
  add(!comms && read && IsTwoWay(operation), Unmended::kFailedReadNotReported);
  add(!comms && read && operation == Operation::kHandheldToDesktop,
      Unmended::kPartialCopyNotReported);
  add(comms && fault.kind == FaultKind::kOnce && fault.op == SyncOp::kWriteHeaderBlock,
      Unmended::kPartialCopyNotReported);
  add(fault.op == SyncOp::kWriteRecord && IsToleratedWriteStatus(fault.status),
      Unmended::kBakTakesUnsentChanges);
  add(!comms && (fault.op == SyncOp::kWriteRecord || fault.op == SyncOp::kDeleteRecord ||
                 fault.op == SyncOp::kPurgeDeletedRecords || fault.op == SyncOp::kGetRecordCount),
      Unmended::kFailedOperationAdvancesBak);
  // Delete-all turns every failure, a communications error too, into its own code.
  add(fault.op == SyncOp::kDeleteAllRecords, Unmended::kFailedOperationAdvancesBak);
  return rules;
}

bool HasActivity(const Attempt& attempt, std::int32_t activity) {
  for (const MemoryLog::Entry& entry : attempt.log) {
    if (entry.activity == activity) return true;
  }
  return false;
}

}  // namespace

std::int32_t ModelRun::GuardType(std::int32_t syncType) {
  const std::uint32_t desktopMode = m_world->DesktopSyncMode();
  const Operation operation = ChooseOperation(syncType, m_mode, desktopMode);
  // No operation for want of a mode, as against a database set not to sync.
  const bool noOperation = operation == Operation::kNone && syncType != kSyncTypeDoNothing &&
                           ChooseOperation(kSyncTypeSlow, m_mode, desktopMode) != Operation::kNone;
  if (Off(Unmended::kSlowSyncWithoutBak) && operation == Operation::kSlow &&
      !m_world->FileBytes(".bak")) {
    std::vector<DesktopEntry> desktop;
    if (!m_world->ReadDesktop(".cdb", &desktop) || !desktop.empty()) return kSyncTypeFast;
  }
  if ((Off(Unmended::kNoOperationClearsMarkers) || Off(Unmended::kBakTakesUnsentChanges)) &&
      noOperation) {
    return kSyncTypeDoNothing;
  }
  return syncType;
}

std::optional<Fault> ModelRun::Resolve(const Fault& fault, std::int32_t syncType) {
  if (!fault.anyCall) return fault;
  const std::vector<SyncOp> calls = m_world->Probe(syncType);
  if (fault.nth < 1 || static_cast<std::size_t>(fault.nth) > calls.size()) return std::nullopt;
  Fault resolved = fault;
  resolved.anyCall = false;
  resolved.op = calls[static_cast<std::size_t>(fault.nth - 1)];
  resolved.nth =
      static_cast<int>(std::count(calls.begin(), calls.begin() + fault.nth, resolved.op));
  return resolved;
}

std::optional<Fault> ModelRun::GuardFault(const Fault& fault, Operation operation) {
  for (Unmended rule : Provokes(fault, operation)) {
    if (Off(rule)) return std::nullopt;
  }
  return fault;
}

std::optional<std::string> ModelRun::RunSync(const Step& step) {
  ++m_counts.syncs;
  Before start;
  if (!Capture(&start)) return std::string("the .cdb did not load before the sync");
  bool failedBefore = false;
  for (std::size_t i = 0; i <= step.faults.size(); ++i) {
    const std::int32_t type = GuardType(i == 0 ? step.syncType : step.retryType);
    const Operation operation = ChooseOperation(type, m_mode, m_world->DesktopSyncMode());
    std::optional<Fault> fault;
    if (i < step.faults.size()) fault = Resolve(step.faults[i], type);
    if (fault) fault = GuardFault(*fault, operation);
    Before before;
    if (!Capture(&before)) return std::string("the .cdb did not load before an attempt");
    Outcome expected = m_model.Expect(operation);
    // An attempt that failed since the model last settled may have carried
    // some changes already (records the desktop sent before the link went
    // are on the handheld): a copy of one side over the other then takes
    // that side as it really is.
    if (m_failedSinceSettle && (operation == Operation::kHandheldToDesktop ||
                                operation == Operation::kDesktopToHandheld)) {
      expected.values.clear();
      if (operation == Operation::kHandheldToDesktop) {
        for (const HandheldEntry& e : before.handheld) {
          if ((e.attributes & kRecAttrDeleted) == 0) expected.values.insert(e.text);
        }
      } else {
        for (const DesktopEntry& e : before.desktop) {
          if ((e.status & kRecordDeleted) == 0) expected.values.insert(e.text);
        }
      }
    }
    const Attempt attempt = m_world->Synchronize(type, fault ? &*fault : nullptr);
    const std::string where = std::string("attempt ") + std::to_string(i + 1) + " (" +
                              OperationName(operation) + ", type " + std::to_string(type) + "): ";
    const Met met = Classify(attempt);
    if (met == Met::kFailure) {
      ++m_counts.failedAttempts;
      const std::optional<std::string> problem =
          CheckFailed(expected, start, before, attempt, operation);
      if (problem) return where + *problem;
      failedBefore = true;
      m_failedSinceSettle = true;
      continue;
    }
    if (met == Met::kTolerated) {
      if (!HasActivity(attempt, kActivityModifyOnHandheld)) {
        return where + "a refused modification was not logged\n" + Describe(attempt, &expected);
      }
      failedBefore = true;
      continue;
    }
    // A clean attempt that does nothing, or refuses, is held to the state
    // the attempts before it left.
    const std::optional<std::string> problem =
        CheckClean(expected, before, attempt, operation, failedBefore);
    if (problem) return where + *problem;
    return std::nullopt;
  }
  return std::string("the last attempt met a failure");
}

std::optional<std::string> ModelRun::CheckClean(const Outcome& expected, const Before& start,
                                                const Attempt& attempt, Operation operation,
                                                bool failedBefore) {
  if (operation == Operation::kNone) {
    if (attempt.status != kStatusOk) {
      return "a synchronization with nothing to do failed\n" + Describe(attempt, nullptr);
    }
    const std::optional<std::string> problem = CheckUnchanged(start);
    if (problem) return *problem + Describe(attempt, nullptr);
    return std::nullopt;
  }
  if (operation == Operation::kSlow && Refused(start, attempt)) {
    ++m_counts.refusals;
    return CheckRefusal(start, attempt);
  }
  // After a failed attempt the conflicts may have been logged by it.
  const std::optional<std::string> problem =
      CheckSettled(expected, attempt, operation, !failedBefore && !m_failedSinceSettle);
  if (problem) return problem;
  m_counts.conflicts += expected.modifiedBoth + expected.modifiedDeleted;
  m_model.Settle(expected);
  m_failedSinceSettle = false;
  return std::nullopt;
}

}  // namespace mero::model
