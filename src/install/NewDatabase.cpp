#include "install/NewDatabase.h"

#include <cstring>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"

namespace mero {

Status LoadDesktopFileNoted(FileSystem& files, SyncLog& log, const std::string& path,
                            std::unique_ptr<DesktopDatabase>* db) {
  LoadProblem problem;
  const Status loaded = LoadDesktopFileInto(files, path, db, &problem);
  if (loaded == kStatusFormatError || loaded == kStatusLayoutMismatch) {
    log.NoteDesktopFileProblem(path, problem.line, problem.what);
  }
  return loaded;
}

Status CreateHandheldDatabaseFor(SyncLibrary& sync, SyncLog& log, const SyncProperties& props,
                                 const DesktopDatabase& db, const std::string& name,
                                 std::uint8_t* handle) {
  // Everything that could refuse the database is settled before the old one
  // of that name is deleted: a refusal must not cost the handheld anything.
  CreateDbBlock block;
  std::memset(&block, 0, sizeof block);
  block.creator = props.creator;
  block.card = static_cast<std::uint8_t>(props.card & 0xFF);
  block.type = kUserType;
  std::vector<std::uint8_t> header(kHeaderBlockSize, 0);
  HeaderBlockProblem problem = BuildHeaderBlock(db, header.data());
  if (!CopyDatabaseName(name, block.name)) {
    log.LogNameDoesNotFitHandheld(name);
    problem = HeaderBlockProblem::kTooManyFields;  // any refusal will do below
  } else if (problem == HeaderBlockProblem::kDsnTooLong) {
    log.LogDataSourceNameTooLong(name);
  } else if (problem == HeaderBlockProblem::kTooManyFields) {
    log.LogTooManyFields(name);
  }
  if (problem != HeaderBlockProblem::kNone) {
    *handle = 0;
    return kStatusHandheldOpenFailed;
  }

  static_cast<void>(sync.DeleteDb(block.name, props.card));  // there may be none
  if (sync.CreateDb(&block) != kStatusOk) {
    log.LogCannotCreateOnHandheld();
    *handle = 0;
    return kStatusHandheldOpenFailed;
  }
  *handle = block.handle;
  HeaderTransferBlock transfer = {};
  std::memcpy(transfer.name, block.name, sizeof transfer.name);
  transfer.size = kHeaderBlockSize;
  transfer.bytesRead = kHeaderBlockSize;
  transfer.buffer = header.data();
  if (sync.WriteHeaderBlock(*handle, &transfer) == kStatusOk) return kStatusOk;
  // Without its header block the database holds nothing later runs could
  // read its layout from: it goes again, and the creation has failed.
  log.LogCannotCreateOnHandheld();
  static_cast<void>(sync.CloseDb(*handle));                  // it goes in any case
  static_cast<void>(sync.DeleteDb(block.name, props.card));  // a lost link keeps it
  *handle = 0;
  return kStatusHandheldOpenFailed;
}

}  // namespace mero
