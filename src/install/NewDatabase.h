// The two steps that make a new database from a desktop file: its load, and
// the handheld database created with its layout. The installation of an
// initialization file runs both; the conduit offers them as operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "database/DesktopDatabase.h"
#include "log/SyncLog.h"
#include "platform/FileSystem.h"
#include "platform/HostRecords.h"
#include "platform/Status.h"
#include "platform/SyncLibrary.h"

namespace mero {

/// Loads the desktop file at `path` into a new *db with the file's own
/// layout. 0; otherwise the load's status with *db empty, and a file that
/// could be read but not understood is noted in `log` with its line.
Status LoadDesktopFileNoted(FileSystem& files, SyncLog& log, const std::string& path,
                            std::unique_ptr<DesktopDatabase>* db);

/// Creates the handheld database `name` (card and creator from `props`) with
/// `db`'s layout as its header block, in place of one of that name; what
/// could refuse it is settled before the old one goes. 0 with the new
/// database open under *handle; 4100 (logged) with *handle 0, and no new
/// database left behind when its header block was refused.
Status CreateHandheldDatabaseFor(SyncLibrary& sync, SyncLog& log, const SyncProperties& props,
                                 const DesktopDatabase& db, const std::string& name,
                                 std::uint8_t* handle);

}  // namespace mero
