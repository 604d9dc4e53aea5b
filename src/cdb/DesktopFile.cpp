#include "cdb/DesktopFile.h"

#include <vector>

#include "cdb/CdbReader.h"
#include "cdb/CdbWriter.h"
#include "cdb/LineFile.h"

namespace mero {
namespace {

// Formats the database once into every file of `targets`, then puts them in
// place in their order, each lasting before the next is touched. A file that
// holds its bytes already is left as it is. On any failure before the first
// is in place, every file is as it was.
Status ReplaceWithDatabase(const DesktopDatabase& db, std::vector<FileReplacement*> targets) {
  Status status = FormatDesktopFile(db, [&targets](const char* bytes, std::size_t size) {
    for (FileReplacement* target : targets) {
      const Status written = target->Write(bytes, size);
      if (written != kStatusOk) return written;
    }
    return kStatusOk;
  });
  for (FileReplacement* target : targets) {
    if (status == kStatusOk) status = target->Finish();
  }
  for (FileReplacement* target : targets) {
    if (status == kStatusOk) status = target->Commit();
  }
  return status;
}

// Writes the database to a new file beside `path` and renames it over
// `path` once it is on the disk; on any failure `path` is as it was.
Status ReplaceWholeFile(FileSystem& files, const DesktopDatabase& db, const std::string& path,
                        const std::string& modeOf = std::string()) {
  FileReplacement file(files, path, modeOf);
  return ReplaceWithDatabase(db, {&file});
}

}  // namespace

Status LoadDesktopFileWith(FileSystem& files, const std::string& path, DesktopDatabase& db,
                           std::uint16_t expectedFieldCount, const FieldDescriptor* expectedFields,
                           LoadProblem* problem) {
  if (problem != nullptr) *problem = LoadProblem{};
  if (!files.FileExists(path)) return kStatusDesktopOpenFailed;
  std::unique_ptr<File> file;
  if (files.OpenForRead(path, &file) != kStatusOk || !file) return kStatusDesktopOpenFailed;
  LineFile lines(*file);
  return ReadCdb(lines, db, expectedFieldCount, expectedFields, problem);
}

Status LoadDesktopFileInto(FileSystem& files, const std::string& path,
                           std::unique_ptr<DesktopDatabase>* out, LoadProblem* problem) {
  out->reset();
  auto db = std::make_unique<DesktopDatabase>();
  const Status status = LoadDesktopFileWith(files, path, *db, 0, nullptr, problem);
  if (status == kStatusOk) *out = std::move(db);
  return status;
}

std::int32_t SaveDesktopFile(FileSystem& files, DesktopDatabase& db, const std::string& path) {
  if (db.m_odbcMirrored) {
    // The table writer reports its own failures to the log; the table then
    // keeps its old rows, and the save counts as failed.
    return db.SaveToTable() == kStatusOk ? 1 : 0;
  }
  if (!db.m_modified) return 1;
  return ReplaceWholeFile(files, db, path) == kStatusOk ? 1 : 0;
}

Status WriteDesktopFile(FileSystem& files, DesktopDatabase& db, const std::string& path,
                        const std::string& modeOf) {
  if (db.m_odbcMirrored) return kStatusDesktopOpenFailed;
  const Status status = ReplaceWholeFile(files, db, path, modeOf);
  return status == kStatusOk ? kStatusOk : kStatusDesktopOpenFailed;
}

Status WriteDesktopFileWithBackup(FileSystem& files, DesktopDatabase& db,
                                  const std::string& cdbPath, const std::string& bakPath) {
  if (db.m_odbcMirrored) return kStatusDesktopOpenFailed;
  FileReplacement bak(files, bakPath, cdbPath);
  FileReplacement cdb(files, cdbPath);
  std::vector<FileReplacement*> targets{&bak};
  if (db.m_modified) targets.push_back(&cdb);
  return ReplaceWithDatabase(db, targets) == kStatusOk ? kStatusOk : kStatusDesktopOpenFailed;
}

}  // namespace mero
