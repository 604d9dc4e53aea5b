/*
 * Hands each log entry to the host's log library and drops the result.
 */
#include "platform/HotSyncLog.h"
#include "platform/LogApi.h"

namespace mero {

void ImportedHotSyncLog::AddEntry(const char* text, std::int32_t activity) {
  LogAddEntry(text, activity, 0);
}

}  // namespace mero
