// The conduit's openings of both sides of a database, and its saves, over the
// in-memory handheld and real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "codec/HeaderBlock.h"
#include "conduit/testing/ConduitTestFixture.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

namespace fs = std::filesystem;

// A header block for the four-field layout of the example, with `syncMode`
// and, when `version` is not 2, another format version.
std::vector<std::uint8_t> ExampleHeader(std::uint16_t syncMode, std::uint32_t version = 2,
                                        std::uint16_t fields = 4) {
  // The block is built from a real layout, so its fields agree with the worked example file. A
  // `fields` of 3 drops the last field to force a mismatch, and 0 leaves a layout without fields.
  DesktopDatabase layout;
  std::vector<FieldDescriptor> layoutFields = testing::WorkedExampleFields();
  layoutFields.resize(fields);
  layout.SetFields(layoutFields);
  layout.m_syncMode = syncMode;
  std::vector<std::uint8_t> block(kHeaderBlockSize);
  EXPECT_EQ(BuildHeaderBlock(layout, block.data()), HeaderBlockProblem::kNone);
  // The version goes in as four bytes, high byte first: version 1 shifts by 24, 16, 8 and 0 and
  // becomes 0, 0, 0, 1.
  for (int i = 0; i < 4; ++i) block[kHeaderVersionOffset + i] = (version >> (24 - 8 * i)) & 0xFF;
  // As a database that was never synchronized: the opening sets bit 0.
  block[kHeaderFlagsOffset] = 0;
  block[kHeaderFlagsOffset + 1] = 0;
  return block;
}

// Reads a 16-bit header value with its high byte first, so the bytes 0x80 and 0x03 give 0x8003.
std::uint16_t Word(const std::vector<std::uint8_t>& block, std::size_t offset) {
  return static_cast<std::uint16_t>(block[offset] << 8 | block[offset + 1]);
}

// Runs the conduit's open, load, save and create calls against the in-memory handheld and a real
// user folder. OpenOrders sets up the handheld half, and a test that wants a desktop file must
// write it before that call, because the opening reads it at once.
class ConduitSidesTest : public ConduitFolderTest {
 public:
  // Puts "Orders" on the handheld with `header` as its application-info block
  // (none when empty) and opens it the way the driver does.
  Status OpenOrders(const std::vector<std::uint8_t>& header) {
    handheld::Database& db = test_.AddDatabase("Orders", kMeroCreator);
    db.hasAppInfo = !header.empty();
    db.appInfo = header;
    std::strcpy(props_->currentName, "Orders");
    props_->currentRemoteName = props_->currentName;
    // The handheld side has to be opened first: OpenDesktopDatabase reads the header block through
    // the handle this call leaves in the conduit.
    EXPECT_EQ(conduit_->OpenHandheldDatabase(), kStatusOk);
    return conduit_->OpenDesktopDatabase();
  }
  const std::vector<std::uint8_t>& OrdersHeader() {
    return test_.handheld.FindDatabase("Orders")->appInfo;
  }
  void WriteFile(const std::string& name, const std::string& text) { Drop(name, text); }
};

TEST_F(ConduitSidesTest, LoadsTheCdbFileAndMarksTheHeaderSynchronized) {
  WriteFile("Orders.cdb", testing::WorkedExample());
  // The header asks for another mode than the file, so the checks below show which of the two
  // wins.
  ASSERT_EQ(OpenOrders(ExampleHeader(kSyncModePcToPda)), kStatusOk);
  DesktopDatabase* db = conduit_->DesktopDb();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->RecordCount(), 2u);
  // The file's "*" keeps its own mode against the header's.
  EXPECT_EQ(db->m_syncMode, kSyncModeMerge | kDesktopOverride);
  EXPECT_EQ(db->m_sourceName, folder_.string() + "/Orders.cdb");
  // The bit is set because the mark follows the mode the desktop database ended up with, here
  // MERGE once the override is masked off.
  EXPECT_EQ(Word(OrdersHeader(), kHeaderFlagsOffset), 0x0001);
  EXPECT_TRUE(test_.log.Lines().empty());
}

TEST_F(ConduitSidesTest, TheHeaderModeReplacesAFileModeWithoutOverride) {
  std::string text = testing::WorkedExample();
  // Dropping the star takes the override out of the file's mode, which lets OpenDesktopFile put
  // the header's mode in its place.
  text.replace(text.find("*MERGE"), 6, "MERGE");
  WriteFile("Orders.cdb", text);
  ASSERT_EQ(OpenOrders(ExampleHeader(kSyncModePdaToPc)), kStatusOk);
  EXPECT_EQ(conduit_->DesktopDb()->m_syncMode, kSyncModePdaToPc);
  // Handheld-to-desktop databases are not marked.
  EXPECT_EQ(Word(OrdersHeader(), kHeaderFlagsOffset), 0x0000);
}

TEST_F(ConduitSidesTest, OpeningResults) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> header;
    const char* cdb;  // null: no file
    Status status;
    std::vector<std::string> log;
  };
  const std::string example = testing::WorkedExample();
  std::string threeFields = example;
  // NO_SYNC skips a database only when it is the whole mode word, so the same mode with the
  // override bit goes on to open. A layout mismatch and a malformed file both come back as
  // kStatusDesktopOpenFailed, since OpenDesktopDatabase turns every failure of the desktop side
  // into that status.
  const Case cases[] = {
      {"no header block", {}, example.c_str(), kStatusSkipDatabase, {}},
      {"header says NO_SYNC",
       ExampleHeader(kSyncModeNoSync),
       example.c_str(),
       kStatusSkipDatabase,
       {}},
      {"NO_SYNC with override opens",
       ExampleHeader(kSyncModeNoSync | kDesktopOverride),
       example.c_str(),
       kStatusOk,
       {}},
      {"format version 1",
       ExampleHeader(kSyncModeMerge, 1),
       example.c_str(),
       kStatusHandheldOpenFailed,
       {"22|    Unsupported runtime sync database version 1"}},
      {"format version 0 opens", ExampleHeader(kSyncModeMerge, 0, 0), nullptr, kStatusOk, {}},
      {"layout differs from the header",
       ExampleHeader(kSyncModeMerge, 2, 3),
       example.c_str(),
       kStatusDesktopOpenFailed,
       {}},
      {"malformed file",
       ExampleHeader(kSyncModeMerge),
       "#CDBID: OTHER\r\n",
       kStatusDesktopOpenFailed,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds "Orders" again and needs a conduit that holds no handle or desktop database
    // from the case before.
    test_.handheld.Reset();
    test_.log.Clear();
    fs::remove(folder_ / "Orders.cdb");
    if (c.cdb) WriteFile("Orders.cdb", c.cdb);
    const std::string before = ReadFile("Orders.cdb");
    conduit_ = NewConduit();
    EXPECT_EQ(OpenOrders(c.header), c.status);
    // A desktop database may remain only after success; the skips return before one is made, and
    // later failures release it.
    EXPECT_EQ(conduit_->DesktopDb() != nullptr, c.status == kStatusOk);
    EXPECT_EQ(test_.log.Lines(), c.log);
    // Opening only reads the .cdb, whatever its result.
    EXPECT_EQ(ReadFile("Orders.cdb"), before);
  }
}

TEST_F(ConduitSidesTest, AMissingFileStartsEmptyAndTheSaveCreatesIt) {
  ASSERT_EQ(OpenOrders(ExampleHeader(kSyncModeMerge)), kStatusOk);
  EXPECT_EQ(conduit_->DesktopDb()->RecordCount(), 0u);
  EXPECT_EQ(conduit_->DesktopDb()->m_syncMode, kSyncModeMerge);
  const std::string path = folder_.string() + "/Orders.cdb";
  EXPECT_EQ(conduit_->SaveDesktopDatabase(path), 1);
  // Saving also releases the desktop database, so a caller can't use the pointer from DesktopDb
  // afterwards.
  EXPECT_EQ(conduit_->DesktopDb(), nullptr);
  // An empty database still writes its full field list, taken from the header block. MERGE has no
  // star because the header's mode carried no override.
  EXPECT_EQ(ReadFile("Orders.cdb"),
            "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 4\r\n#RECCNT: 0\r\n"
            "#SYNCMODE: MERGE\r\n#FLDNUM:1 TYPE:N SIZE:0\r\n#FLDNUM:2 TYPE:S SIZE:40\r\n"
            "#FLDNUM:3 TYPE:NA SIZE:2\r\n#FLDNUM:4 TYPE:BA SIZE:3\r\n");
}

TEST_F(ConduitSidesTest, OpenHandheldCreatesAMissingDatabaseExceptForHandheldToDesktop) {
  std::strcpy(props_->currentName, "Fresh");
  props_->dbType = 0x54455354;
  props_->card = 0x0102;
  EXPECT_EQ(conduit_->OpenHandheldDatabase(), kStatusOk);
  const handheld::Database* created = test_.handheld.FindDatabase("Fresh");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->type, 0x54455354u);
  EXPECT_EQ(created->creator, kMeroCreator);
  // The new database has no header block yet; opening its desktop side in this state would give
  // kStatusSkipDatabase.
  EXPECT_FALSE(created->hasAppInfo);

  // With the handheld as the source, a missing database has nothing to copy, so it is reported and
  // not created.
  props_->syncType = kSyncTypeHandheldToDesktop;
  std::strcpy(props_->currentName, "Absent");
  EXPECT_EQ(conduit_->OpenHandheldDatabase(), kSyncErrNotFound);
  EXPECT_EQ(test_.handheld.FindDatabase("Absent"), nullptr);
}

TEST_F(ConduitSidesTest, CreateHandheldDatabaseReplacesTheOldOneAndWritesTheHeader) {
  test_.AddDatabase("Phone", kMeroCreator, {{0x11, 0, {1}}});
  // The comma expression writes the file before its path is passed on. The loaded database then
  // supplies the fields and mode for the header that CreateHandheldDatabase writes.
  ASSERT_EQ(conduit_->LoadDesktopFile((WriteFile("Phone.cdi", testing::WorkedExample()),
                                       folder_.string() + "/Phone.cdi")),
            kStatusOk);
  ASSERT_EQ(conduit_->CreateHandheldDatabase("Phone"), kStatusOk);
  const handheld::Database* phone = test_.handheld.FindDatabase("Phone");
  ASSERT_NE(phone, nullptr);
  // The old record is gone, and the two records of the loaded file are not sent by the creation
  // itself.
  EXPECT_EQ(phone->records().size(), 0u);
  EXPECT_EQ(phone->type, kUserType);
  ASSERT_EQ(phone->appInfo.size(), kHeaderBlockSize);
  // The file's "*MERGE" arrives as one word, override bit and mode together.
  EXPECT_EQ(Word(phone->appInfo, kHeaderSyncModeOffset), 0x8003);
  EXPECT_EQ(Word(phone->appInfo, kHeaderFieldCountOffset), 4);
  EXPECT_TRUE(test_.handheld.IsOpen("Phone"));
}

TEST_F(ConduitSidesTest, CreateHandheldDatabaseRefusesWhatItCannotDescribe) {
  struct Case {
    const char* name;
    std::string dbName;
    std::string dsn;
    std::uint16_t fields;
    std::string line;
  };
  // Each row breaks one limit and keeps the other values acceptable. The 32-character name is one
  // too long, as a name has at most 31 characters before its NUL.
  const Case cases[] = {
      {"long name", std::string(32, 'n'), "", 1,
       "22|    The name of file " + std::string(32, 'n') + " is too long for a Pilot database"},
      {"long data source name", "Phone", std::string(32, 'D'), 1,
       "22|    The data source name of Phone is too long for the Pilot"},
      {"too many fields", "Phone", "", 201,
       "22|    Phone has more fields than a Pilot database can hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_.handheld.Reset();
    test_.log.Clear();
    test_.AddDatabase("Phone", kMeroCreator, {{0x11, 0, {1}}});
    ASSERT_EQ(conduit_->LoadDesktopFile((WriteFile("Phone.cdi", testing::WorkedExample()),
                                         folder_.string() + "/Phone.cdi")),
              kStatusOk);
    // The limits are exceeded in memory after a good load, so the refusal comes from
    // CreateHandheldDatabase and not from the file reader.
    conduit_->DesktopDb()->m_dsn = c.dsn;
    std::vector<FieldDescriptor> fields = conduit_->DesktopDb()->Fields();
    fields.resize(c.fields);
    conduit_->DesktopDb()->SetFields(fields);
    EXPECT_EQ(conduit_->CreateHandheldDatabase(c.dbName), kStatusHandheldOpenFailed);
    EXPECT_EQ(test_.log.Lines(), std::vector<std::string>{c.line});
    // The old database is still there, records and all.
    ASSERT_NE(test_.handheld.FindDatabase("Phone"), nullptr);
    // The surviving record proves that the checks run before the old database is deleted; a
    // refusal after that would lose the user's data.
    EXPECT_EQ(test_.handheld.FindDatabase("Phone")->records().size(), 1u);
  }
}

TEST_F(ConduitSidesTest, LoadDesktopFileResults) {
  EXPECT_EQ(conduit_->LoadDesktopFile(folder_.string() + "/None.cdi"), kStatusDesktopOpenFailed);
  EXPECT_EQ(conduit_->DesktopDb(), nullptr);
  WriteFile("Bad.cdi", "#CDBID: MERO\r\n#MAJREV: 3\r\n");
  // Unlike OpenDesktopDatabase, this call hands the reader's own status through, so a malformed
  // file can be told from a missing one.
  EXPECT_EQ(conduit_->LoadDesktopFile(folder_.string() + "/Bad.cdi"), kStatusFormatError);
  EXPECT_EQ(conduit_->DesktopDb(), nullptr);
  WriteFile("Good.cdi", testing::WorkedExample());
  EXPECT_EQ(conduit_->LoadDesktopFile(folder_.string() + "/Good.cdi"), kStatusOk);
  ASSERT_NE(conduit_->DesktopDb(), nullptr);
  // Loading by path leaves the source name unset, whereas OpenDesktopFile stores the path there.
  EXPECT_EQ(conduit_->DesktopDb()->m_sourceName, "");
}

}  // namespace
}  // namespace mero
