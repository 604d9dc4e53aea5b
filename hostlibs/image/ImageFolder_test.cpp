/*
 * Runs the image folder against real files in a temporary folder: each test puts files there,
 * loads them, changes the in-memory handheld where needed, saves, and then looks at the folder,
 * the warnings or a fresh load. Inode numbers tell a file left alone from one replaced by
 * identical bytes, because a replacement is a new file renamed over the old one. The fixture
 * shares one folder, one handheld and one list of warnings among its helpers, so warnings from a
 * load are still listed after a save.
 */
#include "image/ImageFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "image/PdbFile.h"
#include "image/testing/ImageTesting.h"

namespace mero::image {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Record i gets ID i and the single byte 'a' + i, so the first record is ID 1 with 'b'. The fixed
// modNumber and modified values let a test see whether a change moved them.
handheld::Database MakeDatabase(const std::string& name, int records) {
  handheld::Database db;
  db.name = name;
  db.type = 0x55534552;
  db.creator = 0x4D45524F;
  db.modNumber = 4;
  db.modified = 5000;
  for (int i = 1; i <= records; ++i) {
    EXPECT_EQ(
        db.AppendRecord({static_cast<std::uint32_t>(i), 0, {static_cast<std::uint8_t>('a' + i)}}),
        kStatusOk);
  }
  return db;
}

class ImageFolderTest : public ::testing::Test {
 protected:
  void Put(const std::string& file, const handheld::Database& db) {
    WriteBytes(folder_ / file, BuildPdb(db));
  }
  bool Load() { return image_.Load(handheld_); }
  // Gives 0 when the file does not exist, so compare only inodes of files known to be there.
  ino_t Inode(const std::string& file) {
    struct stat info {};
    return ::stat((folder_ / file).c_str(), &info) == 0 ? info.st_ino : 0;
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declaration order matters: image_ is built from folder_.Path(), and its reporter writes into
  // warnings_, so both must come first.
  TempFolder folder_;
  std::vector<std::string> warnings_;
  ImageFolder image_{folder_.Path(),
                     [this](const std::string& line) { warnings_.push_back(line); }};
  handheld::Handheld handheld_;
};

TEST_F(ImageFolderTest, LoadsRecordDatabasesAndKeepsTheRestAside) {
  Put("orders.pdb", MakeDatabase("Orders", 2));
  // The upper-case extension checks that matching ignores case.
  Put("prices.PDB", MakeDatabase("Prices", 0));
  testing::Bytes resource = testing::Header("Launcher", kDbAttrResource, 0, 0, 0);
  WriteBytes(folder_ / "launcher.prc", resource.b);
  WriteBytes(folder_ / "notes.txt", {'h', 'i'});
  WriteBytes(folder_ / "broken.pdb", {1, 2, 3});
  // Sorts after orders.pdb, so it is the one refused. It has one record where the first has two,
  // and the count checked below shows which was kept.
  Put("z-copy.pdb", MakeDatabase("Orders", 1));
  ASSERT_TRUE(Load());
  ASSERT_EQ(handheld_.DatabaseCount(), 2u);
  EXPECT_EQ(handheld_.DatabaseAt(0).name, "Orders");
  EXPECT_EQ(handheld_.DatabaseAt(0).records().size(), 2u);
  EXPECT_EQ(handheld_.DatabaseAt(1).name, "Prices");
  EXPECT_FALSE(handheld_.DatabaseAt(0).changed);
  EXPECT_EQ(image_.FileOf("Orders"), "orders.pdb");
  EXPECT_EQ(image_.ResourceFiles(), std::vector<std::string>{"launcher.prc"});
  EXPECT_EQ(image_.SkippedFiles(), (std::vector<std::string>{"broken.pdb", "z-copy.pdb"}));
  EXPECT_EQ(
      warnings_,
      (std::vector<std::string>{
          folder_ / "broken.pdb" + ": not a valid Palm database: the header is truncated; skipped",
          folder_ / "z-copy.pdb" + ": the database \"Orders\" is already in orders.pdb; skipped"}));
}

TEST_F(ImageFolderTest, WritesAnInterruptedRunLeftAreClearedAway) {
  // The three names to be cleared have six characters after ".tmp" and a database or user.txt as
  // target; apps.prc itself need not exist. The others fail on the target, on an empty suffix, on
  // a suffix of seven characters, or on having no ".tmp" at all.
  Put("orders.pdb", MakeDatabase("Orders", 1));
  // What a killed run leaves beside the files it writes, and look-alikes of
  // other people's files, which stay.
  for (const char* name :
       {"orders.pdb.tmpA1b2C3", "apps.prc.tmpZZZZZZ", "user.txt.tmpq9W8e7", "notes.txt.tmpA1b2C3",
        "orders.pdb.tmp", "orders.pdb.tmpLONGER1", "user.txt.bak"}) {
    WriteBytes(folder_ / name, {'x'});
  }
  ASSERT_TRUE(Load());
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"notes.txt.tmpA1b2C3", "orders.pdb", "orders.pdb.tmp",
                                      "orders.pdb.tmpLONGER1", "user.txt.bak"}));
  EXPECT_EQ(handheld_.DatabaseCount(), 1u);
}

TEST_F(ImageFolderTest, SaveWritesOnlyWhatChangedAndLeavesTheRestAlone) {
  Put("a.pdb", MakeDatabase("Alpha", 2));
  Put("b.pdb", MakeDatabase("Beta", 1));
  Put("gone.pdb", MakeDatabase("Gone", 1));
  WriteBytes(folder_ / "broken.pdb", {1, 2, 3});
  ASSERT_TRUE(Load());
  // Taken after the load and before the save, so that a rewrite of b.pdb would show as a different
  // inode.
  const ino_t untouched = Inode("b.pdb");
  const auto brokenBefore = ReadBytes(folder_ / "broken.pdb");

  handheld_.SetClock(9000);
  std::uint8_t handle = 0;
  ASSERT_EQ(handheld_.OpenDb("Alpha", &handle), kStatusOk);
  // The first argument is the record ID, not the index: ID 1 is the record at index 0, which the
  // reloaded copy is checked for.
  ASSERT_EQ(handheld_.DatabaseAt(0).ReplaceRecord(1, 0x40, {'z'}), kStatusOk);
  handheld_.DatabaseAt(0).Touch(9000);
  ASSERT_EQ(handheld_.CloseDb(handle), kStatusOk);
  ASSERT_EQ(handheld_.DeleteDb("Gone", 0), kStatusOk);
  mero::CreateDbBlock create{};
  std::snprintf(create.name, sizeof create.name, "%s", "New/one");
  create.creator = 0x4D45524F;
  create.type = 0x55534552;
  ASSERT_EQ(handheld_.CreateDb(&create), kStatusOk);
  // CreateDb hands back an open handle in the block, which is closed before saving.
  ASSERT_EQ(handheld_.CloseDb(create.handle), kStatusOk);

  ASSERT_TRUE(image_.Save(handheld_));
  EXPECT_EQ(warnings_.size(), 1u);  // the broken file's, from the load
  // The slash cannot stand in a file name and is escaped as %2F; gone.pdb has disappeared and
  // broken.pdb is still there.
  EXPECT_EQ(Files(), (std::vector<std::string>{"New%2Fone.pdb", "a.pdb", "b.pdb", "broken.pdb"}));
  EXPECT_EQ(Inode("b.pdb"), untouched);
  EXPECT_EQ(ReadBytes(folder_ / "broken.pdb"), brokenBefore);

  // A second folder object and an empty handheld prove that the values come from the disk and not
  // from memory.
  handheld::Handheld reloaded;
  ImageFolder again(folder_.Path(), [](const std::string&) {});
  ASSERT_TRUE(again.Load(reloaded));
  const handheld::Database* alpha = reloaded.FindDatabase("Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->records().At(0).bytes, std::vector<std::uint8_t>{'z'});
  EXPECT_EQ(alpha->records().At(0).attributes, 0x40);
  // Made with 4, so the single Touch raised it by one.
  EXPECT_EQ(alpha->modNumber, 5u);
  EXPECT_EQ(alpha->modified, 9000u);
  ASSERT_NE(reloaded.FindDatabase("New/one"), nullptr);
  EXPECT_EQ(reloaded.FindDatabase("Gone"), nullptr);
}

TEST_F(ImageFolderTest, SecondSaveWithoutChangesWritesNothing) {
  Put("a.pdb", MakeDatabase("Alpha", 2));
  ASSERT_TRUE(Load());
  // Marks the database changed, so the first Save really writes. The inode is taken after that
  // write, and the second Save must leave it as it is.
  handheld_.DatabaseAt(0).Touch(0);
  ASSERT_TRUE(image_.Save(handheld_));
  const ino_t first = Inode("a.pdb");
  ASSERT_TRUE(image_.Save(handheld_));
  EXPECT_EQ(Inode("a.pdb"), first);
}

TEST_F(ImageFolderTest, RecordsWithoutIdsAreWrittenBackWithTheirNewIds) {
  testing::Bytes f = testing::Header("NoIds", 0, 0, 0, 1);
  // One entry ends at 78 + 8 = 86 and the gap at 88, where the record's byte starts. The zero U32
  // holds both the attributes and the ID.
  f.U32(88).U32(0).U16(0).Text("x");
  WriteBytes(folder_ / "noids.pdb", f.b);
  ASSERT_TRUE(Load());
  // Nothing was edited here: the save writes only because Load flagged the database for its new
  // ID.
  ASSERT_TRUE(image_.Save(handheld_));
  handheld::Database db;
  std::string problem;
  ASSERT_EQ(ParsePdb(ReadBytes(folder_ / "noids.pdb"), &db, &problem), PdbKind::kRecords);
  EXPECT_EQ(db.records().At(0).id, 0xB02003u);
  // The ID now stands in the file, so parsing it assigns nothing.
  EXPECT_FALSE(db.changed);
}

TEST_F(ImageFolderTest, ANewDatabaseNeverOverwritesAFileKeptAside) {
  // Not a valid database, so it is skipped and has no entry in the name map; only the check on
  // disk protects it.
  WriteBytes(folder_ / "Orders.pdb", {1, 2, 3});
  ASSERT_TRUE(Load());
  ASSERT_EQ(handheld_.AddDatabase(MakeDatabase("Orders", 1)), kStatusOk);
  ASSERT_TRUE(image_.Save(handheld_));
  EXPECT_EQ(ReadBytes(folder_ / "Orders.pdb"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(image_.FileOf("Orders"), "Orders~2.pdb");
}

TEST_F(ImageFolderTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
  Put("a.pdb", MakeDatabase("Alpha", 1));
  ASSERT_TRUE(Load());
  const auto before = ReadBytes(folder_ / "a.pdb");
  handheld_.DatabaseAt(0).Touch(0);
  // A file size limit makes the write fail part way, as a full disk would.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // The file needs 78 + 8 + 2 + 1 = 89 bytes, so 40 cuts the write short. Only the soft limit is
  // lowered, which lets the old value be put back.
  small.rlim_cur = 40;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const bool saved = image_.Save(handheld_);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(warnings_, std::vector<std::string>{folder_ / "a.pdb" +
                                                ": cannot write the database: File too large"});
  // The partly written temporary file must be gone as well.
  EXPECT_EQ(Files(), std::vector<std::string>{"a.pdb"});
  EXPECT_EQ(ReadBytes(folder_ / "a.pdb"), before);
  // Still changed, so a later Save would try again.
  EXPECT_TRUE(handheld_.DatabaseAt(0).changed);
}

TEST_F(ImageFolderTest, AMissingFolderIsReported) {
  // A separate folder object that reports into the fixture's own list of warnings.
  ImageFolder missing(folder_ / "nope", [this](const std::string& l) { warnings_.push_back(l); });
  EXPECT_FALSE(missing.Load(handheld_));
  EXPECT_EQ(warnings_, std::vector<std::string>{folder_ / "nope" +
                                                ": cannot read the image folder: No such file or "
                                                "directory"});
}

}  // namespace
}  // namespace mero::image
