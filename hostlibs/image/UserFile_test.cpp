/*
 * Writes and reads user files in a temporary folder made for each case: a round trip, a missing
 * file and texts that must be refused. Users preset to "kept" show that neither a missing nor a
 * refused file touches the caller's user.
 */
#include "image/UserFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image/testing/ImageTesting.h"

namespace mero::image {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

TEST(UserFileTest, WrittenUserReadsBack) {
  TempFolder folder;
  const std::string path = folder / kUserFileName;
  // The '=' inside the name must survive the split at the first one, and 0xFFFFFFFE, written as
  // decimal 4294967294, does not fit a signed 32-bit number.
  HandheldUser user{"Pat Doe = 2", 0xFFFFFFFE, 0x1A2B3C4D};
  std::string error;
  ASSERT_TRUE(WriteUserFile(path, user, &error)) << error;
  HandheldUser back;
  bool found = false;
  ASSERT_TRUE(ReadUserFile(path, &back, &found, &error)) << error;
  EXPECT_TRUE(found);
  EXPECT_EQ(back.name, user.name);
  EXPECT_EQ(back.userId, user.userId);
  EXPECT_EQ(back.lastDesktopId, user.lastDesktopId);

  // The same user again is not written again; another one is.
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(WriteUserFile(path, user, &error)) << error;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The inode number tells the two outcomes apart: it stays when the file is left alone and
  // changes when a new file takes its place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  user.lastDesktopId = 7;
  ASSERT_TRUE(WriteUserFile(path, user, &error)) << error;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST(UserFileTest, MissingFileIsNoUser) {
  TempFolder folder;
  HandheldUser user{"kept", 1, 2};
  // Starts as true, so that the call itself has to clear it.
  bool found = true;
  std::string error;
  ASSERT_TRUE(ReadUserFile(folder / kUserFileName, &user, &found, &error));
  EXPECT_FALSE(found);
  EXPECT_EQ(user.name, "kept");
}

TEST(UserFileTest, RefusesFilesItDoesNotUnderstand) {
  // 0x100000000 is one more than 32 bits can hold. Its line ends in "\r\n", yet the expected
  // message has no '\r', because ReadUserFile cuts it off before the line is parsed.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"name=A\nuserId=12x\n", "line 2 is not understood: userId=12x"},
      {"name=A\r\nlastDesktopId=0x100000000\r\n",
       "line 2 is not understood: lastDesktopId=0x100000000"},
      {"userId=-1\n", "line 1 is not understood: userId=-1"},
      {"colour=blue\n", "line 1 is not understood: colour=blue"},
      {"just text\n", "line 1 is not understood: just text"},
      {"name=a\x01b\n", "line 1 is not understood: name=a\x01b"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    const std::string text = c.text;
    WriteBytes(folder / kUserFileName, std::vector<std::uint8_t>(text.begin(), text.end()));
    HandheldUser user{"kept", 1, 2};
    bool found = false;
    std::string error;
    EXPECT_FALSE(ReadUserFile(folder / kUserFileName, &user, &found, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(user.name, "kept");
  }
}

}  // namespace
}  // namespace mero::image
