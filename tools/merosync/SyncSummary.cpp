/*
 * Turns two captures of a folder and the log entries of the run between them into one outcome per
 * database, and each outcome into text. LogWatcher::Note has to be called while the run goes on,
 * because it looks at which databases are open on the handheld at that moment. Afterwards
 * CompareStates pairs the databases by name, has CompareSide work out each side's changes and
 * copies the findings from the watcher, so later log entries do not reach an outcome already made.
 * FormatOutcome and FormatChanges read nothing but the finished outcome.
 */
#include "merosync/SyncSummary.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "codec/HandheldCodec.h"
#include "log/SyncLog.h"
#include "merosync/RecordTable.h"
#include "merosync/TextEncoding.h"
#include "platform/SyncRecords.h"

namespace merosync {
namespace {

// Cuts at the first newline, then strips leading spaces and hyphens: "  - Unable to open\nmore"
// becomes "Unable to open". A first line of nothing else gives an empty string. The text must not
// be null.
std::string Trimmed(const char* text) {
  std::string line = text;
  const std::size_t end = line.find('\n');
  if (end != std::string::npos) line.erase(end);
  const std::size_t first = line.find_first_not_of(" -");
  return first == std::string::npos ? "" : line.substr(first);
}

// Entries that report something gone wrong: every activity but the
// progress lines, the conflicts (warnings) and the opening and closing ones.
bool IsProblem(std::int32_t activity) {
  // An activity not listed here counts as a problem, and kActivityDoneWithProblems is not listed,
  // which is why Note has to set the closing entry aside itself.
  return activity != mero::kActivityContinue && activity != mero::kActivityModifiedBoth &&
         activity != mero::kActivityModifiedDeleted && activity != mero::kActivityStart &&
         activity != mero::kActivityDone;
}

std::string Shown(const std::string& handheldText) {
  // The conversion comes first, since it needs the handheld's own bytes: "Caf\xE9\x01" becomes
  // UTF-8 with an accented e, and then the control byte is written out as \x01.
  return EscapeControls(HandheldToUtf8(handheldText));
}

std::string Counted(std::size_t count, const char* what) {
  return std::to_string(count) + " " + what;
}

// Zero counts are left out, so {2, 0, 1} for "handheld" gives "handheld 2 added, 1 deleted". The
// space before the first part is there even when `side` is empty; FormatOutcome cuts it off again.
// With no counts the result is `side` alone, so callers ask Any() first.
std::string SideText(const char* side, const SideCounts& counts) {
  std::vector<std::string> parts;
  if (counts.added) parts.push_back(Counted(counts.added, "added"));
  if (counts.changed) parts.push_back(Counted(counts.changed, "changed"));
  if (counts.deleted) parts.push_back(Counted(counts.deleted, "deleted"));
  std::string text = side;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : " ") + parts[i];
  return text;
}

// The install file a new database came from: <name>.cdi or <name>.csm that
// was waiting before the run and is gone after it.
std::string InstalledFrom(const std::string& name, const FolderState& before,
                          const FolderState& after) {
  const auto same = [](const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts are needed because tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const std::string& file : before.installFiles) {
    // The last four characters are taken as the extension, so "notes.cdi" matches the database
    // "Notes". A shorter name is passed over before substr could be given a wrapped length.
    if (file.size() < 4 || !same(file.substr(0, file.size() - 4), name)) continue;
    const bool left = std::none_of(after.installFiles.begin(), after.installFiles.end(),
                                   [&](const std::string& f) { return f == file; });
    if (left) return file;
  }
  return "";
}

DatabaseOutcome Outcome(const DatabaseState* old, const DatabaseState& now,
                        std::int32_t hostSyncType, const LogWatcher& watcher) {
  // A new database is compared with this empty state, so its records come out as added. It gets no
  // plan, since there is no earlier state to plan from.
  static const DatabaseState kNone;
  const DatabaseState& was = old ? *old : kNone;
  DatabaseOutcome outcome;
  outcome.name = now.name;
  if (old) outcome.plan = PlanOperation(hostSyncType, was);
  outcome.mirrored = now.described && now.header.mirrored;
  outcome.fields = now.header.fields;
  outcome.formatVersion = now.header.formatVersion;
  // The handheld goes first because CompareSide appends to the shared list, which is to hold the
  // handheld's changes ahead of the desktop's.
  outcome.handheld = CompareSide(was.handheld, now.handheld, true, &outcome.changes);
  // A desktop that could not be read has no records to compare; going on would report all of its
  // records as deleted or added. Its counts stay zero and FormatOutcome says it was not read.
  outcome.desktopKnown = !was.desktop.unreadable && !now.desktop.unreadable;
  if (outcome.desktopKnown) {
    outcome.desktop = CompareSide(was.desktop, now.desktop, false, &outcome.changes);
  }
  const LogWatcher::Findings findings = watcher.Of(now.name);
  outcome.conflicts = findings.conflicts;
  outcome.problems = findings.problems;
  return outcome;
}

}  // namespace

// Compares the databases open now with those open at the entry before. A newly opened one becomes
// the current one; if several are new, the last in the handheld's list wins. With A open and B
// opened since, the entry goes to B.
void LogWatcher::Note(const char* text, std::int32_t activity) {
  std::vector<std::string> open;
  for (std::size_t i = 0; i < m_handheld.DatabaseCount(); ++i) {
    const std::string& name = m_handheld.DatabaseAt(i).name;
    if (m_handheld.IsOpen(name)) open.push_back(name);
  }
  bool opened = false;
  for (const std::string& name : open) {
    if (std::find(m_open.begin(), m_open.end(), name) != m_open.end()) continue;
    m_current = name;
    opened = true;
  }
  // The current database was closed and none was opened. One that is still open takes over only if
  // it is alone; with two or more there is no telling, so the entry belongs to none.
  if (!opened && std::find(open.begin(), open.end(), m_current) == open.end()) {
    m_current = open.size() == 1 ? open.front() : "";
  }
  // Done before the return below, so that progress entries, which are not recorded, still keep
  // track of what is open.
  m_open = open;
  const bool conflict =
      activity == mero::kActivityModifiedBoth || activity == mero::kActivityModifiedDeleted;
  // The closing entry names the conduit; "with problems" says nothing of
  // which database had them. The conduit's own messages are indented.
  const bool closing = activity == mero::kActivityDoneWithProblems && text[0] != ' ';
  if ((!conflict && !IsProblem(activity)) || closing) return;
  if (!m_current.empty()) {
    Findings& findings = m_findings[m_current];
    if (conflict) {
      ++findings.conflicts;
    } else {
      findings.problems.push_back(Trimmed(text));
    }
    return;
  }
  // A conflict written while no database is current is dropped; only problems are kept without a
  // database.
  if (!conflict) m_otherProblems.push_back(Trimmed(text));
}

LogWatcher::Findings LogWatcher::Of(const std::string& database) const {
  const auto found = m_findings.find(database);
  return found == m_findings.end() ? Findings() : found->second;
}

// Works in three passes: pair the records by ID, pair what is left by content, then report the
// rest as added or deleted. Contents are compared byte for byte.
SideCounts CompareSide(const SideState& before, const SideState& after, bool onHandheld,
                       std::vector<RecordChange>* changes) {
  SideCounts counts;
  std::vector<RecordChange> found;
  std::unordered_map<std::uint32_t, std::size_t> beforeById;
  for (std::size_t i = 0; i < before.records.size(); ++i) {
    // ID 0 means that the record has no ID yet, and many can share it, so those records are left
    // to the content pass. If an ID occurs twice, emplace keeps the first.
    if (before.records[i].id != 0) beforeById.emplace(before.records[i].id, i);
  }
  std::vector<bool> matched(before.records.size(), false);
  std::vector<const SideRecord*> unmatched;
  for (const SideRecord& record : after.records) {
    const auto it = record.id == 0 ? beforeById.end() : beforeById.find(record.id);
    // A second record with an ID already paired is treated as unmatched too, so no earlier record
    // is used twice.
    if (it == beforeById.end() || matched[it->second]) {
      unmatched.push_back(&record);
      continue;
    }
    matched[it->second] = true;
    if (before.Content(before.records[it->second]) != after.Content(record)) {
      ++counts.changed;
      found.push_back(
          {onHandheld, ChangeKind::kChanged, record.id, std::string(after.Content(record))});
    }
  }
  // Records whose IDs came or went: the same content under a new ID is the
  // same record renumbered.
  std::unordered_map<std::string_view, std::size_t> gone;
  for (std::size_t i = 0; i < before.records.size(); ++i) {
    // Counts copies, because equal contents may occur more than once. The keys are views into
    // `before`'s buffer, which stays unchanged throughout.
    if (!matched[i]) ++gone[before.Content(before.records[i])];
  }
  for (const SideRecord* record : unmatched) {
    const auto it = gone.find(after.Content(*record));
    if (it != gone.end() && it->second > 0) {
      --it->second;
      continue;
    }
    ++counts.added;
    found.push_back(
        {onHandheld, ChangeKind::kAdded, record->id, std::string(after.Content(*record))});
  }
  // What is left in `gone` was deleted. With {1, "t"}, {2, "t"} before and {7, "t"} after, the
  // count of 2 falls to 1 for the renumbered record; record 1 is then reported and record 2 finds
  // zero.
  for (std::size_t i = 0; i < before.records.size(); ++i) {
    const SideRecord& record = before.records[i];
    auto it = gone.find(before.Content(record));
    // A record paired by ID must not use up the count, even if its content equals that of one that
    // went.
    if (matched[i] || it == gone.end() || it->second == 0) continue;
    --it->second;
    ++counts.deleted;
    found.push_back(
        {onHandheld, ChangeKind::kDeleted, record.id, std::string(before.Content(record))});
  }
  // Sorts only this call's changes, so those already in *changes keep their place. Equal IDs stay
  // in the order found: changed, added, deleted.
  std::stable_sort(found.begin(), found.end(),
                   [](const RecordChange& a, const RecordChange& b) { return a.id < b.id; });
  changes->insert(changes->end(), found.begin(), found.end());
  return counts;
}

std::vector<DatabaseOutcome> CompareStates(const FolderState& before, const FolderState& after,
                                           std::int32_t hostSyncType, const LogWatcher& watcher) {
  std::vector<DatabaseOutcome> outcomes;
  for (const DatabaseState& now : after.databases) {
    const DatabaseState* old = before.Find(now.name);
    // The type is checked only for databases known before the run; a new one is listed whatever
    // its type.
    if (old && old->type != mero::kUserType) continue;
    if (!old) {
      DatabaseOutcome installed = Outcome(nullptr, now, hostSyncType, watcher);
      installed.installedFrom = InstalledFrom(now.name, before, after);
      if (installed.installedFrom.empty()) installed.installedFrom = "the user folder";
      // The desktop had these records already: in the file that was installed.
      installed.desktop = SideCounts();
      // The comparison with an empty state listed the desktop's records as added; they leave the
      // list as well, so that it agrees with the cleared counts.
      installed.changes.erase(
          std::remove_if(installed.changes.begin(), installed.changes.end(),
                         [](const RecordChange& change) { return !change.onHandheld; }),
          installed.changes.end());
      outcomes.push_back(std::move(installed));
    } else {
      outcomes.push_back(Outcome(old, now, hostSyncType, watcher));
    }
  }
  // A database the run took off the handheld (none does today) is still named.
  for (const DatabaseState& old : before.databases) {
    if (old.type != mero::kUserType || after.Find(old.name)) continue;
    DatabaseState gone;
    gone.name = old.name;
    outcomes.push_back(Outcome(&old, gone, hostSyncType, watcher));
    outcomes.back().handheldKnown = false;
  }
  return outcomes;
}

std::string FormatOutcome(const DatabaseOutcome& outcome) {
  std::string line = Shown(outcome.name) + ": ";
  line += outcome.installedFrom.empty() ? outcome.plan.Text()
                                        : "installed from " + Shown(outcome.installedFrom);
  std::vector<std::string> parts;
  // Returns early with a line such as "Orders: fast: the handheld has 2 changed to send; its table
  // is not read by a dry run". Nothing else about the database is shown.
  if (outcome.tableLeftOut) {
    std::string pending = "the handheld has ";
    pending += outcome.pending.Any() ? SideText("", outcome.pending).substr(1) : "nothing";
    return line + ": " + pending + " to send; its table is not read by a dry run";
  }
  if (outcome.handheld.Any()) parts.push_back(SideText("handheld", outcome.handheld));
  if (!outcome.desktopKnown) parts.push_back("desktop not read");
  if (outcome.desktop.Any()) parts.push_back(SideText("desktop", outcome.desktop));
  if (outcome.conflicts) {
    parts.push_back(Counted(outcome.conflicts, outcome.conflicts == 1 ? "conflict" : "conflicts"));
  }
  // For an operation that does not touch the database, "no changes" would add nothing, so the line
  // ends with the plan's text.
  const bool quietKind = outcome.plan.Skipped() || outcome.plan.operation == "nothing";
  if (parts.empty() && !quietKind) parts.push_back("no changes");
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : ": ") + parts[i];
  // Only the first failure fits the line; the others stay in outcome.problems.
  if (!outcome.problems.empty()) line += "; failed: " + Shown(outcome.problems.front());
  return line;
}

std::vector<std::string> FormatChanges(const DatabaseOutcome& outcome) {
  // Indexed by ChangeKind, so the order has to follow the enumerators.
  static const char* const kKinds[] = {"added", "changed", "deleted"};
  std::vector<std::string> lines;
  for (const RecordChange& change : outcome.changes) {
    mero::DesktopRecord record;
    std::string values;
    const std::string& content = change.content;
    // Desktop content is already value bytes and is copied as it is; the comma expression only
    // makes that branch true. Handheld content starts with one byte of category and secret bits,
    // which is skipped before decoding. The empty check comes first, since size() - 1 would wrap.
    const bool decoded =
        !change.onHandheld
            ? (record.m_data.assign(content.begin(), content.end()), true)
            : !content.empty() &&
                  mero::DecodeRecordValues(
                      reinterpret_cast<const std::uint8_t*>(content.data()) + 1, content.size() - 1,
                      outcome.fields, outcome.formatVersion, &record) == mero::kStatusOk;
    // A record that cannot be decoded still gets its line, with kind and ID but no values.
    if (decoded) {
      record.m_size = static_cast<std::uint16_t>(record.m_data.size());
      const std::vector<std::string> texts = ShownValues(record, outcome.fields);
      for (std::size_t i = 0; i < texts.size(); ++i) values += (i ? ", " : "") + texts[i];
    }
    char id[16];
    // Takes ten characters and the NUL, which fit the buffer of 16.
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(change.id));
    lines.push_back(std::string("    ") + (change.onHandheld ? "handheld " : "desktop ") +
                    kKinds[static_cast<int>(change.kind)] + " " + id + ": " + values);
  }
  return lines;
}

}  // namespace merosync
