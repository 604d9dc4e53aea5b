// The MERO conduit: ConduitBase with the bodies of the MERO databases.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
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

  Status PrepareUserFolder(std::unique_ptr<FolderLock>* lock) override;
  bool ReplacementPending() override;
  Status PrepareHandheldReplacement() override;
  Status CommitDatabase(Status status, bool operationRan) override;
  std::int32_t HandheldRecordsAwaitingPurge() override {
    return static_cast<std::int32_t>(m_handheldDeleted.size());
  }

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
  /// Installs one application file. True when it is lasting on the handheld
  /// and the file may go; false (logged, *result the failure) when the file
  /// is to stay in the folder.
  bool InstallApplicationFile(const std::string& fileName, const std::string& path, Status* result);

  /// Decodes the record just read into `record` (4103, logged, when it cannot
  /// be brought to the desktop).
  Status DecodeForDesktop(const HandheldRecord& read, DesktopRecord* record);
  /// Encodes and writes `record` under `id` (0: a new record, whose ID goes
  /// to *newId).
  Status WriteToHandheld(const DesktopRecord& record, std::uint32_t id, std::uint32_t* newId);
  /// The deletion and sending passes of ApplyDesktopChanges. *kept takes the
  /// deleted records whose deletion the handheld refused.
  Status DeleteOnHandheld(DesktopRecord** resume, std::vector<DesktopRecord*>* kept);
  Status DeleteOneOnHandheld(DesktopRecord& record, std::vector<DesktopRecord*>* kept);
  Status SendToHandheld(DesktopRecord* first, std::vector<DesktopRecord*>* kept);
  // ---- Keeping both sides whole (DatabaseCommit.cpp).

  /// True while records this run sent to the handheld are not known to be
  /// lasting there.
  bool HasUnconfirmedSends() const { return !m_sentIds.empty() || !m_sentDeletions.empty(); }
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
  /// Purges the handheld's deleted records, clears its change markers and
  /// closes it: the desktop holds all they stood for. 0, or the failure.
  Status CommitHandheld();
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

  // What this run sent to the handheld for the current database and the
  // handheld has not yet been seen to keep.
  std::vector<std::uint32_t> m_sentIds;               // records added or changed
  std::vector<std::uint32_t> m_addedIds;              // the added ones among them
  std::vector<DesktopRecord> m_sentDeletions;         // copies of the deleted records
  std::vector<DesktopRecord*> m_markedRecords;        // marked by SaveKeepingSendsMarked
  std::vector<const DesktopRecord*> m_keptDeletions;  // listed again by it
  Status m_refusedDeletion = kStatusOk;               // the first deletion the handheld refused
  // Handheld records seen marked deleted, which the commit purges.
  std::unordered_set<std::uint32_t> m_handheldDeleted;
};

}  // namespace mero
