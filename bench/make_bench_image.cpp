// Makes the handheld image of the whole-command benchmark: DATABASES MERO
// databases (one by default) of RECORDS records each (a number, a 40-character
// text, two numbers, three bytes), as Palm database files in IMAGE_FOLDER.
// One database is named "Bench"; several are "Bench000", "Bench001", ...
//   make_bench_image IMAGE_FOLDER [RECORDS [DATABASES]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRecords.h"
#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "database/DesktopDatabase.h"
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

// Writes database `name` of `count` records into `folder`; false after a
// message.
bool WriteDatabase(const std::string& folder, const std::string& name, std::uint32_t count) {
  mero::DesktopDatabase layout;
  layout.SetFields(mero::bench::BenchFields());
  layout.m_syncMode = mero::kSyncModeMerge;

  mero::handheld::Database db;
  db.name = name;
  db.type = mero::kUserType;
  db.creator = kMeroCreator;
  db.hasAppInfo = true;
  db.appInfo.assign(mero::kHeaderBlockSize, 0);
  mero::BuildHeaderBlock(layout, db.appInfo.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (db.AppendRecord({i + 1, 0, HandheldBytes(i)}) != mero::kStatusOk) return false;
  }
  const std::string path = folder + "/" + name + ".pdb";
  std::string error;
  if (!mero::image::ReplaceWholeFile(path, mero::image::BuildPdb(db), &error)) {
    std::fprintf(stderr, "make_bench_image: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_image IMAGE_FOLDER [RECORDS [DATABASES]]\n");
    return 2;
  }
  const std::uint32_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65535;
  const std::uint32_t databases = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  for (std::uint32_t i = 0; i < databases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Bench%03u", i);
    if (!WriteDatabase(argv[1], databases == 1 ? "Bench" : name, count)) return 1;
  }
  return 0;
}
