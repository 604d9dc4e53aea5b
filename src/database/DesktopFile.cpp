#include "database/DesktopFile.h"

#include "database/LineFile.h"

namespace mero {
namespace {

// Attaches `file` as the database's m_file for the length of one operation.
class AttachedFile {
 public:
  AttachedFile(DesktopDatabase& db, LineFile& file) : m_db(db) { m_db.m_file = &file; }
  ~AttachedFile() { m_db.m_file = nullptr; }
  AttachedFile(const AttachedFile&) = delete;
  AttachedFile& operator=(const AttachedFile&) = delete;

 private:
  DesktopDatabase& m_db;
};

Status WriteWholeFile(FileSystem& files, DesktopDatabase& db, const std::string& path) {
  std::unique_ptr<File> file;
  if (files.CreateForWrite(path, &file) != kStatusOk || !file) return kStatusDesktopOpenFailed;
  LineFile lines(*file);
  Status status;
  {
    AttachedFile attached(db, lines);
    status = db.Save();
  }
  if (status == kStatusOk) status = lines.Flush();
  return status;  // the file closes here, before it is moved
}

}  // namespace

std::string PendingSavePath(const std::string& path) { return path + ".tmp"; }

Status LoadDesktopFileWith(FileSystem& files, const std::string& path, DesktopDatabase& db,
                           std::uint16_t expectedFieldCount,
                           const FieldDescriptor* expectedFields) {
  if (!files.FileExists(path)) return kStatusDesktopOpenFailed;
  std::unique_ptr<File> file;
  if (files.OpenForRead(path, &file) != kStatusOk || !file) return kStatusDesktopOpenFailed;
  LineFile lines(*file);
  AttachedFile attached(db, lines);
  return db.Load(expectedFieldCount, expectedFields);
}

Status LoadDesktopFileInto(FileSystem& files, const std::string& path,
                           std::unique_ptr<DesktopDatabase>* out, LoadProblem* problem) {
  out->reset();
  auto db = std::make_unique<DesktopDatabase>();
  const Status status = LoadDesktopFileWith(files, path, *db, 0, nullptr);
  if (status == kStatusOk) *out = std::move(db);
  if (problem != nullptr) *problem = db ? db->m_loadProblem : LoadProblem{};
  return status;
}

std::int32_t SaveDesktopFile(FileSystem& files, DesktopDatabase& db, const std::string& path) {
  if (db.m_odbcMirrored) {
    // The table writer reports its own failures to the log; the table then
    // keeps its old rows, and the save counts as failed.
    return db.Save() == kStatusOk ? 1 : 0;
  }
  if (!db.m_modified) return 1;
  const std::string pending = PendingSavePath(path);
  if (WriteWholeFile(files, db, pending) != kStatusOk ||
      files.ReplaceFile(pending, path) != kStatusOk) {
    files.RemoveFile(pending);
    return 0;
  }
  return 1;
}

}  // namespace mero
