// The MERO conduit: ConduitBase with the bodies of the MERO databases.
#pragma once

#include <memory>
#include <string>

#include "conduit/ConduitBase.h"
#include "database/DesktopDatabase.h"
#include "database/HeaderBlock.h"

namespace mero {

class DatabaseConduit : public ConduitBase {
 public:
  /// Takes the display name (at most its first 39 characters are kept).
  DatabaseConduit(void* hostArgument, SyncProperties* props, void* instance, Platform& platform,
                  const std::string& displayName);
  ~DatabaseConduit() override;

  Status OpenDesktopDatabase() override;                               // 1
  Status OpenHandheldDatabase() override;                              // 2
  std::int32_t SaveDesktopDatabase(const std::string& path) override;  // 3
  std::int32_t ReleaseDesktopDatabase() override;                      // 4
  std::uint32_t GetDatabaseSyncMode() override;                        // 5
  std::string BuildDesktopPath(const std::string& name,
                               const std::string& extension) override;  // 6
  std::int32_t CountDesktopRecords() override;                          // 7
  void ClearDesktopRecords() override;                                  // 8
  Status InstallApplicationFiles() override;                            // 9
  Status InstallDatabaseInitFiles() override;                           // 10
  Status ApplyRecordOrder() override;                                   // 11
  Status FastSync() override;                                           // 12
  Status SlowSync() override;                                           // 13
  Status CopyHandheldToDesktop() override;                              // 14
  Status CopyDesktopToHandheld() override;                              // 15
  virtual Status CreateHandheldDatabase(const std::string& name);       // 16
  virtual Status LoadDesktopFile(const std::string& path);              // 17

  DesktopDatabase* DesktopDb() { return m_desktopDb.get(); }

 protected:
  /// The two branches of OpenDesktopDatabase once the header block is read:
  /// the .cdb file (loaded, or a new empty database when there is none) and
  /// the table of a mirrored database. 0, or a failure.
  Status OpenDesktopFile(const std::string& path, const HeaderBlockInfo& header);
  Status OpenMirroredDesktopDatabase(const HeaderBlockInfo& header);

  /// Installs one database initialization file; its status.
  Status InstallDatabaseInitFile(const std::string& folder, const std::string& fileName);
  /// Installs one application file; *result takes the status of its record
  /// write when one was made. False when the file is to stay in the folder.
  bool InstallApplicationFile(const std::string& fileName, const std::string& path, Status* result);

  std::unique_ptr<DesktopDatabase> m_desktopDb;
  std::unique_ptr<DesktopDatabase> m_backupDb;
  std::int32_t m_dbVersion = -1;
};

}  // namespace mero
