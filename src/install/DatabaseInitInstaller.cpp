// Database initialization files (.cdi) dropped into the user folder become new
// handheld databases, and then the database's desktop copy.
#include <vector>

#include "conduit/DatabaseConduit.h"
#include "install/InstallNames.h"

namespace mero {

Status DatabaseConduit::InstallDatabaseInitFiles() {
  const std::string folder = BuildDesktopPath("", "");
  std::vector<std::string> names;
  // The folder is listed once, before any file is handled, so a file renamed
  // on the way is not met again.
  if (m_platform.files->FindFiles(folder, ".cdi", &names) != kStatusOk) return kStatusOk;
  Status status = kStatusOk;
  for (const std::string& fileName : names) status = InstallDatabaseInitFile(folder, fileName);
  return status;
}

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
  if (status == kStatusOk) Sync().ResetSyncFlags(m_dbHandle);
  const bool mirrored = !m_desktopDb->m_dsn.empty();
  if (SaveDesktopDatabase(path) == 0) {
    LogSaveFailed();
    status = kStatusDesktopOpenFailed;
  } else if (status == kStatusOk) {
    // The initialization file, now holding the handheld's record IDs, becomes
    // the desktop copy in one step; its old copy and backup are gone.
    m_platform.files->RemoveFile(BuildDesktopPath(fileName, ".bak"));
    const std::string cdbPath = BuildDesktopPath(fileName, ".cdb");
    if (mirrored) {
      m_platform.files->RemoveFile(cdbPath);
      m_platform.files->RemoveFile(path);
    } else {
      m_platform.files->ReplaceFile(path, cdbPath);
    }
  }
  Sync().CloseDb(m_dbHandle);
  return status;
}

}  // namespace mero
