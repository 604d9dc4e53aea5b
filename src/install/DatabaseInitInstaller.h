// Database initialization files (.cdi) dropped into the user folder become new
// handheld databases, and then the database's desktop copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/DesktopDatabase.h"
#include "log/SyncLog.h"
#include "platform/FileSystem.h"
#include "platform/HostRecords.h"
#include "platform/Status.h"
#include "platform/SyncLibrary.h"
#include "sync/HandheldRecords.h"
#include "sync/RecordSync.h"

namespace mero {

class DatabaseInitInstaller {
 public:
  /// The path of the desktop file of a database or file `name` with
  /// `extension` (its dot included); with both empty, the user folder with
  /// its separator.
  using DesktopPath =
      std::function<std::string(const std::string& name, const std::string& extension)>;

  /// The databases take the card and creator of `props`.
  DatabaseInitInstaller(FileSystem& files, SyncLibrary& sync, SyncLog& log,
                        const SyncProperties& props, DesktopPath desktopPath)
      : m_files(files),
        m_sync(sync),
        m_log(log),
        m_props(props),
        m_desktopPath(std::move(desktopPath)) {}

  /// Installs every .cdi file of the user folder: each becomes a handheld
  /// database holding its live records and, with the IDs the handheld gave
  /// them, the .cdb and .bak of the database (a mirrored one keeps neither),
  /// and leaves the folder. 0 when each was installed (or there were none, or
  /// the folder could not be listed); otherwise the last failure, with the
  /// file kept for the next synchronization.
  Status InstallFiles();

 private:
  /// Installs one database initialization file; its status.
  Status InstallFile(const std::string& folder, const std::string& fileName);
  /// The loaded file's records onto the new handheld database, which is then
  /// committed. 0, or the failure with the handheld database closed.
  Status FillHandheldDatabase();
  /// The file, with the handheld's record IDs, as the database's desktop copy.
  Status KeepDesktopCopy(const std::string& path, const std::string& fileName);

  FileSystem& m_files;
  SyncLibrary& m_sync;
  SyncLog& m_log;
  const SyncProperties& m_props;
  DesktopPath m_desktopPath;
  std::unique_ptr<DesktopDatabase> m_desktopDb;  // the file being installed
  std::uint8_t m_dbHandle = 0;                   // its new handheld database
  LibraryRecords m_handheld{m_sync, m_dbHandle};
  RecordSync m_records{m_handheld, m_log};
};

}  // namespace mero
