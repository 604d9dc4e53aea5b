// Opening, loading and saving the desktop side of a database.
#include <cstring>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "conduit/DatabaseConduit.h"
#include "install/NewDatabase.h"
#include "odbc/OdbcMirror.h"

namespace mero {
namespace {

bool SameLayout(const DesktopDatabase& db, const HeaderBlockInfo& header) {
  if (db.FieldCount() != header.fieldCount || db.Fields().size() != header.fields.size()) {
    return false;
  }
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    if (db.Fields()[i].m_type != header.fields[i].m_type ||
        db.Fields()[i].m_size != header.fields[i].m_size) {
      return false;
    }
  }
  return true;
}

}  // namespace

Status DatabaseConduit::OpenDesktopDatabase() {
  ForgetSends();
  const std::string path = BuildDesktopPath(m_props->currentName, ".cdb");
  std::vector<std::uint8_t> buffer(kHeaderBlockSize, 0);
  HeaderTransferBlock transfer = {};
  if (m_props->currentRemoteName) {
    std::strncpy(transfer.name, m_props->currentRemoteName, sizeof transfer.name - 1);
  }
  transfer.size = kHeaderBlockSize;
  transfer.buffer = buffer.data();
  const Status headerRead = Sync().ReadHeaderBlock(m_dbHandle, &transfer);
  // A database without a header block is not one of ours to synchronize; a
  // block that cannot be read is a failure the user hears of.
  if (headerRead == kSyncErrNotFound) return kStatusSkipDatabase;
  if (headerRead != kStatusOk) {
    m_log.LogSynchronizingDatabase(m_props->currentName);
    m_log.LogSyncFailure("ReadHeaderBlock");
    return headerRead;
  }
  const std::size_t bytesRead =
      transfer.bytesRead < kHeaderBlockSize ? transfer.bytesRead : kHeaderBlockSize;

  HeaderBlockInfo header;
  const Status read = ReadHeaderBlock(buffer.data(), bytesRead, &header);
  if (read == kStatusHandheldOpenFailed) {
    m_dbVersion = header.formatVersion;
    m_log.LogUnsupportedVersion(header.formatVersion);
    return read;
  }
  if (read != kStatusOk) return read;
  m_dbVersion = header.formatVersion;
  if (header.syncMode == kSyncModeNoSync) return kStatusSkipDatabase;

  m_desktopDb = std::make_unique<DesktopDatabase>();
  m_desktopDb->m_odbcMirrored = header.mirrored;
  const Status opened =
      header.mirrored ? OpenMirroredDesktopDatabase(header) : OpenDesktopFile(path, header);
  if (opened != kStatusOk || !SameLayout(*m_desktopDb, header)) {
    m_desktopDb.reset();
    return kStatusDesktopOpenFailed;
  }
  const std::uint32_t mode = m_desktopDb->m_syncMode & ~kDesktopOverride;
  if (mode != kSyncModeNoSync && mode != kSyncModePdaToPc) {
    MarkHeaderBlockSynchronized(buffer.data(), bytesRead);
    transfer.size = static_cast<std::uint16_t>(bytesRead);
    // Any other failure leaves only the mark unset; a lost link ends the
    // database's synchronization.
    const Status written = Sync().WriteHeaderBlock(m_dbHandle, &transfer);
    if (IsCommsError(written)) {
      m_log.LogSynchronizingDatabase(m_props->currentName);
      m_log.LogSyncFailure("WriteHeaderBlock");
      m_desktopDb.reset();
      return written;
    }
  }
  return kStatusOk;
}

Status DatabaseConduit::OpenDesktopFile(const std::string& path, const HeaderBlockInfo& header) {
  DesktopDatabase& db = *m_desktopDb;
  db.m_sourceName = path;
  if (!m_platform.files->FileExists(path)) {
    static_cast<void>(db.InitialiseEmpty(header.fieldCount, header.fields.data()));  // no mirror
    db.m_syncMode = header.syncMode;
    return kStatusOk;
  }
  LoadProblem problem;
  const Status loaded = LoadDesktopFileWith(*m_platform.files, path, db, header.fieldCount,
                                            header.fields.data(), &problem);
  if (loaded == kStatusFormatError || loaded == kStatusLayoutMismatch) {
    m_log.NoteDesktopFileProblem(path, problem.line, problem.what);
  }
  // A file whose sync mode carries the override keeps its own.
  if ((db.m_syncMode & kDesktopOverride) == 0) db.m_syncMode = header.syncMode;
  return loaded;
}

// The records of a mirrored database live in a table of its data source,
// named after the handheld database.
Status DatabaseConduit::OpenMirroredDesktopDatabase(const HeaderBlockInfo& header) {
  m_desktopDb->m_dsn = header.dsn;
  return OpenMirroredDatabase(*m_desktopDb, m_props->currentName, header.fieldCount,
                              header.fields.data(), header.syncMode, m_log);
}

std::int32_t DatabaseConduit::SaveDesktopDatabase(const std::string& path) {
  if (!m_desktopDb) return 0;
  const std::int32_t saved = SaveDesktopFile(*m_platform.files, *m_desktopDb, path);
  m_desktopDb.reset();
  return saved;
}

Status DatabaseConduit::LoadDesktopFile(const std::string& path) {
  return LoadDesktopFileNoted(*m_platform.files, m_log, path, &m_desktopDb);
}

}  // namespace mero
