/*
 * Fills a handheld from the database files of a folder and writes changed databases back, with a
 * map from database name to file name tying the two directions together. Loading rebuilds the map
 * from scratch, adding an entry for each database taken in. Saving looks the name up to reuse its
 * file, and a missing entry means that a file name must still be chosen. During a save the map
 * changes only after the disk operation has succeeded, so a failed write or removal can be tried
 * again.
 */
#include "image/ImageFolder.h"

#include <algorithm>
#include <utility>

#include "image/FileNames.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "image/UserFile.h"
#include "platform/ReplacementNames.h"
#include "system/HostSystem.h"

namespace mero::image {
namespace {

bool IsDatabaseFileName(const std::string& name) {
  // A bare ".pdb" has four characters and is refused: at least one character must stand before the
  // extension.
  if (name.size() < 5) return false;
  std::string extension = name.substr(name.size() - 4);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".pdb" || extension == ".prc";
}

}  // namespace

// Trailing separators are stripped because PathOf adds its own; the last character is kept, so
// that the root folder "/" does not become an empty path.
ImageFolder::ImageFolder(std::string folder, WarningReporter warn, FileSystem* files)
    : m_folder(std::move(folder)),
      m_warn(std::move(warn)),
      m_files(files ? *files : host::SystemFiles()) {
  while (m_folder.size() > 1 && host::IsPathSeparator(m_folder.back())) m_folder.pop_back();
}

std::string ImageFolder::PathOf(const std::string& file) const {
  return m_folder + host::PathSeparator() + file;
}

std::string ImageFolder::FileOf(const std::string& databaseName) const {
  auto found = m_fileOf.find(databaseName);
  return found == m_fileOf.end() ? std::string() : found->second;
}

// What an interrupted run leaves of a file it was writing: the file that was
// to replace it, never renamed into place. The files written there are the
// databases and the user file.
static bool IsUnfinishedWrite(const std::string& name) {
  std::string target;
  if (!IsReplacementName(name, &target)) return false;
  return IsDatabaseFileName(target) || target == kUserFileName;
}

bool ImageFolder::Load(handheld::Handheld& handheld) {
  handheld.Reset();
  m_fileOf.clear();
  m_resourceFiles.clear();
  m_skippedFiles.clear();
  std::vector<std::string> names;
  host::ClearLastError();
  if (m_files.FindFiles(m_folder, "", &names) != kStatusOk) {
    m_warn(m_folder + ": cannot read the image folder: " + host::LastErrorText("not a folder"));
    return false;
  }
  std::vector<std::string> files;
  for (const std::string& name : names) {
    if (IsDatabaseFileName(name)) files.push_back(name);
    if (IsUnfinishedWrite(name)) (void)m_files.RemoveFile(PathOf(name));
  }
  std::vector<std::string> newIds;
  for (const std::string& file : files) LoadFile(handheld, file, &newIds);
  // This must come before the loop below, since it would otherwise clear the flags the loop sets.
  handheld.MarkSaved();
  // IDs handed out to records that came without one must reach the file.
  for (const std::string& name : newIds) handheld.FindDatabase(name)->changed = true;
  return true;
}

// Success returns early, for records and resources alike; a failure only fills `problem` and falls
// through to the shared report at the end.
void ImageFolder::LoadFile(handheld::Handheld& handheld, const std::string& file,
                           std::vector<std::string>* newIds) {
  std::vector<std::uint8_t> bytes;
  std::string problem;
  handheld::Database database;
  if (!ReadWholeFile(PathOf(file), &bytes, &problem)) {
    problem = "cannot be read: " + problem;
  } else {
    const PdbKind kind = ParsePdb(bytes, &database, &problem);
    if (kind == PdbKind::kResources) {
      m_resourceFiles.push_back(file);
      return;
    }
    if (kind == PdbKind::kRecords) {
      if (m_fileOf.count(database.name) == 0) {
        // Read before the move, after which `database` can no longer be relied on.
        const bool assignedIds = database.changed;
        handheld::Database* added = nullptr;
        if (handheld.AddDatabase(std::move(database), &added) == kStatusOk) {
          m_fileOf[added->name] = file;
          if (assignedIds) newIds->push_back(added->name);
          return;
        }
        problem = "the database cannot be added";
      } else {
        problem = "the database \"" + database.name + "\" is already in " + m_fileOf[database.name];
      }
    } else {
      problem = "not a valid Palm database: " + problem;
    }
  }
  m_skippedFiles.push_back(file);
  m_warn(PathOf(file) + ": " + problem + "; skipped");
}

std::string ImageFolder::NewFileName(const std::string& databaseName) const {
  const std::string stem = EscapeDatabaseName(databaseName);
  std::string file = stem + ".pdb";
  // The disk is asked rather than m_fileOf, so skipped and resource files keep their names too.
  // With Orders.pdb and Orders~2.pdb present, "Orders" gets Orders~3.pdb.
  for (int n = 2; host::PathExists(PathOf(file)); ++n) {
    file = stem + "~" + std::to_string(n) + ".pdb";
  }
  return file;
}

bool ImageFolder::RemoveDeleted(const handheld::Handheld& handheld) {
  bool ok = true;
  for (const std::string& name : handheld.DeletedDatabaseNames()) {
    auto found = m_fileOf.find(name);
    // A database deleted and then created again under the same name is still wanted: its map entry
    // stays, and the write replaces the old file.
    if (found == m_fileOf.end() || handheld.FindDatabase(name) != nullptr) continue;
    const std::string path = PathOf(found->second);
    host::ClearLastError();
    if (m_files.RemoveFile(path) != kStatusOk) {
      // The reason is fetched before PathExists, which may itself change the last error. A file
      // that is already gone counts as removed.
      const std::string why = host::LastErrorText("the removal failed");
      if (host::PathExists(path)) {
        m_warn(path + ": cannot remove the deleted database: " + why);
        ok = false;
        continue;
      }
    }
    m_fileOf.erase(found);
  }
  return ok;
}

bool ImageFolder::WriteDatabase(handheld::Database& database) {
  std::string file = FileOf(database.name);
  if (file.empty()) file = NewFileName(database.name);
  const std::vector<std::uint8_t> bytes = BuildPdb(database);
  host::ClearLastError();
  const Status written = ReplaceFileContents(m_files, PathOf(file), [&bytes](File& out) {
    return out.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  });
  if (written != kStatusOk) {
    m_warn(PathOf(file) +
           ": cannot write the database: " + host::LastErrorText("the write failed"));
    return false;
  }
  // Recorded only after success, so a new database whose write failed still has no file. The
  // `changed` flag is left to the callers.
  m_fileOf[database.name] = file;
  return true;
}

bool ImageFolder::SaveDatabase(handheld::Database& database) {
  if (!database.changed && !FileOf(database.name).empty()) return true;
  if (!WriteDatabase(database)) return false;
  database.changed = false;
  return true;
}

bool ImageFolder::Save(handheld::Handheld& handheld) {
  bool ok = RemoveDeleted(handheld);
  for (std::size_t i = 0; i < handheld.DatabaseCount(); ++i) {
    handheld::Database& database = handheld.DatabaseAt(i);
    // An unchanged database without a file is still written, otherwise it would never reach the
    // folder.
    if (!database.changed && !FileOf(database.name).empty()) continue;
    if (!WriteDatabase(database)) ok = false;
  }
  // After a partial failure the flags stay set even on databases that were written, so the next
  // Save writes those again.
  if (ok) handheld.MarkSaved();
  return ok;
}

}  // namespace mero::image
