// The real system a model run drives: the in-memory handheld with one
// database, "Orders", of one text field, behind the scripted synchronization
// library; its .cdb and .bak files in a user folder of their own; and a real
// DatabaseConduit for each synchronization.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "model/Script.h"
#include "platform/HostRecords.h"
#include "support/TestPlatform.h"

namespace mero::model {

struct HandheldEntry {
  std::uint32_t id;
  std::uint8_t attributes;
  std::string text;
};

struct DesktopEntry {
  std::uint32_t id;
  std::uint8_t status;
  std::string text;
};

/// One synchronization as the host saw it.
struct Attempt {
  Status status = kStatusOk;
  std::vector<MemoryLog::Entry> log;
  std::string trace;                           // the library's calls, a line each
  bool failed = false;                         // a failure rule met a call
  SyncOp failedOp = SyncOp::kRegisterConduit;  // the first call failed
  Status failedStatus = kStatusOk;
  std::uint32_t failedRecordId = 0;  // its record ID, for a failed WriteRecord
};

class SyncWorld {
 public:
  /// An empty handheld database with its header block (sync mode MERGE), no
  /// desktop files, in `folder`, which is made empty.
  explicit SyncWorld(const std::string& folder);
  ~SyncWorld();
  SyncWorld(const SyncWorld&) = delete;
  SyncWorld& operator=(const SyncWorld&) = delete;

  handheld::Database& HandheldDb();
  /// The handheld's records in index order, marked deleted ones included.
  std::vector<HandheldEntry> Handheld();
  /// Writes the sync mode into the handheld header block.
  void SetSyncMode(std::uint16_t mode);

  /// The records of Orders`extension` (".cdb", ".bak"); false when the file
  /// does not load (a missing file loads as no records).
  bool ReadDesktop(const std::string& extension, std::vector<DesktopEntry>* records);
  /// The sync mode the .cdb holds (0 when there is none or it does not load).
  std::uint32_t DesktopSyncMode();
  /// The bytes of Orders`extension`, none when there is no such file.
  std::optional<std::string> FileBytes(const std::string& extension) const;
  /// Loads the .cdb (an empty one of the database's layout when there is
  /// none), lets `edit` change it and saves it; false when it does not load.
  bool EditDesktop(const std::function<void(DesktopDatabase&)>& edit);
  void RemoveFile(const std::string& extension);

  /// One whole synchronization of type `syncType`; `fault`, when given, is
  /// the library failure it meets. Afterwards every database the run left
  /// open is closed, as the host finds the handheld at its next connection.
  Attempt Synchronize(std::int32_t syncType, const Fault* fault);
  /// The calls a clean synchronization of `syncType` would make from the
  /// state as it is, which is left as it was.
  std::vector<SyncOp> Probe(std::int32_t syncType);

 private:
  std::string Path(const std::string& extension) const;
  void Reconnect();

  TestPlatform m_test;
  std::string m_folder;
  int m_host = 0;
};

}  // namespace mero::model
