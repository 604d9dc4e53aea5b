// The MERO conduit: ConduitBase with the bodies of the MERO databases.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "codec/HeaderBlock.h"
#include "conduit/ConduitBase.h"
#include "database/DesktopDatabase.h"
#include "sync/HandheldRecords.h"
#include "sync/RecordSync.h"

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

  Status PrepareUserFolder(std::unique_ptr<FolderLock>* lock) override;
  bool ReplacementPending() override;
  Status PrepareHandheldReplacement() override;
  Status CommitDatabase(Status status, bool operationRan) override;
  std::int32_t HandheldRecordsAwaitingPurge() override {
    return static_cast<std::int32_t>(m_records.Sent().m_handheldDeleted.size());
  }

  DesktopDatabase* DesktopDb() { return m_desktopDb.get(); }

 protected:
  /// The two branches of OpenDesktopDatabase once the header block is read:
  /// the .cdb file (loaded, or a new empty database when there is none) and
  /// the table of a mirrored database. 0, or a failure.
  Status OpenDesktopFile(const std::string& path, const HeaderBlockInfo& header);
  Status OpenMirroredDesktopDatabase(const HeaderBlockInfo& header);

  // ---- Keeping both sides whole (DatabaseCommit.cpp).

  /// True while records this run sent to the handheld are not known to be
  /// lasting there.
  bool HasUnconfirmedSends() const { return m_records.Sent().Unconfirmed(); }
  /// Saves the desktop database with every record this run sent to the
  /// handheld marked Modified again and every deletion it sent kept as a
  /// Deleted record, so that a synchronization that follows a handheld which
  /// did not keep them sends them once more; sending them again to a
  /// handheld that did keep them changes nothing. The marks stay in memory
  /// until DropSendMarks. True when saved.
  bool SaveKeepingSendsMarked(const std::string& path);
  /// Logs a failed save of the desktop side: the file's lines; a table's
  /// writer has logged its own.
  void ReportDesktopSaveFailed();
  /// Takes the marks of SaveKeepingSendsMarked out of the records in memory.
  void DropSendMarks();
  /// After a failed desktop save: removes from the handheld the records this
  /// run added there, which the desktop file does not know by their IDs.
  void TakeBackAdditions();
  /// Writes the .bak state (the desktop database as it is, except that a
  /// record still carrying a desktop change goes in as the old .bak had it),
  /// then saves the .cdb: the .bak is lasting before the .cdb is replaced.
  /// 0, or 4101 with the .cdb as it was.
  Status WriteSynchronizedState(const std::string& bakPath, const std::string& cdbPath);
  /// The file that marks a copy of the desktop over the handheld in progress.
  std::string ReplacementMarkerPath();
  /// Removes the files an earlier run left half written in the user folder.
  void RemoveUnfinishedFiles();
  /// Forgets what this run sent to the handheld for the current database.
  void ForgetSends();

  std::unique_ptr<DesktopDatabase> m_desktopDb;
  std::int32_t m_dbVersion = -1;

 private:
  /// The record calls on the open handheld database, and the record passes
  /// over them with what they sent for the current database.
  LibraryRecords m_handheldRecords;
  RecordSync m_records;
  // What SaveKeepingSendsMarked changed in the desktop database, which
  // DropSendMarks takes back.
  std::vector<DesktopRecord*> m_markedRecords;        // marked Modified again
  std::vector<const DesktopRecord*> m_keptDeletions;  // listed again as Deleted
};

}  // namespace mero
