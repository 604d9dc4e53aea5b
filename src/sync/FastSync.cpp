// Two-way synchronization of the changed records: each handheld change is
// merged into the desktop database by the conflict rules, then the desktop's
// deletions, additions and changes go to the handheld.
#include <cstring>
#include <vector>

#include "sync/RecordSync.h"

namespace mero {
namespace {

constexpr std::uint8_t kCarriedBits = 0xF0;

bool Has(const DesktopRecord& record, std::uint8_t flag) { return (record.m_status & flag) != 0; }
bool HasFlags(const DesktopRecord& record) { return (record.m_status & kRecordFlagsMask) != 0; }
void ClearFlags(DesktopRecord& record) { record.m_status &= kCarriedBits; }

}  // namespace

Status RecordSync::FastSync(DesktopDatabase& db, std::int32_t version) {
  Use(db, version);
  std::vector<std::uint8_t> buffer(kRecordBufferSize, 0);
  HandheldRecord block;
  DesktopRecord handheld;
  Status result = kStatusOk;
  while (result == kStatusOk) {
    std::memset(&block, 0, sizeof block);
    block.bufferSize = kRecordBufferSize;
    block.buffer = buffer.data();
    const Status read = m_handheld.ReadNextModified(&block);
    if (read != kStatusOk) {
      if (read == kSyncErrNotFound) break;
      m_log.LogReadRecordFailed();
      // The handheld changes not yet read are unknown: sending the desktop's
      // changes now could overwrite or delete one of them unseen. Nothing is
      // sent, and the failure keeps the handheld's change markers for the
      // next synchronization, which reads them all again.
      return read;
    }
    result = DecodeForDesktop(block, &handheld);
    if (result == kStatusOk) result = MergeHandheldRecord(handheld);
  }
  if (result == kStatusOk) result = ApplyDesktopChanges();
  return result;
}

Status RecordSync::MergeHandheldRecord(DesktopRecord& handheld) {
  DesktopDatabase& db = *m_db;
  DesktopRecord* desktop = nullptr;
  const bool found = db.FindById(handheld.m_id, &desktop);
  if (Has(handheld, kRecordDeleted)) {
    if (!found) return kStatusOk;
    // Deleted on both sides (a desktop record changed before it was deleted
    // is deleted all the same): no conflict, the desktop's deletion goes.
    if (Has(*desktop, kRecordModified) && !Has(*desktop, kRecordDeleted)) {
      // The desktop's version goes back to the handheld.
      m_log.LogModifiedDeletedConflict(desktop->m_data.data(), desktop->m_size);
    } else {
      desktop->m_status |= kRecordOrphan;
    }
    return kStatusOk;
  }
  if (!found) {
    if (db.AddAsSynchronized(handheld)) return kStatusOk;
    m_log.LogCopyToDesktopFailed(handheld.m_data.data(), handheld.m_size);
    return kStatusAddToDesktopFailed;
  }

  Status result = kStatusOk;
  if (!HasFlags(handheld)) {
    // Without its change marker (a slow synchronization): changed when it
    // differs from the state of the last synchronization.
    DesktopRecord* last = nullptr;
    if (!m_backupDb || !m_backupDb->FindById(handheld.m_id, &last) || !last->SameData(handheld)) {
      handheld.m_status |= kRecordModified;
    }
  }
  if (Has(handheld, kRecordModified)) {
    // A record the desktop deleted, changed before or not, counts as deleted
    // there: the handheld's change survives it.
    if (!Has(*desktop, kRecordModified) || Has(*desktop, kRecordDeleted)) {
      // The handheld's version wins.
      if (Has(*desktop, kRecordDeleted)) {
        m_log.LogModifiedDeletedConflict(handheld.m_data.data(), handheld.m_size);
        desktop->m_status &= static_cast<std::uint8_t>(~(kRecordDeleted | kRecordModified));
      }
      ClearFlags(handheld);
      static_cast<void>(desktop->CopyData(handheld));  // cannot fail
      db.m_modified = true;
    } else if (desktop->SameData(handheld)) {
      if (!Has(*desktop, kRecordDeleted)) ClearFlags(*desktop);
      db.m_modified = true;
    } else {
      // Both changed: the desktop's version goes to the handheld as a record
      // of its own, the handheld's joins the desktop.
      db.SetRecordId(*desktop, 0);
      desktop->m_status |= kRecordNew;
      db.m_modified = true;
      if (!db.AddAsSynchronized(handheld)) {
        m_log.LogCopyToDesktopFailed(handheld.m_data.data(), handheld.m_size);
        result = kStatusAddToDesktopFailed;
      }
      m_log.LogModifiedBothConflict(handheld.m_data.data(), handheld.m_size);
    }
  }
  if (!HasFlags(handheld) && Has(*desktop, kRecordOrphan)) ClearFlags(*desktop);
  return result;
}

Status RecordSync::ApplyDesktopChanges() {
  DesktopDatabase& db = *m_db;
  const bool any = db.RecordCount() > 0;
  if (any && !db.SortByStatus()) return kStatusSortFailed;
  // The handheld's own deleted records are purged when the synchronization
  // is committed, once the desktop file no longer holds them.
  DesktopRecord* resume = nullptr;
  std::vector<DesktopRecord*> kept;
  Status result = any ? DeleteOnHandheld(&resume, &kept) : kStatusOk;
  if (resume != nullptr && result == kStatusOk) result = SendToHandheld(resume, &kept);
  if (result != kStatusOk) {
    // A pass that stopped leaves deletions it did not reach: they stay on the
    // desktop until the handheld has them, and those made are kept by the
    // commit's marks. Nothing is purged.
    return result;
  }
  // A deletion the handheld refused stays on the desktop, to be sent again,
  // and the database is not synchronized: nothing may take the handheld's
  // copy of the record for the desktop's.
  for (DesktopRecord* record : kept) record->m_status &= static_cast<std::uint8_t>(~kRecordDeleted);
  static_cast<void>(db.PurgeDeleted());  // cannot fail
  for (DesktopRecord* record : kept) record->m_status |= kRecordDeleted;
  return kept.empty() ? kStatusOk : m_refusedDeletion;
}

// The records to drop come first in status order; the pass stops at the first
// record to send and leaves it in *resume.
Status RecordSync::DeleteOnHandheld(DesktopRecord** resume, std::vector<DesktopRecord*>* kept) {
  DesktopDatabase& db = *m_db;
  DesktopRecord* record = nullptr;
  for (Status walk = db.FirstSorted(&record, false); walk == kStatusOk;
       walk = db.NextSorted(&record, false)) {
    if (Has(*record, kRecordDeleted)) {
      const Status deleted = DeleteOneOnHandheld(*record, kept);
      if (deleted != kStatusOk) return deleted;
    } else if (Has(*record, kRecordOrphan)) {
      record->m_status |= kRecordDeleted;
    } else {
      *resume = record;
      return kStatusOk;
    }
  }
  return kStatusOk;
}

// The handheld's copy of a record the desktop deleted goes. 0 unless the link
// was lost; a refusal is logged and the record kept in *kept.
Status RecordSync::DeleteOneOnHandheld(DesktopRecord& record, std::vector<DesktopRecord*>* kept) {
  if (record.m_id == 0) return kStatusOk;  // never reached the handheld
  HandheldRecord block;
  std::memset(&block, 0, sizeof block);
  block.recordId = record.m_id;
  const Status deleted = m_handheld.Delete(&block);
  if (deleted == kStatusOk || deleted == kSyncErrNotFound) {
    m_sent.m_handheldDeleted.erase(record.m_id);
  }
  if (deleted == kStatusOk) {
    m_sent.m_sentDeletions.emplace_back();
    m_sent.m_sentDeletions.back().CopyFrom(record);
    return kStatusOk;
  }
  // A record the handheld no longer has is as deleted as it can be.
  if (deleted == kSyncErrNotFound) return kStatusOk;
  m_log.LogDeleteOnHandheldFailed(record.m_data.data(), record.m_size, deleted);
  if (IsCommsError(deleted)) return deleted;
  if (kept->empty()) m_refusedDeletion = deleted;
  kept->push_back(&record);
  return kStatusOk;
}

Status RecordSync::SendToHandheld(DesktopRecord* first, std::vector<DesktopRecord*>* kept) {
  DesktopDatabase& db = *m_db;
  DesktopRecord* record = first;
  for (Status walk = kStatusOk; walk == kStatusOk; walk = db.NextSorted(&record, false)) {
    const std::uint8_t noted = record->m_status;
    // A record changed, or added, and then deleted on the desktop sorts after
    // the records to send: its deletion is what goes to the handheld.
    if (Has(*record, kRecordDeleted)) {
      const Status deleted = DeleteOneOnHandheld(*record, kept);
      if (deleted != kStatusOk) return deleted;
      continue;
    }
    // A changed record that never had an ID (a script can write one) is new
    // to the handheld: it takes the ID the handheld gives it.
    if (Has(*record, kRecordNew) || (Has(*record, kRecordModified) && record->m_id == 0)) {
      ClearFlags(*record);
      const Status written = AddHandheldRecord(*record);
      if (written != kStatusOk) {
        record->m_status = noted;
        m_log.LogAddToHandheldFailed(record->m_data.data(), record->m_size, written);
        return written;
      }
      m_sent.m_sentIds.push_back(record->m_id);
      m_sent.m_addedIds.push_back(record->m_id);
      db.m_modified = true;
    } else if (Has(*record, kRecordModified)) {
      ClearFlags(*record);
      Status written = ModifyHandheldRecord(*record);
      bool added = false;
      if (written == kSyncErrNotFound) {
        // Deleted on the handheld and purged there: the desktop's version
        // returns as a new record, so that it appears on both sides.
        m_log.LogRecordAddedAgain(record->m_data.data(), record->m_size);
        written = AddHandheldRecord(*record);
        added = true;
      }
      if (written != kStatusOk) {
        record->m_status = noted;
        m_log.LogModifyOnHandheldFailed(record->m_data.data(), record->m_size, written);
        // What is tolerated is a change the handheld cannot take now, not an
        // addition it refused.
        if (added || !IsToleratedWriteStatus(written)) return written;
        continue;
      }
      m_sent.m_sentIds.push_back(record->m_id);
      if (added) m_sent.m_addedIds.push_back(record->m_id);
      db.m_modified = true;
    } else {
      return kStatusOk;
    }
  }
  return kStatusOk;
}

}  // namespace mero
