// The one-way copies: the desktop database becomes a copy of the handheld
// database, or the handheld database a copy of the desktop database.
#include <cstring>
#include <vector>

#include "sync/RecordSync.h"

namespace mero {
namespace {

constexpr std::uint8_t kCarriedBits = 0xF0;

}  // namespace

Status RecordSync::CopyHandheldToDesktop(DesktopDatabase& db, std::int32_t version) {
  Use(db, version);
  static_cast<void>(db.Clear());  // cannot fail
  std::vector<std::uint8_t> buffer(kRecordBufferSize, 0);
  HandheldRecord block;
  DesktopRecord scratch;
  Status result = kStatusOk;
  Status read = kStatusOk;
  for (std::uint16_t index = 0;; ++index) {
    std::memset(&block, 0, sizeof block);
    block.index = index;
    block.bufferSize = kRecordBufferSize;
    block.buffer = buffer.data();
    read = m_handheld.ReadByIndex(&block);
    if (read != kStatusOk) break;
    if (DecodeForDesktop(block, &scratch) != kStatusOk) {
      result = kStatusAddToDesktopFailed;
    } else if ((scratch.m_status & kRecordDeleted) == 0 && !db.AddAsSynchronized(scratch)) {
      m_log.LogCopyToDesktopFailed(scratch.m_data.data(), scratch.m_size);
      result = kStatusAddToDesktopFailed;
    }
    if (index == 0xFFFF) break;  // the last index a handheld database has
  }
  if (read != kStatusOk && read != kSyncErrNotFound) {
    m_log.LogReadRecordFailed();
    // The driver must not take the partial copy for a complete one; after a
    // communications error nothing more is asked of the handheld.
    return read;
  }
  // The handheld's deleted records are purged when the copy is committed.
  return result;
}

Status RecordSync::CopyDesktopToHandheld(DesktopDatabase& db, std::int32_t version) {
  Use(db, version);
  if (m_handheld.DeleteAll() != kStatusOk) return kStatusDeleteAllFailed;
  // Every record gets a new ID: nothing sent earlier in this run is asked of
  // the handheld again.
  m_sent.Clear();
  DesktopRecord* record = nullptr;
  for (Status walk = db.FirstRecord(&record, false); walk == kStatusOk;
       walk = db.NextRecord(&record, false)) {
    if ((record->m_status & kRecordDeleted) != 0) continue;
    record->m_status &= kCarriedBits;
    const Status written = AddHandheldRecord(*record);
    if (written != kStatusOk) {
      m_log.LogCopyToHandheldFailed(record->m_data.data(), record->m_size);
      // The desktop changed (flags, new IDs) and must be saved as it is now.
      db.m_modified = true;
      return written;
    }
  }
  static_cast<void>(db.PurgeDeleted());  // cannot fail
  return kStatusOk;
}

}  // namespace mero
