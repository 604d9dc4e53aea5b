// The order in which a database's synchronization becomes lasting. A change
// leaves its source only once it is lasting at its destination: the handheld
// forgets its change markers only after the desktop file holds the changes,
// and the desktop forgets that it sent a change only after the handheld has
// kept it. A run stopped at any point leaves files from which the next run
// carries every change once.
#include <cstring>

#include "cdb/DesktopFile.h"
#include "conduit/DatabaseConduit.h"
#include "platform/ReplacementNames.h"

namespace mero {
namespace {

constexpr const char kFolderLockName[] = "MEROcn20.lock";
constexpr const char kReplacementMarkerExtension[] = ".sync";
constexpr const char kReplacementMarkerText[] = "#PENDING: PC_TO_PDA\r\n";
constexpr std::uint8_t kCarriedBits = 0xF0;

bool EndsWithIgnoringCase(const std::string& name, const char* ending) {
  const std::size_t length = std::strlen(ending);
  if (name.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    char c = name[name.size() - length + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Files a run of the conduit writes in the user folder and replaces whole.
bool IsConduitFile(const std::string& name) {
  for (const char* ending : {".cdb", ".bak", ".cdi", ".csm", kReplacementMarkerExtension}) {
    if (EndsWithIgnoringCase(name, ending)) return true;
  }
  return false;
}

// What a stopped run can leave: the file that was to replace one of ours,
// and the fixed names earlier versions wrote a save or a copy to.
bool IsUnfinishedFile(const std::string& name) {
  std::string target;
  if (IsReplacementName(name, &target)) return IsConduitFile(target);
  return EndsWithIgnoringCase(name, ".cdb.tmp") || EndsWithIgnoringCase(name, ".bak.copying");
}

}  // namespace

Status DatabaseConduit::PrepareUserFolder(std::unique_ptr<FolderLock>* lock) {
  const std::string folder = BuildDesktopPath("", "");
  const Status locked = m_platform.files->LockFolder(folder, kFolderLockName, 0, lock);
  if (locked != kStatusOk) return locked == kStatusFolderBusy ? locked : kStatusDesktopOpenFailed;
  RemoveUnfinishedFiles();
  // A file found holding what a save would write is kept, not written again:
  // the names an earlier run gave may not have reached the disk if it was
  // stopped, so they are made lasting before this run relies on them.
  m_platform.files->SyncFolder(folder);
  return kStatusOk;
}

void DatabaseConduit::RemoveUnfinishedFiles() {
  const std::string folder = BuildDesktopPath("", "");
  std::vector<std::string> names;
  if (m_platform.files->FindFiles(folder, "", &names) != kStatusOk) return;
  for (const std::string& name : names) {
    // One that stays is tried again by the next run.
    if (IsUnfinishedFile(name)) static_cast<void>(m_platform.files->RemoveFile(folder + name));
  }
}

std::string DatabaseConduit::ReplacementMarkerPath() {
  return BuildDesktopPath(m_props->currentName, kReplacementMarkerExtension);
}

bool DatabaseConduit::ReplacementPending() {
  return m_platform.files->FileExists(ReplacementMarkerPath());
}

void DatabaseConduit::ForgetSends() {
  m_records.Sent().Clear();
  m_markedRecords.clear();
  m_keptDeletions.clear();
}

// The handheld is about to lose its records: first the desktop file holds
// what this run merged so far, then the marker says that the copy must be
// finished, so that a run stopped during the copy is completed by the next.
Status DatabaseConduit::PrepareHandheldReplacement() {
  if (!m_desktopDb) return kStatusDesktopOpenFailed;
  const std::string cdbPath = BuildDesktopPath(m_props->currentName, ".cdb");
  if (m_desktopDb->m_modified || HasUnconfirmedSends()) {
    if (!SaveKeepingSendsMarked(cdbPath)) {
      ReportDesktopSaveFailed();
      TakeBackAdditions();
      return kStatusDesktopOpenFailed;
    }
    DropSendMarks();
  }
  const Status marked =
      ReplaceFileContents(*m_platform.files, ReplacementMarkerPath(), [](File& file) {
        return file.Write(kReplacementMarkerText, sizeof kReplacementMarkerText - 1);
      });
  if (marked != kStatusOk) {
    m_log.LogSaveFailed();
    return kStatusDesktopOpenFailed;
  }
  // The copy gives every record a new ID: what was sent before is covered by
  // the marker now.
  ForgetSends();
  return kStatusOk;
}

bool DatabaseConduit::SaveKeepingSendsMarked(const std::string& path) {
  DesktopDatabase& db = *m_desktopDb;
  const SentRecords& sent = m_records.Sent();
  for (std::uint32_t id : sent.m_sentIds) {
    DesktopRecord* record = nullptr;
    if (!db.FindById(id, &record) || (record->m_status & kRecordFlagsMask) != 0) continue;
    record->m_status |= kRecordModified;
    m_markedRecords.push_back(record);
  }
  for (const DesktopRecord& deleted : sent.m_sentDeletions) {
    DesktopRecord* listed = nullptr;
    if (db.FindById(deleted.m_id, &listed)) continue;
    DesktopRecord copy;
    copy.CopyFrom(deleted);
    copy.m_status = static_cast<std::uint8_t>((deleted.m_status & kCarriedBits) | kRecordDeleted);
    if (!db.AddRecord(copy)) return false;
    m_keptDeletions.push_back(&db.Records().back());
  }
  if (!m_markedRecords.empty() || !m_keptDeletions.empty()) db.m_modified = true;
  return SaveDesktopFile(*m_platform.files, db, path) != 0;
}

// A table that refused its rows logged why, naming itself; a file's failure
// is the desktop disk's.
void DatabaseConduit::ReportDesktopSaveFailed() {
  if (!m_desktopDb || !m_desktopDb->m_odbcMirrored) m_log.LogSaveFailed();
}

void DatabaseConduit::DropSendMarks() {
  for (DesktopRecord* record : m_markedRecords) {
    record->m_status &= static_cast<std::uint8_t>(~kRecordModified);
  }
  for (const DesktopRecord* record : m_keptDeletions) m_desktopDb->RemoveRecord(record);
  m_markedRecords.clear();
  m_keptDeletions.clear();
}

void DatabaseConduit::TakeBackAdditions() {
  std::vector<std::uint32_t>& added = m_records.Sent().m_addedIds;
  for (std::uint32_t id : added) {
    HandheldRecord block;
    std::memset(&block, 0, sizeof block);
    block.handle = m_dbHandle;
    block.recordId = id;
    if (IsCommsError(Sync().DeleteRecord(&block))) return;
  }
  added.clear();
}

Status DatabaseConduit::WriteSynchronizedState(const std::string& bakPath,
                                               const std::string& cdbPath) {
  DesktopDatabase& db = *m_desktopDb;
  // A mirrored database keeps no files beside its table.
  if (db.m_odbcMirrored) {
    return SaveDesktopFile(*m_platform.files, db, cdbPath) != 0 ? kStatusOk
                                                                : kStatusDesktopOpenFailed;
  }
  bool changesLeft = false;
  for (const DesktopRecord& record : db.Records()) {
    if ((record.m_status & kRecordFlagsMask) != 0) {
      changesLeft = true;
      break;
    }
  }
  if (!changesLeft) {
    // The file on the disk is the database as it is: copied, not written again.
    if (!db.m_modified && m_platform.files->FileExists(cdbPath)) {
      return CopyFileUnlessSame(*m_platform.files, cdbPath, bakPath);
    }
    // Both files get the same bytes, formatted once.
    return WriteDesktopFileWithBackup(*m_platform.files, db, cdbPath, bakPath);
  }
  // A desktop change the handheld refused is not synchronized: the .bak keeps
  // the record as it was last agreed, or leaves it out when it never was.
  std::unique_ptr<DesktopDatabase> last;
  if (m_platform.files->FileExists(bakPath) &&
      LoadDesktopFileInto(*m_platform.files, bakPath, &last) != kStatusOk) {
    last.reset();
  }
  DesktopDatabase backup;
  // No mirror: cannot fail.
  static_cast<void>(backup.InitialiseEmpty(db.FieldCount(), db.Fields().data()));
  backup.m_syncMode = db.m_syncMode;
  for (const DesktopRecord& record : db.Records()) {
    const DesktopRecord* kept = &record;
    if ((record.m_status & kRecordFlagsMask) != 0) {
      DesktopRecord* agreed = nullptr;
      if (!last || !last->FindById(record.m_id, &agreed) || record.m_id == 0) continue;
      kept = agreed;
    }
    if (!backup.AddRecord(*kept)) return kStatusDesktopOpenFailed;
    backup.Records().back().m_status &= kCarriedBits;
  }
  if (WriteDesktopFile(*m_platform.files, backup, bakPath, cdbPath) != kStatusOk ||
      SaveDesktopFile(*m_platform.files, db, cdbPath) == 0) {
    return kStatusDesktopOpenFailed;
  }
  return kStatusOk;
}

Status DatabaseConduit::CommitDatabase(Status status, bool operationRan) {
  const std::string name = m_props->currentName;
  const std::string cdbPath = BuildDesktopPath(name, ".cdb");
  const std::string bakPath = BuildDesktopPath(name, ".bak");
  const bool comms = IsCommsError(status);
  if (!m_desktopDb) {
    if (!comms) static_cast<void>(Sync().CloseDb(m_dbHandle));  // this fails already
    return status != kStatusOk ? status : kStatusDesktopOpenFailed;
  }
  Status result = status;
  if (status != kStatusOk || !operationRan) {
    // Not synchronized: the handheld keeps its change markers and the .bak
    // stays as it was. The desktop file is written only to keep what reached
    // the handheld (the IDs it gave, marked to be sent again); otherwise it
    // stays as the user left it, and the handheld's changes, which it will
    // report again, are not shown there as if they were synchronized.
    const bool mustSave = HasUnconfirmedSends() || !operationRan;
    if (mustSave && !SaveKeepingSendsMarked(cdbPath)) {
      ReportDesktopSaveFailed();
      if (!comms) TakeBackAdditions();
      result = kStatusDesktopOpenFailed;
    }
    if (!comms && Sync().CloseDb(m_dbHandle) != kStatusOk) {
      m_log.LogCloseOnHandheldFailed();
      if (result == kStatusOk) result = kSyncErrGeneric;
    }
  } else if (!HasUnconfirmedSends()) {
    // Nothing the desktop sent waits for the handheld: the desktop's new
    // state, its .bak first, is lasting before the handheld forgets what it
    // changed. Should the handheld not keep that, it reports the same changes
    // again, and they change nothing.
    if (WriteSynchronizedState(bakPath, cdbPath) != kStatusOk) {
      ReportDesktopSaveFailed();
      static_cast<void>(Sync().CloseDb(m_dbHandle));  // the failure is already the result
      result = kStatusDesktopOpenFailed;
    } else {
      result = m_records.CommitHandheld();
    }
  } else if (!SaveKeepingSendsMarked(cdbPath)) {
    ReportDesktopSaveFailed();
    TakeBackAdditions();
    static_cast<void>(Sync().CloseDb(m_dbHandle));  // the failure is already the result
    result = kStatusDesktopOpenFailed;
  } else {
    // The desktop file holds the handheld's changes and the marks of what it
    // sent: the handheld may forget its markers, and once it has kept what
    // it was sent, the marks go.
    result = m_records.CommitHandheld();
    if (result == kStatusOk) {
      DropSendMarks();
      if (WriteSynchronizedState(bakPath, cdbPath) != kStatusOk) {
        ReportDesktopSaveFailed();
        result = kStatusDesktopOpenFailed;
      }
    }
  }
  // A marker that stays makes the next two-way run a copy to the handheld,
  // which would replace what the user changes there meanwhile: the run that
  // cannot remove it says so, rather than report a finished copy.
  if (result == kStatusOk && ReplacementPending() &&
      m_platform.files->RemoveFile(ReplacementMarkerPath()) != kStatusOk) {
    m_log.LogSaveFailed();
    result = kStatusDesktopOpenFailed;
  }
  ForgetSends();
  m_desktopDb.reset();
  return result;
}

}  // namespace mero
