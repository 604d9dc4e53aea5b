// Opening and creating the handheld database of a synchronization.
#include <cstring>
#include <vector>

#include "conduit/DatabaseConduit.h"
#include "database/HeaderBlock.h"

namespace mero {
namespace {

void FillCreateBlock(const SyncProperties& props, std::uint32_t type, CreateDbBlock* block) {
  std::memset(block, 0, sizeof *block);
  block->creator = props.creator;
  block->card = static_cast<std::uint8_t>(props.card & 0xFF);
  block->type = type;
}

}  // namespace

Status DatabaseConduit::OpenHandheldDatabase() {
  Status status = Sync().OpenDb(m_props->currentName, &m_dbHandle);
  if (status != kSyncErrNotFound) return status;
  if (m_props->syncType == kSyncTypeHandheldToDesktop) return kSyncErrNotFound;
  CreateDbBlock block;
  FillCreateBlock(*m_props, m_props->dbType, &block);
  if (!CopyDatabaseName(m_props->currentName, block.name)) return kStatusHandheldOpenFailed;
  status = Sync().CreateDb(&block);
  if (status == kStatusOk) m_dbHandle = block.handle;
  return status;
}

Status DatabaseConduit::CreateHandheldDatabase(const std::string& name) {
  // Everything that could refuse the database is settled before the old one
  // of that name is deleted: a refusal must not cost the handheld anything.
  CreateDbBlock block;
  FillCreateBlock(*m_props, kUserType, &block);
  std::vector<std::uint8_t> header(kHeaderBlockSize, 0);
  HeaderBlockProblem problem = BuildHeaderBlock(*m_desktopDb, header.data());
  if (!CopyDatabaseName(name, block.name)) {
    LogNameDoesNotFitHandheld(name);
    problem = HeaderBlockProblem::kTooManyFields;  // any refusal will do below
  } else if (problem == HeaderBlockProblem::kDsnTooLong) {
    LogDataSourceNameTooLong(name);
  } else if (problem == HeaderBlockProblem::kTooManyFields) {
    LogTooManyFields(name);
  }
  if (problem != HeaderBlockProblem::kNone) {
    m_dbHandle = 0;
    return kStatusHandheldOpenFailed;
  }

  Sync().DeleteDb(block.name, m_props->card);
  if (Sync().CreateDb(&block) != kStatusOk) {
    LogCannotCreateOnHandheld();
    m_dbHandle = 0;
    return kStatusHandheldOpenFailed;
  }
  m_dbHandle = block.handle;
  m_dbVersion = kHeaderFormatVersion;
  HeaderTransferBlock transfer = {};
  std::memcpy(transfer.name, block.name, sizeof transfer.name);
  transfer.size = kHeaderBlockSize;
  transfer.bytesRead = kHeaderBlockSize;
  transfer.buffer = header.data();
  Sync().WriteHeaderBlock(m_dbHandle, &transfer);
  return kStatusOk;
}

}  // namespace mero
