// `demo`: a small handheld image and user folder, two synchronizations, and
// what they changed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HandheldCodec.h"
#include "codec/HeaderBlock.h"
#include "image/ImageFiles.h"
#include "image/PdbFile.h"
#include "merosync/Commands.h"
#include "merosync/RecordTable.h"
#include "platform/HostRecords.h"
#include "platform/posix/PosixFileSystem.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using mero::DesktopRecord;
using mero::FieldDescriptor;

void PutDouble(std::vector<std::uint8_t>& data, double value) {
  std::uint8_t bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  data.insert(data.end(), bytes, bytes + 8);
}
void PutText(std::vector<std::uint8_t>& data, const std::string& text) {
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
}

struct DemoRecord {
  std::uint32_t id;
  std::vector<std::uint8_t> values;  // desktop layout
};

// A handheld database of the conduit's creator with its header block.
bool MakeDatabase(const std::string& name, std::uint32_t creator,
                  const std::vector<FieldDescriptor>& fields,
                  const std::vector<DemoRecord>& records, mero::handheld::Database* out) {
  mero::DesktopDatabase layout;
  layout.SetFields(fields);
  layout.m_syncMode = mero::kSyncModeMerge;
  std::vector<std::uint8_t> block(mero::kHeaderBlockSize);
  if (mero::BuildHeaderBlock(layout, block.data()) != mero::HeaderBlockProblem::kNone) return false;
  out->name = name;
  out->type = mero::kUserType;
  out->creator = creator;
  out->hasAppInfo = true;
  out->appInfo = block;
  for (const DemoRecord& r : records) {
    DesktopRecord record;
    record.m_data = r.values;
    record.m_size = static_cast<std::uint16_t>(r.values.size());
    std::vector<std::uint8_t> bytes(mero::kRecordBufferSize);
    std::size_t size = 0;
    if (mero::EncodeRecordValues(record, fields, mero::kHeaderFormatVersion, bytes.data(),
                                 bytes.size(), &size) != mero::kStatusOk) {
      return false;
    }
    bytes.resize(size);
    if (out->AppendRecord({r.id, 0, bytes}) != mero::kStatusOk) return false;
  }
  return true;
}

bool WriteDatabase(const fs::path& file, const mero::handheld::Database& db) {
  std::string error;
  if (mero::image::ReplaceWholeFile(file.string(), mero::image::BuildPdb(db), &error)) return true;
  std::fprintf(stderr, "merosync: %s: %s\n", file.c_str(), error.c_str());
  return false;
}

bool MakeImage(const fs::path& image, std::uint32_t creator) {
  const std::vector<FieldDescriptor> orderFields = {
      {mero::kFieldString, 0}, {mero::kFieldNumber, 0}, {mero::kFieldNumberArray, 3}};
  std::vector<DemoRecord> orders;
  const char* items[] = {"Pencils\nHB, box of 12", "Paper", "Ink \"blue\"", "Stapler"};
  for (std::uint32_t i = 0; i < 4; ++i) {
    DemoRecord r{0x1001 + i, {}};
    PutText(r.values, items[i]);
    PutDouble(r.values, 2.5 * (i + 1));
    for (int k = 0; k < 3; ++k) PutDouble(r.values, i * 10 + k);
    orders.push_back(r);
  }
  const std::vector<FieldDescriptor> sampleFields = {{mero::kFieldByteArray, 4},
                                                     {mero::kFieldNumber, 0}};
  std::vector<DemoRecord> samples;
  for (std::uint32_t i = 0; i < 3; ++i) {
    DemoRecord r{0x2001 + i, {0xDE, 0xAD, static_cast<std::uint8_t>(i), 0xEF}};
    PutDouble(r.values, -1.25 * i);
    samples.push_back(r);
  }
  mero::handheld::Database ordersDb, samplesDb;
  return MakeDatabase("Demo Orders", creator, orderFields, orders, &ordersDb) &&
         MakeDatabase("Demo Samples", creator, sampleFields, samples, &samplesDb) &&
         WriteDatabase(image / "Demo Orders.pdb", ordersDb) &&
         WriteDatabase(image / "Demo Samples.pdb", samplesDb);
}

// A database initialization file: installed as a new handheld database.
bool MakeInstallFile(const fs::path& user) {
  const std::string text =
      "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 2\r\n#RECCNT: 2\r\n"
      "#SYNCMODE: MERGE\r\n#FLDNUM:1 TYPE:S SIZE:0\r\n#FLDNUM:2 TYPE:N SIZE:0\r\n"
      "0x00000000,0x0008,\"Visit\\nTuesday\",3\r\n0x00000000,0x0008,\"Call back\",1\r\n";
  std::string error;
  return mero::image::ReplaceWholeFile((user / "Demo Contacts.cdi").string(),
                                       std::vector<std::uint8_t>(text.begin(), text.end()), &error);
}

// The demo's data source: a SQLite database file in the user folder, through
// the SQLite3 ODBC driver, in an ODBC configuration of the demo's own. False
// (nothing set) when the driver is not installed.
bool SetUpDemoDataSource(const fs::path& folder) {
  // Only a driver of this program's own architecture can be loaded: on a
  // machine that also has the 32-bit drivers (for Wine) their folder sits
  // beside ours, so the build's multiarch folder comes first and the first
  // driver found is taken. (Without a multiarch folder the first candidate
  // is /usr/lib//odbc, the same as the second.)
  const std::string candidates[] = {
      std::string("/usr/lib/") + MERO_LIBRARY_ARCHITECTURE + "/odbc/libsqlite3odbc.so",
      "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so",
      "/usr/local/lib/odbc/libsqlite3odbc.so"};
  std::string driver;
  for (const std::string& candidate : candidates) {
    if (fs::exists(candidate)) {
      driver = candidate;
      break;
    }
  }
  if (driver.empty()) return false;
  const fs::path odbc = folder / "odbc";
  std::error_code error;
  fs::create_directories(odbc, error);
  const std::string drivers = "[MERO SQLite3]\nDriver=" + driver + "\n";
  const std::string sources =
      "[MERODEMO]\nDriver=MERO SQLite3\nDatabase=" + (folder / "user" / "demo.sqlite").string() +
      "\nTimeout=5000\n";
  std::string problem;
  if (error ||
      !mero::image::ReplaceWholeFile((odbc / "odbcinst.ini").string(),
                                     std::vector<std::uint8_t>(drivers.begin(), drivers.end()),
                                     &problem) ||
      !mero::image::ReplaceWholeFile((odbc / "odbc.ini").string(),
                                     std::vector<std::uint8_t>(sources.begin(), sources.end()),
                                     &problem)) {
    return false;
  }
  setenv("ODBCSYSINI", odbc.c_str(), 1);
  setenv("ODBCINI", (odbc / "odbc.ini").c_str(), 1);
  return true;
}

// A database initialization file whose records live in a table of the demo's
// data source once it is installed.
bool MakeMirroredInstallFile(const fs::path& user) {
  const std::string text =
      "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 2\r\n#RECCNT: 3\r\n"
      "#SYNCMODE: MERGE\r\n#DSN: MERODEMO\r\n#FLDNUM:1 TYPE:S SIZE:0\r\n#FLDNUM:2 TYPE:N SIZE:0\r\n"
      "0x00000000,0x0008,\"Pencils\",0.45\r\n0x00000000,0x0008,\"Paper, A4\",3.2\r\n"
      "0x00000000,0x0008,\"Ink \"\"blue\"\"\",7\r\n";
  std::string error;
  return mero::image::ReplaceWholeFile((user / "DemoPrices.cdi").string(),
                                       std::vector<std::uint8_t>(text.begin(), text.end()), &error);
}

// Changes on both sides between the syncs: the handheld edits two orders,
// the desktop edits one of them too (a conflict) and another one.
bool MakeChanges(const fs::path& image, const fs::path& user) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  mero::handheld::Database db;
  if (!mero::image::ReadWholeFile((image / "Demo Orders.pdb").string(), &bytes, &error) ||
      mero::image::ParsePdb(bytes, &db, &error) != mero::image::PdbKind::kRecords) {
    std::fprintf(stderr, "merosync: the demo's handheld database: %s\n", error.c_str());
    return false;
  }
  for (std::size_t index : {std::size_t{0}, std::size_t{1}}) {
    mero::handheld::Record record = db.records().At(index);
    record.bytes[0] = 'p';  // "pencils", "paper": edited on the handheld
    static_cast<void>(db.ReplaceRecord(record.id, 0x40, record.bytes));  // its own id: found
  }
  db.Touch(0);
  if (!WriteDatabase(image / "Demo Orders.pdb", db)) return false;

  mero::PosixFileSystem files;
  const std::string cdb = (user / "Demo Orders.cdb").string();
  std::unique_ptr<mero::DesktopDatabase> desktop;
  if (mero::LoadDesktopFileInto(files, cdb, &desktop) != mero::kStatusOk) {
    std::fprintf(stderr, "merosync: %s cannot be read\n", cdb.c_str());
    return false;
  }
  int edited = 0;
  for (auto& record : desktop->Records()) {
    if (record.m_id != 0x1002 && record.m_id != 0x1004) continue;
    record.m_data[0] = static_cast<std::uint8_t>(record.m_id == 0x1002 ? 'W' : 'S');
    record.m_status |= mero::kRecordModified;
    ++edited;
  }
  desktop->m_modified = true;
  return edited == 2 && mero::SaveDesktopFile(files, *desktop, cdb) == 1;
}

int RunDemoSync(Options& options, const fs::path& folder, const char* title) {
  std::printf("\n== %s ==\n", title);
  std::fflush(stdout);
  options.imageFolder = (folder / "handheld").string();
  options.request.userFolder = (folder / "user").string();
  options.request.userName = "Demo User";
  options.syncType = "auto";
  return SyncCommand(options);
}

void ShowFile(const fs::path& file) {
  RecordTable table;
  std::string error;
  std::printf("\n-- %s\n", file.filename().c_str());
  if (LoadRecordTable(file.string(), &table, &error)) {
    std::fputs(FormatAsText(table).c_str(), stdout);
  } else {
    std::printf("(%s)\n", error.c_str());
  }
}

// The demo makes its files in a folder of its own: a new one in the temp
// folder, or the one given when it is missing or empty. A folder with
// anything in it may be someone's, and is never written into.
bool MakeDemoFolder(const std::string& given, fs::path* folder) {
  std::error_code error;
  if (given.empty()) {
    std::string pattern = (fs::temp_directory_path(error) / "merosync-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "merosync: cannot make a demo folder %s: %s\n", pattern.c_str(),
                   std::strerror(errno));
      return false;
    }
    *folder = pattern;
    return true;
  }
  *folder = given;
  const fs::file_status status = fs::symlink_status(*folder, error);
  if (fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(*folder, error))) {
    std::fprintf(stderr,
                 "merosync: %s is not an empty folder: the demo makes its files in a new or "
                 "empty one\n",
                 folder->c_str());
    return false;
  }
  return true;
}

}  // namespace

int DemoCommand(Options& options) {
  fs::path folder;
  if (!MakeDemoFolder(options.demoFolder, &folder)) return 2;
  std::uint32_t creator = 0;
  std::error_code error;
  fs::create_directories(folder / "handheld", error);
  if (!error) fs::create_directories(folder / "user", error);
  if (error || !ParseCreator(options.creator, &creator)) {
    std::fprintf(stderr, "merosync: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return 2;
  }
  // The demo keeps its registry beside its files, not in the user's own.
  setenv("MERO_REGISTRY", (folder / "registry").c_str(), 1);
  std::printf("demo folder: %s\n", folder.c_str());
  if (!MakeImage(folder / "handheld", creator) || !MakeInstallFile(folder / "user")) return 2;
  const bool mirrored = SetUpDemoDataSource(folder) && MakeMirroredInstallFile(folder / "user");
  if (!mirrored) std::printf("(no SQLite3 ODBC driver: the demo has no mirrored database)\n");
  // Both syncs run even when the first one reports a problem, so that the
  // demo always shows the whole picture; the exit status keeps the worst.
  int status = RunDemoSync(options, folder, "first sync: a new handheld (slow sync)");
  if (!MakeChanges(folder / "handheld", folder / "user")) return 1;
  std::printf(
      "\nchanged between the syncs: on the handheld the orders 0x001001 and 0x001002,\n"
      "on the desktop 0x001002 (a conflict) and 0x001004\n");
  const int second =
      RunDemoSync(options, folder, "second sync: the same desktop again (fast sync)");
  if (status == 0) status = second;
  std::printf("\n== after the second sync ==\n");
  for (const char* name : {"user/Demo Orders.cdb", "user/Demo Samples.cdb",
                           "user/Demo Contacts.cdb", "handheld/Demo Orders.pdb"}) {
    if (fs::exists(folder / name)) ShowFile(folder / name);
  }
  if (mirrored) {
    RecordTable table;
    std::string problem;
    std::printf("\n-- DemoPrices, mirrored in %s\n", (folder / "user" / "demo.sqlite").c_str());
    if (LoadMirroredTable((folder / "handheld" / "DemoPrices.pdb").string(), &table, &problem)) {
      std::fputs(FormatAsText(table).c_str(), stdout);
    } else {
      std::printf("(DemoPrices %s)\n", problem.c_str());
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace merosync
