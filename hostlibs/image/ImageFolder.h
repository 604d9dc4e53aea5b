// A handheld image: a folder of Palm database files, loaded into an
// in-memory handheld before a synchronization and written back after it.
// Only record databases are loaded; resource databases and files that are
// not valid databases are left where they are, never rewritten.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "handheld/Handheld.h"
#include "platform/FileSystem.h"

namespace mero::image {

/// One line each: "<path>: <what is wrong>".
using WarningReporter = std::function<void(const std::string& line)>;

class ImageFolder {
 public:
  /// Files are written and removed through `files` (the system's own when
  /// null), which must outlive this object; they are listed and read through
  /// the system's own.
  ImageFolder(std::string folder, WarningReporter warn, FileSystem* files = nullptr);

  /// Empties `handheld` and fills it from every .pdb and .prc file of the
  /// folder, in file name order. A file that is not a valid database, or that
  /// names a database another file already gave, is reported and skipped.
  /// False (reported) only when the folder cannot be read.
  bool Load(handheld::Handheld& handheld);

  /// Writes each database that changed or is new (to the file it came from,
  /// or to "<escaped name>.pdb") and removes the file of each database
  /// deleted, every file replaced atomically; nothing else is touched. False
  /// when a file could not be written or removed (each reported); the others
  /// are still saved. On success the handheld is marked saved.
  bool Save(handheld::Handheld& handheld);
  /// Writes one database now when it changed or is new, and marks it saved:
  /// for a database the conduit has just closed. False (reported) when its
  /// file could not be written; it stays changed, and Save tries again.
  bool SaveDatabase(handheld::Database& database);

  /// File names (not paths) kept aside: resource databases and skipped files.
  const std::vector<std::string>& ResourceFiles() const { return m_resourceFiles; }
  const std::vector<std::string>& SkippedFiles() const { return m_skippedFiles; }
  /// The file a database is kept in; empty for one not yet saved.
  std::string FileOf(const std::string& databaseName) const;

 private:
  std::string PathOf(const std::string& file) const;
  void LoadFile(handheld::Handheld& handheld, const std::string& file,
                std::vector<std::string>* newIds);
  std::string NewFileName(const std::string& databaseName) const;
  bool RemoveDeleted(const handheld::Handheld& handheld);
  bool WriteDatabase(handheld::Database& database);

  std::string m_folder;
  WarningReporter m_warn;
  FileSystem& m_files;
  std::map<std::string, std::string> m_fileOf;  // database name -> file name
  std::vector<std::string> m_resourceFiles;
  std::vector<std::string> m_skippedFiles;
};

}  // namespace mero::image
