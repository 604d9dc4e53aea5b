/*
 * Takes a picture of a creator's databases on both sides, so that states from different moments
 * can be compared. CaptureFolderState walks the handheld, reads each header block first, and lets
 * it decide where the desktop side comes from: a table for a mirrored database, else the .cdb
 * file. Passing an earlier state spares a second parse of files that have not changed. Records
 * marked deleted are left out on both sides.
 */
#include "merosync/SyncStates.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "merosync/DesktopFileScan.h"
#include "platform/SyncRecords.h"

namespace merosync {
namespace {

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - ending.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// Category and secret: what a record carries besides its bytes and its
// change markers.
constexpr std::uint8_t kKeptAttributes = mero::kRecAttrCategoryMask | mero::kRecAttrSecret;

void AddHandheldRecords(const mero::handheld::Database& db, SideState* side) {
  side->present = true;
  side->records.reserve(db.records().size());
  std::string content;
  // One buffer is refilled for each record, so a view of it must not outlive its Add call. The
  // attributes go in front as a single byte, which makes a changed category or secret flag count
  // as changed content even when the record's bytes are equal.
  db.records().Visit(0, db.records().size(), [side, &content](const mero::handheld::Record& r) {
    if (r.attributes & mero::kRecAttrDeleted) return;
    content.assign(1, static_cast<char>(r.attributes & kKeptAttributes));
    content.append(r.bytes.begin(), r.bytes.end());
    side->Add(r.id, content);
  });
}

// The desktop file read as the conduit reads it, with the layout the
// handheld's header block gives (none when it gives no field).
// True when `earlier` read the desktop file of `db` whole, with the layout
// `db` has, and the file still holds those bytes: its records are taken from
// there.
bool TakeUnchangedFile(mero::FileSystem& files, const std::string& path,
                       const DatabaseState* earlier, DatabaseState* db) {
  // The layout is compared as well as the bytes, because the scan checks the file against it: the
  // same file may read well with one layout and be at fault with another.
  if (!earlier || !earlier->desktopFingerprinted || earlier->described != db->described ||
      earlier->header.fields != db->header.fields) {
    return false;
  }
  // The file is still read for its fingerprint. If that fails or differs, the caller scans it in
  // full.
  FileFingerprint now;
  if (!FingerprintFile(files, path, &now) || !(now == earlier->desktopFingerprint)) return false;
  // The whole side is copied, including its unreadable mark, so a file that was at fault stays so
  // while its bytes are the same.
  db->desktop = earlier->desktop;
  db->desktopHasSyncMode = earlier->desktopHasSyncMode;
  db->desktopSyncMode = earlier->desktopSyncMode;
  db->desktopFingerprinted = true;
  db->desktopFingerprint = now;
  return true;
}

void ReadDesktopFile(mero::FileSystem& files, const std::string& userFolder,
                     const DatabaseState* earlier, DatabaseState* db) {
  const std::string path = DesktopPathOf(userFolder, db->name, ".cdb");
  // The two markers are looked up before the shortcut below, since they can come and go while the
  // .cdb file stays the same.
  db->backupPresent = files.FileExists(DesktopPathOf(userFolder, db->name, ".bak"));
  db->copyPending = files.FileExists(DesktopPathOf(userFolder, db->name, kCopyMarkerExtension));
  if (!files.FileExists(path)) return;
  if (TakeUnchangedFile(files, path, earlier, db)) return;
  // Set before the scan, so a file that turns out unreadable still counts as present.
  db->desktop.present = true;
  // Without a usable header block there is nothing to check the fields against, and null tells the
  // scan so.
  const std::vector<mero::FieldDescriptor>* expected =
      db->described && !db->header.fields.empty() ? &db->header.fields : nullptr;
  SideState& side = db->desktop;
  const DesktopFileScan scan =
      ScanDesktopFile(files, path, expected, [&side](const mero::DesktopRecord& record) {
        if (record.m_status & mero::kRecordDeleted) return;
        side.Add(record.m_id, std::string_view(reinterpret_cast<const char*>(record.m_data.data()),
                                               record.m_data.size()));
      });
  db->desktopHasSyncMode = scan.hasSyncMode;
  db->desktopSyncMode = scan.syncMode;
  db->desktopFingerprinted = scan.fingerprinted;
  db->desktopFingerprint = scan.fingerprint;
  // The scan may have added records before it met the fault. They are dropped, as a partial list
  // would make the rest look deleted.
  if (!scan.fault.empty()) {
    side.unreadable = true;
    side.records.clear();
    side.bytes.clear();
  }
}

}  // namespace

const DatabaseState* FolderState::Find(const std::string& name) const {
  for (const DatabaseState& db : databases) {
    if (db.name == name) return &db;
  }
  return nullptr;
}

// userFolder must end with its separator, as AbsoluteFolder leaves it. A name that already carries
// a known extension has it replaced: "Tasks.CDB" with ".bak" gives "Tasks.bak".
std::string DesktopPathOf(const std::string& userFolder, const std::string& name,
                          const std::string& extension) {
  std::string base = name;
  for (const char* known : {".cdb", ".csm", ".cdi", ".bak"}) {
    if (EndsWithIgnoringCase(base, known)) {
      base.erase(base.size() - 4);
      // At most one extension is removed: "a.bak.cdb" becomes "a.bak", and going on would cut that
      // to "a".
      break;
    }
  }
  return userFolder + base + extension;
}

void AddDesktopRecords(const mero::DesktopDatabase& db, SideState* side) {
  side->present = true;
  // Deleted records are counted here too, so this is an upper bound.
  side->records.reserve(db.Records().size());
  for (const mero::DesktopRecord& record : db.Records()) {
    if (record.m_status & mero::kRecordDeleted) continue;
    side->Add(record.m_id, std::string_view(reinterpret_cast<const char*>(record.m_data.data()),
                                            record.m_data.size()));
  }
}

FolderState CaptureFolderState(const mero::handheld::Handheld& handheld, std::uint32_t creator,
                               const std::string& userFolder, mero::FileSystem& files,
                               const TableReader& readTable, const FolderState* earlier) {
  FolderState state;
  for (std::size_t i = 0; i < handheld.DatabaseCount(); ++i) {
    const mero::handheld::Database& source = handheld.DatabaseAt(i);
    if (source.creator != creator) continue;
    DatabaseState db;
    db.name = source.name;
    db.type = source.type;
    if (source.hasAppInfo) {
      db.headerStatus =
          mero::ReadHeaderBlock(source.appInfo.data(), source.appInfo.size(), &db.header);
    }
    // Must be settled before the desktop side is read, which depends on it for both the source and
    // the expected fields.
    db.described = db.headerStatus == mero::kStatusOk;
    AddHandheldRecords(source, &db.handheld);
    // Only databases of the user type get a desktop side; others are recorded with their handheld
    // records alone. Without a table reader a mirrored one keeps an empty desktop side that is not
    // marked unreadable.
    if (db.type == mero::kUserType && db.described && db.header.mirrored) {
      if (readTable && !readTable(db, &db.desktop)) db.desktop.unreadable = true;
    } else if (db.type == mero::kUserType) {
      // The earlier state is matched by exact name; a database new since then finds null and is
      // read in full.
      ReadDesktopFile(files, userFolder, earlier ? earlier->Find(db.name) : nullptr, &db);
    }
    state.databases.push_back(std::move(db));
  }
  for (const char* extension : {".cdi", ".csm"}) {
    std::vector<std::string> names;
    // A failed search leaves out that extension's files and does not fail the capture.
    if (files.FindFiles(userFolder, extension, &names) != mero::kStatusOk) continue;
    state.installFiles.insert(state.installFiles.end(), names.begin(), names.end());
  }
  return state;
}

}  // namespace merosync
