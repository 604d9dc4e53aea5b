// The object that carries one synchronization. Its operations run in a fixed
// order of slots; ConduitBase gives the default body of slots 0 to 15 and the
// synchronization driver (slot 0), DatabaseConduit overrides slots 1 to 15
// and adds 16 and 17.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "log/SyncLog.h"
#include "platform/HostRecords.h"
#include "platform/Platform.h"
#include "platform/Status.h"

namespace mero {

class ConduitBase {
 public:
  /// `hostArgument` is kept and never used; `props` must outlive the object.
  ConduitBase(void* hostArgument, SyncProperties* props, void* instance, Platform& platform);
  virtual ~ConduitBase() = default;

  // Slot 0: the synchronization driver. Returns the status for the host.
  Status Synchronize();

  // Slots 1 to 15 with their default bodies.
  virtual Status OpenDesktopDatabase();   // 1: 4101
  virtual Status OpenHandheldDatabase();  // 2: 4100
  /// Nonzero when saved, 0 when the save failed.
  virtual std::int32_t SaveDesktopDatabase(const std::string& path);  // 3: 0
  virtual std::int32_t ReleaseDesktopDatabase();                      // 4: 0
  virtual std::uint32_t GetDatabaseSyncMode();                        // 5: 0
  virtual std::string BuildDesktopPath(const std::string& name,
                                       const std::string& extension);  // 6: ""
  virtual std::int32_t CountDesktopRecords();                          // 7: 0
  virtual void ClearDesktopRecords();                                  // 8
  virtual Status InstallApplicationFiles();                            // 9: 4126
  virtual Status InstallDatabaseInitFiles();                           // 10: 4126
  virtual Status ApplyRecordOrder();                                   // 11: 0
  virtual Status FastSync();                                           // 12: 4126
  virtual Status SlowSync();                                           // 13: 4126
  virtual Status CopyHandheldToDesktop();                              // 14: 4126
  virtual Status CopyDesktopToHandheld();                              // 15: 4126

  const std::string& ConduitName() const { return m_conduitName; }

  // ---- The steps of a synchronization that keep both sides whole when it
  // stops at any point. ConduitBase's bodies are those of a conduit that
  // keeps no files of its own.

  /// Takes the user folder for this synchronization (*lock holds it) and
  /// clears away what an earlier run that was stopped left there. 0;
  /// kStatusFolderBusy while another synchronization holds it; another
  /// failure (logged) when the folder cannot be used. Default: 0, no lock.
  virtual Status PrepareUserFolder(std::unique_ptr<FolderLock>* lock);
  /// True when an earlier synchronization of the current database began to
  /// replace the handheld's records with the desktop's and did not finish.
  virtual bool ReplacementPending();
  /// Called by the driver before it copies the desktop database over the
  /// handheld's: makes what must survive the copy durable first. 0 lets the
  /// copy go on. Default: 0.
  virtual Status PrepareHandheldReplacement();
  /// Ends the current database: saves the desktop side, clears the
  /// handheld's change markers and closes the handheld database (not after a
  /// communications error), each only when what it depends on is durable.
  /// `status` is the synchronization's so far; `operationRan` false when no
  /// operation was chosen. Returns `status` when it is a failure, otherwise 0
  /// or the failure of a step (logged). Default: the save through
  /// SaveDesktopDatabase and its copy as the .bak, then the handheld's flags
  /// (only when both are in place), then the close.
  virtual Status CommitDatabase(Status status, bool operationRan);

 protected:
  SyncLibrary& Sync() { return *m_platform.sync; }
  /// Reads the handheld record count of the open database (low 16 bits),
  /// less the records it marked deleted that wait for the commit's purge.
  Status ReadHandheldRecordCount(std::int32_t* count);
  /// Records of the open handheld database this synchronization saw marked
  /// deleted and has not yet purged. Default: 0.
  virtual std::int32_t HandheldRecordsAwaitingPurge();

  Platform& m_platform;
  SyncLog m_log;  // the conduit's messages to the HotSync log
  void* m_hInstance;
  void* m_hostArgument;
  SyncProperties* m_props;
  std::uint8_t m_dbHandle = 0;
  std::string m_conduitName;

 public:
  /// The database list is read in batches of this many entries.
  static constexpr std::int32_t kListBatchSize = 20;

 private:
  // The driver's state for one Synchronize call.
  struct DriverState {
    Status status = kStatusOk;
    std::int32_t closingCode = kActivityDone;
    DbListEntry list[kListBatchSize] = {};
    std::int32_t batchCount = 0;
    std::uint16_t position = 0;
    std::int32_t listIndex = 0;
    bool done = false;
    char* savedRemoteName = nullptr;
    /// FileNameKey of every desktop file a database of this walk claimed.
    std::set<std::string> desktopFiles;
  };
  /// What the driver runs for a database.
  enum class Operation { kNone, kSkip, kFast, kSlow, kHandheldToDesktop, kDesktopToHandheld };
  Status LockedSynchronize();
  void RecordUser();
  Status ReadListBatch(DriverState& state);
  void SynchronizeEntry(DriverState& state, DbListEntry& entry);
  Operation ChooseOperation(SyncType syncType);
  Status RunOperation(Operation operation);
  Status ReplaceHandheldRecords();
  Status BalanceRecordCounts(SyncType syncType, Status status);
  void FinishDatabase(DriverState& state, Status status, bool operationRan);
  void CloseUnsynchronized(DriverState& state);
};

}  // namespace mero
