// The Linux conduit module as a host loads it: dlopen, the six entry points,
// our sync20 and hslog20 libraries underneath, and the registry file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "conduit/ConduitApi.h"
#include "handheld/Handheld.h"
#include "hslog20/Hslog20.h"
#include "platform/Registry.h"
#include "platform/posix/PosixRegistry.h"
#include "sync20/Sync20.h"

namespace mero {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kCreator = 0x4D45524F;  // 'MERO'

// Falls back to the current directory when the variable is not set.
std::string ModulePath() {
  const char* dir = std::getenv("MERO_TEST_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/libMEROcn20.so";
}

class ConduitModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ctest runs each test in a process of its own, side by side.
    folder_ =
        new fs::path(fs::temp_directory_path() / ("mero-module-test-" + std::to_string(getpid())));
    fs::remove_all(*folder_);
    fs::create_directories(*folder_ / "user");
    // The module reads the registry's place once, when it first needs it.
    setenv("MERO_REGISTRY", (*folder_ / "registry").c_str(), 1);
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and RTLD_LOCAL
    // keeps the module's symbols out of the global scope, so the tests reach the entry points
    // through dlsym alone. A null handle is not reported here but by SetUp.
    handle_ = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  static void TearDownTestSuite() {
    if (handle_) dlclose(handle_);
    fs::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override {
    ASSERT_NE(handle_, nullptr) << dlerror();
    // The handheld and the log belong to libraries that the test and the module share within this
    // process, so what an earlier test left there would otherwise show up in the next one.
    Sync20GetHandheld()->Reset();
    Hslog20ClearEntries();
  }

  // The cast is unchecked: Fn must be the exact signature of the entry point, and a name that is
  // not exported gives a null pointer.
  template <typename Fn>
  Fn Entry(const char* name) {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }

  std::unique_ptr<SyncProperties> Properties() {
    auto props = std::make_unique<SyncProperties>();
    // The zeroed block also ends the strings below: strncpy copies at most one byte less than the
    // field holds, so the last byte stays zero even for a text that is too long.
    std::memset(props.get(), 0, sizeof *props);
    const std::string user = (*folder_ / "user").string() + "/";
    std::strncpy(props->userFolder, user.c_str(), sizeof props->userFolder - 1);
    std::strncpy(props->userName, "Pat Doe", sizeof props->userName - 1);
    props->creator = kCreator;
    props->dbType = kUserType;
    return props;
  }

  // Gives each entry as "activity|text", so activity 20 with the text "MERO" becomes "20|MERO".
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < Hslog20EntryCount(); ++i) {
      std::int32_t activity = 0;
      const char* text = Hslog20EntryAt(i, &activity);
      lines.push_back(std::to_string(activity) + "|" + text);
    }
    return lines;
  }

  // Static because the suite's set-up runs before any fixture object exists, and one loaded module
  // and one folder serve all tests of the process.
  static fs::path* folder_;
  static void* handle_;
};

fs::path* ConduitModuleTest::folder_ = nullptr;
void* ConduitModuleTest::handle_ = nullptr;

TEST_F(ConduitModuleTest, ExportsTheSixEntryPoints) {
  for (const char* name : {"OpenConduit", "GetConduitName", "GetConduitVersion", "GetConduitInfo",
                           "ConfigureConduit", "CfgConduit"}) {
    EXPECT_NE(dlsym(handle_, name), nullptr) << name;
  }
  // Nothing of the core leaks out of the module.
  EXPECT_EQ(dlsym(handle_, "_ZN4mero11ConduitBase11SynchronizeEv"), nullptr);
}

TEST_F(ConduitModuleTest, AnswersNameVersionAndInformation) {
  char name[32];
  EXPECT_EQ(Entry<GetConduitNameFn>("GetConduitName")(name, sizeof name), 0);
  EXPECT_STREQ(name, "MERO");
  EXPECT_EQ(Entry<GetConduitVersionFn>("GetConduitVersion")(), 0x0101u);
  // Starts at -1 so that the value checked below can only have come from the call; size tells it
  // how many bytes word has.
  std::int32_t word = -1;
  std::int32_t size = 4;
  EXPECT_EQ(Entry<GetConduitInfoFn>("GetConduitInfo")(1, nullptr, &word, &size), 0);
  EXPECT_EQ(word, 0x0500);
  EXPECT_EQ(Entry<GetConduitInfoFn>("GetConduitInfo")(7, nullptr, &word, &size), 4208);
}

// The properties are valid, so the null host argument alone causes the -1, and it must be noticed
// before anything is logged or registered.
TEST_F(ConduitModuleTest, OpenConduitWithoutHostArgumentStartsNothing) {
  auto props = Properties();
  EXPECT_EQ(Entry<OpenConduitFn>("OpenConduit")(nullptr, props.get()), -1);
  EXPECT_EQ(Hslog20EntryCount(), 0);
  EXPECT_EQ(Sync20GetHandheld()->RegistrationCount(), 0u);
}

// The scenario the Windows build runs under Wine: both builds must write the
// same bytes.
TEST_F(ConduitModuleTest, SynchronizesTheSmokeScenarioToTheSameBytesAsTheWindowsBuild) {
  handheld::Database orders;
  orders.name = "MeroOrders";
  orders.type = kUserType;
  orders.creator = kCreator;
  orders.hasAppInfo = true;
  orders.appInfo.assign(1500, 0);
  orders.appInfo[281] = 3;  // MERGE
  orders.appInfo[285] = 2;  // format version 2
  orders.appInfo[295] = 1;  // one field: a text of 40 characters
  // The six bytes fill offsets 296 to 301 of the header block; the last one, 0x28, is the 40
  // characters named above.
  const std::uint8_t field[] = {0x7F, 0xFE, 0x00, 0x01, 0x00, 0x28};
  std::copy(field, field + sizeof field, orders.appInfo.begin() + 296);
  ASSERT_EQ(orders.AppendRecord({0x00A01001, 0, {'A', 'B', 0}}), kStatusOk);
  // The handheld takes the database over by move, so orders must not be used after this line.
  ASSERT_EQ(Sync20GetHandheld()->AddDatabase(std::move(orders)), kStatusOk);
  auto props = Properties();
  // Only its address is used, as a host argument that is not null.
  int host = 0;
  EXPECT_EQ(Entry<OpenConduitFn>("OpenConduit")(&host, props.get()), 0);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "19|", "-1|    Synchronizing Database File:  MeroOrders", "20|MERO"}));
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string expected =
      read(fs::path(MERO_SOURCE_DIR) / "tests/wine/expected-MeroOrders.cdb");
  // A file that cannot be opened reads as an empty string, so without this check a missing
  // expected file would equal a missing result and the test would pass.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read(*folder_ / "user/MeroOrders.cdb"), expected);
  EXPECT_EQ(read(*folder_ / "user/MeroOrders.bak"), expected);
}

// The only database here has a creator other than the one in the properties. The run must still
// end normally, with nothing left registered or open, and must record the user's folder in the
// registry file.
TEST_F(ConduitModuleTest, SynchronizesThroughOurLibrariesAndRecordsTheUser) {
  handheld::Database foreign;
  foreign.name = "MemoDB";
  foreign.type = 0x44415441;
  foreign.creator = 0x6D656D6F;
  ASSERT_EQ(Sync20GetHandheld()->AddDatabase(std::move(foreign)), kStatusOk);
  auto props = Properties();
  int host = 0;
  EXPECT_EQ(Entry<OpenConduitFn>("OpenConduit")(&host, props.get()), 0);
  const std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "19|");
  EXPECT_EQ(log.back(), "20|MERO");
  EXPECT_EQ(Sync20GetHandheld()->RegistrationCount(), 0u);
  EXPECT_EQ(Sync20GetHandheld()->OpenDatabaseCount(), 0u);

  // A registry object of the test's own, opened on the path given to the module through
  // MERO_REGISTRY, reads back what the module stored.
  PosixRegistry registry((*folder_ / "registry").string());
  std::unique_ptr<RegistryKey> root = registry.CurrentUser();
  std::unique_ptr<RegistryKey> list;
  ASSERT_EQ(root->OpenSubKey("Software\\Orvane\\MEROwin\\UserList", &list), kRegOk);
  char text[300] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text;
  ASSERT_EQ(list->QueryValue("Pat Doe", &type, text, &size), kRegOk);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(std::string(text), (*folder_ / "user").string() + "/");
  // The size in the registry counts the terminating zero, which strlen leaves out.
  EXPECT_EQ(size, std::strlen(text) + 1);
}

}  // namespace
}  // namespace mero
