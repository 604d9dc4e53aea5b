#include "conduit/DatabaseConduit.h"

#include "install/ApplicationInstaller.h"
#include "install/DatabaseInitInstaller.h"

namespace mero {
namespace {

constexpr std::size_t kConduitNameLimit = 39;  // a 40-byte text with its NUL

}  // namespace

DatabaseConduit::DatabaseConduit(void* hostArgument, SyncProperties* props, void* instance,
                                 Platform& platform, const std::string& displayName)
    : ConduitBase(hostArgument, props, instance, platform),
      m_handheldRecords(*platform.sync, m_dbHandle),
      m_records(m_handheldRecords, m_log) {
  m_conduitName = displayName.substr(0, kConduitNameLimit);
  m_log.SetHeaderName(m_conduitName);
}

DatabaseConduit::~DatabaseConduit() = default;

std::int32_t DatabaseConduit::ReleaseDesktopDatabase() {
  m_desktopDb.reset();
  return 1;
}

std::uint32_t DatabaseConduit::GetDatabaseSyncMode() {
  return m_desktopDb ? m_desktopDb->m_syncMode : 0;
}

std::int32_t DatabaseConduit::CountDesktopRecords() {
  return m_desktopDb ? static_cast<std::int32_t>(m_desktopDb->CountLiveRecords()) : 0;
}

void DatabaseConduit::ClearDesktopRecords() {
  if (m_desktopDb) static_cast<void>(m_desktopDb->Clear());  // cannot fail
}

// ---- The record passes (sync/) over the open databases.

Status DatabaseConduit::FastSync() {
  if (!m_desktopDb) return kStatusDesktopOpenFailed;
  return m_records.FastSync(*m_desktopDb, m_dbVersion);
}

Status DatabaseConduit::SlowSync() {
  if (!m_desktopDb) return kStatusDesktopOpenFailed;
  return m_records.SlowSync(*m_desktopDb, m_dbVersion, *m_platform.files,
                            BuildDesktopPath(m_props->currentName, ".bak"));
}

Status DatabaseConduit::CopyHandheldToDesktop() {
  if (!m_desktopDb) return kStatusDesktopOpenFailed;
  return m_records.CopyHandheldToDesktop(*m_desktopDb, m_dbVersion);
}

// The copy gives every record a new ID and forgets what was sent before. The
// commit's own marks need no forgetting here: they live only from
// SaveKeepingSendsMarked to DropSendMarks or ForgetSends, never across a pass.
Status DatabaseConduit::CopyDesktopToHandheld() {
  if (!m_desktopDb) return kStatusDesktopOpenFailed;
  return m_records.CopyDesktopToHandheld(*m_desktopDb, m_dbVersion);
}

Status DatabaseConduit::ApplyRecordOrder() {
  if (!m_desktopDb) return kStatusOk;
  return m_records.ApplyRecordOrder(*m_desktopDb);
}

// ---- The installation of dropped-in files (install/).

Status DatabaseConduit::InstallApplicationFiles() {
  ApplicationInstaller installer(*m_platform.files, Sync(), m_log, *m_props);
  return installer.InstallFiles(BuildDesktopPath("", ""));
}

Status DatabaseConduit::InstallDatabaseInitFiles() {
  DatabaseInitInstaller installer(*m_platform.files, Sync(), m_log, *m_props,
                                  [this](const std::string& name, const std::string& extension) {
                                    return BuildDesktopPath(name, extension);
                                  });
  return installer.InstallFiles();
}

}  // namespace mero
