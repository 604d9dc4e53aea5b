// What a handheld user does between two synchronizations, for the parity
// test: records changed, added and deleted in a database of an image, or a
// database made from nothing. The records come from a file in the .cdb
// format, so that a scenario states them as the desktop side does; their
// status says what the handheld does with each.
//
//   parity_handheld make PDB NAME CDB   a new database NAME in the file PDB with the
//                                       layout, sync mode and records of CDB (records
//                                       with a status flag are dirty; ID 0 takes a new ID)
//   parity_handheld edit PDB CDB        the records of CDB applied to the database in
//                                       PDB: 0x0008 added under a new ID, 0x0004 replaced,
//                                       0x0002 marked deleted, each dirty
//
// The file is written in place; the dates of the database are not touched.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "platform/SyncRecords.h"
#include "system/HostSystem.h"

namespace {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;

int Fail(const std::string& what) {
  std::fprintf(stderr, "parity_handheld: %s\n", what.c_str());
  return 1;
}

bool Encode(const mero::DesktopDatabase& layout, const mero::DesktopRecord& record,
            std::vector<std::uint8_t>* bytes) {
  bytes->assign(mero::kRecordBufferSize, 0);
  std::size_t size = 0;
  if (mero::EncodeRecordValues(record, layout.Fields(), mero::kHeaderFormatVersion, bytes->data(),
                               bytes->size(), &size) != mero::kStatusOk) {
    return false;
  }
  bytes->resize(size);
  return true;
}

// The record's handheld change: dirty for every status flag, deleted too for
// Deleted.
std::uint8_t Attributes(const mero::DesktopRecord& record) {
  const std::uint8_t flags = record.m_status & 0x0F;
  if (flags & mero::kRecordDeleted) return mero::kRecAttrDeleted | mero::kRecAttrDirty;
  return flags != 0 ? mero::kRecAttrDirty : 0;
}

mero::Status Apply(const mero::DesktopDatabase& changes, bool fresh, mero::handheld::Database* db) {
  for (const mero::DesktopRecord& record : changes.Records()) {
    std::vector<std::uint8_t> bytes;
    if (!Encode(changes, record, &bytes)) return mero::kStatusFailed;
    const std::uint8_t attributes = Attributes(record);
    mero::Status status = mero::kStatusOk;
    if (record.m_id == 0 || (!fresh && (record.m_status & mero::kRecordNew))) {
      std::uint32_t id = 0;
      status = db->AddRecord(attributes, std::move(bytes), &id);
    } else if (fresh) {
      status = db->AppendRecord({record.m_id, attributes, std::move(bytes)});
    } else {
      status = db->ReplaceRecord(record.m_id, attributes, std::move(bytes));
    }
    if (status != mero::kStatusOk) return status;
  }
  return mero::kStatusOk;
}

}  // namespace

int main(int argc, char** argv) {
  const bool make = argc == 5 && std::strcmp(argv[1], "make") == 0;
  const bool edit = argc == 4 && std::strcmp(argv[1], "edit") == 0;
  if (!make && !edit) {
    std::fprintf(stderr, "usage: parity_handheld make PDB NAME CDB | edit PDB CDB\n");
    return 2;
  }
  const std::string pdb = argv[2];
  const std::string cdb = argv[argc - 1];
  std::unique_ptr<mero::DesktopDatabase> changes;
  if (mero::LoadDesktopFileInto(mero::host::SystemFiles(), cdb, &changes) != mero::kStatusOk) {
    return Fail(cdb + ": not a readable .cdb file");
  }
  mero::handheld::Database db;
  std::string problem;
  if (make) {
    db.name = argv[3];
    db.type = mero::kUserType;
    db.creator = kMeroCreator;
    db.hasAppInfo = true;
    db.appInfo.assign(mero::kHeaderBlockSize, 0);
    if (mero::BuildHeaderBlock(*changes, db.appInfo.data()) != mero::HeaderBlockProblem::kNone) {
      return Fail(cdb + ": its layout makes no header block");
    }
  } else {
    std::vector<std::uint8_t> bytes;
    if (!mero::image::ReadWholeFile(pdb, &bytes, &problem) ||
        mero::image::ParsePdb(bytes, &db, &problem) != mero::image::PdbKind::kRecords) {
      return Fail(pdb + ": " + problem);
    }
  }
  if (Apply(*changes, make, &db) != mero::kStatusOk) {
    return Fail(cdb + ": a record cannot be applied to " + pdb);
  }
  if (!mero::image::ReplaceWholeFile(pdb, mero::image::BuildPdb(db), &problem)) {
    return Fail(pdb + ": " + problem);
  }
  return 0;
}
