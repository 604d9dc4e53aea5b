/*
 * Gives a model run its two sides, a simulated handheld database and desktop files in a folder,
 * and runs the real conduit between them. Handheld edits go straight into the database, desktop
 * edits load and save the .cdb, and the next Synchronize() finds both. An attempt sets its fault,
 * runs, and then collects status, log and trace before leftover handles are closed. Probe()
 * rehearses an attempt without a fault and puts both sides back.
 */
#include "model/SyncWorld.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "conduit/DatabaseConduit.h"
#include "conduit/testing/ConduitTestFixture.h"
#include "conduit/testing/SyncFixture.h"
#include "support/SampleDatabase.h"

namespace mero::model {
namespace {

constexpr const char kName[] = "Orders";

// Serves both for the first header block and for a .cdb that does not exist yet, so the two sides
// start from the same layout.
std::unique_ptr<DesktopDatabase> EmptyDesktop() {
  return testing::SyncFixture::Database({}, kSyncModeMerge);
}

SyncOp OpNamed(const std::string& name) {
  for (int op = 0; op < kSyncOpCount; ++op) {
    if (name == SyncOpName(static_cast<SyncOp>(op))) return static_cast<SyncOp>(op);
  }
  return SyncOp::kRegisterConduit;
}

// The first call that a failure rule met: "WriteRecord(1,0) -> 8193".
void NoteFailedCall(const std::vector<std::string>& trace, Attempt* attempt) {
  // Stops at the first failed call, so after a lost link the attempt names the call that lost it
  // and not a later one. "WriteRecord(1,0) -> 8193" gives the operation WriteRecord, status 8193
  // and record ID 0, the number after the comma.
  for (const std::string& line : trace) {
    if (line.find(" -> ") == std::string::npos) continue;
    attempt->failed = true;
    attempt->failedOp = OpNamed(line.substr(0, line.find('(')));
    attempt->failedStatus = std::stoi(line.substr(line.find(" -> ") + 4));
    const std::size_t comma = line.find(',');
    if (attempt->failedOp == SyncOp::kWriteRecord && comma != std::string::npos) {
      attempt->failedRecordId = static_cast<std::uint32_t>(std::stoul(line.substr(comma + 1)));
    }
    return;
  }
}

}  // namespace

// The folder is emptied first, so files of an earlier run cannot pass for this one's. The block
// gets its full size before BuildHeaderBlock() writes into it, and SetSyncMode() relies on that
// size too.
SyncWorld::SyncWorld(const std::string& folder) : m_folder(folder) {
  std::filesystem::remove_all(m_folder);
  std::filesystem::create_directories(m_folder);
  handheld::Database& db = m_test.AddDatabase(kName, kMeroCreator);
  db.hasAppInfo = true;
  db.appInfo.assign(kHeaderBlockSize, 0);
  BuildHeaderBlock(*EmptyDesktop(), db.appInfo.data());
}

SyncWorld::~SyncWorld() { std::filesystem::remove_all(m_folder); }

handheld::Database& SyncWorld::HandheldDb() { return *m_test.handheld.FindDatabase(kName); }

std::vector<HandheldEntry> SyncWorld::Handheld() {
  std::vector<HandheldEntry> out;
  const handheld::RecordList& records = HandheldDb().records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const handheld::Record& r = records.At(i);
    out.push_back({r.id, r.attributes, testing::TextOfHandheldBytes(r.bytes)});
  }
  return out;
}

void SyncWorld::SetSyncMode(std::uint16_t mode) {
  std::vector<std::uint8_t>& block = HandheldDb().appInfo;
  // The header block holds the mode with its high byte first: 0x0102 is stored as 01 02.
  block[kHeaderSyncModeOffset] = static_cast<std::uint8_t>(mode >> 8);
  block[kHeaderSyncModeOffset + 1] = static_cast<std::uint8_t>(mode & 0xFF);
}

std::string SyncWorld::Path(const std::string& extension) const {
  return m_folder + "/" + kName + extension;
}

// A missing file counts as no records and gives true; false means that a file is there but cannot
// be loaded.
bool SyncWorld::ReadDesktop(const std::string& extension, std::vector<DesktopEntry>* records) {
  records->clear();
  if (!std::filesystem::exists(Path(extension))) return true;
  std::unique_ptr<DesktopDatabase> db;
  if (LoadDesktopFileInto(m_test.files, Path(extension), &db) != kStatusOk) return false;
  for (const DesktopRecord& record : db->Records()) {
    const testing::Rec rec = testing::ToRec(record);
    records->push_back({rec.id, rec.status, rec.text});
  }
  return true;
}

std::uint32_t SyncWorld::DesktopSyncMode() {
  std::unique_ptr<DesktopDatabase> db;
  if (!std::filesystem::exists(Path(".cdb"))) return 0;
  if (LoadDesktopFileInto(m_test.files, Path(".cdb"), &db) != kStatusOk) return 0;
  return db->m_syncMode;
}

// A missing file gives no value rather than an empty string, so that Probe() can tell a file to
// remove from an empty one to restore.
std::optional<std::string> SyncWorld::FileBytes(const std::string& extension) const {
  std::ifstream in(Path(extension), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool SyncWorld::EditDesktop(const std::function<void(DesktopDatabase&)>& edit) {
  std::unique_ptr<DesktopDatabase> db;
  if (!std::filesystem::exists(Path(".cdb"))) {
    db = EmptyDesktop();
  } else if (LoadDesktopFileInto(m_test.files, Path(".cdb"), &db) != kStatusOk) {
    return false;
  }
  edit(*db);
  // Done here for every edit, so that the callbacks need only change records or fields. Saving
  // reports success as 1, unlike loading, which gives kStatusOk.
  db->ReindexRecords();
  db->m_modified = true;
  return SaveDesktopFile(m_test.files, *db, Path(".cdb")) == 1;
}

void SyncWorld::RemoveFile(const std::string& extension) {
  std::filesystem::remove(Path(extension));
}

Attempt SyncWorld::Synchronize(std::int32_t syncType, const Fault* fault) {
  // What the handheld keeps when its session cannot be made lasting.
  const handheld::Database before = HandheldDb();
  m_test.sync.ClearFailures();
  m_test.sync.ClearTrace();
  m_test.log.Clear();
  if (fault != nullptr && fault->kind == FaultKind::kLinkLost) {
    m_test.sync.LoseLinkAt(fault->op, fault->nth, fault->status);
  } else if (fault != nullptr) {
    // A close that is not persisted is set up like a single failure; its further effect follows
    // after the attempt.
    m_test.sync.FailAt(fault->op, fault->nth, fault->status);
  }
  std::unique_ptr<SyncProperties> props = MakeProperties(m_folder + "/", syncType);
  Attempt attempt;
  {
    // The inner scope destroys the conduit while the fault is still set and before the trace is
    // read, so library calls made on the way out would count as part of the attempt.
    DatabaseConduit conduit(&m_host, props.get(), nullptr, m_test.platform, "MERO");
    attempt.status = conduit.Synchronize();
  }
  m_test.sync.ClearFailures();
  attempt.log = m_test.log.Entries();
  attempt.trace = m_test.sync.TraceText();
  NoteFailedCall(m_test.sync.Trace(), &attempt);
  Reconnect();
  // Only when the close was the first call to fail does the handheld lose the session. A fault on
  // a second close that never came leaves it as synchronized.
  if (attempt.failed && attempt.failedOp == SyncOp::kCloseDb && fault != nullptr &&
      fault->kind == FaultKind::kCloseNotPersisted) {
    HandheldDb() = before;
  }
  return attempt;
}

// The list tells which operation the nth call of an attempt is: in OpenDb, WriteRecord,
// WriteRecord, call 3 is the second WriteRecord. The log and the trace are those of the rehearsal
// afterwards.
std::vector<SyncOp> SyncWorld::Probe(std::int32_t syncType) {
  const handheld::Database db = HandheldDb();
  const std::optional<std::string> cdb = FileBytes(".cdb");
  const std::optional<std::string> bak = FileBytes(".bak");
  Synchronize(syncType, nullptr);
  std::vector<SyncOp> calls;
  for (const std::string& line : m_test.sync.Trace()) {
    calls.push_back(OpNamed(line.substr(0, line.find('('))));
  }
  HandheldDb() = db;
  for (const auto& [extension, bytes] :
       {std::make_pair(".cdb", cdb), std::make_pair(".bak", bak)}) {
    // Removed in either case, so a file that the rehearsal created does not stay behind.
    RemoveFile(extension);
    if (bytes) std::ofstream(Path(extension), std::ios::binary) << *bytes;
  }
  return calls;
}

// Closes directly on the handheld, past the scripted library, so neither a fault nor the trace is
// touched. Without this, handles left open by a lost link would still be open in the next attempt.
void SyncWorld::Reconnect() {
  for (int handle = 1; handle <= handheld::kMaxOpenDatabases; ++handle) {
    if (m_test.handheld.OpenDatabaseCount() == 0) break;
    // A handle that is not open fails; the count ends the loop.
    static_cast<void>(m_test.handheld.CloseDb(static_cast<std::uint8_t>(handle)));
  }
}

}  // namespace mero::model
