// What a synchronization is judged by: each of the conduit's databases as
// the handheld and the desktop hold it, taken before and after the run. The
// summary compares the two; nothing here asks the conduit anything.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/HeaderBlock.h"
#include "database/DesktopDatabase.h"
#include "handheld/Handheld.h"
#include "merosync/DesktopFileScan.h"
#include "platform/FileSystem.h"

namespace merosync {

/// One live record of one side: its ID and where its content lies in the
/// side's bytes. A handheld record's content is its category and secret
/// bits, then its bytes; a desktop record's its value bytes.
struct SideRecord {
  std::uint32_t id = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

/// The records of one side, their contents one after the other in one
/// buffer (a side of 65,535 records is two allocations, not 65,536).
struct SideState {
  bool present = false;     // the handheld database, or the desktop file or table, is there
  bool unreadable = false;  // it is there but could not be read
  std::vector<SideRecord> records;
  std::string bytes;

  void Add(std::uint32_t id, std::string_view content) {
    records.push_back({id, bytes.size(), content.size()});
    bytes.append(content);
  }
  std::string_view Content(const SideRecord& record) const {
    return std::string_view(bytes).substr(record.offset, record.length);
  }
};

struct DatabaseState {
  std::string name;
  std::uint32_t type = 0;
  /// A header block the conduit can read (headerStatus 0): what it says.
  bool described = false;
  mero::Status headerStatus = mero::kStatusSkipDatabase;
  mero::HeaderBlockInfo header;
  SideState handheld;
  SideState desktop;
  /// The desktop file's sync mode (kDesktopOverride included) when it has one.
  bool desktopHasSyncMode = false;
  std::uint32_t desktopSyncMode = 0;
  /// The desktop file read whole without a fault: what its bytes were.
  bool desktopFingerprinted = false;
  FileFingerprint desktopFingerprint;
  bool backupPresent = false;
  /// An earlier copy of the desktop over the handheld was left unfinished.
  bool copyPending = false;
};

struct FolderState {
  /// The databases of the conduit's creator, in the handheld's list order.
  std::vector<DatabaseState> databases;
  /// The .cdi and .csm files waiting in the user folder.
  std::vector<std::string> installFiles;

  const DatabaseState* Find(const std::string& name) const;
};

/// Reads the desktop side of a mirrored database from its table: false when
/// it cannot be read; *desktop->present false when the table is missing.
using TableReader = std::function<bool(const DatabaseState& db, SideState* desktop)>;

/// The state of every database of `creator` on `handheld` and of its desktop
/// files in `userFolder` (ending with its separator), read through `files`;
/// a mirrored database's records come from `readTable` (none are read when
/// it is empty). A desktop file whose bytes are those it had in `earlier`
/// (a capture of the same folder, may be null), read with the same layout,
/// takes its records from there instead of being read again. Nothing is
/// written.
FolderState CaptureFolderState(const mero::handheld::Handheld& handheld, std::uint32_t creator,
                               const std::string& userFolder, mero::FileSystem& files,
                               const TableReader& readTable, const FolderState* earlier = nullptr);

/// The live records of a desktop database as SideRecords.
void AddDesktopRecords(const mero::DesktopDatabase& db, SideState* side);

/// The path of database `name`'s desktop file with `extension`, as the
/// conduit makes it: a name that already ends in a desktop extension loses
/// it first.
std::string DesktopPathOf(const std::string& userFolder, const std::string& name,
                          const std::string& extension);

/// The extension of the marker of an unfinished copy to the handheld.
constexpr const char* kCopyMarkerExtension = ".sync";

}  // namespace merosync
