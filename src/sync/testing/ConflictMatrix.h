// The conflict rules of the two-way synchronizations as one table: for each
// row, what happened to a record on each side since the last synchronization,
// and what both sides hold and the log says afterwards. The fast
// synchronization's test turns a row into the records the handheld marked
// changed or deleted; the slow one's into unmarked handheld records and the
// .bak of the last synchronization they are compared with.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sync/testing/SyncRecords.h"

namespace mero {
namespace testing {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kFirstNewId = 0x00A01001;  // the handheld's first assigned ID
inline const char kDump[] = "-1|Record contents (first 75 bytes):\n    ";

inline Lines BothModified(const std::string& text) {
  return {"0|   - The following record was modified on both Pilot and the Desktop:",
          kDump + text + ".", "-1|     This record will be duplicated on each platform.",
          "-1|     Delete the unwanted record and HotSync again."};
}
inline Lines ModifiedDeleted(const std::string& text) {
  return {"2|   - The following record was modified on one platform and deleted on the other.",
          "-1|     The modified version will appear on both platforms.", kDump + text + "."};
}

/// What happened to a record on one side since the last synchronization.
enum Change {
  kAbsent,          // not on this side: never was, or deleted and purged
  kUnchanged,       // as it was
  kModified,        // changed to the side's text
  kDeleted,         // deleted, and still there marked so
  kNew,             // added since
  kNewThenDeleted,  // desktop only: added and deleted again before this sync
};

/// One side of a record: what happened to it and the text it holds now (or
/// held when it was deleted).
struct Side {
  Change change;
  std::string text;
  std::uint8_t carried = 0;  // desktop status bits beyond the flags
};

/// One record of a row, under `id` on both sides (0 for a desktop record the
/// handheld never gave an ID). `last` is its text at the last synchronization,
/// which the .bak holds; nullptr when it came into being since.
struct Story {
  std::uint32_t id;
  const char* last;
  Side handheld;
  Side desktop;
};
constexpr const char* kNotSynced = nullptr;

/// Both sides after the synchronization and the log. The handheld is as the
/// commit leaves it; kRecAttrDirty there is the handheld's own change marker,
/// which the synchronization leaves for the driver to clear.
struct Outcome {
  std::vector<HhRec> handheld;
  std::vector<Rec> desktop;
  Lines log;
};

enum MatrixSync : unsigned { kFastSync = 1, kSlowSync = 2, kBothSyncs = 3 };

struct MatrixRow {
  const char* name;
  unsigned modes;  // the synchronizations that check the row
  std::vector<Story> records;
  Outcome after;                                    // after either synchronization, unless
  std::optional<Outcome> slowAfter = std::nullopt;  // a slow one ends otherwise
};
inline void PrintTo(const MatrixRow& row, std::ostream* out) { *out << row.name; }

/// The expected outcome of `row` for one synchronization. A slow
/// synchronization's handheld carries no change markers, so none is kept.
inline Outcome OutcomeFor(const MatrixRow& row, MatrixSync mode) {
  if (mode == kFastSync) return row.after;
  if (row.slowAfter) return *row.slowAfter;
  Outcome out = row.after;
  for (HhRec& r : out.handheld) r.attributes &= static_cast<std::uint8_t>(~kRecAttrDirty);
  return out;
}

/// The handheld's records of `row` as `mode` meets them. The fast
/// synchronization finds what the handheld changed or added since the last
/// one marked changed; the slow one finds no change markers, and only the
/// comparison with the .bak tells a changed record from an unchanged one. A
/// deleted record is there, marked deleted, for both until the commit purges
/// it.
inline std::vector<HhRec> HandheldOf(const MatrixRow& row, MatrixSync mode) {
  const std::uint8_t changed = mode == kFastSync ? kRecAttrDirty : 0;
  std::vector<HhRec> out;
  for (const Story& s : row.records) {
    switch (s.handheld.change) {
      case kAbsent:
        break;
      case kUnchanged:
      case kModified:
        // A slow synchronization tells the two apart by the text alone.
        if (mode == kSlowSync && s.last != kNotSynced &&
            (s.handheld.text == s.last) != (s.handheld.change == kUnchanged)) {
          ADD_FAILURE() << "the handheld text contradicts its change: " << row.name;
        }
        out.push_back(
            {s.id, s.handheld.change == kModified ? changed : std::uint8_t{0}, s.handheld.text});
        break;
      case kNew:
        out.push_back({s.id, changed, s.handheld.text});
        break;
      case kDeleted:
        out.push_back({s.id, kRecAttrDeleted, s.handheld.text});
        break;
      case kNewThenDeleted:
        ADD_FAILURE() << "no handheld record is added and deleted again: " << row.name;
        break;
    }
  }
  return out;
}

/// The desktop database of `row`, the same for both synchronizations: the
/// desktop flags its records itself.
inline std::vector<Rec> DesktopOf(const MatrixRow& row) {
  std::vector<Rec> out;
  for (const Story& s : row.records) {
    std::uint8_t status = s.desktop.carried;
    switch (s.desktop.change) {
      case kAbsent:
        continue;
      case kUnchanged:
        break;
      case kModified:
        status |= kRecordModified;
        break;
      case kDeleted:
        status |= kRecordDeleted;
        break;
      case kNew:
        status |= kRecordNew;
        break;
      case kNewThenDeleted:
        status |= kRecordNew | kRecordDeleted;
        break;
    }
    out.push_back({s.id, status, s.desktop.text});
  }
  return out;
}

/// The state of the last synchronization, as the .bak holds it.
inline std::vector<Rec> BackupOf(const MatrixRow& row) {
  std::vector<Rec> out;
  for (const Story& s : row.records) {
    if (s.last != kNotSynced) out.push_back({s.id, 0, s.last});
  }
  return out;
}

/// The rows' names as test names: "changed on the handheld only" gives
/// "ChangedOnTheHandheldOnly".
inline std::string MatrixRowName(const ::testing::TestParamInfo<MatrixRow>& info) {
  std::string out;
  bool upper = true;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) == 0) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    upper = false;
  }
  return out;
}

/// The rows. Each shared row is one situation that both synchronizations
/// resolve alike; a row one of them cannot meet is marked with its mode, and
/// where they part, the row says how the slow synchronization ends.
inline std::vector<MatrixRow> ConflictMatrix() {
  const Side absent{kAbsent, ""};
  return {
      {"unchanged on both sides",
       kBothSyncs,
       {{0x1001, "a", {kUnchanged, "a"}, {kUnchanged, "a"}}},
       {{{0x1001, 0, "a"}}, {{0x1001, 0, "a"}}, {}}},
      {"changed on the handheld only",
       kBothSyncs,
       {{0x1001, "old", {kModified, "hand"}, {kUnchanged, "old"}}},
       {{{0x1001, kRecAttrDirty, "hand"}}, {{0x1001, 0, "hand"}}, {}}},
      {"changed on both sides alike",
       kBothSyncs,
       {{0x1001, "old", {kModified, "same"}, {kModified, "same"}}},
       {{{0x1001, kRecAttrDirty, "same"}}, {{0x1001, 0, "same"}}, {}}},
      {"changed on both sides differently",
       kBothSyncs,
       {{0x1001, "old", {kModified, "hand"}, {kModified, "desk"}}},
       {{{0x1001, kRecAttrDirty, "hand"}, {kFirstNewId, 0, "desk"}},
        {{kFirstNewId, 0, "desk"}, {0x1001, 0, "hand"}},
        BothModified("hand")}},
      {"changed on the handheld, deleted on the desktop",
       kBothSyncs,
       {{0x1001, "old", {kModified, "hand"}, {kDeleted, "old"}}},
       {{{0x1001, kRecAttrDirty, "hand"}}, {{0x1001, 0, "hand"}}, ModifiedDeleted("hand")}},
      {"deleted on the handheld only",
       kBothSyncs,
       {{0x1001, "old", {kDeleted, "old"}, {kUnchanged, "old"}}},
       {}},
      // The handheld purges its deleted records at the commit, after the
      // sends: the desktop's version takes the record's place under its ID.
      {"deleted on the handheld, changed on the desktop",
       kBothSyncs,
       {{0x1001, "old", {kDeleted, "old"}, {kModified, "desk"}}},
       {{{0x1001, 0, "desk"}}, {{0x1001, 0, "desk"}}, ModifiedDeleted("desk")}},
      {"deleted on both sides",
       kBothSyncs,
       {{0x1001, "old", {kDeleted, "old"}, {kDeleted, "old"}}},
       {}},
      {"new on the handheld",
       kBothSyncs,
       {{0x1001, kNotSynced, {kNew, "hand"}, absent}},
       {{{0x1001, kRecAttrDirty, "hand"}}, {{0x1001, 0, "hand"}}, {}}},
      // Only the slow synchronization reads the .bak: a record missing there
      // counts as changed on the handheld, and the desktop takes its values.
      {"on both sides, missing from the backup",
       kSlowSync,
       {{0x1001, kNotSynced, {kUnchanged, "a"}, {kUnchanged, "a"}}},
       {{{0x1001, 0, "a"}}, {{0x1001, 0, "a"}}, {}}},
      {"deleted on the handheld, unknown on the desktop",
       kBothSyncs,
       {{0x1001, kNotSynced, {kDeleted, "x"}, absent}},
       {}},
      {"changed on the desktop only",
       kBothSyncs,
       {{0x1001, "old", {kUnchanged, "old"}, {kModified, "desk"}}},
       {{{0x1001, 0, "desk"}}, {{0x1001, 0, "desk"}}, {}}},
      {"deleted on the desktop only",
       kBothSyncs,
       {{0x1001, "old", {kUnchanged, "old"}, {kDeleted, "old"}},
        {0x1002, "keep", {kUnchanged, "keep"}, {kUnchanged, "keep"}}},
       {{{0x1002, 0, "keep"}}, {{0x1002, 0, "keep"}}, {}}},
      // Deleted and purged on the handheld outside a synchronization: the
      // fast one has no changed record to read and the desktop keeps its
      // record; the slow one finds no handheld record claiming it and drops it.
      {"gone from the handheld, unchanged on the desktop",
       kBothSyncs,
       {{0x1001, "a", {kUnchanged, "a"}, {kUnchanged, "a"}},
        {0x1002, "b", absent, {kUnchanged, "b"}}},
       {{{0x1001, 0, "a"}}, {{0x1001, 0, "a"}, {0x1002, 0, "b"}}, {}},
       Outcome{{{0x1001, 0, "a"}}, {{0x1001, 0, "a"}}, {}}},
      {"new on the desktop",
       kBothSyncs,
       {{0, kNotSynced, absent, {kNew, "desk"}}},
       {{{kFirstNewId, 0, "desk"}}, {{kFirstNewId, 0, "desk"}}, {}}},
      {"new on the desktop and deleted again",
       kBothSyncs,
       {{0, kNotSynced, absent, {kNewThenDeleted, "gone"}}},
       {}},
      // A script may mark a record it wrote changed without giving it an ID:
      // it is new to the handheld, and takes the ID the handheld gives.
      {"changed on the desktop without an ID",
       kBothSyncs,
       {{0, kNotSynced, absent, {kModified, "script"}}},
       {{{kFirstNewId, 0, "script"}}, {{kFirstNewId, 0, "script"}}, {}}},
      {"changed on the desktop, gone from the handheld",
       kBothSyncs,
       {{0x1001, "old", absent, {kModified, "desk"}}},
       {{{kFirstNewId, 0, "desk"}},
        {{kFirstNewId, 0, "desk"}},
        {"11|   - The following record was not on Pilot and is added to it again:",
         kDump + std::string("desk.")}}},
      {"unchanged on both sides, carried bits kept",
       kBothSyncs,
       {{0x1001, "same", {kUnchanged, "same"}, {kUnchanged, "same", 0x30}}},
       {{{0x1001, 0, "same"}}, {{0x1001, 0x30, "same"}}, {}}},
  };
}

/// The rows that `mode` checks.
inline std::vector<MatrixRow> MatrixRows(MatrixSync mode) {
  std::vector<MatrixRow> out;
  for (const MatrixRow& row : ConflictMatrix()) {
    if ((row.modes & mode) != 0) out.push_back(row);
  }
  return out;
}

}  // namespace testing
}  // namespace mero
