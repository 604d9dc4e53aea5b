// FileReplacement over real files: a file that already holds the new bytes is
// kept as it is, any difference replaces it whole, and a failure at any step
// leaves the old file or the new one, never a part of either.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/testing/TempFolderForTests.h"
#include "support/FaultyFileSystem.h"

namespace mero {
namespace {

// Bytes that differ from place to place, over several 64 KiB chunks.
std::string Pattern(std::size_t size, char salt = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 251) ^ salt);
  return bytes;
}

// Gives `bytes` to `file` in pieces of `piece` bytes, then finishes and
// commits it; the first failure.
Status Replace(FileReplacement& file, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const Status status = file.Write(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (status != kStatusOk) return status;
  }
  const Status finished = file.Finish();
  return finished != kStatusOk ? finished : file.Commit();
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class FileReplacementTest : public ::testing::Test {
 protected:
  std::string Target() const { return m_folder / "Orders.cdb"; }
  TempFolderForTests m_folder;
  PosixFileSystem m_files;
};

TEST_F(FileReplacementTest, TheSameBytesKeepTheFileAndAnyDifferenceReplacesIt) {
  const std::string old = Pattern(200000);
  auto changedAt = [&old](std::size_t at) {
    std::string bytes = old;
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  struct Case {
    const char* what;
    bool there;  // the old file stands at the target
    std::string bytes;
    bool kept;
  } cases[] = {
      {"the same bytes", true, old, true},
      {"the first byte changed", true, changedAt(0), false},
      {"a byte in the third chunk changed", true, changedAt(150000), false},
      {"the last byte changed", true, changedAt(old.size() - 1), false},
      {"bytes added at the end", true, old + "more", false},
      {"the end cut off", true, old.substr(0, old.size() - 1), false},
      {"no file there", false, old, false},
      {"nothing for nothing", true, "", true},
  };
  for (const Case& test : cases) {
    for (std::size_t piece : {std::size_t{1000}, std::size_t{70000}, std::size_t{1} << 20}) {
      SCOPED_TRACE(std::string(test.what) + ", pieces of " + std::to_string(piece));
      ::unlink(Target().c_str());
      if (test.there) WriteTestFile(Target(), test.bytes.empty() ? "" : old);
      const ino_t before = InodeOf(Target());
      FileReplacement file(m_files, Target());
      ASSERT_EQ(Replace(file, test.bytes, piece), kStatusOk);
      EXPECT_EQ(file.Kept(), test.kept);
      EXPECT_EQ(ReadTestFile(Target()), test.bytes);
      EXPECT_EQ(InodeOf(Target()) == before, test.kept);
      EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"Orders.cdb"});
    }
  }
}

TEST_F(FileReplacementTest, ALinkIsReplacedEvenWhenItLeadsToTheSameBytes) {
  const std::string bytes = Pattern(1000);
  WriteTestFile(m_folder / "elsewhere", bytes);
  ASSERT_EQ(::symlink((m_folder / "elsewhere").c_str(), Target().c_str()), 0);
  FileReplacement file(m_files, Target());
  ASSERT_EQ(Replace(file, bytes, 100), kStatusOk);
  EXPECT_FALSE(file.Kept());
  struct stat info {};
  ASSERT_EQ(::lstat(Target().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadTestFile(Target()), bytes);
}

TEST_F(FileReplacementTest, NothingIsInPlaceBeforeCommitAndAnUncommittedFileGoes) {
  WriteTestFile(Target(), "old");
  {
    FileReplacement file(m_files, Target());
    ASSERT_EQ(file.Write("new", 3), kStatusOk);
    ASSERT_EQ(file.Finish(), kStatusOk);
    EXPECT_EQ(ReadTestFile(Target()), "old");
    EXPECT_EQ(m_folder.Names().size(), 2u);
  }
  EXPECT_EQ(ReadTestFile(Target()), "old");
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"Orders.cdb"});
}

// Every operation of a replacement fails in turn (opening and reading the old
// file, creating, writing and flushing the new one, the rename): the target
// is the old file or the new one, nothing is left beside it, and a save that
// reports success put the new bytes there.
TEST_F(FileReplacementTest, AFailureAtAnyStepLeavesTheOldFileOrTheNewOne) {
  const std::string old = Pattern(300000);
  std::string changed = old;
  changed[200000] = 'x';
  FaultyFileSystem faulty(m_files);
  for (const std::string* bytes : std::vector<const std::string*>{&old, &changed}) {
    WriteTestFile(Target(), old);
    faulty.FailAt(0);
    {
      FileReplacement probe(faulty, Target());
      ASSERT_EQ(Replace(probe, *bytes, 65536), kStatusOk);
    }
    const int operations = faulty.Operations();
    ASSERT_GT(operations, 3);
    for (int n = 1; n <= operations; ++n) {
      WriteTestFile(Target(), old);
      faulty.FailAt(n);
      Status status = kStatusFailed;
      {
        FileReplacement file(faulty, Target());
        status = Replace(file, *bytes, 65536);
      }
      SCOPED_TRACE(faulty.TraceText());
      const std::string now = ReadTestFile(Target());
      EXPECT_TRUE(now == old || now == *bytes);
      if (status == kStatusOk) {
        EXPECT_EQ(now, *bytes);
      }
      EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"Orders.cdb"});
    }
  }
}

TEST_F(FileReplacementTest, ACopyOntoTheSameBytesKeepsTheTarget) {
  const std::string from = m_folder / "Orders.bak";
  WriteTestFile(from, Pattern(100000));
  WriteTestFile(Target(), Pattern(100000));
  const ino_t same = InodeOf(Target());
  ASSERT_EQ(CopyFileUnlessSame(m_files, from, Target()), kStatusOk);
  EXPECT_EQ(InodeOf(Target()), same);
  WriteTestFile(from, Pattern(100000, 5));
  ASSERT_EQ(CopyFileUnlessSame(m_files, from, Target()), kStatusOk);
  EXPECT_NE(InodeOf(Target()), same);
  EXPECT_EQ(ReadTestFile(Target()), Pattern(100000, 5));
}

}  // namespace
}  // namespace mero
