// Two-way synchronization of every record: a handheld record without change
// marker counts as changed when it differs from the state of the last
// synchronization, kept in the .bak copy of the desktop file; desktop records
// that no handheld record claims are dropped.
#include <cstring>
#include <vector>

#include "cdb/DesktopFile.h"
#include "sync/RecordSync.h"

namespace mero {

Status RecordSync::SlowSync(DesktopDatabase& db, std::int32_t version, FileSystem& files,
                            const std::string& bakPath) {
  Use(db, version);
  m_backupDb = std::make_unique<DesktopDatabase>();
  Status result = LoadBackupState(files, bakPath);
  std::vector<DesktopRecord*> marked;
  if (result == kStatusOk) result = MarkUnclaimed(&marked);
  bool readToEnd = false;
  if (result == kStatusOk) result = ReadEveryHandheldRecord(&readToEnd);
  if (!readToEnd || result != kStatusOk) {
    // Only a handheld read to its end proves a desktop record unclaimed: the
    // marks of this call go, so nothing unread is dropped or saved marked.
    for (DesktopRecord* record : marked) {
      record->m_status &= static_cast<std::uint8_t>(~kRecordOrphan);
    }
  }
  // The last state served the comparisons: its memory goes before the
  // desktop's changes are sent.
  m_backupDb.reset();
  std::vector<DesktopRecord*>().swap(marked);
  if (result == kStatusOk) result = ApplyDesktopChanges();
  return result;
}

Status RecordSync::LoadBackupState(FileSystem& files, const std::string& path) {
  if (!files.FileExists(path)) {
    // Without the last state a desktop record that the handheld lacks could
    // be a deletion or an addition, so nothing is synchronized, and the user
    // is told how to go on. A desktop database without records has nothing
    // to lose: the empty state serves.
    if (m_db->Records().empty()) return kStatusOk;
    m_log.LogNoBackupForSlowSync(path);
    return kStatusHandheldOpenFailed;
  }
  LoadProblem problem;
  const Status loaded = LoadDesktopFileWith(files, path, *m_backupDb, 0, nullptr, &problem);
  if (loaded == kStatusOk) return kStatusOk;
  // The user learns which file stands in the way, and why when it was read.
  if (loaded == kStatusFormatError || loaded == kStatusLayoutMismatch) {
    m_log.NoteDesktopFileProblem(path, problem.line, problem.what);
  }
  m_log.LogCannotOpenLocalDatabase(path);
  // A file that cannot be opened or read gives no state to compare with.
  if (loaded == kStatusDesktopOpenFailed) return kStatusHandheldOpenFailed;
  return loaded;
}

Status RecordSync::MarkUnclaimed(std::vector<DesktopRecord*>* marked) {
  DesktopDatabase& db = *m_db;
  marked->reserve(db.RecordCount());
  for (std::uint32_t index = 0; index < db.RecordCount(); ++index) {
    DesktopRecord* record = db.RecordAt(static_cast<std::int32_t>(index));
    if (record == nullptr) return kStatusHandheldOpenFailed;
    if ((record->m_status & kRecordFlagsMask) == 0) {
      record->m_status |= kRecordOrphan;
      marked->push_back(record);
    }
  }
  return kStatusOk;
}

// Every handheld record, in index order, through the conflict rules.
// *readToEnd tells whether the handheld reported its last record.
Status RecordSync::ReadEveryHandheldRecord(bool* readToEnd) {
  std::vector<std::uint8_t> buffer(kRecordBufferSize, 0);
  HandheldRecord block;
  DesktopRecord handheld;
  for (std::uint32_t index = 0; index <= 0xFFFF; ++index) {
    std::memset(&block, 0, sizeof block);
    block.index = static_cast<std::uint16_t>(index);
    block.bufferSize = kRecordBufferSize;
    block.buffer = buffer.data();
    const Status read = m_handheld.ReadByIndex(&block);
    if (read == kSyncErrNotFound) {
      *readToEnd = true;
      return kStatusOk;
    }
    if (read != kStatusOk) {
      m_log.LogReadRecordFailed();
      // With handheld records unread, the desktop's changes could overwrite
      // or delete one of them unseen: the failure ends the synchronization.
      return read;
    }
    Status merged = DecodeForDesktop(block, &handheld);
    if (merged == kStatusOk) merged = MergeHandheldRecord(handheld);
    if (merged != kStatusOk) return merged;
  }
  // A database holds at most 65,535 records, so index 65,535 is past the end.
  *readToEnd = true;
  return kStatusOk;
}

}  // namespace mero
