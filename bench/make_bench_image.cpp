// Makes the handheld image of the whole-command benchmark: one MERO database
// of N records (a number, a 40-character text, two numbers, three bytes), as
// a Palm database file in IMAGE_FOLDER.
//   make_bench_image IMAGE_FOLDER [RECORDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRecords.h"
#include "database/DesktopDatabase.h"
#include "database/HandheldCodec.h"
#include "database/HeaderBlock.h"
#include "database/ValueBytes.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"

namespace {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;

std::vector<std::uint8_t> HandheldBytes(std::uint32_t i) {
  std::vector<std::uint8_t> bytes = mero::bench::BenchHandheldBytes(i);
  if (bytes.empty()) {
    std::fprintf(stderr, "make_bench_image: cannot encode record %u\n", i);
    std::exit(1);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_image IMAGE_FOLDER [RECORDS]\n");
    return 2;
  }
  const std::uint32_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65535;
  mero::DesktopDatabase layout;
  layout.m_fields = mero::bench::BenchFields();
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
    if (db.AppendRecord({i + 1, 0, HandheldBytes(i)}) != mero::kStatusOk) return 1;
  }
  const std::string path = std::string(argv[1]) + "/Bench.pdb";
  std::string error;
  if (!mero::image::ReplaceWholeFile(path, mero::image::BuildPdb(db), &error)) {
    std::fprintf(stderr, "make_bench_image: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
