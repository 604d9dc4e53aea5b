// One synchronization run by the host: the properties record, the log as it
// comes, and the conduit's call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "merosync/ConduitModule.h"
#include "platform/HostRecords.h"

namespace merosync {

struct SyncRequest {
  std::string userName;
  std::string userFolder;
  std::uint32_t creator = 0;
  std::uint16_t card = 0;
  std::int32_t syncType = 0;
};

/// Whether the properties record can carry `folder` (with its separator) as
/// the user folder whole: the conduit makes every path from it, so a cut one
/// would put the files somewhere else. False, with *error, when it cannot.
bool CheckUserFolder(const std::string& folder, std::string* error);
/// Whether `name` can be the user's name: it fits the properties record and
/// holds no control character. False, with *error, when it cannot.
bool CheckUserName(const std::string& name, std::string* error);

/// The creator ID of a four-character code such as "MERO"; false when `code`
/// is not four characters.
bool ParseCreator(const std::string& code, std::uint32_t* creator);

/// Sync type names: fast, slow, handheld-to-desktop, desktop-to-handheld,
/// nothing. False for any other name.
bool ParseSyncType(const std::string& name, std::int32_t* syncType);
/// The name of a sync type; null for a code without one.
const char* SyncTypeName(std::int32_t syncType);

/// The properties record the host hands the conduit for `request`.
std::unique_ptr<mero::SyncProperties> MakeSyncProperties(const SyncRequest& request);

/// Told each HotSync log entry as the conduit writes it.
using LogObserver = std::function<void(const char* text, std::int32_t activity)>;

/// Runs the conduit once over the handheld held by sync20, telling
/// `observer` each log entry as it comes. Returns the conduit's status.
std::int32_t RunSync(ConduitModule& conduit, const SyncRequest& request,
                     const LogObserver& observer);

/// One log line as merosync shows it: the activity code, two spaces, the text
/// with control characters as \xHH so that they cannot steer a terminal.
std::string FormatLogLine(const char* text, std::int32_t activity);

}  // namespace merosync
