/*
 * Exercises the in-memory registry through key handles and, in several tests, through its helpers
 * as well, so that both must agree on one tree. The fixture gives each test a fresh registry and a
 * way to create a key together with its parents. Tables of cases cover buffer sizes, paths and
 * enumeration; the last test adds failure rules and then clears them.
 */
#include "support/MemoryRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mero {
namespace {

class MemoryRegistryTest : public ::testing::Test {
 protected:
  std::unique_ptr<RegistryKey> Create(const std::string& path) {
    std::unique_ptr<RegistryKey> key;
    // The handle from CurrentUser ends with this statement, but the new key points into the
    // registry and not into that handle. EXPECT is used because ASSERT needs a void function;
    // after a failure the caller gets null.
    EXPECT_EQ(kRegOk, registry.CurrentUser()->CreateSubKey(path, &key));
    return key;
  }

  MemoryRegistry registry;
};

TEST_F(MemoryRegistryTest, QueryValueFollowsTheSizeRules) {
  registry.SetString("Software\\Orvane\\MEROwin", "LastHotSyncUser", "abc");  // 4 bytes with NUL
  std::unique_ptr<RegistryKey> key = Create("Software\\Orvane\\MEROwin");
  struct Case {
    const char* name;
    bool withData;
    std::uint32_t sizeIn;
    std::int32_t status;
    std::uint32_t sizeOut;
    const char* data;  // what the buffer holds afterwards
  };
  // A size of 3 is too short for the 4 stored bytes, yet comes back as 4. A size of 10 shrinks to
  // 4 on success and stays 10 when the value is absent.
  const Case cases[] = {
      {"LastHotSyncUser", false, 0, kRegOk, 4, "????"},
      {"LastHotSyncUser", true, 3, kRegMoreData, 4, "????"},
      {"LastHotSyncUser", true, 4, kRegOk, 4, "abc"},
      {"LASTHOTSYNCUSER", true, 10, kRegOk, 4, "abc"},
      {"Absent", true, 10, kRegNotFound, 10, "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.sizeIn);
    char buffer[16];
    std::memset(buffer, 0, sizeof(buffer));
    std::memcpy(buffer, "????", 4);
    std::uint32_t type = 99;
    std::uint32_t size = c.sizeIn;
    EXPECT_EQ(c.status, key->QueryValue(c.name, &type, c.withData ? buffer : nullptr, &size));
    EXPECT_EQ(c.sizeOut, size);
    EXPECT_STREQ(c.data, buffer);
    // 99 survives only where the value was not found; a buffer that is too short still gets the
    // type.
    EXPECT_EQ(c.status == kRegNotFound ? 99u : kRegSz, type);
  }
}

TEST_F(MemoryRegistryTest, SetValueKeepsTypeAndExactBytes) {
  std::unique_ptr<RegistryKey> key = Create("Software\\Orvane\\MEROwin\\UserList");
  // 13 is the 12 characters of the path and the NUL.
  ASSERT_EQ(kRegOk, key->SetValue("Kim", kRegSz, "C:\\Users\\Kim", 13));
  ASSERT_EQ(kRegOk, key->SetValue("kim", kRegBinary, "\x01\x02", 2));  // same value, any case
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(registry.GetValue("software\\orvane\\merowin\\userlist", "KIM", &type, &data));
  EXPECT_EQ(kRegBinary, type);
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2}), data);
  // The second write replaced type and bytes, but added no value and kept the first spelling.
  EXPECT_EQ(std::vector<std::string>{"Kim"},
            registry.ValueNames("Software\\Orvane\\MEROwin\\UserList"));
  EXPECT_EQ(kRegAccessDenied, key->SetValue("Null", kRegSz, nullptr, 3));

  registry.SetDword("Software\\Other", "Count", 0x01020304);
  std::uint32_t value = 0;
  ASSERT_TRUE(registry.GetDword("Software\\Other", "Count", &value));
  EXPECT_EQ(0x01020304u, value);
  ASSERT_TRUE(registry.GetValue("Software\\Other", "Count", &type, &data));
  EXPECT_EQ((std::vector<std::uint8_t>{4, 3, 2, 1}), data);  // little-endian like Windows
  std::string text;
  EXPECT_FALSE(registry.GetString("Software\\Other", "Count", &text));  // wrong type
}

TEST_F(MemoryRegistryTest, PathsAreCaseInsensitiveAndMalformedOnesRefused) {
  // The returned handle is dropped at once; the keys stay, since the registry owns them.
  Create("Software\\Orvane\\MEROwin");
  struct Case {
    const char* path;
    std::int32_t status;
  };
  const Case cases[] = {
      {"Software\\Orvane\\MEROwin", kRegOk},
      {"SOFTWARE\\orvane", kRegOk},
      {"", kRegOk},
      {"Software\\Absent", kRegNotFound},
      {"\\Software", kRegNotFound},
      {"Software\\", kRegNotFound},
      {"Software\\\\Orvane", kRegNotFound},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(c.status, registry.CurrentUser()->OpenSubKey(c.path, &key)) << c.path;
    EXPECT_EQ(c.status == kRegOk, key != nullptr) << c.path;
    std::unique_ptr<RegistryKey> created;
    if (c.status != kRegOk) {
      // The doubled "\" makes the path malformed in each case, also after "Software\Absent", which
      // could be created on its own.
      EXPECT_NE(kRegOk,
                registry.CurrentUser()->CreateSubKey(std::string(c.path) + "\\\\x", &created));
    }
  }
  // The refused creations must leave no part of their paths behind, such as an "Absent" key under
  // Software.
  EXPECT_EQ(std::vector<std::string>{"Software"}, registry.SubKeyNames(""));
  EXPECT_EQ(std::vector<std::string>{"Orvane"}, registry.SubKeyNames("Software"));
}

TEST_F(MemoryRegistryTest, SubkeysEnumerateInCreationOrderWithCapacityRules) {
  std::unique_ptr<RegistryKey> parent = Create("Root");
  // Not in alphabetical order, so sorted enumeration would fail the table below.
  for (const char* name : {"Zeta", "alpha", "Mid"}) {
    std::unique_ptr<RegistryKey> child;
    ASSERT_EQ(kRegOk, parent->CreateSubKey(name, &child));
  }
  std::unique_ptr<RegistryKey> again;
  ASSERT_EQ(kRegOk, parent->CreateSubKey("ZETA", &again));  // opens, adds nothing
  struct Case {
    std::uint32_t index, capacity;
    std::int32_t status;
    const char* name;
  };
  // "Zeta" with its NUL fills a capacity of 5 exactly and misses one of 4; index 3 is one past the
  // last, as "ZETA" added no fourth key.
  const Case cases[] = {
      {0, 5, kRegOk, "Zeta"},  {0, 4, kRegMoreData, ""},      {1, 6, kRegOk, "alpha"},
      {2, 100, kRegOk, "Mid"}, {3, 100, kRegNoMoreItems, ""},
  };
  for (const Case& c : cases) {
    // Zeroed, so a call that writes nothing leaves "" to compare.
    char name[100] = {};
    EXPECT_EQ(c.status, parent->EnumSubKey(c.index, name, c.capacity)) << c.index;
    EXPECT_STREQ(c.name, name) << c.index;
  }
}

TEST_F(MemoryRegistryTest, FailureRulesStopTheMatchingCallsOnly) {
  registry.Fail(RegOp::kCreateSubKey, "UserList", kRegAccessDenied);
  registry.Fail(RegOp::kSetValue, "LastHotSyncUser", kRegAccessDenied);
  // Passes although a creation rule is set, because the whole path differs from "UserList".
  std::unique_ptr<RegistryKey> key = Create("Software\\Orvane\\MEROwin");
  std::unique_ptr<RegistryKey> list;
  EXPECT_EQ(kRegAccessDenied, key->CreateSubKey("userlist", &list));
  EXPECT_EQ(nullptr, list);
  EXPECT_EQ(kRegAccessDenied, key->SetValue("LastHotSyncUser", kRegSz, "Kim", 4));
  EXPECT_EQ(kRegOk, key->SetValue("Other", kRegSz, "Kim", 4));
  EXPECT_FALSE(registry.HasKey("Software\\Orvane\\MEROwin\\UserList"));
  // The refused SetValue must not leave an empty value behind.
  EXPECT_EQ(std::vector<std::string>{"Other"}, registry.ValueNames("Software\\Orvane\\MEROwin"));

  registry.Fail(RegOp::kOpenSubKey, "", kRegNotFound);  // every open
  std::unique_ptr<RegistryKey> opened;
  // Software exists, so this status can come from the rule alone; the same open succeeds once the
  // rules are cleared.
  EXPECT_EQ(kRegNotFound, registry.CurrentUser()->OpenSubKey("Software", &opened));
  registry.ClearFailures();
  EXPECT_EQ(kRegOk, registry.CurrentUser()->OpenSubKey("Software", &opened));
}

}  // namespace
}  // namespace mero
