/*
 * Drives a script step by step, applying record edits to the simulated world and to the model
 * together, so that a later synchronization has a prediction to be compared with. Run() rebuilds
 * the world and the model, then sends synchronization steps to RunSync() and the rest to
 * ApplyEdit(), which passes record edits on by side. The methods share m_world, m_model and
 * m_mode, and m_world exists only while Run() is at work. Records are matched between world and
 * model by their text, which works because NewValue() numbers each new value. An edit that finds
 * no suitable record is skipped and counts as success.
 */
#include "model/ModelRun.h"

#include <algorithm>
#include <iterator>

#include "conduit/testing/SyncFixture.h"

namespace mero::model {
namespace {

// With the deleted bit, bit 3 of a record's attributes asks the desktop to
// keep a copy (an archived record); the conduit treats it as deleted.
constexpr std::uint8_t kRecAttrArchive = 0x08;
constexpr std::uint8_t kFlagged = kRecordNew | kRecordModified;

bool LiveOnHandheld(const HandheldEntry& entry) {
  return (entry.attributes & kRecAttrDeleted) == 0;
}

template <typename T, typename Keep>
std::vector<T> Eligible(const std::vector<T>& all, Keep keep) {
  std::vector<T> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), keep);
  return out;
}

DesktopRecord* FindText(DesktopDatabase& db, const std::string& text) {
  for (DesktopRecord& record : db.Records()) {
    if (testing::ToRec(record).text == text) return &record;
  }
  return nullptr;
}

void SetText(DesktopRecord* record, const std::string& text) {
  const DesktopRecord changed = testing::MakeDesktopRecord({0, 0, text});
  static_cast<void>(record->CopyData(changed));  // cannot fail
}

}  // namespace

ModelRun::ModelRun(std::string folder, std::set<Unmended> unmended)
    : m_folder(std::move(folder)), m_unmended(std::move(unmended)) {}

std::optional<RunFailure> ModelRun::Run(const Script& script) {
  m_world = std::make_unique<SyncWorld>(m_folder);
  m_model = MergeModel();
  m_mode = kSyncModeMerge;
  // Restarting the counter makes the first value of each run v1, so a script names its values
  // alike whenever it is run.
  m_nextValue = 1;
  m_counts = Counts();
  for (std::size_t i = 0; i < script.size(); ++i) {
    const std::optional<std::string> problem =
        script[i].act == Act::kSync ? RunSync(script[i]) : ApplyEdit(script[i]);
    if (problem) {
      m_world.reset();
      return RunFailure{i, *problem};
    }
  }
  m_world.reset();
  return std::nullopt;
}

std::optional<std::string> ModelRun::ApplyEdit(const Step& step) {
  switch (step.act) {
    case Act::kHandheldAdd:
    case Act::kHandheldEdit:
    case Act::kHandheldDelete:
    case Act::kHandheldArchive:
    case Act::kHandheldVanish:
      return EditHandheld(step);
    case Act::kSameEditBothSides:
      return SameEdit(step);
    case Act::kLoseBak:
      m_world->RemoveFile(".bak");
      return std::nullopt;
    case Act::kSetSyncMode:
      // Here `pick` is the mode itself, not an index. m_mode must follow what the world is told,
      // as the operation expected of a synchronization is chosen from it.
      m_mode = static_cast<std::uint16_t>(step.pick);
      m_world->SetSyncMode(m_mode);
      return std::nullopt;
    case Act::kSetDesktopSyncMode:
      if (m_world->EditDesktop([&](DesktopDatabase& db) { db.m_syncMode = step.pick; })) {
        return std::nullopt;
      }
      return std::string("the .cdb did not load for an edit");
    default:
      // An act without a case above lands here too, and EditDesktop() treats whatever is neither
      // an add nor an edit as a deletion, so a new act needs a case of its own.
      return EditDesktop(step);
  }
}

std::optional<std::string> ModelRun::EditHandheld(const Step& step) {
  handheld::Database& db = m_world->HandheldDb();
  if (step.act == Act::kHandheldAdd) {
    const std::string value = NewValue();
    std::uint32_t id = 0;
    if (db.AddRecord(kRecAttrDirty, testing::HandheldBytes(value), &id) != kStatusOk) {
      return std::string("the handheld refused a new record");
    }
    // There is no agreed value and nothing on the desktop: the model knows the record from the
    // handheld alone until a synchronization settles it.
    m_model.records.push_back({std::nullopt, {Holds::kLive, value}, {}});
    return std::nullopt;
  }
  if (step.act == Act::kHandheldVanish && Off(Unmended::kNotFoundModifyUnlogged)) {
    return std::nullopt;
  }
  std::vector<HandheldEntry> live = Eligible(m_world->Handheld(), LiveOnHandheld);
  if (step.act == Act::kHandheldVanish) {
    // Only a record changed on the desktop: its change says what to keep.
    live = Eligible(live, [&](const HandheldEntry& e) {
      const Logical* record = m_model.OnHandheld(e.text);
      return record != nullptr && record->agreed && record->desktop.holds == Holds::kLive &&
             record->desktop.value != *record->agreed;
    });
  }
  if (live.empty()) return std::nullopt;
  // The remainder turns any pick into a valid index: pick 7 among 3 live records takes index 1.
  // The return on an empty list above keeps the divisor from being zero.
  const HandheldEntry& entry = live[step.pick % live.size()];
  Logical* record = m_model.OnHandheld(entry.text);
  if (record == nullptr) return "the model has no record \"" + entry.text + "\" on the handheld";
  Status changed = kStatusOk;
  if (step.act == Act::kHandheldEdit) {
    record->handheld.value = NewValue();
    changed =
        db.ReplaceRecord(entry.id, kRecAttrDirty, testing::HandheldBytes(record->handheld.value));
  } else if (step.act == Act::kHandheldVanish) {
    // The record goes without leaving a deletion mark, unlike in the branch below, so the model
    // keeps the two cases apart.
    record->handheld.holds = Holds::kVanished;
    changed = db.DeleteRecord(entry.id);
  } else {
    const bool archive = step.act == Act::kHandheldArchive;
    record->handheld.holds = Holds::kMarkedDeleted;
    // Both kinds keep the record in place with the deleted and dirty bits set; an archived one
    // also keeps its text, while a plain deletion empties it.
    const std::uint8_t attributes =
        kRecAttrDeleted | kRecAttrDirty | (archive ? kRecAttrArchive : std::uint8_t{0});
    changed = db.ReplaceRecord(
        entry.id, attributes,
        archive ? testing::HandheldBytes(entry.text) : std::vector<std::uint8_t>{});
  }
  if (changed != kStatusOk) return std::string("the handheld refused an edit");
  return std::nullopt;
}

std::optional<std::string> ModelRun::EditDesktop(const Step& step) {
  if (step.act == Act::kDesktopAddModifiedNoId && Off(Unmended::kModifiedWithIdZero)) {
    return std::nullopt;
  }
  if (step.act == Act::kDesktopDeleteFlagged && Off(Unmended::kDeleteOfFlaggedRecord)) {
    return std::nullopt;
  }
  if (step.act == Act::kDesktopAdd || step.act == Act::kDesktopAddModifiedNoId) {
    const std::string value = NewValue();
    const std::uint8_t status = step.act == Act::kDesktopAdd ? kRecordNew : kRecordModified;
    m_model.records.push_back({std::nullopt, {}, {Holds::kLive, value}});
    if (m_world->EditDesktop([&](DesktopDatabase& db) {
          db.AddRecord(testing::MakeDesktopRecord({0, status, value}));
        })) {
      return std::nullopt;
    }
    return std::string("the .cdb did not load for an edit");
  }
  std::vector<DesktopEntry> all;
  if (!m_world->ReadDesktop(".cdb", &all)) return std::string("the .cdb did not load");
  const std::vector<DesktopEntry> eligible = Eligible(all, [&](const DesktopEntry& e) {
    if ((e.status & kRecordDeleted) != 0) return false;
    // Unflagged records and new or modified ones are deleted by separate acts, so the second kind
    // can be switched off by itself; an edit accepts any record not yet marked deleted.
    if (step.act == Act::kDesktopDelete) return (e.status & kRecordFlagsMask) == 0;
    if (step.act == Act::kDesktopDeleteFlagged) return (e.status & kFlagged) != 0;
    return true;
  });
  if (eligible.empty()) return std::nullopt;
  // This copy of the old text is needed because the model's value may change below, while the
  // record in the .cdb must still be found under the old one.
  const std::string text = eligible[step.pick % eligible.size()].text;
  Logical* record = m_model.OnDesktop(text);
  if (record == nullptr) return "the model has no record \"" + text + "\" on the desktop";
  const bool edit = step.act == Act::kDesktopEdit;
  if (edit) {
    record->desktop.value = NewValue();
  } else {
    record->desktop.holds = Holds::kMarkedDeleted;
  }
  const std::string value = record->desktop.value;
  const bool saved = m_world->EditDesktop([&](DesktopDatabase& db) {
    DesktopRecord* found = FindText(db, text);
    if (found == nullptr) return;
    if (!edit) {
      found->m_status |= kRecordDeleted;
      return;
    }
    SetText(found, value);
    // A record already new or modified keeps its flag, so a new one edited before its first
    // synchronization stays new; only one with neither flag becomes modified.
    if ((found->m_status & kFlagged) == 0) found->m_status |= kRecordModified;
  });
  if (!saved) return std::string("the .cdb did not load for an edit");
  return std::nullopt;
}

std::optional<std::string> ModelRun::SameEdit(const Step& step) {
  std::vector<Logical*> unchanged;
  for (Logical& record : m_model.records) {
    // Both sides must still hold the agreed value, so that the coming edit is the only change on
    // either of them.
    if (record.agreed && record.handheld.holds == Holds::kLive &&
        record.desktop.holds == Holds::kLive && record.handheld.value == *record.agreed &&
        record.desktop.value == *record.agreed) {
      unchanged.push_back(&record);
    }
  }
  if (unchanged.empty()) return std::nullopt;
  Logical* record = unchanged[step.pick % unchanged.size()];
  // `agreed` itself is left alone: with v4 agreed and v9 new, the model then has both sides
  // changed from v4 to the same v9.
  const std::string old = *record->agreed;
  const std::string value = NewValue();
  for (const HandheldEntry& entry : m_world->Handheld()) {
    if (entry.text != old || !LiveOnHandheld(entry)) continue;
    // Its id is taken from the handheld's own list: it is found.
    static_cast<void>(m_world->HandheldDb().ReplaceRecord(entry.id, kRecAttrDirty,
                                                          testing::HandheldBytes(value)));
  }
  record->handheld.value = value;
  record->desktop.value = value;
  const bool saved = m_world->EditDesktop([&](DesktopDatabase& db) {
    DesktopRecord* found = FindText(db, old);
    if (found == nullptr) return;
    SetText(found, value);
    if ((found->m_status & kFlagged) == 0) found->m_status |= kRecordModified;
  });
  if (!saved) return std::string("the .cdb did not load for an edit");
  return std::nullopt;
}

}  // namespace mero::model
