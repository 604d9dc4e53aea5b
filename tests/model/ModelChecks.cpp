// The checks of a model run: after a clean synchronization both sides hold
// exactly the model's values, linked by ID and unflagged, the .bak is the new
// state and the log owes nothing; after a failed one, the failure was
// reported, the .bak did not move and nothing the model keeps is gone.
#include <algorithm>
#include <map>
#include <sstream>

#include "log/SyncLog.h"
#include "model/ModelRun.h"

namespace mero::model {
namespace {

using Texts = std::multiset<std::string>;

std::string Join(const Texts& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : " ") + text;
  return "{" + out + "}";
}

// Each record starts with a space, so the result can follow a label directly and an empty list
// adds nothing. ID 26 with attributes 64 and text v3 gives " 1a:40:v3"; unsigned() makes a
// byte-wide value print as a number, not as a character.
std::string Show(const std::vector<HandheldEntry>& records) {
  std::ostringstream out;
  for (const HandheldEntry& r : records) {
    out << " " << std::hex << r.id << ":" << unsigned(r.attributes) << std::dec << ":" << r.text;
  }
  return out.str();
}

std::string Show(const std::vector<DesktopEntry>& records) {
  std::ostringstream out;
  for (const DesktopEntry& r : records) {
    out << " " << std::hex << r.id << ":" << unsigned(r.status) << std::dec << ":" << r.text;
  }
  return out.str();
}

std::vector<DesktopEntry> Sorted(std::vector<DesktopEntry> records) {
  std::sort(records.begin(), records.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
    return std::tie(a.id, a.status, a.text) < std::tie(b.id, b.status, b.text);
  });
  return records;
}

// Ignores the order of the desktop records but not how often each occurs: with both ends given,
// std::equal also fails on different lengths.
bool Same(const std::vector<DesktopEntry>& a, const std::vector<DesktopEntry>& b) {
  const std::vector<DesktopEntry> x = Sorted(a), y = Sorted(b);
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
    return l.id == r.id && l.status == r.status && l.text == r.text;
  });
}

// Compares position by position, unlike the desktop overload: handheld records that merely changed
// places count as a difference.
bool Same(const std::vector<HandheldEntry>& a, const std::vector<HandheldEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& l, const auto& r) {
    return l.id == r.id && l.attributes == r.attributes && l.text == r.text;
  });
}

std::int32_t ClosingCode(const Attempt& attempt) {
  return attempt.log.empty() ? 0 : attempt.log.back().activity;
}

int CountLines(const Attempt& attempt, std::int32_t activity, const std::string& text) {
  int count = 0;
  for (const MemoryLog::Entry& entry : attempt.log) {
    count += entry.activity == activity && entry.text.find(text) != std::string::npos;
  }
  return count;
}

// Calls in the trace that start and end so, e.g. "ReadRecordByIndex(" and ",0)".
int CountCalls(const Attempt& attempt, const std::string& start, const std::string& end) {
  int count = 0;
  std::istringstream lines(attempt.trace);
  for (std::string line; std::getline(lines, line);) {
    // The size test comes first because the subtraction would wrap on a line shorter than `end`.
    // With the start and end named above, "ReadRecordByIndex(1,0)" counts, while
    // "ReadRecordByIndex(1,10)" does not, as its last three characters are "10)".
    count += line.rfind(start, 0) == 0 && line.size() >= end.size() &&
             line.compare(line.size() - end.size(), end.size(), end) == 0;
  }
  return count;
}

// Messages other than the opening, the progress line and the closing entry:
// every first line of a message carries an activity code of its own.
int CountMessages(const Attempt& attempt) {
  int count = 0;
  for (const MemoryLog::Entry& entry : attempt.log) {
    count += entry.activity != kActivityContinue && entry.activity != kActivityStart &&
             entry.activity != kActivityDone && entry.activity != kActivityDoneWithProblems;
  }
  return count;
}

}  // namespace

// Fills the handheld list and the .bak even when it returns false; the result speaks only for the
// .cdb. The .bak is kept as raw bytes, or no value for a missing file, so comparing two captures
// shows a change, an appearance or a removal.
bool ModelRun::Capture(Before* before) {
  before->handheld = m_world->Handheld();
  before->bak = m_world->FileBytes(".bak");
  return m_world->ReadDesktop(".cdb", &before->desktop);
}

// Reads the world again when called, so it has to run right after the check that failed.
// `expected` is null where no outcome applies, and its line is then left out.
std::string ModelRun::Describe(const Attempt& attempt, const Outcome* expected) {
  std::ostringstream out;
  std::vector<DesktopEntry> desktop, bak;
  const bool cdbLoads = m_world->ReadDesktop(".cdb", &desktop);
  const bool bakLoads = m_world->ReadDesktop(".bak", &bak);
  out << "  status " << attempt.status << "\n";
  if (expected) out << "  expected " << Join(expected->values) << "\n";
  out << "  handheld (id:attributes:text)" << Show(m_world->Handheld()) << "\n";
  out << "  .cdb (id:status:text)" << (cdbLoads ? Show(desktop) : " does not load") << "\n";
  out << "  .bak"
      << (!m_world->FileBytes(".bak") ? " none"
          : bakLoads                  ? Show(bak)
                                      : " bad")
      << "\n";
  out << "  log:\n";
  for (const MemoryLog::Entry& entry : attempt.log) {
    out << "    " << entry.activity << "|" << entry.text << "\n";
  }
  out << "  library calls:\n" << attempt.trace;
  return out.str();
}

// Handheld records must match in order, desktop records in any order; the .bak is not compared.
// Messages end with a line break so that a caller can append Describe().
std::optional<std::string> ModelRun::CheckUnchanged(const Before& before) {
  Before now;
  if (!Capture(&now)) return std::string("the .cdb does not load\n");
  if (!Same(now.handheld, before.handheld)) {
    return "the handheld changed though nothing was synchronized\n  it was" +
           Show(before.handheld) + "\n";
  }
  if (!Same(now.desktop, before.desktop)) {
    return "the .cdb changed though nothing was synchronized\n  it was" + Show(before.desktop) +
           "\n";
  }
  return std::nullopt;
}

std::optional<std::string> ModelRun::CheckFailed(const Outcome& expected, const Before& start,
                                                 const Before& before, const Attempt& attempt,
                                                 Operation operation) {
  const std::string failed =
      std::string("after ") + SyncOpName(attempt.failedOp) +
      (IsCommsError(attempt.failedStatus) ? " lost the link (" : " failed (") +
      std::to_string(attempt.failedStatus) + "): ";
  // A refused registration has to show in the returned status alone: the log must still be empty,
  // so the closing code demanded of other failures cannot be asked for here.
  if (attempt.failedOp == SyncOp::kRegisterConduit) {
    if (attempt.status == kStatusOk || !attempt.log.empty()) {
      return failed + "the refused registration was not returned alone\n" +
             Describe(attempt, nullptr);
    }
  } else if (attempt.status == kStatusOk || ClosingCode(attempt) != kActivityDoneWithProblems) {
    return failed + "the failure was not reported (status 0 or no closing code 21)\n" +
           Describe(attempt, &expected);
  }
  // Steps after the operation (ordering, the handheld's commit: its purge,
  // clearing its change markers and closing it, the next batch of the
  // database list) find both sides synchronized: when the desktop sent
  // nothing, its new state and .bak are lasting before the handheld commits.
  const bool late = attempt.failedOp == SyncOp::kReadPositionMap ||
                    attempt.failedOp == SyncOp::kPurgeDeletedRecords ||
                    attempt.failedOp == SyncOp::kResetSyncFlags ||
                    attempt.failedOp == SyncOp::kCloseDb || attempt.failedOp == SyncOp::kReadDbList;
  // The comparison is with `before`, not `start`: an earlier attempt of the same step may have
  // failed at one of the late calls, with its .bak already moved on.
  if (!late && m_world->FileBytes(".bak") != before.bak) {
    return failed + "the .bak moved on\n" + Describe(attempt, &expected);
  }
  if (operation == Operation::kNone) {
    const std::optional<std::string> problem = CheckUnchanged(start);
    return problem ? failed + *problem + Describe(attempt, nullptr) : problem;
  }
  Before now;
  if (!Capture(&now)) return failed + "the .cdb does not load\n" + Describe(attempt, &expected);
  // Pools the texts of both sides, since a value may sit on just one of them when the run broke
  // off. Handheld records marked deleted are left out; desktop records count whatever their
  // status. Only presence is tested, so old or doubled values do not matter here.
  Texts held;
  for (const HandheldEntry& e : now.handheld) {
    if ((e.attributes & kRecAttrDeleted) == 0) held.insert(e.text);
  }
  for (const DesktopEntry& e : now.desktop) held.insert(e.text);
  for (const std::string& value : expected.values) {
    if (held.count(value) == 0) {
      return failed + "\"" + value + "\" is on neither side\n" + Describe(attempt, &expected);
    }
  }
  return std::nullopt;
}

// Either sign of trouble is enough, so that a half-reported refusal still reaches CheckRefusal(),
// which demands both. With a .bak or an empty desktop the answer is false, and CheckClean() then
// holds the attempt to the full outcome.
bool ModelRun::Refused(const Before& start, const Attempt& attempt) const {
  return !start.bak && !start.desktop.empty() &&
         (attempt.status != kStatusOk || ClosingCode(attempt) == kActivityDoneWithProblems);
}

std::optional<std::string> ModelRun::CheckRefusal(const Before& start, const Attempt& attempt) {
  const std::string refused = "a slow synchronization without .bak was refused, but ";
  if (attempt.status == kStatusOk || ClosingCode(attempt) != kActivityDoneWithProblems) {
    return refused + "not reported (status 0 or no closing code 21)\n" + Describe(attempt, nullptr);
  }
  if (CountMessages(attempt) == 0) {
    return refused + "no log line says why\n" + Describe(attempt, nullptr);
  }
  if (m_world->FileBytes(".bak")) return refused + "a .bak appeared\n" + Describe(attempt, nullptr);
  const std::optional<std::string> problem = CheckUnchanged(start);
  if (problem) return refused + *problem + Describe(attempt, nullptr);
  return std::nullopt;
}

// Stops at the first check that fails: the owed lines are counted only once both sides hold the
// expected values. The line break and the description are added here, which is why the two helpers
// return bare messages.
std::optional<std::string> ModelRun::CheckSettled(const Outcome& expected, const Attempt& attempt,
                                                  Operation operation, bool exactConflicts) {
  std::optional<std::string> problem;
  if (attempt.status != kStatusOk) {
    problem = "a clean synchronization failed";
  } else if (ClosingCode(attempt) != kActivityDone) {
    problem = "a clean synchronization closed with problems";
  } else {
    problem = CheckBothSides(expected);
  }
  if (!problem) problem = CheckOwedLines(expected, attempt, operation, exactConflicts);
  if (problem) return *problem + "\n" + Describe(attempt, &expected);
  return std::nullopt;
}

std::optional<std::string> ModelRun::CheckBothSides(const Outcome& expected) {
  Before now;
  if (!Capture(&now)) return std::string("the .cdb does not load");
  Texts handheld, desktop;
  std::map<std::string, std::uint32_t> handheldIds;
  for (const HandheldEntry& e : now.handheld) {
    // Any attribute bit fails, the deleted one included, so a deletion that was never purged is
    // caught here as well.
    if (e.attributes != 0) return std::string("a handheld record kept attributes");
    handheld.insert(e.text);
    handheldIds[e.text] = e.id;
  }
  std::set<std::uint32_t> ids;
  for (const DesktopEntry& e : now.desktop) {
    if ((e.status & kRecordFlagsMask) != 0) return std::string("a desktop record kept flags");
    // Desktop records are added with ID 0, so a zero left here means none was assigned; insert()
    // gives false for an ID already seen.
    if (e.id == 0 || !ids.insert(e.id).second) {
      return std::string("a desktop record without an ID of its own");
    }
    desktop.insert(e.text);
  }
  if (handheld != expected.values) {
    return std::string("the handheld does not hold what the model expects");
  }
  if (desktop != expected.values) {
    return std::string("the .cdb does not hold what the model expects");
  }
  for (const DesktopEntry& e : now.desktop) {
    // Both sets of texts equal the expected one by now, so operator[] finds each text and adds no
    // zero entry.
    if (handheldIds[e.text] != e.id) return "\"" + e.text + "\" has another ID on each side";
  }
  std::vector<DesktopEntry> bak;
  // The comparison is by record and ignores order, so the .bak need not match the .cdb byte for
  // byte.
  if (!m_world->ReadDesktop(".bak", &bak) || !now.bak || !Same(bak, now.desktop)) {
    return std::string("the .bak is not the synchronized state");
  }
  return std::nullopt;
}

std::optional<std::string> ModelRun::CheckOwedLines(const Outcome& expected, const Attempt& attempt,
                                                    Operation operation, bool exactConflicts) {
  const int both = CountLines(attempt, kActivityModifiedBoth, "modified on both");
  const int deleted = CountLines(attempt, kActivityModifiedDeleted, "deleted on the other");
  // With `exactConflicts` the count must match; otherwise it is an upper limit, as an earlier
  // attempt may have written some of the lines. If the model expects 2, then 0 or 1 passes after a
  // failure, but 3 does not.
  if (exactConflicts ? both != expected.modifiedBoth : both > expected.modifiedBoth) {
    return "changed-on-both lines: " + std::to_string(both) + ", the model expects " +
           std::to_string(expected.modifiedBoth);
  }
  if (exactConflicts ? deleted != expected.modifiedDeleted : deleted > expected.modifiedDeleted) {
    return "changed-and-deleted lines: " + std::to_string(deleted) + ", the model expects " +
           std::to_string(expected.modifiedDeleted);
  }
  // A merge that went right leaves both sides with as many records: the
  // whole copy that balances the counts renumbers the handheld's records.
  const int firstReads = CountCalls(attempt, "ReadRecordByIndex(", ",0)");
  // A slow synchronization is allowed one read of index 0 for its own pass; a second one, or a
  // single one in another two-way operation, is taken as a whole copy. A delete-all counts as one
  // in either case.
  const bool wholeCopy = CountCalls(attempt, "DeleteAllRecords(", ")") > 0 ||
                         firstReads > (operation == Operation::kSlow ? 1 : 0);
  if (IsTwoWay(operation) && wholeCopy) {
    return std::string("a two-way synchronization fell back to a whole copy of one side");
  }
  // After a failed attempt the record may have been added again, and said
  // so, by that attempt.
  if (exactConflicts && CountMessages(attempt) - both - deleted < expected.readded) {
    return std::string(
        "a record changed on the desktop and gone from the handheld came back unlogged");
  }
  return std::nullopt;
}

}  // namespace mero::model
