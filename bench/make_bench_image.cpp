// Makes the handheld image of the whole-command benchmark: one MERO database
// of N records (a number, a 40-character text, two numbers, three bytes), as
// a Palm database file in IMAGE_FOLDER.
//   make_bench_image IMAGE_FOLDER [RECORDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "database/HandheldCodec.h"
#include "database/HeaderBlock.h"
#include "database/ValueBytes.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"

namespace {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;

std::vector<std::uint8_t> HandheldBytes(std::uint32_t i, const mero::DesktopDatabase& layout) {
  std::uint8_t values[8 + 41 + 16 + 3] = {};
  mero::StoreDesktopNumber(i * 1.25, values);
  std::string text = "Customer " + std::to_string(i) + ", \"north\" office";
  text.resize(40, 'x');
  std::memcpy(values + 8, text.data(), 40);
  mero::StoreDesktopNumber(-0.5 * i, values + 49);
  mero::StoreDesktopNumber(1e6 / (i + 1), values + 57);
  values[65] = static_cast<std::uint8_t>(i);
  values[66] = 0x7F;
  values[67] = 0xFF;
  mero::DesktopRecord record;
  record.m_data.assign(std::begin(values), std::end(values));
  record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  std::vector<std::uint8_t> buffer(mero::kRecordBufferSize);
  mero::HandheldRecord out = {};
  out.bufferSize = mero::kRecordBufferSize;
  out.buffer = buffer.data();
  if (mero::EncodeHandheldRecord(record, layout.m_fields, 2, &out) != mero::kStatusOk) {
    std::fprintf(stderr, "make_bench_image: cannot encode record %u\n", i);
    std::exit(1);
  }
  buffer.resize(out.recordSize);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_image IMAGE_FOLDER [RECORDS]\n");
    return 2;
  }
  const std::uint32_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65535;
  mero::DesktopDatabase layout;
  layout.m_fields = {{mero::kFieldNumber, 0},
                     {mero::kFieldString, 40},
                     {mero::kFieldNumberArray, 2},
                     {mero::kFieldByteArray, 3}};
  layout.m_fieldCount = 4;
  layout.m_syncMode = mero::kSyncModeMerge;

  mero::handheld::Database db;
  db.name = "Bench";
  db.type = mero::kUserType;
  db.creator = kMeroCreator;
  db.hasAppInfo = true;
  db.appInfo.assign(mero::kHeaderBlockSize, 0);
  mero::BuildHeaderBlock(layout, db.appInfo.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (db.AppendRecord({i + 1, 0, HandheldBytes(i, layout)}) != mero::kStatusOk) return 1;
  }
  const std::string path = std::string(argv[1]) + "/Bench.pdb";
  std::string error;
  if (!mero::image::ReplaceWholeFile(path, mero::image::BuildPdb(db), &error)) {
    std::fprintf(stderr, "make_bench_image: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
