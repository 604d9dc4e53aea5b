// `merosync install` from the command line: each kind of file to its place,
// checked first, never over a file or database already there unless forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "image/testing/ImageTesting.h"
#include "merosync/testing/CommandRunner.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using mero::image::testing::Bytes;
using mero::image::testing::Header;
using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using testing::CommandRun;
using testing::Quote;

// A one-record .pdb built by hand. The 78-byte header, one 8-byte record entry and the two bytes
// of U16(0) put the data at offset 88, which is the value written into the entry. In 0x40000001
// the top byte holds the record's attributes and the low 24 bits its ID, here 1.
std::vector<std::uint8_t> RecordDatabase(const std::string& name, const std::string& text) {
  return Header(name, 0, 0, 0, 1).U32(88).U32(0x40000001).U16(0).Text(text).b;
}

// The same layout for a .prc. The 0x0001 marks a resource database, whose entries take 10 bytes
// (type, ID, offset) where a record entry takes 8, so the data starts at 78 + 10 + 2 = 90.
std::vector<std::uint8_t> ResourceDatabase(const std::string& name) {
  return Header(name, 0x0001, 0, 0, 1).Text("code").U16(1).U32(90).U16(0).Text("\x4E\x75").b;
}

std::vector<std::uint8_t> TextBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string Contacts() { return mero::testing::TextCdb("MERGE", {{0, mero::kRecordNew, "Visit"}}); }

// Sorted because directory_iterator gives entries in no set order. Tests compare the result with a
// whole list, so a stray file fails them just as a missing one does.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InstallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"image", "user", "drop"}) fs::create_directory(root_ / folder);
  }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }
  std::string Drop(const std::string& name) const { return root_ / ("drop/" + name); }
  // `arguments` goes onto the command line as it stands, so callers quote each path themselves and
  // may put options such as --force among them. The image and the user folder are given on every
  // call; a run without --image has to use RunMerosync directly.
  CommandRun Install(const std::string& arguments) {
    return testing::RunMerosync(root_.Path(), "install --image " + Quote(Image()) + " --folder " +
                                                  Quote(User()) + " " + arguments);
  }

  TempFolder root_;
};

// All four files go in one run, so the expected output also fixes the order of the report: one
// line for each file, in the order of the arguments.
TEST_F(InstallCommandTest, EachKindGoesToItsPlaceWhole) {
  // The upper-case extension must be recognised and comes out as .prc. The base name "app" is
  // dropped, because a database is filed under the name in its header.
  WriteBytes(Drop("app.PRC"), ResourceDatabase("My App"));
  // A slash cannot stand in a file name, so "Notes/2024" is filed as Notes%2F2024, while the space
  // in "My App" stays a space.
  WriteBytes(Drop("notes-export.pdb"), RecordDatabase("Notes/2024", "abc"));
  WriteBytes(Drop("Contacts.cdi"), TextBytes(Contacts()));
  // The bytes 0x01 and 0xFF show that a .csm file is copied without having to be readable text.
  WriteBytes(Drop("Game.csm"), TextBytes("any bytes at all \x01\xFF"));
  const CommandRun run = Install(Quote(Drop("app.PRC")) + " " + Quote(Drop("notes-export.pdb")) +
                                 " " + Quote(Drop("Contacts.cdi")) + " " + Quote(Drop("Game.csm")));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Databases under the escape of their own names, the extension kept.
  EXPECT_EQ(run.out, "installed " + Drop("app.PRC") + " as " + Image() + "/My App.prc\n" +
                         "installed " + Drop("notes-export.pdb") + " as " + Image() +
                         "/Notes%2F2024.pdb\n" + "installed " + Drop("Contacts.cdi") + " as " +
                         User() + "/Contacts.cdi\n" + "installed " + Drop("Game.csm") + " as " +
                         User() + "/Game.csm\n");
  EXPECT_EQ(Names(Image()), (std::vector<std::string>{"My App.prc", "Notes%2F2024.pdb"}));
  EXPECT_EQ(Names(User()), (std::vector<std::string>{"Contacts.cdi", "Game.csm"}));
  EXPECT_EQ(ReadBytes(Image() + "/My App.prc"), ResourceDatabase("My App"));
  EXPECT_EQ(ReadBytes(Image() + "/Notes%2F2024.pdb"), RecordDatabase("Notes/2024", "abc"));
  EXPECT_EQ(ReadBytes(User() + "/Game.csm"), ReadBytes(Drop("Game.csm")));
  // The sources stay where they were.
  EXPECT_EQ(Names(root_ / "drop").size(), 4u);
}

// The whole layout is made first and each refusal runs against it, so the folder checks at the end
// cover all the cases together, the forced one included.
TEST_F(InstallCommandTest, WhatCannotGoIsReportedAndNothingIsTouched) {
  // File name and database name differ here: the image has no Notes.pdb, yet installing Notes must
  // be refused because the header inside Other.pdb carries that name.
  WriteBytes(Image() + "/Other.pdb", RecordDatabase("Notes", "old"));
  WriteBytes(Image() + "/Prices.pdb", RecordDatabase("Something else", "x"));
  WriteBytes(User() + "/Game.csm", TextBytes("installed before"));
  WriteBytes(Drop("readme.txt"), TextBytes("hello"));
  // Three bytes are far short of the 78 that a Palm database header takes.
  WriteBytes(Drop("Short.pdb"), {1, 2, 3});
  WriteBytes(Drop("Bad.cdi"), TextBytes("#CDBID: MERO\r\nnot a header\r\n"));
  WriteBytes(Drop("Notes.pdb"), RecordDatabase("Notes", "new"));
  WriteBytes(Drop("Prices.pdb"), RecordDatabase("Prices", "new"));
  WriteBytes(Drop("Game.csm"), TextBytes("a new game"));
  const struct {
    std::string file;
    std::string extra;
    std::string why;
  } cases[] = {
      {"readme.txt", "", "not a .pdb, .prc, .cdi or .csm file"},
      {"missing.pdb", "", "cannot be read: No such file or directory"},
      {"Short.pdb", "", "not a valid Palm database: the header is truncated"},
      {"Bad.cdi", "", "not a valid database initialization file"},
      {"Notes.pdb", "",
       "the image already holds the database \"Notes\" in " + Image() +
           "/Other.pdb (--force replaces it)"},
      {"Game.csm", "", User() + "/Game.csm is already there (--force replaces it)"},
      // A file of another database where this one's name would go: not even
      // --force replaces it.
      {"Prices.pdb", "--force",
       Image() + "/Prices.pdb is already there and is not the database \"Prices\""},
  };
  // Each file has a run of its own, so standard error must hold exactly one message and standard
  // output nothing. An empty `extra` leaves a leading blank, which the shell ignores.
  for (const auto& c : cases) {
    const CommandRun run = Install(c.extra + " " + Quote(Drop(c.file)));
    EXPECT_EQ(run.exitCode, 1) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    EXPECT_EQ(run.err, "merosync: " + Drop(c.file) + ": " + c.why + "; not installed\n");
  }
  // Install() would add --image, so this run is started without it. The database is refused for
  // want of an image before the one already holding "Notes" could matter.
  const CommandRun noImage =
      testing::RunMerosync(root_.Path(), "install " + Quote(Drop("Notes.pdb")));
  EXPECT_EQ(noImage.exitCode, 1);
  EXPECT_EQ(noImage.err, "merosync: " + Drop("Notes.pdb") +
                             ": a Palm database goes into a handheld image: give --image; not "
                             "installed\n");
  EXPECT_EQ(Names(Image()), (std::vector<std::string>{"Other.pdb", "Prices.pdb"}));
  EXPECT_EQ(ReadBytes(Image() + "/Other.pdb"), RecordDatabase("Notes", "old"));
  EXPECT_EQ(Names(User()), std::vector<std::string>{"Game.csm"});
  EXPECT_EQ(ReadBytes(User() + "/Game.csm"), TextBytes("installed before"));
}

TEST_F(InstallCommandTest, ForceReplacesTheDatabaseInItsOwnFileAndTheRestStillGo) {
  WriteBytes(Image() + "/Other.pdb", RecordDatabase("Notes", "old"));
  WriteBytes(User() + "/Game.csm", TextBytes("installed before"));
  WriteBytes(Drop("Notes.pdb"), RecordDatabase("Notes", "new"));
  WriteBytes(Drop("Game.csm"), TextBytes("a new game"));
  WriteBytes(Drop("readme.txt"), TextBytes("hello"));
  // The refused file stands between the two good ones, so the arrival of Game.csm shows that the
  // run goes on after a refusal.
  const CommandRun run = Install("--force " + Quote(Drop("Notes.pdb")) + " " +
                                 Quote(Drop("readme.txt")) + " " + Quote(Drop("Game.csm")));
  // One file could not go: the others went all the same, and the exit says so.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "merosync: " + Drop("readme.txt") +
                         ": not a .pdb, .prc, .cdi or .csm file; not installed\n");
  // The new "Notes" takes over Other.pdb, the file that held the old one. A Notes.pdb beside it
  // would leave the image with two databases of one name.
  EXPECT_EQ(Names(Image()), std::vector<std::string>{"Other.pdb"});
  EXPECT_EQ(ReadBytes(Image() + "/Other.pdb"), RecordDatabase("Notes", "new"));
  EXPECT_EQ(ReadBytes(User() + "/Game.csm"), TextBytes("a new game"));
}

}  // namespace
}  // namespace merosync
