// What the summary says changed, from the two states of a side, and which
// operation it names, from what the host and the files say.
#include "merosync/SyncSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HostRecords.h"

namespace merosync {
namespace {

struct Kept {
  std::uint32_t id;
  std::string content;
};

// `present` is set even for an empty list, but CompareSide looks at the records alone, so "the
// side appears" and "the side goes" are plain comparisons with an empty list.
SideState Side(const std::vector<Kept>& records) {
  SideState side;
  side.present = true;
  for (const Kept& record : records) side.Add(record.id, record.content);
  return side;
}

// Puts the three counts in one string, such as "1+ 1~ 1-", so that a failed case shows them all at
// once.
std::string Counts(const SideCounts& counts) {
  return std::to_string(counts.added) + "+ " + std::to_string(counts.changed) + "~ " +
         std::to_string(counts.deleted) + "-";
}

// In "one of each", ID 1 is changed from "a" to "a2", ID 3 is equal, ID 2 is gone, and ID 9 holds
// "d", which matches no content that went. In "new records get IDs", the two records without an ID
// bring the count for "n" to 2, and IDs 5 and 6 use it up.
TEST(CompareSideTest, ChangesAreFoundByIdThenByContent) {
  const struct {
    const char* what;
    std::vector<Kept> before, after;
    const char* counts;
    std::vector<std::uint32_t> changedIds;  // in the order the changes are listed
  } cases[] = {
      {"nothing", {{1, "a"}, {2, "b"}}, {{2, "b"}, {1, "a"}}, "0+ 0~ 0-", {}},
      {"one of each",
       {{1, "a"}, {2, "b"}, {3, "c"}},
       {{1, "a2"}, {3, "c"}, {9, "d"}},
       "1+ 1~ 1-",
       {1, 2, 9}},
      // A copy to the handheld gives every record a new ID: no change.
      {"renumbered", {{1, "a"}, {2, "b"}}, {{7, "b"}, {8, "a"}}, "0+ 0~ 0-", {}},
      // The desktop's new records have no ID until the handheld gives one.
      {"new records get IDs",
       {{1, "a"}, {0, "n"}, {0, "n"}},
       {{1, "a"}, {5, "n"}, {6, "n"}},
       "0+ 0~ 0-",
       {}},
      {"one of two twins goes", {{1, "t"}, {2, "t"}}, {{1, "t"}}, "0+ 0~ 1-", {2}},
      {"a twin comes", {{1, "t"}}, {{1, "t"}, {2, "t"}}, "1+ 0~ 0-", {2}},
      {"the side appears", {}, {{1, "a"}, {2, "b"}}, "2+ 0~ 0-", {1, 2}},
      {"the side goes", {{1, "a"}}, {}, "0+ 0~ 1-", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RecordChange> changes;
    // The flag for the side is only copied into the changes; it has no influence on how records
    // are paired.
    const SideCounts counts = CompareSide(Side(c.before), Side(c.after), false, &changes);
    EXPECT_EQ(Counts(counts), c.counts);
    std::vector<std::uint32_t> ids;
    for (const RecordChange& change : changes) ids.push_back(change.id);
    // Compares the order as well: "one of each" is found as 1, 9, 2 and has to be listed as 1, 2,
    // 9.
    EXPECT_EQ(ids, c.changedIds);
  }
}

// Both the ID and the content differ, so neither pass can pair the two records and the result is a
// deletion and an addition, not a change.
TEST(CompareSideTest, ADeletionListsTheRecordAsItWas) {
  std::vector<RecordChange> changes;
  CompareSide(Side({{4, "old"}}), Side({{5, "new"}}), true, &changes);
  // An ASSERT, because the lines below index the list.
  ASSERT_EQ(changes.size(), 2u);
  // The deletion is listed first because its ID is 4 and the other's is 5, although CompareSide
  // finds additions before deletions.
  EXPECT_EQ(changes[0].kind, ChangeKind::kDeleted);
  EXPECT_EQ(changes[0].content, "old");
  EXPECT_EQ(changes[1].kind, ChangeKind::kAdded);
  EXPECT_EQ(changes[1].content, "new");
  EXPECT_TRUE(changes[1].onHandheld);
}

// A database whose header block was read, so that the plan depends on the modes and not on a
// missing header, the case tried at the end of the next test.
DatabaseState Described(std::uint16_t headerMode) {
  DatabaseState db;
  db.name = "Orders";
  db.described = true;
  db.headerStatus = mero::kStatusOk;
  db.header.syncMode = headerMode;
  return db;
}

// Read together, the cases give the order of precedence. A one-way type from the host beats the
// header's mode, and a desktop mode counts only with kDesktopOverride, shown as '*' in the text.
// An unfinished copy turns a slow run into desktop-to-handheld but gives way to a one-way header
// mode.
TEST(PlanOperationTest, TheDriversRules) {
  using mero::kSyncTypeFast;
  using mero::kSyncTypeSlow;
  const struct {
    const char* what;
    std::int32_t hostType;
    std::uint16_t headerMode;
    std::uint32_t desktopMode;  // with hasSyncMode; 0: no desktop mode
    bool pending;
    const char* text;
  } cases[] = {
      {"fast", kSyncTypeFast, mero::kSyncModeMerge, 0, false, "fast"},
      {"slow", kSyncTypeSlow, mero::kSyncModeNotSpecified, 0, false, "slow"},
      {"header one-way", kSyncTypeFast, mero::kSyncModePcToPda, 0, false,
       "desktop-to-handheld (its sync mode is PC_TO_PDA)"},
      {"desktop override wins", kSyncTypeFast, mero::kSyncModeMerge,
       mero::kSyncModePdaToPc | mero::kDesktopOverride, false,
       "handheld-to-desktop (the desktop file's sync mode is *PDA_TO_PC)"},
      {"desktop mode without override", kSyncTypeFast, mero::kSyncModeMerge, mero::kSyncModePdaToPc,
       false, "fast"},
      {"host one-way wins", mero::kSyncTypeDesktopToHandheld, mero::kSyncModePdaToPc, 0, false,
       "desktop-to-handheld"},
      {"unfinished copy", kSyncTypeSlow, mero::kSyncModeMerge, 0, true,
       "desktop-to-handheld (finishing an earlier copy)"},
      {"unfinished copy, one-way", kSyncTypeFast, mero::kSyncModePdaToPc, 0, true,
       "handheld-to-desktop (its sync mode is PDA_TO_PC)"},
      {"header no sync", kSyncTypeFast, mero::kSyncModeNoSync, 0, false,
       "skipped (its sync mode is NO_SYNC)"},
      {"desktop no sync", kSyncTypeFast, mero::kSyncModeMerge,
       mero::kSyncModeNoSync | mero::kDesktopOverride, false,
       "skipped (the desktop file's sync mode is *NO_SYNC)"},
      {"nothing", mero::kSyncTypeDoNothing, mero::kSyncModeMerge, 0, false,
       "nothing (not synchronized)"},
  };
  for (const auto& c : cases) {
    DatabaseState db = Described(c.headerMode);
    db.desktop.present = true;
    // Zero in the table means that the desktop file has no mode, so a desktop mode whose value is
    // zero cannot be written as a case here.
    db.desktopHasSyncMode = c.desktopMode != 0;
    db.desktopSyncMode = c.desktopMode;
    db.copyPending = c.pending;
    EXPECT_EQ(PlanOperation(c.hostType, db).Text(), c.text) << c.what;
  }
  // Left at its defaults, the state has `described` false, and that is enough to have it skipped
  // even though the host asks for a fast run.
  DatabaseState bare;
  EXPECT_EQ(PlanOperation(mero::kSyncTypeFast, bare).Text(),
            "skipped (no header block the conduit can read)");
}

// The same outcome is formatted twice, first with nothing to report and then with counts,
// conflicts and a failure, to show that "no changes" gives way to them.
TEST(FormatOutcomeTest, OnlyWhatHappenedIsNamed) {
  DatabaseOutcome outcome;
  outcome.name = "Caf\xE9\x01";  // handheld bytes: shown in UTF-8, controls escaped
  outcome.plan = {"fast", ""};
  // Byte E9 becomes the two UTF-8 bytes C3 A9, while 01 becomes the four visible characters \x01.
  // The plan has no reason, so no parentheses follow "fast".
  EXPECT_EQ(FormatOutcome(outcome), "Caf\xC3\xA9\\x01: fast: no changes");
  // The values are added, changed and deleted, in the order the fields are declared. The zeros
  // must not appear in the line: {2, 0, 1} reads "2 added, 1 deleted".
  outcome.handheld = {2, 0, 1};
  outcome.desktop = {0, 3, 0};
  outcome.conflicts = 2;
  outcome.problems = {"Unable to open local database file /u/Caf.cdb"};
  EXPECT_EQ(FormatOutcome(outcome),
            "Caf\xC3\xA9\\x01: fast: handheld 2 added, 1 deleted; desktop 3 changed; 2 conflicts; "
            "failed: Unable to open local database file /u/Caf.cdb");
}

}  // namespace
}  // namespace merosync
