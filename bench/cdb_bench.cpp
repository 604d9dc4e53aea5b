// Load and save of a 65,535-record .cdb file against a plain buffered scan of
// the same bytes for line ends, and the handheld codec over the same records.
// BM_EncodeDecodeOneLayout is a yardstick for the codec: the same work by
// code written for this benchmark's one layout alone. BM_BareDurableWrite is
// one for the save's wall time: the saved file's bytes put on the disk as
// plainly as a file can be replaced durably. bench/run-all.sh prints the
// ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "BenchRecords.h"
#include "cdb/DesktopFile.h"
#include "codec/HandheldCodec.h"
#include "database/ByteScan.h"
#include "database/NodePool.h"
#include "database/ValueBytes.h"
#include "platform/posix/PosixFileSystem.h"

namespace mero {
namespace {

constexpr std::uint32_t kRecords = 65535;

std::unique_ptr<DesktopDatabase> MakeDatabase() {
  auto db = std::make_unique<DesktopDatabase>();
  db->SetFields(bench::BenchFields());
  db->m_syncMode = kSyncModeMerge;
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    DesktopRecord& record = db->AppendForReading();
    record.m_id = i + 1;
    record.m_data = bench::BenchValues(i);
    record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  }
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
    if (f.files.OpenForRead(f.path, &file) != kStatusOk || !file) {
      state.SkipWithError("the .cdb cannot be opened");
      break;
    }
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

// Each save differs from the file it replaces (the sync mode in the header
// changes), so that every one is written whole.
void BM_Save(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string path = f.folder + "/saved.cdb";
  for (auto _ : state) {
    f.db->m_syncMode = f.db->m_syncMode == kSyncModeMerge ? kSyncModePcToPda : kSyncModeMerge;
    if (SaveDesktopFile(f.files, *f.db, path) != 1) state.SkipWithError("save failed");
  }
  f.db->m_syncMode = kSyncModeMerge;
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// A save onto a file that holds its bytes already: formatted and compared,
// not written.
void BM_SaveUnchanged(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string path = f.folder + "/unchanged.cdb";
  SaveDesktopFile(f.files, *f.db, path);
  for (auto _ : state) {
    if (SaveDesktopFile(f.files, *f.db, path) != 1) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveUnchanged)->Unit(benchmark::kMillisecond);

// The bytes BM_Save writes, replacing a file as durably as the save does and
// no more: one write of the whole file to a new file beside it, fsync, close,
// rename over the old one, fsync of the folder.
void BM_BareDurableWrite(benchmark::State& state) {
  Fixture& f = Shared();
  std::ifstream in(f.path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  const std::string path = f.folder + "/bare.cdb";
  const std::string temp = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = ok && ::fsync(fd) == 0;
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    const int folder = ::open(f.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    if (!ok) return state.SkipWithError("the bare write failed");
  }
}
BENCHMARK(BM_BareDurableWrite)->Unit(benchmark::kMillisecond);

// As a synchronization uses the codec: every record is encoded into the
// handheld's store of records, one after another, and read back later, one
// call of `encode` or `decode` per record.
template <typename Encode, typename Decode>
void EncodeAndDecodeAll(benchmark::State& state, const DesktopDatabase& db, Encode encode,
                        Decode decode) {
  constexpr std::size_t kSlot = 128;  // the records of this layout take less on the handheld
  const std::size_t records = db.Records().size();
  std::vector<std::uint8_t> store(records * kSlot + kRecordBufferSize);
  std::vector<std::uint16_t> sizes(records);
  DesktopRecord decoded;
  for (auto _ : state) {
    std::size_t i = 0;
    for (const DesktopRecord& record : db.Records()) {
      HandheldRecord handheld{};
      handheld.buffer = store.data() + i * kSlot;
      encode(record, &handheld);
      if (handheld.recordSize > kSlot) state.SkipWithError("a record outgrew its slot");
      sizes[i++] = static_cast<std::uint16_t>(handheld.recordSize);
    }
    for (i = 0; i < records; ++i) {
      HandheldRecord handheld{};
      handheld.buffer = store.data() + i * kSlot;
      handheld.recordSize = sizes[i];
      handheld.bufferSize = sizes[i];
      decode(handheld, &decoded);
    }
    benchmark::DoNotOptimize(decoded);
  }
}

void BM_EncodeDecode(benchmark::State& state) {
  const DesktopDatabase& db = *Shared().db;
  EncodeAndDecodeAll(
      state, db,
      [&db](const DesktopRecord& record, HandheldRecord* handheld) {
        // Tested elsewhere.
        static_cast<void>(EncodeHandheldRecord(record, db.Fields(), 2, handheld));
      },
      [&db](const HandheldRecord& handheld, DesktopRecord* record) {
        // Tested elsewhere.
        static_cast<void>(DecodeHandheldRecord(handheld, db.Fields(), 2, record));
      });
}
BENCHMARK(BM_EncodeDecode)->Unit(benchmark::kMillisecond);

// Records whose desktop layout passes the codec's stack buffer (a text of a
// few lines and a 3,000-byte array), decoded one after another into one
// record, as a synchronization reads large records from the handheld.
void BM_DecodeLargeRecords(benchmark::State& state) {
  const std::vector<FieldDescriptor> fields = {
      {kFieldString, 0}, {kFieldByteArray, 3000}, {kFieldNumber, 0}};
  constexpr std::size_t kLarge = 1024;
  std::vector<std::vector<std::uint8_t>> handheld(kLarge);
  for (std::size_t i = 0; i < kLarge; ++i) {
    std::string text = "Large record " + std::to_string(i) + "\nsecond line\nthird line";
    std::vector<std::uint8_t>& bytes = handheld[i];
    bytes.assign(text.begin(), text.end());
    bytes.push_back(0);
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    for (std::size_t b = 0; b < 3000; ++b) bytes.push_back(static_cast<std::uint8_t>(b * i));
    const std::uint8_t number[8] = {0x40, 0x29, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), number, number + 8);
  }
  DesktopRecord decoded;
  for (auto _ : state) {
    for (const std::vector<std::uint8_t>& bytes : handheld) {
      if (DecodeRecordValues(bytes.data(), bytes.size(), fields, 2, &decoded) != kStatusOk)
        return state.SkipWithError("a large record was refused");
    }
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeLargeRecords)->Unit(benchmark::kMillisecond);

// The codec's work with everything the descriptors decide worked out by hand
// for the benchmark's layout (a number, a text, two numbers, three bytes;
// doubles): the part of a codec's time that no handling of descriptors can
// take away. Like the codec it is called once per record, and it scans texts
// as the codec does. It takes only records of that layout whose text holds no
// line break, and returns false for anything else.
std::uint64_t LoadWord(const std::uint8_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void StoreSwapped(std::uint64_t word, std::uint8_t* p) {
  word = __builtin_bswap64(word);
  std::memcpy(p, &word, sizeof word);
}

[[gnu::noinline]] bool EncodeOneLayout(const DesktopRecord& record, HandheldRecord* handheld) {
  const std::uint8_t* in = record.m_data.data();
  const std::uint8_t* end = in + record.m_data.size();
  std::uint8_t* out = handheld->buffer;
  if (end - in < 8) return false;
  StoreSwapped(LoadWord(in), out);
  const std::uint8_t* stop =
      CopyUntilEitherByte(in + 8, end, 0, '\r', out + 8, static_cast<std::size_t>(end - in) - 8);
  if (stop == end || *stop != 0) return false;
  const std::size_t text = static_cast<std::size_t>(stop - in) - 8 + 1;  // with its NUL
  out[8 + text - 1] = 0;
  out += 8 + text;
  if (text % 2 != 0) *out++ = 0;
  in = stop + 1;
  if (end - in < 19) return false;
  StoreSwapped(LoadWord(in), out);
  StoreSwapped(LoadWord(in + 8), out + 8);
  std::memcpy(out + 16, in + 16, 3);
  out[19] = 0;
  const std::size_t size = static_cast<std::size_t>(out + 20 - handheld->buffer);
  handheld->recordSize = static_cast<std::uint32_t>(size);
  handheld->bufferSize = static_cast<std::uint16_t>(size);
  handheld->attributes |= kRecAttrDirty;
  return true;
}

[[gnu::noinline]] bool DecodeOneLayout(const HandheldRecord& handheld, DesktopRecord* record) {
  const std::size_t size = std::min<std::size_t>(handheld.recordSize, handheld.bufferSize);
  const std::uint8_t* in = handheld.buffer;
  const std::uint8_t* end = in + size;
  if (size < 8) return false;
  record->m_data.resize(size);  // the desktop layout is never the longer here
  std::uint8_t* out = record->m_data.data();
  StoreSwapped(LoadWord(in), out);
  const std::uint8_t* stop =
      CopyUntilEitherByte(in + 8, end, 0, '\n', out + 8, static_cast<std::size_t>(end - in) - 8);
  if (stop == end || *stop != 0) return false;
  const std::size_t text = static_cast<std::size_t>(stop - in) - 8 + 1;
  out[8 + text - 1] = 0;
  out += 8 + text;
  in += 8 + text + text % 2;
  if (end - in < 19) return false;
  StoreSwapped(LoadWord(in), out);
  StoreSwapped(LoadWord(in + 8), out + 8);
  std::memcpy(out + 16, in + 16, 3);
  const std::size_t values = static_cast<std::size_t>(out + 19 - record->m_data.data());
  record->m_data.resize(values);
  record->m_size = static_cast<std::uint16_t>(values);
  record->m_id = handheld.recordId;
  record->m_status =
      static_cast<std::uint8_t>((record->m_status & ~kRecordFlagsMask) |
                                ((handheld.attributes & kRecAttrDirty) != 0 ? kRecordModified : 0));
  return true;
}

// True when the one-layout code gives the codec's bytes and values for
// every record of the fixture.
bool OneLayoutMatchesTheCodec(const DesktopDatabase& db) {
  std::vector<std::uint8_t> general(kRecordBufferSize);
  std::vector<std::uint8_t> mine(kRecordBufferSize);
  for (const DesktopRecord& record : db.Records()) {
    HandheldRecord a{};
    HandheldRecord b{};
    a.buffer = general.data();
    b.buffer = mine.data();
    if (EncodeHandheldRecord(record, db.Fields(), 2, &a) != kStatusOk) return false;
    if (!EncodeOneLayout(record, &b) || a.recordSize != b.recordSize ||
        a.attributes != b.attributes ||
        std::memcmp(general.data(), mine.data(), a.recordSize) != 0) {
      return false;
    }
    DesktopRecord decodedA;
    DesktopRecord decodedB;
    a.bufferSize = static_cast<std::uint16_t>(a.recordSize);
    if (DecodeHandheldRecord(a, db.Fields(), 2, &decodedA) != kStatusOk) return false;
    if (!DecodeOneLayout(a, &decodedB) || !decodedA.SameData(decodedB) ||
        decodedA.m_status != decodedB.m_status || decodedA.m_id != decodedB.m_id) {
      return false;
    }
  }
  return true;
}

void BM_EncodeDecodeOneLayout(benchmark::State& state) {
  const DesktopDatabase& db = *Shared().db;
  if (!OneLayoutMatchesTheCodec(db)) {
    state.SkipWithError("the one-layout code does not give the codec's results");
    return;
  }
  EncodeAndDecodeAll(state, db, EncodeOneLayout, DecodeOneLayout);
}
BENCHMARK(BM_EncodeDecodeOneLayout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mero

BENCHMARK_MAIN();
