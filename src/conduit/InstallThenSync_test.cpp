// What the installers leave, synchronized by the conduit: a database made
// from an initialization file is synchronized at the next HotSync as one the
// conduit made itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "conduit/testing/ConduitTestFixture.h"
#include "install/testing/InstallFixture.h"

namespace mero {
namespace {

using Lines = std::vector<std::string>;
using testing::Cdi;

class InitFileInstallTest : public ConduitFolderTest {
 public:
  // This member hides the free function of the same name, so the call inside needs its namespace
  // to find the other one.
  void ExpectInstalled(const std::string& name, const std::string& cdb) {
    testing::ExpectInstalled(test_, name, Path(cdb));
  }
};

TEST_F(InitFileInstallTest, TheInstalledDatabaseSynchronizesAtTheNextHotSync) {
  Drop("Phone.cdi", Cdi());
  // The application file is to become a database of type kApplicationType with the file's bytes in
  // a single record, and then leave the folder.
  Drop("Calc.csm", std::string("application bytes"));
  EXPECT_EQ(conduit_->Synchronize(), kStatusOk);
  ExpectInstalled("Phone", "Phone.cdb");
  const handheld::Database* calc = test_.handheld.FindDatabase("Calc");
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(calc->type, kApplicationType);
  ASSERT_EQ(calc->records().size(), 1u);
  EXPECT_EQ(calc->records().At(0).bytes,
            std::vector<std::uint8_t>({'a', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o', 'n', ' ',
                                       'b', 'y', 't', 'e', 's'}));
  EXPECT_FALSE(InFolder("Calc.csm"));
  std::ifstream first(folder_ / "Phone.cdb", std::ios::binary);
  // Keeps the installed file's bytes, so that the second run can be shown to leave them unchanged.
  const std::string installed(std::istreambuf_iterator<char>(first), {});

  // Without this the first run's entries would still stand before the ones compared below.
  test_.log.Clear();
  // A new conduit takes the second run, as OpenConduit builds a new one for each call, so nothing
  // held in the first object can help it.
  auto next =
      std::make_unique<DatabaseConduit>(&host_, props_.get(), nullptr, test_.platform, "MERO");
  EXPECT_EQ(next->Synchronize(), kStatusOk);
  EXPECT_EQ(test_.log.Lines(),
            (Lines{"19|", "-1|    Synchronizing Database File:  Phone", "20|MERO"}));
  std::ifstream second(folder_ / "Phone.cdb", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(second), {}), installed);
  EXPECT_TRUE(InFolder("Phone.bak"));
}

}  // namespace
}  // namespace mero
