/*
 * Runs WinRegistry against the real registry, each test below a key of its own under
 * HKEY_CURRENT_USER. SetUp creates that key through the class under test and keeps it in m_key;
 * tests write through it and, where it matters that the data was stored, read back through Reopen.
 * TearDown deletes the tree with raw Win32 calls.
 */
#include "platform/win32/WinRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// Every test works below a key of its own under HKCU, removed afterwards.
class WinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_path = "Software\\MeroPlatformTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The root object lives only for this statement; m_key stays usable without it.
    ASSERT_EQ(m_registry.CurrentUser()->CreateSubKey(m_path, &m_key), kRegOk);
  }

  void TearDown() override {
    // Closed before the delete, because a deleted key lingers until its last handle is closed.
    m_key.reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, m_path.c_str());
    // Goes only once the last test's key is gone.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\MeroPlatformTests");
  }

  // Starts again from the root instead of m_key, so the key must be found by its full path.
  // Returns null after a recorded failure.
  std::unique_ptr<RegistryKey> Reopen(const std::string& below = "") {
    std::unique_ptr<RegistryKey> key;
    const std::string path = below.empty() ? m_path : m_path + "\\" + below;
    EXPECT_EQ(m_registry.CurrentUser()->OpenSubKey(path, &key), kRegOk) << path;
    return key;
  }

  WinRegistry m_registry;
  std::string m_path;
  std::unique_ptr<RegistryKey> m_key;
};

TEST_F(WinRegistryTest, CreateMakesTheWholePathAndOpenFindsIt) {
  std::unique_ptr<RegistryKey> created;
  ASSERT_EQ(m_key->CreateSubKey("Orvane\\MEROwin\\UserList", &created), kRegOk);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(Reopen("Orvane\\MEROwin\\UserList"), nullptr);

  // Creating an existing key opens it.
  std::unique_ptr<RegistryKey> again;
  EXPECT_EQ(m_key->CreateSubKey("Orvane\\MEROwin", &again), kRegOk);
  EXPECT_NE(again, nullptr);
}

TEST_F(WinRegistryTest, OpeningAMissingKeyIsNotFoundAndCreatesNothing) {
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(m_key->OpenSubKey("Pilot Desktop", &key), kRegNotFound);
  EXPECT_EQ(key, nullptr);
  char name[100];
  // No subkey at index 0: the failed open created none.
  EXPECT_EQ(m_key->EnumSubKey(0, name, sizeof name), kRegNoMoreItems);
}

TEST_F(WinRegistryTest, ValuesKeepTheirTypeAndLength) {
  const char user[] = "Smoke User";
  const std::uint32_t creator = 0x4D45524F;
  // sizeof counts the NUL, so 11 bytes are stored for 10 letters; the 5 for "MERO" below counts it
  // too.
  ASSERT_EQ(m_key->SetValue("LastHotSyncUser", kRegSz, user, sizeof user), kRegOk);
  ASSERT_EQ(m_key->SetValue("Creator", kRegDword, &creator, sizeof creator), kRegOk);
  ASSERT_EQ(m_key->SetValue("Creator as text", kRegSz, "MERO", 5), kRegOk);

  // Read back through a key opened afresh.
  std::unique_ptr<RegistryKey> key = Reopen();
  ASSERT_NE(key, nullptr);
  char text[512];
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text;
  ASSERT_EQ(key->QueryValue("LastHotSyncUser", &type, text, &size), kRegOk);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, sizeof user);
  EXPECT_STREQ(text, user);

  std::uint32_t word = 0;
  // The size goes in as the capacity and comes out as the length, so it is set again before each
  // query; here it still holds 11.
  size = sizeof word;
  ASSERT_EQ(key->QueryValue("Creator", &type, &word, &size), kRegOk);
  EXPECT_EQ(type, kRegDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(word, creator);

  size = sizeof text;
  ASSERT_EQ(key->QueryValue("Creator as text", &type, text, &size), kRegOk);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 5u);
}

TEST_F(WinRegistryTest, QueryReportsTheSizeWhenTheBufferIsMissingOrSmall) {
  const std::string folder = "C:\\Data\\User1\\";
  ASSERT_EQ(m_key->SetValue("Smoke User", kRegSz, folder.c_str(),
                            static_cast<std::uint32_t>(folder.size() + 1)),
            kRegOk);
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // Without a buffer the query succeeds and only tells the size: 14 characters and the NUL make
  // 15.
  ASSERT_EQ(m_key->QueryValue("Smoke User", &type, nullptr, &size), kRegOk);
  EXPECT_EQ(size, folder.size() + 1);
  EXPECT_EQ(type, kRegSz);

  char small[4];
  size = sizeof small;
  // Four bytes are too few, but the size still comes back as 15.
  EXPECT_EQ(m_key->QueryValue("Smoke User", &type, small, &size), kRegMoreData);
  EXPECT_EQ(size, folder.size() + 1);

  size = sizeof small;
  EXPECT_EQ(m_key->QueryValue("Other User", &type, small, &size), kRegNotFound);
}

TEST_F(WinRegistryTest, EnumerationListsEverySubkeyThenEnds) {
  // Already in byte order, as the sorted result is compared with it: "MERO" precedes "Memo Pad"
  // because "E" is a smaller byte than "e".
  const std::vector<std::string> names = {"Address", "MERO", "Memo Pad"};
  for (const std::string& name : names) {
    std::unique_ptr<RegistryKey> created;
    ASSERT_EQ(m_key->CreateSubKey(name, &created), kRegOk);
  }
  std::vector<std::string> listed;
  char name[100];
  std::uint32_t index = 0;
  std::int32_t result;
  // The index grows by one until a code other than kRegOk ends the loop; the check below makes
  // sure that it was the regular end.
  while ((result = m_key->EnumSubKey(index, name, sizeof name)) == kRegOk) {
    listed.push_back(name);
    ++index;
  }
  EXPECT_EQ(result, kRegNoMoreItems);
  // The test does not depend on the order in which the registry lists keys.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);
}

TEST_F(WinRegistryTest, EnumerationFailsForANameThatDoesNotFit) {
  struct Case {
    std::size_t nameLength;
    std::uint32_t capacity;
    std::int32_t expected;
  };
  const Case cases[] = {
      {99, 100, kRegOk},         // the name and its NUL fill the buffer
      {100, 100, kRegMoreData},  // no room left for the NUL
      {150, 100, kRegMoreData},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RegistryKey> parent;
    const std::string parentName = "length " + std::to_string(c.nameLength);
    // Each case has its own parent, so index 0 is the one child with the long name.
    ASSERT_EQ(m_key->CreateSubKey(parentName, &parent), kRegOk);
    std::unique_ptr<RegistryKey> child;
    ASSERT_EQ(parent->CreateSubKey(std::string(c.nameLength, 'k'), &child), kRegOk);
    // Exactly as large as the capacity passed on, with no spare bytes.
    std::vector<char> name(c.capacity);
    EXPECT_EQ(parent->EnumSubKey(0, name.data(), c.capacity), c.expected) << c.nameLength;
    if (c.expected == kRegOk) {
      EXPECT_EQ(std::strlen(name.data()), c.nameLength);
    }
  }
}

}  // namespace
}  // namespace mero
