// Runs a script on a fresh SyncWorld and on the model side by side, and after
// every synchronization compares both sides with what the model expects.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "model/MergeModel.h"
#include "model/Script.h"
#include "model/SyncWorld.h"
#include "model/Unmended.h"

namespace mero::model {

struct RunFailure {
  std::size_t step;     // index of the step whose check failed
  std::string message;  // what did not hold, with both sides as they stood
};

class ModelRun {
 public:
  /// `unmended`: the rules whose provoking inputs are kept out of the run.
  ModelRun(std::string folder, std::set<Unmended> unmended);

  /// Runs `script` from an empty handheld database and no desktop files;
  /// none when every check held.
  std::optional<RunFailure> Run(const Script& script);

  /// Statistics of the last run, for the test's summary.
  struct Counts {
    int syncs = 0;
    int failedAttempts = 0;
    int conflicts = 0;
    int refusals = 0;
  };
  const Counts& counts() const { return m_counts; }

 private:
  // What a synchronization step starts from.
  struct Before {
    std::vector<HandheldEntry> handheld;
    std::vector<DesktopEntry> desktop;
    std::optional<std::string> bak;
  };

  bool Off(Unmended rule) const { return m_unmended.count(rule) != 0; }
  std::string NewValue() { return "v" + std::to_string(m_nextValue++); }
  std::optional<std::string> ApplyEdit(const Step& step);
  std::optional<std::string> EditHandheld(const Step& step);
  std::optional<std::string> EditDesktop(const Step& step);
  std::optional<std::string> SameEdit(const Step& step);
  std::optional<std::string> RunSync(const Step& step);
  /// The type and failure of one attempt once the switches had their say.
  std::int32_t GuardType(std::int32_t syncType);
  std::optional<Fault> GuardFault(const Fault& fault, Operation operation);
  /// A failure of any call made one of a named operation, from a probe.
  std::optional<Fault> Resolve(const Fault& fault, std::int32_t syncType);

  /// An attempt that met no failure: nothing changed, a sound refusal, or
  /// the model's outcome, which the model then settles on.
  std::optional<std::string> CheckClean(const Outcome& expected, const Before& start,
                                        const Attempt& attempt, Operation operation,
                                        bool failedBefore);
  // Checks (ModelChecks.cpp); each gives what did not hold, or none.
  std::optional<std::string> CheckSettled(const Outcome& expected, const Attempt& attempt,
                                          Operation operation, bool exactConflicts);
  std::optional<std::string> CheckBothSides(const Outcome& expected);
  std::optional<std::string> CheckOwedLines(const Outcome& expected, const Attempt& attempt,
                                            Operation operation, bool exactConflicts);
  std::optional<std::string> CheckUnchanged(const Before& before);
  /// `start`: the state the step began from; `before`: the attempt's.
  std::optional<std::string> CheckFailed(const Outcome& expected, const Before& start,
                                         const Before& before, const Attempt& attempt,
                                         Operation operation);
  /// A slow synchronization without the .bak of a desktop that has records
  /// may refuse; true when `attempt` did (whether soundly or not).
  bool Refused(const Before& start, const Attempt& attempt) const;
  std::optional<std::string> CheckRefusal(const Before& start, const Attempt& attempt);
  std::string Describe(const Attempt& attempt, const Outcome* expected);
  bool Capture(Before* before);

  std::string m_folder;
  std::set<Unmended> m_unmended;
  std::unique_ptr<SyncWorld> m_world;
  MergeModel m_model;
  std::uint16_t m_mode = 3;  // MERGE, as the world starts
  int m_nextValue = 1;
  Counts m_counts;
  // An attempt failed since the model last settled: the conflict and re-add
  // lines owed may have been written by it.
  bool m_failedSinceSettle = false;
};

}  // namespace mero::model
