/*
 * Checks the name escaping in both directions and the refusal of malformed stems.
 */
#include "image/FileNames.h"

#include <gtest/gtest.h>

namespace mero::image {
namespace {

// Position matters for some characters: the dot in "x.y" stays, while a leading or trailing one is
// escaped.
TEST(FileNamesTest, EscapesWhatAFileSystemWouldMisread) {
  const struct {
    std::string name;
    std::string stem;
  } cases[] = {
      {"Orders", "Orders"},     {"Price list 2", "Price list 2"},
      {"a/b\\c", "a%2Fb%5Cc"},  {"100%", "100%25"},
      {".hidden", "%2Ehidden"}, {"-flag", "%2Dflag"},
      {"x.y", "x.y"},           {"end.", "end%2E"},
      {"end ", "end%20"},       {std::string("tab\there\x7F", 9), "tab%09here%7F"},
      {"caf\xE9", "caf%E9"},    {"a:b*c?d\"e<f>g|h", "a%3Ab%2Ac%3Fd%22e%3Cf%3Eg%7Ch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeDatabaseName(c.name), c.stem) << c.name;
    std::string back;
    ASSERT_TRUE(UnescapeDatabaseName(c.stem, &back)) << c.stem;
    EXPECT_EQ(back, c.name);
  }
}

TEST(FileNamesTest, RefusesBrokenEscapes) {
  // These have no digit, one digit, a digit outside hex, and a second "%" where a digit belongs.
  for (const char* stem : {"50%", "50%2", "%G0", "a%%b"}) {
    // The preset value shows that a failed call leaves the output untouched.
    std::string name = "kept";
    EXPECT_FALSE(UnescapeDatabaseName(stem, &name)) << stem;
    EXPECT_EQ(name, "kept");
  }
}

}  // namespace
}  // namespace mero::image
