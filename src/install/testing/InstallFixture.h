// The installers on their own, over the test platform, with a user folder of
// the test's own (ctest runs tests side by side, one process each), and what
// an installed initialization file leaves on both sides.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "install/ApplicationInstaller.h"
#include "install/DatabaseInitInstaller.h"
#include "log/SyncLog.h"
#include "support/TestPlatform.h"
#include "support/UserFolder.h"

namespace mero {
namespace testing {

constexpr std::uint32_t kMeroCreator = 0x4D45524F;  // 'MERO'

/// Two fields (a number and a text), three records: a new one, one with an
/// old ID, and one marked deleted; `dsnLine` names a data source.
inline std::string Cdi(const std::string& dsnLine = "") {
  return "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: 2\r\n#RECCNT: 3\r\n"
         "#SYNCMODE: MERGE\r\n" +
         dsnLine +
         "#FLDNUM:1 TYPE:N SIZE:0\r\n#FLDNUM:2 TYPE:S SIZE:20\r\n"
         "0x00000000,0x0008,1,\"one\"\r\n"
         "0x00000777,0x0000,2,\"two\"\r\n"
         "0x00000000,0x0002,3,\"gone\"\r\n";
}

/// The handheld database `name` holds exactly the live records of the .cdb
/// file at `cdbPath`, in its order, with the same IDs, as a complete install
/// of Cdi() leaves them.
inline void ExpectInstalled(TestPlatform& test, const std::string& name,
                            const std::string& cdbPath) {
  const handheld::Database* db = test.handheld.FindDatabase(name);
  ASSERT_NE(db, nullptr) << name;
  EXPECT_TRUE(db->hasAppInfo);
  HeaderBlockInfo header;
  ASSERT_EQ(ReadHeaderBlock(db->appInfo.data(), db->appInfo.size(), &header), kStatusOk);
  EXPECT_EQ(header.fieldCount, 2);
  std::unique_ptr<DesktopDatabase> desktop;
  ASSERT_EQ(LoadDesktopFileInto(test.files, cdbPath, &desktop), kStatusOk);
  ASSERT_EQ(desktop->RecordCount(), 2u);  // the deleted record is gone
  ASSERT_EQ(db->records().size(), 2u);
  std::size_t index = 0;
  for (const auto& record : desktop->Records()) {
    EXPECT_NE(record.m_id, 0u);
    EXPECT_EQ(record.m_status, 0);
    EXPECT_EQ(db->records().At(index).id, record.m_id);
    // Flags cleared on the handheld after a complete install.
    EXPECT_EQ(db->records().At(index).attributes & kRecAttrDirty, 0);
    ++index;
  }
  EXPECT_FALSE(test.handheld.IsOpen(name));
}

class InstallFolderTest : public ::testing::Test, public UserFolder {
 public:
  void SetUp() override {
    std::memset(&props_, 0, sizeof props_);
    props_.creator = kMeroCreator;
    props_.dbType = kUserType;
  }
  /// The installers as the conduit runs them, over the test platform.
  Status InstallApplicationFiles() {
    ApplicationInstaller installer(*test_.platform.files, *test_.platform.sync, log_, props_);
    return installer.InstallFiles(DesktopPath("", ""));
  }
  Status InstallDatabaseInitFiles() {
    DatabaseInitInstaller installer(*test_.platform.files, *test_.platform.sync, log_, props_,
                                    [this](const std::string& name, const std::string& extension) {
                                      return DesktopPath(name, extension);
                                    });
    return installer.InstallFiles();
  }
  /// The path of the desktop file of a dropped-in file `name` with
  /// `extension`: its own extension gives way; with both empty, the folder.
  std::string DesktopPath(const std::string& name, const std::string& extension) const {
    const std::size_t dot = name.rfind('.');
    return Path(dot == std::string::npos ? name : name.substr(0, dot)) + extension;
  }

  TestPlatform test_;
  SyncProperties props_;

 private:
  SyncLog log_{test_.log, test_.strings};
};

}  // namespace testing
}  // namespace mero
