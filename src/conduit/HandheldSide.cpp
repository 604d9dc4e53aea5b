// Opening and creating the handheld database of a synchronization.
#include <cstring>

#include "codec/HeaderBlock.h"
#include "conduit/DatabaseConduit.h"
#include "install/NewDatabase.h"

namespace mero {
namespace {

void FillCreateBlock(const SyncProperties& props, std::uint32_t type, CreateDbBlock* block) {
  // Clears the fields not set here; the caller still has to fill in the name before CreateDb.
  std::memset(block, 0, sizeof *block);
  block->creator = props.creator;
  // Only the low byte of the card number is kept: 0x0102 would become 2.
  block->card = static_cast<std::uint8_t>(props.card & 0xFF);
  block->type = type;
}

}  // namespace

Status DatabaseConduit::OpenHandheldDatabase() {
  Status status = Sync().OpenDb(m_props->currentName, &m_dbHandle);
  if (status != kSyncErrNotFound) return status;
  // When the handheld is the source, a missing database has nothing to copy, so none is created
  // and the caller gets the not-found status.
  if (m_props->syncType == kSyncTypeHandheldToDesktop) return kSyncErrNotFound;
  CreateDbBlock block;
  FillCreateBlock(*m_props, m_props->dbType, &block);
  if (!CopyDatabaseName(m_props->currentName, block.name)) return kStatusHandheldOpenFailed;
  status = Sync().CreateDb(&block);
  if (status == kStatusOk) m_dbHandle = block.handle;
  return status;
}

// The installation of an initialization file makes its database the same way.
Status DatabaseConduit::CreateHandheldDatabase(const std::string& name) {
  const Status created =
      CreateHandheldDatabaseFor(Sync(), m_log, *m_props, *m_desktopDb, name, &m_dbHandle);
  // The version is set only after a successful creation; on failure it keeps its earlier value.
  if (created == kStatusOk) m_dbVersion = kHeaderFormatVersion;
  return created;
}

}  // namespace mero
