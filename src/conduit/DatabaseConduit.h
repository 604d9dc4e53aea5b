// The MERO conduit: ConduitBase with the bodies of the MERO databases.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

  /// Applies one record read from the handheld to the desktop database by
  /// the conflict rules. 0, or 4103 when it could not be added.
  Status MergeHandheldRecord(DesktopRecord& handheld);
  /// Sends the desktop's deletions, additions and changes to the handheld,
  /// then purges the desktop's deleted records. 0, 4107 or a library status.
  Status ApplyDesktopChanges();
  /// Writes `record` to the handheld as a new record; on success its m_id
  /// takes the ID the handheld assigned. The write's status; a record too
  /// large for the transfer buffer is not sent and gives kSyncErrBadArgument.
  Status AddHandheldRecord(DesktopRecord& record);
  /// Writes `record` over the handheld record with its m_id. As above.
  Status ModifyHandheldRecord(const DesktopRecord& record);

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

  /// Decodes the record just read into `record` (4103, logged, when it cannot
  /// be brought to the desktop).
  Status DecodeForDesktop(const HandheldRecord& read, DesktopRecord* record);
  /// Encodes and writes `record` under `id` (0: a new record, whose ID goes
  /// to *newId).
  Status WriteToHandheld(const DesktopRecord& record, std::uint32_t id, std::uint32_t* newId);
  /// The deletion and sending passes of ApplyDesktopChanges.
  Status DeleteOnHandheld(DesktopRecord** resume);
  Status SendToHandheld(DesktopRecord* first);
  /// SlowSync's steps: the .bak state into m_backupDb, and the read of every
  /// handheld record; *marked holds the records given Orphan by this call.
  Status LoadBackupState();
  Status MarkUnclaimed(std::vector<DesktopRecord*>* marked);
  Status ReadEveryHandheldRecord(bool* readToEnd);

  std::unique_ptr<DesktopDatabase> m_desktopDb;
  std::unique_ptr<DesktopDatabase> m_backupDb;
  std::int32_t m_dbVersion = -1;

 private:
  std::vector<std::uint8_t> m_sendBuffer;  // the transfer buffer of the writes
};

}  // namespace mero
