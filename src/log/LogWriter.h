// The one writer of the message table (LogMessages.h), and the entry and
// string-table steps every message shares. Internal to src/log/.
#pragma once

#include <cstdint>
#include <string>

#include "log/LogMessages.h"
#include "platform/HotSyncLog.h"
#include "platform/StringTable.h"

namespace mero {

/// Writes the lines of `message` to `log` as its row says, each filled from
/// `arguments` and cut to kMaxLogText: the first line with the row's activity
/// code, every further one with kActivityContinue. Texts of the string table
/// come from `strings`, a missing one as "".
void WriteLogMessage(HotSyncLog& log, StringTable& strings, LogMessageId message,
                     const LogArguments& arguments);

/// Writes `text` (up to its first NUL) as one entry, cut to kMaxLogText.
void WriteLogEntry(HotSyncLog& log, const char* text, std::int32_t activity);

/// The string-table text of `id`, at most kMaxLogText characters; "" when
/// missing.
std::string LoadLogText(StringTable& strings, std::uint32_t id);

}  // namespace mero
