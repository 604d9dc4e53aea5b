#include "merosync/SyncStates.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "database/CdbReader.h"
#include "database/DesktopFile.h"
#include "database/LineFile.h"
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
  db.records().Visit(0, db.records().size(), [side](const mero::handheld::Record& record) {
    if (record.attributes & mero::kRecAttrDeleted) return;
    SideRecord kept;
    kept.id = record.id;
    kept.content.reserve(record.bytes.size() + 1);
    kept.content += static_cast<char>(record.attributes & kKeptAttributes);
    kept.content.append(record.bytes.begin(), record.bytes.end());
    side->records.push_back(std::move(kept));
  });
}

// The desktop file's own sync mode line, which a "*" lets win over the
// handheld's.
void ReadDesktopSyncMode(mero::FileSystem& files, const std::string& path, DatabaseState* db) {
  std::unique_ptr<mero::File> file;
  if (files.OpenForRead(path, &file) != mero::kStatusOk) return;
  mero::LineFile lines(*file);
  mero::CdbHeader header;
  if (mero::ParseHeader(lines, &header) != mero::kStatusOk) return;
  db->desktopHasSyncMode = header.hasSyncMode;
  db->desktopSyncMode = header.syncMode;
}

void ReadDesktopFile(mero::FileSystem& files, const std::string& userFolder, DatabaseState* db) {
  const std::string path = DesktopPathOf(userFolder, db->name, ".cdb");
  db->backupPresent = files.FileExists(DesktopPathOf(userFolder, db->name, ".bak"));
  db->copyPending = files.FileExists(DesktopPathOf(userFolder, db->name, kCopyMarkerExtension));
  if (!files.FileExists(path)) return;
  db->desktop.present = true;
  std::unique_ptr<mero::DesktopDatabase> desktop;
  if (mero::LoadDesktopFileInto(files, path, &desktop) != mero::kStatusOk) {
    db->desktop.unreadable = true;
    return;
  }
  AddDesktopRecords(*desktop, &db->desktop);
  ReadDesktopSyncMode(files, path, db);
}

}  // namespace

const DatabaseState* FolderState::Find(const std::string& name) const {
  for (const DatabaseState& db : databases) {
    if (db.name == name) return &db;
  }
  return nullptr;
}

std::string DesktopPathOf(const std::string& userFolder, const std::string& name,
                          const std::string& extension) {
  std::string base = name;
  for (const char* known : {".cdb", ".csm", ".cdi", ".bak"}) {
    if (EndsWithIgnoringCase(base, known)) {
      base.erase(base.size() - 4);
      break;
    }
  }
  return userFolder + base + extension;
}

void AddDesktopRecords(const mero::DesktopDatabase& db, SideState* side) {
  side->present = true;
  side->records.reserve(db.m_records.size());
  for (const mero::DesktopRecord& record : db.m_records) {
    if (record.m_status & mero::kStatusDeleted) continue;
    side->records.push_back({record.m_id, std::string(record.m_data.begin(), record.m_data.end())});
  }
}

FolderState CaptureFolderState(const mero::handheld::Handheld& handheld, std::uint32_t creator,
                               const std::string& userFolder, mero::FileSystem& files,
                               const TableReader& readTable) {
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
    db.described = db.headerStatus == mero::kStatusOk;
    AddHandheldRecords(source, &db.handheld);
    if (db.type == mero::kUserType && db.described && db.header.mirrored) {
      if (readTable && !readTable(db, &db.desktop)) db.desktop.unreadable = true;
    } else if (db.type == mero::kUserType) {
      ReadDesktopFile(files, userFolder, &db);
    }
    state.databases.push_back(std::move(db));
  }
  for (const char* extension : {".cdi", ".csm"}) {
    std::vector<std::string> names;
    if (files.FindFiles(userFolder, extension, &names) != mero::kStatusOk) continue;
    state.installFiles.insert(state.installFiles.end(), names.begin(), names.end());
  }
  return state;
}

}  // namespace merosync
