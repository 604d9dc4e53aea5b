/*
 * Runs PosixFileSystem against real files and folders and checks both the returned status and what
 * is left on disk. Contents are usually written one way and read back another, through the class
 * on one side and plain helpers on the other, so bytes that stayed in a buffer would show. Many
 * tests end by comparing the folder's whole list of names, which catches a temporary file left
 * behind as well as a file lost. gtest builds the fixture anew for each test, so no test relies on
 * another's files. The replacement test changes the umask, which belongs to the whole process, and
 * puts the old value back at its end.
 */
#include "platform/posix/PosixFileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/ReplacementNames.h"
#include "platform/posix/AtomicFileWriter.h"
#include "platform/posix/testing/TempFolderForTests.h"

namespace mero {
namespace {

// Every byte value, repeated past the File's 64 KiB write buffer.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Since 7 is odd, any 256 bytes from a multiple of 256 hold each value once, and i / 256 shifts
  // every such block by one: byte 0 is 0 and byte 256 is 1. Neighbouring blocks therefore differ,
  // and a block lost or written twice changes the result.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

Status WriteInPieces(File* file, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece is cut to what remains: 200001 bytes in pieces of 65535 make three full ones
    // and one of 3396.
    std::size_t size = std::min(piece, bytes.size() - at);
    Status status = file->Write(bytes.data() + at, static_cast<std::uint32_t>(size));
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// Reads until a call succeeds with no bytes, which marks the end of the file. A failing read also
// ends the loop and gives back what came before it, so callers find out by comparing the contents.
std::string ReadAllThrough(File* file) {
  std::string bytes;
  char chunk[5000];
  std::uint32_t got = 0;
  while (file->Read(chunk, sizeof chunk, &got) == kStatusOk && got > 0) bytes.append(chunk, got);
  return bytes;
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  TempFolderForTests m_folder;
  PosixFileSystem m_files;
};

// Small pieces fill the buffer many times; pieces larger than it bypass it.
TEST_F(PosixFileSystemTest, WrittenBytesReadBackWhateverThePieces) {
  // The sizes sit around the buffer's limit of 65536. A first piece of 65536 still fits and is
  // buffered, while the second forces a drain and is then written directly. A piece of 70000 never
  // enters the buffer, and 300000 exceeds the data, so a single write of 200001 bytes takes it
  // whole.
  for (std::size_t piece : {1u, 100u, 65535u, 65536u, 70000u, 300000u}) {
    SCOPED_TRACE(piece);
    std::string path = m_folder / "data.bin";
    std::string bytes = PatternBytes(200001);
    std::unique_ptr<File> file;
    ASSERT_EQ(m_files.CreateForWrite(path, &file), kStatusOk);
    ASSERT_EQ(WriteInPieces(file.get(), bytes, piece), kStatusOk);
    // Size drains the buffer before it asks the system, so the bytes count although nothing has
    // been flushed yet.
    EXPECT_EQ(file->Size(), bytes.size());
    ASSERT_EQ(file->Flush(), kStatusOk);
    file.reset();
    EXPECT_EQ(ReadTestFile(path), bytes);

    ASSERT_EQ(m_files.OpenForRead(path, &file), kStatusOk);
    EXPECT_EQ(file->Size(), bytes.size());
    EXPECT_EQ(ReadAllThrough(file.get()), bytes);
  }
}

TEST_F(PosixFileSystemTest, SeekMovesTheReadPosition) {
  std::string path = m_folder / "seek.bin";
  WriteTestFile(path, "0123456789");
  std::unique_ptr<File> file;
  ASSERT_EQ(m_files.OpenForRead(path, &file), kStatusOk);
  ASSERT_EQ(file->Seek(7), kStatusOk);
  EXPECT_EQ(ReadAllThrough(file.get()), "789");
  ASSERT_EQ(file->Seek(0), kStatusOk);
  char two[2];
  std::uint32_t got = 0;
  ASSERT_EQ(file->Read(two, 2, &got), kStatusOk);
  EXPECT_EQ(std::string(two, got), "01");
  // Seeking past the end of the 10 bytes is allowed. The read there succeeds with a count of 0, as
  // at any end of file.
  ASSERT_EQ(file->Seek(50), kStatusOk);
  ASSERT_EQ(file->Read(two, 2, &got), kStatusOk);
  EXPECT_EQ(got, 0u);
}

TEST_F(PosixFileSystemTest, CreateForWriteEmptiesAnExistingFile) {
  std::string path = m_folder / "old.cdb";
  // The old contents are longer than the new ones, so a file that was overwritten but not emptied
  // would show a leftover tail.
  WriteTestFile(path, "old contents that are longer");
  std::unique_ptr<File> file;
  ASSERT_EQ(m_files.CreateForWrite(path, &file), kStatusOk);
  ASSERT_EQ(file->Write("new", 3), kStatusOk);
  ASSERT_EQ(file->Flush(), kStatusOk);
  file.reset();
  EXPECT_EQ(ReadTestFile(path), "new");
}

TEST_F(PosixFileSystemTest, BufferedBytesAreWrittenWhenTheFileIsClosedUnflushed) {
  std::string path = m_folder / "closed.txt";
  std::unique_ptr<File> file;
  ASSERT_EQ(m_files.CreateForWrite(path, &file), kStatusOk);
  ASSERT_EQ(file->Write("line\r\n", 6), kStatusOk);
  // Six bytes are far below the buffer size, so it is the destructor's drain that writes them.
  file.reset();
  EXPECT_EQ(ReadTestFile(path), "line\r\n");
}

TEST_F(PosixFileSystemTest, OpeningWhatIsNotAFileFails) {
  ::mkdir((m_folder / "folder.cdb").c_str(), 0700);
  // The two folder cases fail at different points. Opening a folder for reading succeeds in the
  // system and is refused by the check of its type afterwards, while opening it for writing is
  // refused by open itself.
  struct Case {
    const char* name;
    std::string path;
    bool forWrite;
  } cases[] = {
      {"missing file", m_folder / "missing.cdb", false},
      {"folder", m_folder / "folder.cdb", false},
      {"folder for write", m_folder / "folder.cdb", true},
      {"missing folder", m_folder / "no/such/file.cdb", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::unique_ptr<File> file;
    Status status = test.forWrite ? m_files.CreateForWrite(test.path, &file)
                                  : m_files.OpenForRead(test.path, &file);
    EXPECT_EQ(status, kStatusFailed);
    EXPECT_EQ(file, nullptr);
  }
  // The failed opens for writing must not have created anything.
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"folder.cdb"});
}

TEST_F(PosixFileSystemTest, ReadingAFileOpenedForWriteFails) {
  std::unique_ptr<File> file;
  ASSERT_EQ(m_files.CreateForWrite(m_folder / "w.bin", &file), kStatusOk);
  char byte;
  // Starts at a value other than 0 to show that Read resets the count even when it fails.
  std::uint32_t got = 7;
  EXPECT_EQ(file->Read(&byte, 1, &got), kStatusFailed);
  EXPECT_EQ(got, 0u);
}

// A full disk shows at the write that reaches the disk: Flush for small
// writes, Write itself for one larger than the buffer.
TEST_F(PosixFileSystemTest, FullDiskFailsWriteOrFlush) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::unique_ptr<File> file;
  // A device is accepted here because opening refuses only folders. Writes to this one fail for
  // lack of space.
  ASSERT_EQ(m_files.CreateForWrite("/dev/full", &file), kStatusOk);
  EXPECT_EQ(file->Write("abc", 3), kStatusOk);
  EXPECT_EQ(file->Flush(), kStatusFailed);
  std::string big(100000, 'x');
  // The failed flush dropped its three bytes, so the buffer is empty and this failure comes from
  // the direct write of the 100000 bytes.
  EXPECT_EQ(file->Write(big.data(), static_cast<std::uint32_t>(big.size())), kStatusFailed);
  EXPECT_EQ(file->Write("abc", 3), kStatusOk);
  // Seek has to drain the three buffered bytes before it moves, so their failure is reported here.
  EXPECT_EQ(file->Seek(0), kStatusFailed);
}

TEST_F(PosixFileSystemTest, CopyFileReplacesTheTargetWithAWholeCopy) {
  std::string from = m_folder / "Stock.cdb";
  std::string to = m_folder / "Stock.bak";
  // More than two copy chunks of 64 KiB, so a copy made in chunks needs several rounds.
  std::string bytes = PatternBytes(150000);
  WriteTestFile(from, bytes);
  ::chmod(from.c_str(), 0640);
  WriteTestFile(to, "an older backup");
  ::chmod(to.c_str(), 0604);
  ASSERT_EQ(m_files.CopyFile(from, to), kStatusOk);
  EXPECT_EQ(ReadTestFile(to), bytes);
  EXPECT_EQ(ReadTestFile(from), bytes);
  // The file replaced keeps its permission bits; a new copy takes the source's.
  struct stat info;
  ASSERT_EQ(::stat(to.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  const std::string fresh = m_folder / "Fresh.bak";
  ASSERT_EQ(m_files.CopyFile(from, fresh), kStatusOk);
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"Fresh.bak", "Stock.bak", "Stock.cdb"}));
}

TEST_F(PosixFileSystemTest, CopyFileOfAnEmptyFileAndOntoItself) {
  WriteTestFile(m_folder / "empty.cdb", "");
  ASSERT_EQ(m_files.CopyFile(m_folder / "empty.cdb", m_folder / "empty.bak"), kStatusOk);
  EXPECT_EQ(ReadTestFile(m_folder / "empty.bak"), "");
  WriteTestFile(m_folder / "self.cdb", "same");
  // The copy is built in a separate temporary file and renamed over the name at the end, so the
  // source is not emptied while it is being read.
  ASSERT_EQ(m_files.CopyFile(m_folder / "self.cdb", m_folder / "self.cdb"), kStatusOk);
  EXPECT_EQ(ReadTestFile(m_folder / "self.cdb"), "same");
  EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"empty.bak", "empty.cdb", "self.cdb"}));
}

TEST_F(PosixFileSystemTest, FailedCopyLeavesTheTargetAndNoTemporaryFile) {
  ::mkdir((m_folder / "folder").c_str(), 0700);
  WriteTestFile(m_folder / "Stock.bak", "the backup");
  WriteTestFile(m_folder / "Stock.cdb", "current");
  // The first two cases fail on CopyFile's checks of the source, before it has a writer for the
  // target. The last two have a good source and fail on the target's side.
  struct Case {
    const char* name;
    std::string from;
    std::string to;
  } cases[] = {
      {"missing source", m_folder / "missing.cdb", m_folder / "Stock.bak"},
      {"source is a folder", m_folder / "folder", m_folder / "Stock.bak"},
      {"target folder missing", m_folder / "Stock.cdb", m_folder / "none/Stock.bak"},
      {"target is a folder", m_folder / "Stock.cdb", m_folder / "folder"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(m_files.CopyFile(test.from, test.to), kStatusFailed);
    EXPECT_EQ(ReadTestFile(m_folder / "Stock.bak"), "the backup");
    EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"Stock.bak", "Stock.cdb", "folder"}));
  }
}

TEST_F(PosixFileSystemTest, CopyThatRunsOutOfSpaceLeavesTheTarget) {
  std::string from = m_folder / "Big.cdb";
  WriteTestFile(from, PatternBytes(300000));
  WriteTestFile(m_folder / "Big.bak", "the backup");
  Status status;
  {
    // The limit is a third of the file's size, so the copy breaks off part way. The block ends the
    // limit's lifetime before the results are checked.
    FileSizeLimitForTests limit(100000);
    status = m_files.CopyFile(from, m_folder / "Big.bak");
  }
  EXPECT_EQ(status, kStatusFailed);
  EXPECT_EQ(ReadTestFile(m_folder / "Big.bak"), "the backup");
  EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"Big.bak", "Big.cdb"}));
}

TEST_F(PosixFileSystemTest, ReplaceAndRemove) {
  WriteTestFile(m_folder / "new.tmp", "new");
  WriteTestFile(m_folder / "Stock.cdb", "old");
  ASSERT_EQ(m_files.ReplaceFile(m_folder / "new.tmp", m_folder / "Stock.cdb"), kStatusOk);
  EXPECT_EQ(ReadTestFile(m_folder / "Stock.cdb"), "new");
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"Stock.cdb"});
  // The first rename used up the source name, so the second fails and must leave the target as it
  // was.
  EXPECT_EQ(m_files.ReplaceFile(m_folder / "new.tmp", m_folder / "Stock.cdb"), kStatusFailed);
  EXPECT_EQ(ReadTestFile(m_folder / "Stock.cdb"), "new");

  ASSERT_EQ(m_files.RemoveFile(m_folder / "Stock.cdb"), kStatusOk);
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{});
  EXPECT_EQ(m_files.RemoveFile(m_folder / "Stock.cdb"), kStatusFailed);
}

TEST_F(PosixFileSystemTest, FileExistsForAnythingAtThePath) {
  WriteTestFile(m_folder / "file.cdb", "x");
  ::mkdir((m_folder / "folder").c_str(), 0700);
  ASSERT_EQ(::symlink("file.cdb", (m_folder / "link.cdb").c_str()), 0);
  // FileExists follows links, so this one is judged by its absent target and counts as missing.
  ASSERT_EQ(::symlink("gone.cdb", (m_folder / "dangling.cdb").c_str()), 0);
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"file.cdb", true},
               {"link.cdb", true},
               {"folder", true},
               {"dangling.cdb", false},
               {"missing.cdb", false}};
  for (const Case& test : cases) {
    EXPECT_EQ(m_files.FileExists(m_folder / test.name), test.exists) << test.name;
  }
}

TEST_F(PosixFileSystemTest, FindFilesListsPlainFilesOfTheExtensionInNameOrder) {
  // ".cdb" is nothing but the extension and still matches, while "cdb" is shorter than the
  // extension and cannot.
  for (const char* name : {"b.cdb", "A.CDB", "c.Cdb", ".cdb", "d.cdbx", "e.txt", "cdb", "f.bak"}) {
    WriteTestFile(m_folder / name, name);
  }
  ::mkdir((m_folder / "folder.cdb").c_str(), 0700);
  ASSERT_EQ(::symlink("b.cdb", (m_folder / "link.cdb").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (m_folder / "dangling.cdb").c_str()), 0);
  // Byte order puts "." before capitals and capitals before small letters. The link to a file is
  // listed; the folder and the link to nothing are not.
  const std::vector<std::string> expected = {".cdb", "A.CDB", "b.cdb", "c.Cdb", "link.cdb"};
  for (const std::string& folder : {m_folder.Path(), m_folder.Path() + "/"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> names = {"left over"};
    ASSERT_EQ(m_files.FindFiles(folder, ".cdb", &names), kStatusOk);
    EXPECT_EQ(names, expected);
    // No match is a success with an empty list, and the names of the previous call are gone.
    ASSERT_EQ(m_files.FindFiles(folder, ".CSM", &names), kStatusOk);
    EXPECT_EQ(names, std::vector<std::string>{});
  }
}

TEST_F(PosixFileSystemTest, FindFilesInAMissingFolderFails) {
  // The list is cleared before the folder is opened, so a failure leaves no old names in it.
  std::vector<std::string> names = {"left over"};
  EXPECT_EQ(m_files.FindFiles(m_folder / "none/", ".cdi", &names), kStatusFailed);
  EXPECT_EQ(names, std::vector<std::string>{});
}

// Gives the permission bits with setuid, setgid and sticky, or 0 when the path cannot be examined.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The replacement of a file is made beside it, under a name of its own, with
// the permission bits of the file it replaces or, for a new one, the umask's.
TEST_F(PosixFileSystemTest, ReplacementsTakeAFreshNameAndTheModeOfWhatTheyReplace) {
  const std::string target = m_folder / "Orders.cdb";
  // With this umask a new file asked for as 0666 gets 0640. The shared case expects 0664, which
  // the umask would cut to 0640, so it shows that the mode of an existing file is carried over
  // whole.
  const mode_t umaskWas = ::umask(027);
  struct Case {
    const char* what;
    mode_t existing;  // 0: no file there yet
    mode_t expected;
  } cases[] = {{"new file", 0, 0640}, {"private file", 0600, 0600}, {"shared file", 0664, 0664}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ::unlink(target.c_str());
    if (test.existing != 0) {
      WriteTestFile(target, "old");
      ::chmod(target.c_str(), test.existing);
    }
    std::unique_ptr<File> first, second;
    std::string firstPath, secondPath;
    ASSERT_EQ(m_files.CreateReplacement(target, "", &first, &firstPath), kStatusOk);
    // Both replacements of one target are open at once, so their names have to differ. The second
    // is later thrown away without touching the target.
    ASSERT_EQ(m_files.CreateReplacement(target, "", &second, &secondPath), kStatusOk);
    EXPECT_NE(firstPath, secondPath);
    std::string stoodFor;
    EXPECT_TRUE(IsReplacementName(firstPath.substr(m_folder.Path().size() + 1), &stoodFor));
    EXPECT_EQ(stoodFor, "Orders.cdb");
    EXPECT_EQ(ModeOf(firstPath), test.expected);
    ASSERT_EQ(first->Write("new", 3), kStatusOk);
    ASSERT_EQ(first->Flush(), kStatusOk);
    first.reset();
    second.reset();
    ASSERT_EQ(m_files.ReplaceFile(firstPath, target), kStatusOk);
    ASSERT_EQ(m_files.RemoveFile(secondPath), kStatusOk);
    EXPECT_EQ(ReadTestFile(target), "new");
    EXPECT_EQ(ModeOf(target), test.expected);
    EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"Orders.cdb"});
  }
  ::umask(umaskWas);
}

TEST_F(PosixFileSystemTest, AFolderLockExcludesEveryOtherHolderUntilReleased) {
  std::unique_ptr<FolderLock> held, other;
  ASSERT_EQ(m_files.LockFolder(m_folder.Path(), "sync.lock", 0, &held), kStatusOk);
  ASSERT_TRUE(held);
  // Another opening is refused at once, or after the wait it was given.
  EXPECT_EQ(m_files.LockFolder(m_folder.Path(), "sync.lock", 0, &other), kStatusFolderBusy);
  // The wait is polled in steps of 50, 50 and 20 milliseconds, and the lock is reported busy once
  // 120 have passed.
  EXPECT_EQ(m_files.LockFolder(m_folder.Path() + "/", "sync.lock", 120, &other), kStatusFolderBusy);
  EXPECT_FALSE(other);
  // Another process is refused too.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixFileSystem files;
    std::unique_ptr<FolderLock> lock;
    // Leaves by _exit so that the child does not run the exit handlers and destructors it
    // inherited from the test process.
    _exit(files.LockFolder(m_folder.Path(), "sync.lock", 0, &lock) == kStatusFolderBusy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The child's inherited copy of the descriptor also kept the lock alive. It is gone because the
  // child has been waited for, so this close releases the lock.
  held.reset();
  EXPECT_EQ(m_files.LockFolder(m_folder.Path(), "sync.lock", 0, &other), kStatusOk);
  // Releasing the lock leaves the lock file in place, and later holders open the same one.
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"sync.lock"});
  // A lock file that cannot be made is a failure of its own.
  EXPECT_EQ(m_files.LockFolder(m_folder / "missing", "sync.lock", 0, &held), kStatusFailed);
}

TEST_F(PosixFileSystemTest, LeftoverReplacementsOfOurFilesAreRemovedAndNothingElse) {
  // The names taken as leftovers have six characters after ".tmp", so an empty ending and the five
  // of "A1b2C" stay. "notes.txt" has the right form but is turned down by the callback.
  for (const char* name : {"Orders.cdb.tmpA1b2C3", "Orders.bak.tmpzzzzzz", "notes.txt.tmpA1b2C3",
                           "Orders.cdb.tmp", "Orders.cdb.tmpA1b2C", "Orders.cdb"}) {
    WriteTestFile(m_folder / name, name);
  }
  // Removing this link must take the link alone and leave the file it points to.
  ASSERT_EQ(::symlink("Orders.cdb", (m_folder / "Orders.cdb.tmpLINK00").c_str()), 0);
  ::mkdir((m_folder / "Orders.cdb.tmpFOLDER").c_str(), 0700);
  RemoveLeftoverReplacements(m_folder.Path(), [](const std::string& target) {
    return target == "Orders.cdb" || target == "Orders.bak";
  });
  EXPECT_EQ(m_folder.Names(),
            (std::vector<std::string>{"Orders.cdb", "Orders.cdb.tmp", "Orders.cdb.tmpA1b2C",
                                      "Orders.cdb.tmpFOLDER", "notes.txt.tmpA1b2C3"}));
  EXPECT_EQ(ReadTestFile(m_folder / "Orders.cdb"), "Orders.cdb");
}

TEST_F(PosixFileSystemTest, CheckFolderWantsAnExistingFolderOfAnyBytes) {
  WriteTestFile(m_folder / "file", "x");
  // Not UTF-8 and not in any code page: a Linux name all the same.
  const std::string odd = m_folder.Path() + "/\x81\xFF?*";
  ::mkdir(odd.c_str(), 0700);
  ASSERT_EQ(::symlink(odd.c_str(), (m_folder / "link").c_str()), 0);
  // A link is followed to its folder. A plain file is reported as kMissing just like a path with
  // nothing there, with or without the slash at the end.
  struct Case {
    std::string folder;
    FolderProblem problem;
  } cases[] = {{m_folder.Path(), FolderProblem::kNone},
               {m_folder.Path() + "/", FolderProblem::kNone},
               {odd + "/", FolderProblem::kNone},
               {m_folder / "link/", FolderProblem::kNone},
               {m_folder / "file", FolderProblem::kMissing},
               {m_folder / "file/", FolderProblem::kMissing},
               {m_folder / "gone/", FolderProblem::kMissing}};
  for (const Case& test : cases) {
    EXPECT_EQ(m_files.CheckFolder(test.folder), test.problem) << test.folder;
  }
}

}  // namespace
}  // namespace mero
