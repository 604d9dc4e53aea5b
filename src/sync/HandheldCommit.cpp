// The handheld's side of a database's commit: once the desktop holds what the
// handheld's deleted records and change markers stood for, they go.
#include "sync/RecordSync.h"

namespace mero {

Status RecordSync::CommitHandheld() {
  Status result = m_handheld.PurgeDeleted();
  if (result == kStatusOk) m_sent.m_handheldDeleted.clear();
  if (result != kStatusOk) m_log.LogPurgeFailed();
  if (IsCommsError(result)) return result;
  if (result == kStatusOk) result = m_handheld.ResetSyncFlags();
  if (IsCommsError(result)) return result;
  const Status closed = m_handheld.Close();
  if (closed != kStatusOk) {
    m_log.LogCloseOnHandheldFailed();
    if (result == kStatusOk) result = closed;
  }
  return result;
}

}  // namespace mero
