// The layer check of the build (cmake/CheckLayers.cmake with the real table,
// cmake/layers.txt) run over a small tree in a temp folder: a file planted in
// it with one include passes or fails as the layers say, and a failure names
// the file, the line and the reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace mero {
namespace {

namespace fs = std::filesystem;

// One header in each layer the cases reach, and test support of each kind.
const char* const kTreeFiles[] = {
    "src/platform/Status.h",
    "src/platform/posix/PosixFiles.h",
    "src/database/Records.h",
    "src/database/testing/RecordFixtures.h",
    "src/cdb/CdbText.h",
    "src/codec/Codec.h",
    "src/log/Log.h",
    "src/odbc/Mirror.h",
    "src/sync/Merge.h",
    "src/install/Installer.h",
    "src/conduit/DatabaseConduit.h",
    "src/conduit/Conduit.h",
    "src/conduit/ConduitTestFixture.h",
    "tests/support/Doubles.h",
    "hostlibs/handheld/Handheld.h",
    "tools/merosync/Command.h",
};

struct CheckRun {
  int status = -1;
  std::string output;
};

class LayerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_root.empty());
    for (const char* file : kTreeFiles) Write(file, "#pragma once\n");
  }

  void Write(const std::string& file, const std::string& text) {
    const fs::path path = fs::path(m_root) / file;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
  }

  CheckRun RunCheck(const std::string& extra = "") {
    const std::string command = std::string("\"") + MERO_CMAKE_COMMAND + "\" -DMERO_ROOT=\"" +
                                m_root + "\" -DMERO_LAYERS=\"" + MERO_SOURCE_DIR +
                                "/cmake/layers.txt\" " + extra + " -P \"" + MERO_SOURCE_DIR +
                                "/cmake/CheckLayers.cmake\" 2>&1";
    CheckRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  testing::TempFolder m_folder;
  const std::string m_root = m_folder.Path();
};

struct Case {
  const char* file;      // planted in the tree
  const char* text;      // its contents
  const char* expected;  // in the output of a failure; nullptr: the check passes
};

// The line a fault names is the include's own, whatever comes before it.
constexpr char kAfterOtherLines[] =
    "// a; comment [with\n\n#include \"platform/Status.h\"\n  #  include \"log/Log.h\"\n";

const Case kCases[] = {
    // The arrows running back up: into the conduit from the platform (and
    // its operating-system parts), the sync code and the host stand-ins.
    {"src/platform/Module.cpp", "// hooks\n#include \"conduit/Conduit.h\"\n",
     "src/platform/Module.cpp:2: includes \"conduit/Conduit.h\": conduit is above platform"},
    {"src/platform/win32/DllEntry.cpp", "#include \"conduit/Conduit.h\"\n",
     "DllEntry.cpp:1: includes \"conduit/Conduit.h\": conduit is above platform-win32"},
    {"src/sync/Slow.cpp", "#include \"conduit/Conduit.h\"\n",
     "Slow.cpp:1: includes \"conduit/Conduit.h\": conduit is above sync"},
    {"hostlibs/handheld/Db.cpp", "#include \"conduit/Conduit.h\"\n",
     "Db.cpp:1: includes \"conduit/Conduit.h\": conduit is above handheld"},
    // Beside or below, but not among the layers the folder uses.
    {"src/database/Load.cpp", kAfterOtherLines,
     "src/database/Load.cpp:4: includes \"log/Log.h\": database does not use log"},
    {"src/odbc/Save.cpp", "#include \"sync/Merge.h\"\n", "odbc does not use sync"},
    {"src/database/Load.cpp", "#include \"platform/posix/PosixFiles.h\"\n",
     "database does not use platform-posix"},
    // Test support belongs to tests; a test gets no more of the layers above.
    {"src/database/Load.cpp", "#include \"database/testing/RecordFixtures.h\"\n",
     "Load.cpp:1: includes \"database/testing/RecordFixtures.h\": test support, in code that "
     "ships"},
    {"src/database/Load_test.cpp", "#include \"conduit/Conduit.h\"\n",
     "Load_test.cpp:1: includes \"conduit/Conduit.h\": conduit is above database"},
    // An include of nothing, and a folder that has no layer.
    {"src/database/Load.cpp", "#include \"database/Missing.h\"\n",
     "Load.cpp:1: includes \"database/Missing.h\": no such file"},
    {"src/extra/Extra.cpp", "#include \"platform/Status.h\"\n",
     "src/extra/Extra.cpp: the folder src/extra has no layer"},
    // What the layers allow.
    {"src/odbc/Save.cpp",
     "#include \"Mirror.h\"\n#include \"database/Records.h\"\n#include \"log/Log.h\"\n"
     "#include \"platform/Status.h\"\n",
     nullptr},
    {"src/database/Load_test.cpp",
     "#include \"platform/posix/PosixFiles.h\"\n#include \"database/testing/RecordFixtures.h\"\n"
     "#include \"support/Doubles.h\"\n#include \"conduit/ConduitTestFixture.h\"\n",
     nullptr},
    {"tools/merosync/Sync.cpp",
     "#include \"conduit/Conduit.h\"\n#include \"handheld/Handheld.h\"\n", nullptr},
    // The record rules and the installers stand below the conduit; an
    // installer may use the record rules, not the other way round.
    {"src/sync/Fast.cpp", "#include \"conduit/DatabaseConduit.h\"\n",
     "Fast.cpp:1: includes \"conduit/DatabaseConduit.h\": conduit is above sync"},
    {"src/install/Files.cpp", "#include \"conduit/DatabaseConduit.h\"\n",
     "Files.cpp:1: includes \"conduit/DatabaseConduit.h\": conduit is above install"},
    {"src/install/Files.cpp", "#include \"sync/Merge.h\"\n", nullptr},
    {"src/sync/Slow.cpp", "#include \"install/Installer.h\"\n",
     "Slow.cpp:1: includes \"install/Installer.h\": install is above sync"},
    // The .cdb files stand on the record model, beside the codec; the model
    // knows neither, and the mirror keeps its records in a table, not a file.
    {"src/sync/Slow.cpp", "#include \"cdb/CdbText.h\"\n#include \"codec/Codec.h\"\n", nullptr},
    {"src/database/Load.cpp", "#include \"cdb/CdbText.h\"\n",
     "Load.cpp:1: includes \"cdb/CdbText.h\": cdb is above database"},
    {"src/cdb/Read.cpp", "#include \"codec/Codec.h\"\n", "cdb does not use codec"},
    {"src/odbc/Save.cpp", "#include \"cdb/CdbText.h\"\n", "odbc does not use cdb"},
};

TEST_F(LayerCheckTest, PlantedIncludesPassOrFailAsTheLayersSay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text);
    Write(c.file, c.text);
    const CheckRun run = RunCheck();
    if (c.expected == nullptr) {
      EXPECT_EQ(run.status, 0) << run.output;
    } else {
      EXPECT_NE(run.status, 0) << run.output;
      EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
      // The planted include and nothing else of the tree.
      EXPECT_NE(run.output.find("1 include(s) out of the layers"), std::string::npos) << run.output;
    }
    fs::remove(fs::path(m_root) / c.file);
  }
}

// The build reruns the check until it passes: a failure leaves no stamp.
TEST_F(LayerCheckTest, OnlyAPassingCheckLeavesItsStamp) {
  const std::string stamp = m_root + "/layer-check.stamp";
  const std::string extra = "-DMERO_STAMP=\"" + stamp + "\"";
  ASSERT_EQ(RunCheck(extra).status, 0);
  EXPECT_TRUE(fs::exists(stamp));
  Write("src/log/Bad.cpp", "#include \"conduit/Conduit.h\"\n");
  EXPECT_NE(RunCheck(extra).status, 0);
  EXPECT_FALSE(fs::exists(stamp));
}

}  // namespace
}  // namespace mero
