// Handheld databases whose names are plain on this system but look like paths
// elsewhere (dots alone, a colon) are synchronized into files of their own
// in the user folder, and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conduit/testing/SyncFixture.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
using testing::HandheldBytes;

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DatabaseNames : public testing::SyncFixture {
 public:
  // A database of the fixture's layout holding one record of `text`.
  void AddNamed(const std::string& name, std::uint32_t id, const std::string& text) {
    handheld::Database& db =
        test_.AddDatabase(name, kMeroCreator, {{id, kRecAttrDirty, HandheldBytes(text)}});
    db.hasAppInfo = true;
    db.appInfo = testing::TextHeaderBlock(kSyncModeMerge);
  }
};

TEST_F(DatabaseNames, DotsAndColonsNameFilesInTheUserFolder) {
  // The user folder sits in a folder of its own, so that a file written to
  // its parent would show.
  const fs::path parent = folder_ / "parent";
  const fs::path user = parent / "user";
  fs::create_directories(user);
  std::strcpy(props_->userFolder, (user.string() + "/").c_str());
  AddNamed(".", 0x11, "one dot");
  AddNamed("..", 0x12, "two dots");
  AddNamed("C:drive", 0x13, "a colon");
  conduit_ = NewConduit();
  ASSERT_EQ(conduit_->Synchronize(), kStatusOk);

  EXPECT_EQ(NamesIn(user),
            (std::vector<std::string>{"...bak", "...cdb", "..bak", "..cdb", "C:drive.bak",
                                      "C:drive.cdb", "MEROcn20.lock"}));
  EXPECT_EQ(NamesIn(parent), std::vector<std::string>{"user"});
  const struct {
    const char* file;
    const char* text;
  } expected[] = {{"..cdb", "one dot"}, {"...cdb", "two dots"}, {"C:drive.cdb", "a colon"}};
  for (const auto& e : expected) {
    std::unique_ptr<DesktopDatabase> db;
    ASSERT_EQ(LoadDesktopFileInto(test_.files, (user / e.file).string(), &db), kStatusOk) << e.file;
    ASSERT_EQ(db->Records().size(), 1u) << e.file;
    EXPECT_EQ(testing::ToRec(db->Records().front()).text, e.text) << e.file;
  }
}

}  // namespace
}  // namespace mero
