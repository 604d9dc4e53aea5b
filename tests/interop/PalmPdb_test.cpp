// Files written by the Perl Palm::PDB modules load in the image, and files
// the image writes load in Palm::PDB with the same records, attributes and
// categories.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "image/ImageFolder.h"
#include "image/testing/ImageTesting.h"

namespace mero {
namespace {

using image::testing::TempFolder;

std::string Script(const std::string& name) {
  return std::string(MERO_SOURCE_DIR) + "/tests/interop/" + name;
}

// Runs one script on one file and returns what it prints, with standard error merged in so that
// Perl's error messages show up in the compared text. The unique_ptr closes the pipe on return; if
// popen gives null, the loop is skipped and the result is empty.
std::string RunPerl(const std::string& script, const std::string& file) {
  const std::string command = "perl '" + Script(script) + "' '" + file + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
  return out;
}

// The same lines dump-pdb.pl prints, from the in-memory database.
std::string DumpLines(const handheld::Database& db) {
  std::string out;
  std::vector<const handheld::Record*> records;
  db.records().Visit(0, db.records().size(),
                     [&](const handheld::Record& r) { records.push_back(&r); });
  std::sort(records.begin(), records.end(), [](auto* a, auto* b) { return a->id < b->id; });
  for (const handheld::Record* r : records) {
    char line[32];
    // A record with bit 0x80 or 0x20 set prints "-" instead of its low four bits. For example, id
    // 0x12 with attributes 0x42 and the bytes of "new" gives "000012 40 2 6e6577".
    const bool hasCategory = (r->attributes & 0xA0) == 0;
    // The to_string temporary lives until the end of this full expression, so its c_str() is still
    // valid while snprintf reads it.
    std::snprintf(line, sizeof line, "%06X %02X %s ", static_cast<unsigned>(r->id),
                  r->attributes & 0xF0,
                  hasCategory ? std::to_string(r->attributes & 0x0F).c_str() : "-");
    out += line;
    for (std::uint8_t b : r->bytes) {
      std::snprintf(line, sizeof line, "%02x", b);
      out += line;
    }
    out += "\n";
  }
  return out;
}

// Cuts the dump down to the lines after the categories line, the part DumpLines can reproduce.
// Without such a line both finds give npos, npos + 1 wraps to 0 and the whole dump comes back.
std::string RecordLines(const std::string& dump) {
  return dump.substr(dump.find('\n', dump.find("categories=")) + 1);
}

TEST(PalmPdbTest, PerlWrittenDatabaseLoadsAndOurRewriteLoadsInPerl) {
  TempFolder folder;
  const std::string file = folder / "perl.pdb";
  ASSERT_EQ(RunPerl("write-pdb.pl", file), "");
  const std::string perlDump = RunPerl("dump-pdb.pl", file);
  ASSERT_NE(perlDump.find("categories=Unfiled|Business|Personal\n"), std::string::npos) << perlDump;

  std::vector<std::string> warnings;
  image::ImageFolder image(folder.Path(), [&](const std::string& w) { warnings.push_back(w); });
  handheld::Handheld handheld;
  ASSERT_TRUE(image.Load(handheld));
  EXPECT_TRUE(warnings.empty());
  handheld::Database* db = handheld.FindDatabase("Perl Made");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(DumpLines(*db), RecordLines(perlDump));

  // A handheld-side change: one record rewritten in another category, one
  // added, then the database saved.
  const std::uint32_t firstId = db->records().At(0).id;
  ASSERT_EQ(db->ReplaceRecord(firstId, 0x40 | 2, {'n', 'e', 'w'}), kStatusOk);
  std::uint32_t added = 0;
  ASSERT_EQ(db->AddRecord(0x10 | 1, {'a', 'd', 'd'}, &added), kStatusOk);
  db->Touch(3000000000u);
  // Taken after both changes, so it holds the rewritten record as "40 2" and the added one as "10
  // 1", which the Perl dump of the saved file has to repeat.
  const std::string expected = DumpLines(*db);
  ASSERT_TRUE(image.Save(handheld));
  const std::string ourDump = RunPerl("dump-pdb.pl", file);
  EXPECT_EQ(ourDump.substr(0, ourDump.find('\n') + 1),
            "name=Perl Made type=DATA creator=PERL version=2 records=5\n");
  EXPECT_NE(ourDump.find("categories=Unfiled|Business|Personal\n"), std::string::npos);
  EXPECT_EQ(RecordLines(ourDump), expected);
}

}  // namespace
}  // namespace mero
