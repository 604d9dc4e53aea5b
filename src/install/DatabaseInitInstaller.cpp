// Database initialization files (.cdi) dropped into the user folder become new
// handheld databases, and then the database's desktop copy.
#include <vector>

#include "database/DesktopFile.h"

#include "conduit/DatabaseConduit.h"
#include "install/InstallNames.h"

namespace mero {

Status DatabaseConduit::InstallDatabaseInitFiles() {
  const std::string folder = BuildDesktopPath("", "");
  std::vector<std::string> names;
  // The folder is listed once, before any file is handled, so a file renamed
  // on the way is not met again.
  if (m_platform.files->FindFiles(folder, ".cdi", &names) != kStatusOk) return kStatusOk;
  // A file that was not installed stays for the next synchronization, and
  // its failure is this step's outcome even when a later file installs.
  Status status = kStatusOk;
  for (const std::string& fileName : names) {
    const Status installed = InstallDatabaseInitFile(folder, fileName);
    if (installed != kStatusOk) status = installed;
  }
  return status;
}

// The file is the source of the new database on both sides: it leaves the
// folder only once the handheld database is lasting and its records are in
// the desktop copy (or, mirrored, on the handheld, from which the table is
// filled at the next synchronization). Until then it is installed again.
Status DatabaseConduit::InstallDatabaseInitFile(const std::string& folder,
                                                const std::string& fileName) {
  // The file as the search found it, whatever the letter case of its ending.
  const std::string path = folder + fileName;
  const std::string name = HandheldNameOf(fileName);
  if (!FitsHandheldName(name)) {
    LogNameDoesNotFitHandheld(fileName);
    return kStatusHandheldOpenFailed;
  }
  Status status = LoadDesktopFile(path);
  if (status != kStatusOk) {
    LogCannotOpenCdiFile(path);
    return status;
  }
  LogTransferringCdiFile(fileName);
  status = CreateHandheldDatabase(name);
  if (status != kStatusOk) {
    LogCannotCreateOnHandheld();
    ReleaseDesktopDatabase();
    return status;
  }

  status = CopyDesktopToHandheld();
  if (!IsCommsError(status) && ApplyRecordOrder() != kStatusOk) LogCannotSortLocalDatabase();
  if (status != kStatusOk) {
    if (!IsCommsError(status)) Sync().CloseDb(m_dbHandle);
    ReleaseDesktopDatabase();
    return status;
  }
  status = CommitHandheld();
  if (status != kStatusOk) {
    ReleaseDesktopDatabase();
    return status;
  }

  const std::string cdbPath = BuildDesktopPath(fileName, ".cdb");
  const std::string bakPath = BuildDesktopPath(fileName, ".bak");
  FileSystem& files = *m_platform.files;
  if (!m_desktopDb->m_dsn.empty()) {
    ReleaseDesktopDatabase();
    files.RemoveFile(bakPath);
    files.RemoveFile(cdbPath);
    files.RemoveFile(path);
    return kStatusOk;
  }
  // The file, now with the handheld's record IDs, becomes the desktop copy in
  // one rename; the .bak before it holds the same state, which both sides now
  // share.
  const bool saved = SaveDesktopFile(files, *m_desktopDb, path) != 0 &&
                     WriteDesktopFile(files, *m_desktopDb, bakPath, path) == kStatusOk &&
                     files.ReplaceFile(path, cdbPath) == kStatusOk;
  ReleaseDesktopDatabase();
  if (!saved) {
    LogSaveFailed();
    return kStatusDesktopOpenFailed;
  }
  return kStatusOk;
}

}  // namespace mero
