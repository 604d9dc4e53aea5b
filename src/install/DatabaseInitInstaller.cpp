#include "install/DatabaseInitInstaller.h"

#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "install/InstallNames.h"
#include "install/NewDatabase.h"

namespace mero {

Status DatabaseInitInstaller::InstallFiles() {
  const std::string folder = m_desktopPath("", "");
  std::vector<std::string> names;
  // The folder is listed once, before any file is handled, so a file renamed
  // on the way is not met again.
  if (m_files.FindFiles(folder, ".cdi", &names) != kStatusOk) return kStatusOk;
  // A file that was not installed stays for the next synchronization, and
  // its failure is this step's outcome even when a later file installs.
  Status status = kStatusOk;
  for (const std::string& fileName : names) {
    const Status installed = InstallFile(folder, fileName);
    if (installed != kStatusOk) status = installed;
  }
  return status;
}

// The file is the source of the new database on both sides: it leaves the
// folder only once the handheld database is lasting and its records are in
// the desktop copy (or, mirrored, on the handheld, from which the table is
// filled at the next synchronization). Until then it is installed again.
Status DatabaseInitInstaller::InstallFile(const std::string& folder, const std::string& fileName) {
  // The file as the search found it, whatever the letter case of its ending.
  const std::string path = folder + fileName;
  const std::string name = HandheldNameOf(fileName);
  if (!FitsHandheldName(name)) {
    m_log.LogNameDoesNotFitHandheld(fileName);
    return kStatusHandheldOpenFailed;
  }
  Status status = LoadDesktopFileNoted(m_files, m_log, path, &m_desktopDb);
  if (status != kStatusOk) {
    m_log.LogCannotOpenCdiFile(path);
    return status;
  }
  m_log.LogTransferringCdiFile(fileName);
  status = CreateHandheldDatabaseFor(m_sync, m_log, m_props, *m_desktopDb, name, &m_dbHandle);
  if (status != kStatusOk) {
    m_log.LogCannotCreateOnHandheld();
    m_desktopDb.reset();
    return status;
  }
  status = FillHandheldDatabase();
  if (status != kStatusOk) {
    m_desktopDb.reset();
    return status;
  }
  return KeepDesktopCopy(path, fileName);
}

Status DatabaseInitInstaller::FillHandheldDatabase() {
  Status status = m_records.CopyDesktopToHandheld(*m_desktopDb, kHeaderFormatVersion);
  if (!IsCommsError(status) && m_records.ApplyRecordOrder(*m_desktopDb) != kStatusOk) {
    m_log.LogCannotSortLocalDatabase();
  }
  if (status != kStatusOk) {
    if (!IsCommsError(status)) static_cast<void>(m_sync.CloseDb(m_dbHandle));  // already failed
    return status;
  }
  return m_records.CommitHandheld();
}

Status DatabaseInitInstaller::KeepDesktopCopy(const std::string& path,
                                              const std::string& fileName) {
  const std::string cdbPath = m_desktopPath(fileName, ".cdb");
  const std::string bakPath = m_desktopPath(fileName, ".bak");
  if (!m_desktopDb->m_dsn.empty()) {
    m_desktopDb.reset();
    static_cast<void>(m_files.RemoveFile(bakPath));  // there may be none
    static_cast<void>(m_files.RemoveFile(cdbPath));  // there may be none
    // An init file that stays is installed again by the next run, which makes
    // the handheld database anew from it: the run says so, as when the
    // desktop copy of a file that is not mirrored cannot be put in place.
    if (m_files.RemoveFile(path) != kStatusOk) {
      m_log.LogSaveFailed();
      return kStatusDesktopOpenFailed;
    }
    return kStatusOk;
  }
  // The file, now with the handheld's record IDs, becomes the desktop copy in
  // one rename; the .bak before it holds the same state, which both sides now
  // share.
  const bool saved = SaveDesktopFile(m_files, *m_desktopDb, path) != 0 &&
                     WriteDesktopFile(m_files, *m_desktopDb, bakPath, path) == kStatusOk &&
                     m_files.ReplaceFile(path, cdbPath) == kStatusOk;
  m_desktopDb.reset();
  if (!saved) {
    m_log.LogSaveFailed();
    return kStatusDesktopOpenFailed;
  }
  return kStatusOk;
}

}  // namespace mero
