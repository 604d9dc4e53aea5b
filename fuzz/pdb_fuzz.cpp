// Reads arbitrary bytes as a Palm database file. A file that reads as a
// record database must come back the same when written and read again: the
// image writes back every database it loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/PdbFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  mero::handheld::Database database;
  std::string problem;
  if (mero::image::ParsePdb(bytes, &database, &problem) != mero::image::PdbKind::kRecords) {
    return 0;
  }
  const std::vector<std::uint8_t> written = mero::image::BuildPdb(database);
  mero::handheld::Database again;
  if (mero::image::ParsePdb(written, &again, &problem) != mero::image::PdbKind::kRecords) {
    std::abort();  // the writer made a file its own reader refuses
  }
  if (mero::image::BuildPdb(again) != written) std::abort();  // the round trip changed it
  return 0;
}
