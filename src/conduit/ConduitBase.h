// The object that carries one synchronization. Its operations run in a fixed
// order of slots; ConduitBase gives the default body of slots 0 to 15 and the
// synchronization driver (slot 0), DatabaseConduit overrides slots 1 to 15
// and adds 16 and 17.
#pragma once

#include <cstdint>
#include <string>

#include "log/SyncLog.h"
#include "platform/HostRecords.h"
#include "platform/Platform.h"
#include "platform/Status.h"

namespace mero {

class ConduitBase : public SyncLog {
 public:
  /// `hostArgument` is kept and never used; `props` must outlive the object.
  ConduitBase(void* hostArgument, SyncProperties* props, void* instance, Platform& platform);
  ~ConduitBase() override = default;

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

 protected:
  SyncLibrary& Sync() { return *m_platform.sync; }
  /// Reads the handheld record count of the open database (low 16 bits).
  Status ReadHandheldRecordCount(std::int32_t* count);

  Platform& m_platform;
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
  };
  void RecordUser();
  Status ReadListBatch(DriverState& state);
  void SynchronizeEntry(DriverState& state, DbListEntry& entry);
  Status RunChosenOperation(std::int32_t syncType, bool* skip);
  Status BalanceRecordCounts(std::int32_t syncType, Status status);
  void FinishDatabase(DriverState& state, Status status);
};

}  // namespace mero
