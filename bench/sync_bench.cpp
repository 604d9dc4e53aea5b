// Whole synchronizations of 65,535 records between the in-memory handheld and
// .cdb files, against loading the .cdb and the .bak and saving the .cdb alone
// (the reference), and a slow sync of 8,192 records for the growth.
// Goals: a slow sync of 65,535 records within 3 times the reference; from
// 8,192 to 65,535 records at most 10 times slower (linear is 8).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRecords.h"
#include "cdb/DesktopFile.h"
#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "conduit/DatabaseConduit.h"
#include "database/ValueBytes.h"
#include "support/TestPlatform.h"

namespace mero {
namespace {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;  // 'MERO'

DesktopDatabase& Layout() {
  static DesktopDatabase layout;
  if (layout.FieldCount() == 0) {
    layout.SetFields(bench::BenchFields());
    layout.m_syncMode = kSyncModeMerge;
  }
  return layout;
}

std::vector<std::uint8_t> RecordBytes(std::uint32_t i) {
  std::vector<std::uint8_t> bytes = bench::BenchHandheldBytes(i);
  if (bytes.empty()) std::abort();
  return bytes;
}

// One user folder and handheld of `count` records, synchronized once so that
// the .cdb and the .bak exist and both sides agree.
struct Setup {
  explicit Setup(std::uint32_t count) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mero-sync-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern + "/";
    // The library's calls go straight to the handheld: no trace to keep.
    test.platform.sync = &test.handheldSync;
    std::memset(&props, 0, sizeof props);
    std::strncpy(props.userFolder, folder.c_str(), sizeof props.userFolder - 1);
    std::strncpy(props.userName, "Pat", sizeof props.userName - 1);
    props.creator = kMeroCreator;
    props.dbType = kUserType;

    std::vector<handheld::Record> records;
    records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) records.push_back({i + 1, 0, RecordBytes(i)});
    handheld::Database& db = test.AddDatabase("Bench", kMeroCreator, records);
    db.hasAppInfo = true;
    db.appInfo.assign(kHeaderBlockSize, 0);
    BuildHeaderBlock(Layout(), db.appInfo.data());
    if (Run(kSyncTypeFast) != kStatusOk) std::abort();
  }
  ~Setup() { std::filesystem::remove_all(folder); }

  Status Run(std::int32_t syncType) {
    props.syncType = syncType;
    DatabaseConduit conduit(&host, &props, nullptr, test.platform, "MERO");
    const Status status = conduit.Synchronize();
    test.log.Clear();
    return status;
  }
  /// Sets every handheld record's change marker, as if each were edited.
  void MarkAllChanged() {
    handheld::Database& db = *test.handheld.FindDatabase("Bench");
    std::vector<handheld::Record> records;
    for (std::size_t i = 0; i < db.records().size(); ++i) records.push_back(db.records().At(i));
    // Its own ids.
    for (const handheld::Record& r : records)
      static_cast<void>(db.ReplaceRecord(r.id, kRecAttrDirty, r.bytes));
  }

  TestPlatform test;
  std::string folder;
  SyncProperties props;
  int host = 0;
};

Setup& Shared(std::uint32_t count) {
  static std::map<std::uint32_t, std::unique_ptr<Setup>> setups;
  std::unique_ptr<Setup>& setup = setups[count];
  if (!setup) setup = std::make_unique<Setup>(count);
  return *setup;
}

void BM_LoadCdbAndBakSaveCdb(benchmark::State& state) {
  Setup& setup = Shared(static_cast<std::uint32_t>(state.range(0)));
  const std::string cdb = setup.folder + "Bench.cdb";
  const std::string bak = setup.folder + "Bench.bak";
  for (auto _ : state) {
    std::unique_ptr<DesktopDatabase> desktop;
    std::unique_ptr<DesktopDatabase> backup;
    if (LoadDesktopFileInto(setup.test.files, cdb, &desktop) != kStatusOk) std::abort();
    if (LoadDesktopFileInto(setup.test.files, bak, &backup) != kStatusOk) std::abort();
    desktop->m_modified = true;
    if (SaveDesktopFile(setup.test.files, *desktop, cdb) != 1) std::abort();
  }
}
BENCHMARK(BM_LoadCdbAndBakSaveCdb)->Arg(65535)->Unit(benchmark::kMillisecond);

// Both sides agree: every record is read, compared with the .bak and kept.
void BM_SlowSync(benchmark::State& state) {
  Setup& setup = Shared(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    if (setup.Run(kSyncTypeSlow) != kStatusOk) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SlowSync)->Arg(8192)->Arg(65535)->Unit(benchmark::kMillisecond);

// Every handheld record carries its change marker and is merged.
void BM_FastSyncAllChanged(benchmark::State& state) {
  Setup& setup = Shared(static_cast<std::uint32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    setup.MarkAllChanged();
    state.ResumeTiming();
    if (setup.Run(kSyncTypeFast) != kStatusOk) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FastSyncAllChanged)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mero

BENCHMARK_MAIN();
