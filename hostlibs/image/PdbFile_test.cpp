/*
 * Checks the parser and the builder on small files assembled byte by byte, with offsets worked out
 * by hand from a 78-byte header, 8 bytes per record entry and a two-byte gap. Valid files are
 * parsed and compared field by field, then built again to show that nothing but the gap changes.
 * Damaged ones come from a table in which each case breaks one rule and names the exact message
 * expected.
 */
#include "image/PdbFile.h"

#include <gtest/gtest.h>

#include "image/testing/ImageTesting.h"

namespace mero::image {
namespace {

using testing::Bytes;
using testing::Header;

// Two records, AppInfo and SortInfo, a nonstandard gap: every field is read
// where the format puts it.
std::vector<std::uint8_t> TwoRecordFile() {
  // Two entries end at 78 + 16 = 94 and the gap at 96, so AppInfo starts at 96, SortInfo at 99
  // after three bytes, and the records at 101 and 104.
  Bytes f = Header("Orders", 0x0008, 96, 99, 2);
  f.U32(101).U8(0x40 | 0x03).U8(0x00).U16(0x1001);  // dirty, category 3, ID 0x1001
  // The three-byte ID is written as one byte and a 16-bit number.
  f.U32(104).U8(0x90).U8(0x0A).U16(0x0B0C);         // deleted + secret, ID 0x0A0B0C
  f.U16(0xBEEF);                                    // a gap of other bytes
  f.Text("APP").Text("SO").Text("abc").Text("de");
  return f.b;
}

TEST(PdbFileTest, ReadsEveryFieldOfARecordDatabase) {
  handheld::Database db;
  std::string problem;
  ASSERT_EQ(ParsePdb(TwoRecordFile(), &db, &problem), PdbKind::kRecords) << problem;
  EXPECT_EQ(db.name, "Orders");
  EXPECT_EQ(db.attributes, 0x0008);
  EXPECT_EQ(db.version, 3);
  EXPECT_EQ(db.created, 1000u);
  EXPECT_EQ(db.modified, 2000u);
  EXPECT_EQ(db.backedUp, 3000u);
  EXPECT_EQ(db.modNumber, 17u);
  EXPECT_EQ(db.type, 0x55534552u);
  EXPECT_EQ(db.creator, 0x4D45524Fu);
  EXPECT_EQ(db.uniqueIdSeed, 0x00B02003u);
  EXPECT_EQ(std::string(db.appInfo.begin(), db.appInfo.end()), "APP");
  EXPECT_EQ(std::string(db.sortInfo.begin(), db.sortInfo.end()), "SO");
  ASSERT_EQ(db.records().size(), 2u);
  EXPECT_EQ(db.records().At(0).id, 0x1001u);
  // Flag 0x40 and category 3 stay together in one byte; the parser does not split them.
  EXPECT_EQ(db.records().At(0).attributes, 0x43);
  EXPECT_EQ(std::string(db.records().At(0).bytes.begin(), db.records().At(0).bytes.end()), "abc");
  EXPECT_EQ(db.records().At(1).id, 0x0A0B0Cu);
  EXPECT_EQ(db.records().At(1).attributes, 0x90);
  EXPECT_EQ(std::string(db.records().At(1).bytes.begin(), db.records().At(1).bytes.end()), "de");
  EXPECT_FALSE(db.changed);
}

TEST(PdbFileTest, WrittenFileReadsBackAndRewritesToTheSameBytes) {
  handheld::Database db;
  std::string problem;
  ASSERT_EQ(ParsePdb(TwoRecordFile(), &db, &problem), PdbKind::kRecords);
  const std::vector<std::uint8_t> written = BuildPdb(db);
  // The gap is written as two zero bytes; everything else is as it came.
  std::vector<std::uint8_t> expected = TwoRecordFile();
  // The gap lies right after the two entries, at 78 + 16.
  expected[94] = expected[95] = 0;
  EXPECT_EQ(written, expected);
  handheld::Database again;
  ASSERT_EQ(ParsePdb(written, &again, &problem), PdbKind::kRecords);
  EXPECT_EQ(BuildPdb(again), written);
}

TEST(PdbFileTest, BlocksWithoutBytesAndDatabasesWithoutBlocksSurvive) {
  handheld::Database db;
  db.name = "Empty blocks";
  db.hasAppInfo = true;  // present but empty: not the same as absent
  // AppInfo and both records start at 78 + 16 + 2 = 96, so this also checks that equal offsets are
  // accepted and give empty blocks.
  ASSERT_EQ(db.AppendRecord({5, 0, {}}), kStatusOk);
  ASSERT_EQ(db.AppendRecord({6, 0x01, {'x'}}), kStatusOk);
  handheld::Database back;
  std::string problem;
  ASSERT_EQ(ParsePdb(BuildPdb(db), &back, &problem), PdbKind::kRecords) << problem;
  EXPECT_TRUE(back.hasAppInfo);
  EXPECT_TRUE(back.appInfo.empty());
  // No block was set, so its offset was left 0 and it is read back as absent.
  EXPECT_FALSE(back.hasSortInfo);
  ASSERT_EQ(back.records().size(), 2u);
  EXPECT_TRUE(back.records().At(0).bytes.empty());
  EXPECT_EQ(back.records().At(1).bytes, std::vector<std::uint8_t>{'x'});
}

TEST(PdbFileTest, RecordsWithoutAnIdGetFreshOnesFromTheSeed) {
  Bytes f = Header("NoIds", 0, 0, 0, 3);
  f.U32(102).U8(0).U8(0).U16(0);
  f.U32(103).U8(0).U8(0xB0).U16(0x2003);  // the seed's own next ID is taken
  f.U32(104).U8(0).U8(0).U16(0);
  f.U16(0).Text("abc");
  handheld::Database db;
  std::string problem;
  ASSERT_EQ(ParsePdb(f.b, &db, &problem), PdbKind::kRecords) << problem;
  ASSERT_EQ(db.records().size(), 3u);
  // The seed is 0xB02003, which record 1 already holds although it comes later in the file. Record
  // 0 therefore gets the next number, record 2 the one after, and the seed ends one past that.
  EXPECT_EQ(db.records().At(0).id, 0xB02003u + 1);
  EXPECT_EQ(db.records().At(1).id, 0xB02003u);
  EXPECT_EQ(db.records().At(2).id, 0xB02003u + 2);
  EXPECT_EQ(db.uniqueIdSeed, 0x00B02006u);
  EXPECT_TRUE(db.changed);
}

TEST(PdbFileTest, ResourceDatabasesAreRecognisedNotRead) {
  Bytes f = Header("Launcher", kDbAttrResource, 0, 0, 1);
  // One ten-byte resource entry: type, ID and offset, here 78 + 10 + 2 = 90.
  f.Text("code").U16(1).U32(90).U16(0).Text("xy");
  handheld::Database db;
  std::string problem;
  EXPECT_EQ(ParsePdb(f.b, &db, &problem), PdbKind::kResources);
}

// `what` only labels a failing case in the test output; `problem` must match the parser's text
// exactly.
struct BadFile {
  const char* what;
  std::vector<std::uint8_t> bytes;
  const char* problem;
};

std::vector<BadFile> BadFiles() {
  std::vector<BadFile> cases;
  auto add = [&](const char* what, Bytes b, const char* problem) {
    cases.push_back({what, b.b, problem});
  };
  Bytes truncated = Header("Short", 0, 0, 0, 0);
  // One byte less than the header needs.
  truncated.b.resize(77);
  add("truncated header", truncated, "the header is truncated");
  Bytes noNul = Header("x", 0, 0, 0, 0);
  // Fills the whole name field, leaving no room for the NUL.
  for (int i = 0; i < 32; ++i) noNul.b[i] = 'A';
  add("name without NUL", noNul, "the database name has no NUL");
  add("empty name", Header("", 0, 0, 0, 0), "the database name is empty");
  add("next list", Header("N", 0, 0, 0, 0, 1), "the next record list ID is not 0");
  // Two records need 94 bytes, but a single entry ends at 86.
  add("short list", Header("L", 0, 0, 0, 2).U32(94).U32(1), "the record list is truncated");
  add("record past end", Header("P", 0, 0, 0, 1).U32(200).U32(1).U16(0),
      "record 0 is past the end");
  add("AppInfo past end", Header("A", 0, 500, 0, 0).U16(0), "the AppInfo block is past the end");
  // Offset 80 lies inside the file but within the entry itself, which runs from 78 to 86.
  add("record inside entries", Header("O", 0, 0, 0, 1).U32(80).U32(1).U16(0).Text("abc"),
      "record 0 overlaps another block");
  // Both offsets are past the entries and inside the file, so only their order is wrong.
  add("backwards", Header("B", 0, 0, 0, 2).U32(97).U32(1).U32(96).U32(2).U16(0).Text("abcd"),
      "record 1 overlaps another block");
  add("SortInfo before AppInfo", Header("S", 0, 82, 80, 0).U16(0).Text("abcd"),
      "the SortInfo block overlaps another block");
  // The offsets are valid here, so the parser gets as far as comparing IDs.
  add("duplicate IDs", Header("D", 0, 0, 0, 2).U32(96).U32(7).U32(97).U32(7).U16(0).Text("ab"),
      "record ID 7 appears twice");
  // Three resources would need 78 + 30 = 108 bytes; the file has 84.
  Bytes resources = Header("R", kDbAttrResource, 0, 0, 3);
  add("short resource list", resources.Text("code").U16(1), "the resource list is truncated");
  return cases;
}

TEST(PdbFileTest, RefusesDamagedFilesSayingWhy) {
  for (const BadFile& bad : BadFiles()) {
    handheld::Database db;
    // A marker value: it must survive, since a refused file may not write to the output.
    db.name = "untouched";
    std::string problem;
    EXPECT_EQ(ParsePdb(bad.bytes, &db, &problem), PdbKind::kInvalid) << bad.what;
    EXPECT_EQ(problem, bad.problem) << bad.what;
    EXPECT_EQ(db.name, "untouched") << bad.what;
  }
}

}  // namespace
}  // namespace mero::image
