// The summary of a synchronization: per database, the operation that ran
// and what changed on each side, found by comparing the states before and
// after the run; the conflicts and failures the conduit wrote to the HotSync
// log while the database was open. One line per database, and with
// Verbosity::kVerbose one more per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "handheld/Handheld.h"
#include "merosync/SyncPlan.h"
#include "merosync/SyncStates.h"

namespace merosync {

/// Sorts the HotSync log's entries to the database the conduit was working
/// on when each was written: the one it opened last on the handheld, of
/// those still open (a database whose work ended in a failure the conduit
/// takes for a lost link stays open).
class LogWatcher {
 public:
  explicit LogWatcher(const mero::handheld::Handheld& handheld) : m_handheld(handheld) {}

  void Note(const char* text, std::int32_t activity);

  struct Findings {
    std::size_t conflicts = 0;
    std::vector<std::string> problems;  // the first line of each failure, trimmed
  };
  /// What was written while `database` was open.
  Findings Of(const std::string& database) const;
  /// Failures written while no database was open (installs, the walk).
  const std::vector<std::string>& OtherProblems() const { return m_otherProblems; }

 private:
  const mero::handheld::Handheld& m_handheld;
  std::vector<std::string> m_open;  // as the entry before found them
  std::string m_current;
  std::map<std::string, Findings> m_findings;
  std::vector<std::string> m_otherProblems;
};

struct SideCounts {
  std::size_t added = 0;
  std::size_t changed = 0;
  std::size_t deleted = 0;
  bool Any() const { return added + changed + deleted != 0; }
};

enum class ChangeKind { kAdded, kChanged, kDeleted };

struct RecordChange {
  bool onHandheld = false;
  ChangeKind kind = ChangeKind::kAdded;
  std::uint32_t id = 0;
  std::string content;  // after the change; for a deletion, before it
};

struct DatabaseOutcome {
  std::string name;
  PlannedOperation plan;
  std::string installedFrom;  // the .cdi or .csm file a new database came from
  bool mirrored = false;
  bool handheldKnown = true;  // false: that side could not be read
  bool desktopKnown = true;
  SideCounts handheld;
  SideCounts desktop;
  std::size_t conflicts = 0;
  std::vector<std::string> problems;
  /// A dry run left the database's table out; `pending` is what its
  /// handheld holds to send (changed and deleted records).
  bool tableLeftOut = false;
  SideCounts pending;
  std::vector<RecordChange> changes;  // handheld ones first, each side in ID order
  std::vector<mero::FieldDescriptor> fields;
  std::int32_t formatVersion = 0;
};

/// The outcome of every database in `before` of type USER and of every
/// database `after` holds that `before` did not (an install), in the
/// handheld's order.
std::vector<DatabaseOutcome> CompareStates(const FolderState& before, const FolderState& after,
                                           std::int32_t hostSyncType, const LogWatcher& watcher);

/// What changed on one side, found by record ID and then, among the records
/// whose IDs came or went, by content (a record the synchronization gave a
/// new ID is not a change). Appends each change to *changes.
SideCounts CompareSide(const SideState& before, const SideState& after, bool onHandheld,
                       std::vector<RecordChange>* changes);

/// "Orders: fast: handheld 2 added, 1 changed; desktop 1 deleted; 1 conflict".
std::string FormatOutcome(const DatabaseOutcome& outcome);
/// One line per changed record, "    handheld added 0x00A01005: Pens, 2.5".
std::vector<std::string> FormatChanges(const DatabaseOutcome& outcome);

}  // namespace merosync
