// Load and save of a 65,535-record .cdb file against a plain buffered scan of
// the same bytes for line ends, and the handheld codec over the same records.
// The load and save goal is 15 times the scan; the codec's a tenth of a load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "BenchRecords.h"
#include "database/DesktopFile.h"
#include "database/HandheldCodec.h"
#include "database/NodePool.h"
#include "database/ValueBytes.h"
#include "platform/posix/PosixFileSystem.h"

namespace mero {
namespace {

constexpr std::uint32_t kRecords = 65535;

std::unique_ptr<DesktopDatabase> MakeDatabase() {
  auto db = std::make_unique<DesktopDatabase>();
  db->m_fieldCount = 4;
  db->m_fields = bench::BenchFields();
  db->m_syncMode = kSyncModeMerge;
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    DesktopRecord& record = db->m_records.emplace_back();
    record.m_id = i + 1;
    record.m_data = bench::BenchValues(i);
    record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  }
  db->m_recordCount = kRecords;
  db->m_modified = true;
  return db;
}

struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mero-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder = pattern;
    path = folder + "/bench.cdb";
    db = MakeDatabase();
    SaveDesktopFile(files, *db, path);
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
  PosixFileSystem files;
  std::string folder;
  std::string path;
  std::unique_ptr<DesktopDatabase> db;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_ScanLineEnds(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    std::unique_ptr<File> file;
    f.files.OpenForRead(f.path, &file);
    std::size_t lines = 0;
    std::uint32_t got = 0;
    while (file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &got) == 0 &&
           got > 0) {
      for (const char* p = buffer.data();
           (p = static_cast<const char*>(std::memchr(p, '\n', buffer.data() + got - p))); ++p) {
        ++lines;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_ScanLineEnds)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    std::unique_ptr<DesktopDatabase> db;
    if (LoadDesktopFileInto(f.files, f.path, &db) != kStatusOk) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// A load into memory the process has not used for records before, as the
// first database of a synchronization gets: the slabs earlier loads gave up
// are handed back to the system first.
void BM_LoadIntoFreshMemory(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    NodePool::ReleaseCachedSlabs();
    std::unique_ptr<DesktopDatabase> db;
    if (LoadDesktopFileInto(f.files, f.path, &db) != kStatusOk) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(db);
  }
}
BENCHMARK(BM_LoadIntoFreshMemory)->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string path = f.folder + "/saved.cdb";
  for (auto _ : state) {
    if (SaveDesktopFile(f.files, *f.db, path) != 1) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_EncodeDecode(benchmark::State& state) {
  Fixture& f = Shared();
  // As a synchronization uses the codec: every record is encoded into the
  // handheld's store of records, one after another, and read back later.
  // The records of this layout take under kSlot bytes on the handheld.
  constexpr std::size_t kSlot = 128;
  const std::size_t records = f.db->m_records.size();
  std::vector<std::uint8_t> store(records * kSlot + kRecordBufferSize);
  std::vector<std::uint16_t> sizes(records);
  DesktopRecord decoded;
  for (auto _ : state) {
    std::size_t i = 0;
    for (const DesktopRecord& record : f.db->m_records) {
      HandheldRecord handheld{};
      handheld.buffer = store.data() + i * kSlot;
      EncodeHandheldRecord(record, f.db->m_fields, 2, &handheld);
      if (handheld.recordSize > kSlot) state.SkipWithError("a record outgrew its slot");
      sizes[i++] = static_cast<std::uint16_t>(handheld.recordSize);
    }
    for (i = 0; i < records; ++i) {
      HandheldRecord handheld{};
      handheld.buffer = store.data() + i * kSlot;
      handheld.recordSize = sizes[i];
      handheld.bufferSize = sizes[i];
      DecodeHandheldRecord(handheld, f.db->m_fields, 2, &decoded);
    }
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_EncodeDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mero

BENCHMARK_MAIN();
