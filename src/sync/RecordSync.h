// The record passes of a synchronization: the conflict rules of the two-way
// synchronizations, the one-way copies and the record order, between the
// records of the open handheld database and the desktop's record list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/DesktopDatabase.h"
#include "log/SyncLog.h"
#include "platform/FileSystem.h"
#include "platform/Status.h"
#include "sync/HandheldRecords.h"

namespace mero {

/// What the passes sent to the handheld for the current database and the
/// handheld has not yet been seen to keep, and the handheld records they saw
/// marked deleted. The commit of the database reads it to keep both sides
/// whole, and clears it when the database ends.
struct SentRecords {
  std::vector<std::uint32_t> m_sentIds;        // records added or changed
  std::vector<std::uint32_t> m_addedIds;       // the added ones among them
  std::vector<DesktopRecord> m_sentDeletions;  // copies of the deleted records
  /// Handheld records seen marked deleted, which the commit purges.
  std::unordered_set<std::uint32_t> m_handheldDeleted;

  /// True while records sent to the handheld are not known to be lasting
  /// there.
  bool Unconfirmed() const { return !m_sentIds.empty() || !m_sentDeletions.empty(); }
  void Clear() {
    m_sentIds.clear();
    m_addedIds.clear();
    m_sentDeletions.clear();
    m_handheldDeleted.clear();
  }
};

/// Runs the record passes of one database at a time. Each pass takes the
/// desktop database and the format version of the handheld's records (the
/// header block's); it logs what the user must hear of through `log`.
class RecordSync {
 public:
  RecordSync(HandheldRecords& handheld, SyncLog& log) : m_handheld(handheld), m_log(log) {}

  /// Merges every record the handheld marked changed into `db` by the
  /// conflict rules, then sends the desktop's deletions, additions and
  /// changes and purges the desktop's deleted records. 0; a read failure
  /// (nothing sent); 4103 when a record could not come to the desktop; 4107;
  /// the first failed send.
  Status FastSync(DesktopDatabase& db, std::int32_t version);
  /// As FastSync over every handheld record: one without change marker is
  /// changed when it differs from the state of the last synchronization, the
  /// .bak at `bakPath` in `files`; desktop records no handheld record claims
  /// are dropped. Without a .bak (when `db` has records) or with one that
  /// cannot be read nothing is synchronized: 4100, or the load's status.
  Status SlowSync(DesktopDatabase& db, std::int32_t version, FileSystem& files,
                  const std::string& bakPath);
  /// `db` becomes a copy of the handheld's live records. 0, 4103, or the
  /// failed read (logged).
  Status CopyHandheldToDesktop(DesktopDatabase& db, std::int32_t version);
  /// The handheld's records become a copy of `db`'s live records, each with
  /// a new ID; what was sent before is forgotten. 0, 4113 when the handheld
  /// could not be emptied, or the failed write (logged).
  Status CopyDesktopToHandheld(DesktopDatabase& db, std::int32_t version);
  /// Puts `db`'s records in the handheld's record order. 0 or the failed
  /// read, with the order unchanged.
  Status ApplyRecordOrder(DesktopDatabase& db);
  /// Purges the handheld's deleted records, clears its change markers and
  /// closes it: the desktop holds all they stood for. 0, or the failure
  /// (logged); after a lost link nothing more is asked of the handheld.
  Status CommitHandheld();

  SentRecords& Sent() { return m_sent; }
  const SentRecords& Sent() const { return m_sent; }

 private:
  void Use(DesktopDatabase& db, std::int32_t version) {
    m_db = &db;
    m_version = version;
  }
  /// Applies one record read from the handheld to the desktop database by
  /// the conflict rules. 0, or 4103 when it could not be added.
  Status MergeHandheldRecord(DesktopRecord& handheld);
  /// Sends the desktop's deletions, additions and changes to the handheld,
  /// then purges the desktop's deleted records. 0, 4107 or a library status.
  Status ApplyDesktopChanges();
  /// The deletion and sending passes of ApplyDesktopChanges. *kept takes the
  /// deleted records whose deletion the handheld refused.
  Status DeleteOnHandheld(DesktopRecord** resume, std::vector<DesktopRecord*>* kept);
  Status DeleteOneOnHandheld(DesktopRecord& record, std::vector<DesktopRecord*>* kept);
  Status SendToHandheld(DesktopRecord* first, std::vector<DesktopRecord*>* kept);
  /// Writes `record` to the handheld as a new record; on success its m_id
  /// takes the ID the handheld assigned. The write's status; a record too
  /// large for the transfer buffer is not sent and gives kSyncErrBadArgument.
  Status AddHandheldRecord(DesktopRecord& record);
  /// Writes `record` over the handheld record with its m_id. As above.
  Status ModifyHandheldRecord(const DesktopRecord& record);
  /// Encodes and writes `record` under `id` (0: a new record, whose ID goes
  /// to *newId).
  Status WriteToHandheld(const DesktopRecord& record, std::uint32_t id, std::uint32_t* newId);
  /// Decodes the record just read into `record` (4103, logged, when it cannot
  /// be brought to the desktop).
  Status DecodeForDesktop(const HandheldRecord& read, DesktopRecord* record);
  /// SlowSync's steps: the .bak state into m_backupDb, and the read of every
  /// handheld record; *marked holds the records given Orphan by this call.
  Status LoadBackupState(FileSystem& files, const std::string& bakPath);
  Status MarkUnclaimed(std::vector<DesktopRecord*>* marked);
  Status ReadEveryHandheldRecord(bool* readToEnd);

  HandheldRecords& m_handheld;
  SyncLog& m_log;
  DesktopDatabase* m_db = nullptr;  // the database of the pass that runs
  std::int32_t m_version = -1;
  /// The .bak copy of the desktop database, during a slow synchronization.
  std::unique_ptr<DesktopDatabase> m_backupDb;
  std::vector<std::uint8_t> m_sendBuffer;  // the transfer buffer of the writes
  SentRecords m_sent;
  Status m_refusedDeletion = kStatusOk;  // the first deletion the handheld refused
};

}  // namespace mero
