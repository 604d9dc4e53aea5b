// Creating a file in one step without replacing one that is there.
#include "platform/posix/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/testing/TempFolderForTests.h"

namespace mero {
namespace {

Status WriteNew(const std::string& target, const std::string& bytes) {
  AtomicFileWriter writer(target);
  Status status = writer.Open(0644);
  if (status == kStatusOk) status = writer.Write(bytes.data(), bytes.size());
  return status == kStatusOk ? writer.CommitNew() : status;
}

TEST(AtomicFileWriterTest, CommitNewCreatesButNeverReplaces) {
  TempFolderForTests folder;
  ASSERT_EQ(WriteNew(folder / "App.prc", "first"), kStatusOk);
  EXPECT_EQ(ReadTestFile(folder / "App.prc"), "first");

  errno = 0;
  EXPECT_NE(WriteNew(folder / "App.prc", "second"), kStatusOk);
  EXPECT_EQ(errno, EEXIST);
  // The file as it was, and no temporary file left beside it.
  EXPECT_EQ(ReadTestFile(folder / "App.prc"), "first");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"App.prc"});
}

}  // namespace
}  // namespace mero
