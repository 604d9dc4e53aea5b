// The two steps through which every desktop record reaches the handheld, and
// the decoding of every record read from it.
#include <cstring>

#include "codec/HandheldCodec.h"
#include "sync/RecordSync.h"

namespace mero {

Status RecordSync::WriteToHandheld(const DesktopRecord& record, std::uint32_t id,
                                   std::uint32_t* newId) {
  // One buffer for every write of the passes: the encoder fills the bytes
  // it sends, so nothing of an earlier record goes out.
  m_sendBuffer.resize(kRecordBufferSize);
  HandheldRecord block;
  std::memset(&block, 0, sizeof block);
  block.recordId = id;
  block.bufferSize = kRecordBufferSize;
  block.buffer = m_sendBuffer.data();
  // A record that would not fit the buffer is refused before it reaches the
  // library, as the handheld refuses a record larger than its buffer.
  if (EncodeHandheldRecord(record, m_db->Fields(), m_version, &block) != kStatusOk) {
    return kSyncErrBadArgument;
  }
  // The record goes without the changed mark: what the desktop sent is no
  // change of the handheld's. Should this synchronization not be committed,
  // the next one finds the record as the desktop sent it, not as an edit made
  // on the handheld that a later edit on the desktop would conflict with.
  block.attributes &= static_cast<std::uint8_t>(~kRecAttrDirty);
  const Status written = m_handheld.Write(&block);
  if (written == kStatusOk && newId != nullptr) *newId = block.recordId;
  return written;
}

Status RecordSync::AddHandheldRecord(DesktopRecord& record) {
  std::uint32_t newId = 0;
  const Status written = WriteToHandheld(record, 0, &newId);
  if (written != kStatusOk) return written;
  m_db->SetRecordId(record, newId);
  return kStatusOk;
}

Status RecordSync::ModifyHandheldRecord(const DesktopRecord& record) {
  const Status written = WriteToHandheld(record, record.m_id, nullptr);
  // Written over, the record is alive again.
  if (written == kStatusOk) m_sent.m_handheldDeleted.erase(record.m_id);
  return written;
}

Status RecordSync::DecodeForDesktop(const HandheldRecord& read, DesktopRecord* record) {
  // Counted until the commit purges it, so that the handheld's count is of
  // its live records.
  // The ID is copied out first: the block is packed, and a reference to its
  // field would be a misaligned one.
  const std::uint32_t id = read.recordId;
  if ((read.attributes & kRecAttrDeleted) != 0) m_sent.m_handheldDeleted.insert(id);
  if (DecodeHandheldRecord(read, m_db->Fields(), m_version, record) == kStatusOk) {
    return kStatusOk;
  }
  // Its values would not fit a desktop record: the record stays on the
  // handheld, and the user is told which one.
  const std::uint32_t size = read.recordSize < read.bufferSize ? read.recordSize : read.bufferSize;
  m_log.LogCopyToDesktopFailed(read.buffer, size);
  return kStatusAddToDesktopFailed;
}

}  // namespace mero
