// The last generation: kept before a sync, given back when the sync changed
// nothing, put back by restore (and again after an interruption), refused
// when the two folders do not hold the same one; every file operation of
// keeping it failing in turn leaves the earlier generation the one that
// counts.
#include "merosync/Generations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "image/testing/ImageTesting.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"

namespace merosync {
namespace {

namespace fs = std::filesystem;
using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using Files = std::map<std::string, std::string>;  // name -> bytes

class GenerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Image());
    fs::create_directories(User());
  }
  std::string Image() const { return root_ / "image"; }
  std::string User() const { return root_ / "user"; }

  // The files of a folder a generation keeps or that are merosync's own.
  static Files Read(const std::string& folder) {
    Files files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const auto bytes = ReadBytes(entry.path().string());
      files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
  }
  static void Write(const std::string& folder, const Files& files) {
    for (const auto& [name, bytes] : files) {
      // Replaced by a rename, as every writer of these folders does.
      const std::string temp = folder + "/" + name + ".new";
      WriteBytes(temp, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      fs::rename(temp, folder + "/" + name);
    }
  }
  // What a sync does: changes a database on each side, makes two files,
  // takes an installed file away.
  void Synchronize() {
    Write(Image(), {{"Orders.pdb", "orders 2"}, {"New.pdb", "new"}, {"user.txt", "user 2"}});
    Write(User(), {{"Orders.cdb", "cdb 2"}, {"Orders.bak", "bak 2"}, {"New.cdb", "new cdb"}});
    fs::remove(User() + "/New.cdi");
  }
  bool Restore(RestoreOutcome* outcome, std::string* error) {
    return RestoreLastGeneration(Image(), User(), files_, outcome, error);
  }

  const Files kImage = {{"Orders.pdb", "orders 1"}, {"user.txt", "user 1"}, {"Apps.prc", "prc"}};
  const Files kUser = {{"Orders.cdb", "cdb 1"},
                       {"Orders.bak", "bak 1"},
                       {"New.cdi", "cdi"},
                       {"notes.txt", "not ours"}};
  mero::PosixFileSystem files_;
  TempFolder root_;
};

TEST_F(GenerationTest, RestorePutsBothFoldersBackAsTheyWereBeforeTheSync) {
  Write(Image(), kImage);
  Write(User(), kUser);
  Generation generation(Image(), User(), files_);
  std::string error;
  ASSERT_TRUE(generation.Keep(&error)) << error;
  Synchronize();
  ASSERT_TRUE(generation.Finish(&error)) << error;
  // Written after the sync: not the sync's, so restore leaves it.
  Write(User(), {{"Later.csm", "dropped in later"}});

  RestoreOutcome outcome;
  ASSERT_TRUE(Restore(&outcome, &error)) << error;
  EXPECT_EQ(Read(Image()), kImage);
  Files user = kUser;
  user["Later.csm"] = "dropped in later";
  EXPECT_EQ(Read(User()), user);
  EXPECT_EQ(outcome.removed, (std::vector<std::string>{Image() + "/New.pdb", User() + "/New.cdb"}));
  EXPECT_EQ(outcome.restored.size(), 5u);  // Orders.pdb, user.txt, New.cdi, Orders.bak/.cdb

  // Run again (as after an interruption) it finds nothing left to do.
  RestoreOutcome again;
  ASSERT_TRUE(Restore(&again, &error)) << error;
  EXPECT_TRUE(again.restored.empty());
  EXPECT_TRUE(again.removed.empty());
  EXPECT_EQ(Read(Image()), kImage);
}

TEST_F(GenerationTest, ASyncThatChangedNothingKeepsTheEarlierGeneration) {
  Write(Image(), kImage);
  Write(User(), kUser);
  std::string error;
  Generation first(Image(), User(), files_);
  ASSERT_TRUE(first.Keep(&error));
  Synchronize();
  ASSERT_TRUE(first.Finish(&error));
  const Files imageAfter = Read(Image()), userAfter = Read(User());

  // The same bytes written again (the user file, a .bak) are no change.
  Generation second(Image(), User(), files_);
  ASSERT_TRUE(second.Keep(&error));
  Write(Image(), {{"user.txt", "user 2"}});
  Write(User(), {{"Orders.bak", "bak 2"}});
  ASSERT_TRUE(second.Finish(&error));
  EXPECT_EQ(std::distance(fs::directory_iterator(User() + "/merosync.last"), {}), 2)
      << "the generation that no longer counts is cleared";

  RestoreOutcome outcome;
  ASSERT_TRUE(Restore(&outcome, &error)) << error;
  EXPECT_EQ(Read(Image()), kImage);
  EXPECT_NE(Read(User()), userAfter);
  EXPECT_NE(Read(Image()), imageAfter);
}

// A sync killed after the generation was kept: restore gives the state
// from before it; what the stopped run made is not known to be its own
// and stays. The next sync clears what the stopped one left.
TEST_F(GenerationTest, AStoppedSyncCanBeUndoneAndIsClearedAfter) {
  Write(Image(), kImage);
  Write(User(), kUser);
  std::string error;
  {
    Generation generation(Image(), User(), files_);
    ASSERT_TRUE(generation.Keep(&error));
    Synchronize();
  }  // no Finish: the process was gone
  RestoreOutcome outcome;
  ASSERT_TRUE(Restore(&outcome, &error)) << error;
  Files image = kImage;
  image["New.pdb"] = "new";
  EXPECT_EQ(Read(Image()), image);
  EXPECT_TRUE(outcome.removed.empty());

  Generation next(Image(), User(), files_);
  ASSERT_TRUE(next.Keep(&error));
  Write(User(), {{"Orders.cdb", "cdb 3"}});
  ASSERT_TRUE(next.Finish(&error));
  for (const std::string& folder : {Image(), User()}) {
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/merosync.last"), {}), 2) << folder;
  }
}

TEST_F(GenerationTest, RestoreRefusesWhatIsNotOneGenerationOfBoth) {
  Write(Image(), kImage);
  Write(User(), kUser);
  RestoreOutcome outcome;
  std::string error;
  EXPECT_FALSE(Restore(&outcome, &error));
  EXPECT_EQ(error, Image() +
                       " has no last generation (merosync.last): a sync keeps one before it "
                       "changes anything");
  Generation generation(Image(), User(), files_);
  ASSERT_TRUE(generation.Keep(&error));
  Synchronize();
  ASSERT_TRUE(generation.Finish(&error));
  // The image synchronized with another folder since: its generation is
  // another one.
  const std::string other = root_ / "other";
  fs::create_directories(other);
  Generation elsewhere(Image(), other, files_);
  ASSERT_TRUE(elsewhere.Keep(&error));
  Write(Image(), {{"Orders.pdb", "orders 3"}});
  ASSERT_TRUE(elsewhere.Finish(&error));
  const Files image = Read(Image()), user = Read(User());
  EXPECT_FALSE(Restore(&outcome, &error));
  EXPECT_EQ(error, "the last generations of " + Image() + " and " + User() +
                       " are not of the same sync (was this image synchronized with another "
                       "folder?): nothing restored");
  EXPECT_EQ(Read(Image()), image);
  EXPECT_EQ(Read(User()), user);
}

// Every file operation of keeping a generation fails in turn: the sync is
// then not to run, and the generation that counts is still the earlier one.
TEST_F(GenerationTest, AFailureWhileKeepingLeavesTheEarlierGeneration) {
  Write(Image(), kImage);
  Write(User(), kUser);
  std::string error;
  Generation first(Image(), User(), files_);
  ASSERT_TRUE(first.Keep(&error));
  Synchronize();
  ASSERT_TRUE(first.Finish(&error));
  const Files imageAfter = Read(Image()), userAfter = Read(User());
  int failures = 0;
  for (int n = 1;; ++n) {
    mero::FaultyFileSystem faulty(files_);
    Generation generation(Image(), User(), faulty);
    faulty.FailAt(n);
    if (generation.Keep(&error)) break;
    ++failures;
    // Restored, the folders are as before the first sync; put back as they
    // were for the next round.
    RestoreOutcome outcome;
    ASSERT_TRUE(Restore(&outcome, &error)) << "operation " << n << ": " << error;
    EXPECT_EQ(Read(Image()), kImage) << "operation " << n;
    EXPECT_EQ(Read(User()), kUser) << "operation " << n;
    Write(Image(), imageAfter);
    Write(User(), userAfter);
    for (const char* made : {"/image/New.pdb", "/user/New.cdb"}) {
      WriteBytes(root_.Path() + made, {'n', 'e', 'w'});
    }
    fs::remove(User() + "/New.cdi");
  }
  EXPECT_GT(failures, 0);
}

TEST(KeptFileTest, TheFilesOfEachFolder) {
  const struct {
    const char* name;
    bool inImage;
    bool kept;
  } cases[] = {
      {"Orders.pdb", true, true},     {"ORDERS.PDB", true, true},
      {"user.txt", true, true},       {"Apps.prc", true, false},
      {"merosync.lock", true, false}, {"Orders.cdb", false, true},
      {"Orders.BAK", false, true},    {"New.cdi", false, true},
      {"App.csm", false, true},       {"Orders.sync", false, true},
      {"merosync.log", false, false}, {"Orders.cdb.tmpAb12Cd", false, false},
      {".cdb", false, false},         {"merosync.last", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsKeptFile(c.name, c.inImage), c.kept) << c.name;
}

}  // namespace
}  // namespace merosync
