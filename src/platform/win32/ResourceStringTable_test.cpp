/*
 * Checks that the string resources agree with the built-in texts and that Load respects the buffer
 * it is given. The suite first registers the program's own module handle, which Load uses to find
 * the resources. The ids come from the shared text list, so a text added there is checked without
 * a change here.
 */
#include "platform/win32/ResourceStringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ModuleInstance.h"
#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// The test program carries the module's resource script, so the module
// handle is the program's own.
class ResourceStringTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModuleInitialise(GetModuleHandleA(nullptr)); }

  ResourceStringTable m_strings;
};

// Each entry of the included list expands to its id and a comma; the text is dropped.
#define MERO_STRING(id, text) id,
constexpr std::uint32_t kStringIds[] = {
#include "platform/StringTexts.inc"
};
#undef MERO_STRING

TEST_F(ResourceStringTableTest, EveryResourceTextIsTheSharedText) {
  for (std::uint32_t id : kStringIds) {
    const char* expected = BuiltinString(id);
    ASSERT_NE(expected, nullptr) << id;
    char buffer[256];
    const std::int32_t length = m_strings.Load(id, buffer, sizeof buffer);
    EXPECT_EQ(length, static_cast<std::int32_t>(std::strlen(expected))) << id;
    EXPECT_EQ(std::string(buffer), expected) << id;
  }
}

TEST_F(ResourceStringTableTest, TextIsCutToTheBufferWithItsNul) {
  struct Case {
    std::int32_t capacity;
    std::int32_t length;
    const char* text;
  };
  // The capacity includes the NUL: 5 holds all of MERO, 4 leaves room for MER, and 1 for the NUL
  // alone.
  const Case cases[] = {{5, 4, "MERO"}, {4, 3, "MER"}, {2, 1, "M"}, {1, 0, ""}};
  for (const Case& c : cases) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(m_strings.Load(kStringConduitName, buffer, c.capacity), c.length) << c.capacity;
    EXPECT_STREQ(buffer, c.text) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], '#') << "written past the buffer: " << c.capacity;
  }
}

TEST_F(ResourceStringTableTest, MissingTextOrNoRoomLoadsNothing) {
  char buffer[8] = "#######";
  EXPECT_EQ(m_strings.Load(3300, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");

  std::strcpy(buffer, "#######");
  // With no room Load returns before it clears the buffer, so the filler stays.
  EXPECT_EQ(m_strings.Load(kStringConduitName, buffer, 0), 0);
  EXPECT_STREQ(buffer, "#######");
  EXPECT_EQ(m_strings.Load(kStringConduitName, nullptr, 8), 0);
}

}  // namespace
}  // namespace mero
