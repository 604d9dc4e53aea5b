// Application files (.csm) dropped into the user folder become one-record
// handheld databases of type PCOD, and leave the folder.
#pragma once

#include <string>

#include "log/SyncLog.h"
#include "platform/FileSystem.h"
#include "platform/HostRecords.h"
#include "platform/Status.h"
#include "platform/SyncLibrary.h"

namespace mero {

class ApplicationInstaller {
 public:
  /// The databases take the card and creator of `props`.
  ApplicationInstaller(FileSystem& files, SyncLibrary& sync, SyncLog& log,
                       const SyncProperties& props)
      : m_files(files), m_sync(sync), m_log(log), m_props(props) {}

  /// Installs every .csm file of `folder` (a path that ends in its
  /// separator). 0 when each was installed and removed (or there were none,
  /// or the folder could not be listed); otherwise the last failure, with the
  /// file kept for the next synchronization.
  Status InstallFiles(const std::string& folder);

 private:
  /// Installs one application file. True when it is lasting on the handheld
  /// and the file may go; false (logged, *result the failure) when the file
  /// is to stay in the folder.
  bool InstallFile(const std::string& fileName, const std::string& path, Status* result);

  FileSystem& m_files;
  SyncLibrary& m_sync;
  SyncLog& m_log;
  const SyncProperties& m_props;
};

}  // namespace mero
