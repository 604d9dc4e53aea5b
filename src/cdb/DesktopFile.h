// Loading a desktop database from a .cdb, .cdi or .bak file and saving it
// back, with every file access through a FileSystem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cdb/CdbReader.h"
#include "database/DesktopDatabase.h"
#include "platform/FileSystem.h"

namespace mero {

/// Loads the file at `path` into `db` (newly constructed, file-backed) with
/// the expected layout (count 0: the file's). Returns 0; 4101 when no file is
/// there or it cannot be opened or read; -3 or -4 from ReadCdb, and then
/// *problem (when given) says where and why. The file is only read.
Status LoadDesktopFileWith(FileSystem& files, const std::string& path, DesktopDatabase& db,
                           std::uint16_t expectedFieldCount, const FieldDescriptor* expectedFields,
                           LoadProblem* problem = nullptr);

/// Loads the file at `path` into a new database with the file's own layout.
/// Returns 0 with *out holding the database; otherwise 4101, -3 or -4, and
/// *out is left empty; after -3 or -4 *problem (when given) says where and
/// why.
Status LoadDesktopFileInto(FileSystem& files, const std::string& path,
                           std::unique_ptr<DesktopDatabase>* out, LoadProblem* problem = nullptr);

/// Saves `db` to `path`. A mirrored database is handed to its table side; a
/// file-backed one is written only when modified, to a new file beside
/// `path` that then replaces it in one step, so that a failed save leaves the
/// old file whole and no partial file behind. A file that holds the bytes
/// already is left as it is (flushed to the disk). Returns 1 when saved (or when
/// there was nothing to write), 0 when the file could not be created,
/// written, flushed or put in place, or the database could not be written
/// whole.
std::int32_t SaveDesktopFile(FileSystem& files, DesktopDatabase& db, const std::string& path);

/// Writes the records of the file-backed `db` to `path` whether or not it is
/// marked modified (m_modified is left as it was), replacing the file in one
/// step as SaveDesktopFile does. 0, or 4101 when the file could not be
/// written whole (the old file then stays).
/// A new file takes the permission bits of `modeOf` (when given and there).
Status WriteDesktopFile(FileSystem& files, DesktopDatabase& db, const std::string& path,
                        const std::string& modeOf = std::string());

/// WriteDesktopFile to `bakPath` (a new one as private as `cdbPath`) and, when
/// `db` is modified, SaveDesktopFile to `cdbPath`, from one formatting of the
/// records: the .bak is in place, lasting, before the .cdb is replaced. 0, or
/// 4101 with the .cdb as it was (and the .bak as it was unless it was put in
/// place).
Status WriteDesktopFileWithBackup(FileSystem& files, DesktopDatabase& db,
                                  const std::string& cdbPath, const std::string& bakPath);

}  // namespace mero
