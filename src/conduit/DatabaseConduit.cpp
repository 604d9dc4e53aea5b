#include "conduit/DatabaseConduit.h"

namespace mero {
namespace {

constexpr std::size_t kConduitNameLimit = 39;  // a 40-byte text with its NUL

}  // namespace

DatabaseConduit::DatabaseConduit(void* hostArgument, SyncProperties* props, void* instance,
                                 Platform& platform, const std::string& displayName)
    : ConduitBase(hostArgument, props, instance, platform) {
  m_conduitName = displayName.substr(0, kConduitNameLimit);
  SetHeaderName(m_conduitName);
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
  if (m_desktopDb) m_desktopDb->Clear();
}

}  // namespace mero
