// Synchronizations over a .cdb that cannot be loaded: the driver names the
// file, its line and what is wrong, saves nothing over it, keeps the .bak and
// the handheld's changes, and the sync after the file is mended carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conduit/testing/SyncFixture.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::HandheldBytes;
using testing::HhRec;
using testing::Rec;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kDirty = kRecAttrDirty;

class DamagedDesktopFiles : public testing::SyncFixture {
 public:
  Status Run(std::int32_t syncType) {
    props_->syncType = syncType;
    conduit_ = NewConduit();
    test_.log.Clear();
    return conduit_->Synchronize();
  }
  void Replace(std::string* text, const std::string& from, const std::string& to) {
    const std::size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
  }
};

TEST_F(DamagedDesktopFiles, ARefusedCdbIsNamedAndNothingIsSavedOverIt) {
  struct Case {
    const char* name;
    std::function<void(DamagedDesktopFiles&, std::string*)> damage;  // the .cdb's text
    bool folder;          // a folder stands where the .cdb was
    const char* problem;  // the line that names what is wrong, if any
  };
  const Case cases[] = {
      {"cut inside its last record",
       [](DamagedDesktopFiles&, std::string* text) { text->resize(text->size() - 4); }, false,
       "-1|     Orders.cdb, line 9: column 3 opens a quoted text that does not end"},
      {"a record line twice",
       [](DamagedDesktopFiles& t, std::string* text) {
         t.Replace(text, "#RECCNT: 2", "#RECCNT: 3");
         *text += "0x00000011,0x0000,\"alpha\"\r\n";
       },
       false, "-1|     Orders.cdb, line 10: record ID 0x00000011 is on line 8 too"},
      {"an ID wider than the handheld's",
       [](DamagedDesktopFiles& t, std::string* text) {
         t.Replace(text, "0x00000012", "0x01000012");
       },
       false,
       "-1|     Orders.cdb, line 9: record ID 0x1000012 is wider than the handheld's 24 bits"},
      {"a folder in its place", nullptr, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    test_.handheld.Reset();
    PutHandheld({{0x11, kDirty, "alpha"}, {0x12, kDirty, "bravo"}});
    ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
    const std::string good = ReadFile("Orders.cdb");
    const std::string bak = ReadFile("Orders.bak");
    ASSERT_EQ(good.substr(good.find("0x")),
              "0x00000011,0x0000,\"alpha\"\r\n0x00000012,0x0000,\"bravo\"\r\n");
    // A change on the handheld waits for the next sync.
    ASSERT_EQ(test_.handheld.FindDatabase("Orders")->ReplaceRecord(0x12, kDirty,
                                                                   HandheldBytes("bravo-hh")),
              kStatusOk);
    std::string damaged = good;
    if (c.folder) {
      fs::remove(folder_ / "Orders.cdb");
      fs::create_directory(folder_ / "Orders.cdb");
    } else {
      c.damage(*this, &damaged);
      Drop("Orders.cdb", damaged);
    }

    EXPECT_EQ(Run(kSyncTypeFast), kStatusDesktopOpenFailed);
    Lines log = {"19|", "-1|    Synchronizing Database File:  Orders",
                 "22|    Unable to open local database file " + Path("Orders.cdb")};
    if (c.problem) log.push_back(c.problem);
    log.push_back("21|MERO");
    EXPECT_EQ(test_.log.Lines(), log);
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(folder_ / "Orders.cdb"));
      fs::remove(folder_ / "Orders.cdb");
    } else {
      EXPECT_EQ(ReadFile("Orders.cdb"), damaged);
    }
    EXPECT_EQ(ReadFile("Orders.bak"), bak);
    EXPECT_EQ(Handheld(), (std::vector<HhRec>{{0x11, 0, "alpha"}, {0x12, kDirty, "bravo-hh"}}));

    // Mended, the file takes the change that waited.
    Drop("Orders.cdb", good);
    EXPECT_EQ(Run(kSyncTypeFast), kStatusOk);
    EXPECT_EQ(ReadDesktop(".cdb"), (std::vector<Rec>{{0x11, 0, "alpha"}, {0x12, 0, "bravo-hh"}}));
  }
}

// A slow sync compares with the .bak: one that cannot be loaded is named with
// its line and why, nothing is synchronized, and neither file is written.
TEST_F(DamagedDesktopFiles, ARefusedBakStopsTheSlowSyncAndIsNamed) {
  PutHandheld({{0x11, kDirty, "alpha"}, {0x12, kDirty, "bravo"}});
  ASSERT_EQ(Run(kSyncTypeFast), kStatusOk);
  const std::string cdb = ReadFile("Orders.cdb");
  std::string bak = ReadFile("Orders.bak");
  Replace(&bak, "0x00000012", "0x00000011");
  Drop("Orders.bak", bak);

  EXPECT_NE(Run(kSyncTypeSlow), kStatusOk);
  const Lines log = test_.log.Lines();
  const Lines named = {"22|    Unable to open local database file " + Path("Orders.bak"),
                       "-1|     Orders.bak, line 9: record ID 0x00000011 is on line 8 too"};
  EXPECT_NE(std::search(log.begin(), log.end(), named.begin(), named.end()), log.end())
      << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "21|MERO");
  EXPECT_EQ(ReadFile("Orders.cdb"), cdb);
  EXPECT_EQ(ReadFile("Orders.bak"), bak);
}

}  // namespace
}  // namespace mero
