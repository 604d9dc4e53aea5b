// merosync.log: lines with their time, the last runs kept, an older log's
// text kept as a run of its own, and a failed write that leaves the file.
#include "merosync/SyncLogFile.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "image/testing/ImageTesting.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"

namespace merosync {
namespace {

using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;

std::string Text(const std::string& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The log's lines without their times.
std::string Untimed(const std::string& text) {
  return std::regex_replace(
      text, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  ", std::regex::multiline), "");
}

TEST(SyncLogFileTest, EachLineHasItsTimeAndTheLastRunsAreKept) {
  TempFolder folder;
  const std::string path = folder / "merosync.log";
  // A log of an older merosync: no times, no run lines.
  WriteBytes(path, {'o', 'l', 'd', '\n'});
  mero::PosixFileSystem files;
  std::string error;
  for (std::size_t run = 1; run <= kKeptRuns + 3; ++run) {
    SyncLogFile log(files, path);
    log.Begin("run " + std::to_string(run));
    log.Add("  19  \n      second line of an entry");
    ASSERT_TRUE(log.Write(&error)) << error;
    if (run == 2) {
      EXPECT_EQ(Untimed(Text(path)),
                "old\n== run 1\n  19  \n      second line of an entry\n== run 2\n  19  \n"
                "      second line of an entry\n");
    }
  }
  const std::string text = Text(path);
  EXPECT_TRUE(
      std::regex_search(text, std::regex("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  == ")));
  std::string expected;
  for (std::size_t run = 4; run <= kKeptRuns + 3; ++run) {
    expected += "== run " + std::to_string(run) + "\n  19  \n      second line of an entry\n";
  }
  EXPECT_EQ(Untimed(text), expected);
}

TEST(SyncLogFileTest, AWriteThatFailsLeavesTheFileAsItWas) {
  TempFolder folder;
  const std::string path = folder / "merosync.log";
  WriteBytes(path, {'k', 'e', 'p', 't', '\n'});
  mero::PosixFileSystem real;
  for (int n = 1;; ++n) {
    mero::FaultyFileSystem files(real);
    SyncLogFile log(files, path);
    log.Begin("a run");
    files.FailAt(n);
    std::string error;
    if (log.Write(&error)) {
      EXPECT_GT(n, 1);
      break;
    }
    EXPECT_EQ(Text(path), "kept\n") << "operation " << n;
    // Nothing is left beside it.
    std::vector<std::string> names;
    ASSERT_EQ(real.FindFiles(folder.Path(), "", &names), mero::kStatusOk) << "operation " << n;
    EXPECT_EQ(names, std::vector<std::string>{"merosync.log"}) << "operation " << n;
  }
}

}  // namespace
}  // namespace merosync
