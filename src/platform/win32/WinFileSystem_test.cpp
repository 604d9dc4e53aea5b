/*
 * Runs WinFileSystem against real files on the disk, each test in a temporary folder of its own. A
 * test usually lays out files with WriteWhole, makes the call in question through m_files, then
 * checks contents with ReadWhole and the whole listing with AllFiles, so that a stray temporary
 * file shows up too. The helpers go through m_files themselves: a break in creating, reading or
 * listing files fails many tests at once. Raw Win32 calls are used for what the interface does not
 * offer, such as folders, wide names and device handles.
 */
#include "platform/win32/WinFileSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conduit/DatabaseName.h"
#include "platform/ReplacementNames.h"
#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// A fresh folder under the temp folder, emptied and removed afterwards.
class WinFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
    // The process id and the test name keep parallel runs and other tests apart. The trailing
    // backslash is relied on: PathOf and RemoveTree append names directly, and several tests cut
    // off the last character to get the bare folder.
    m_folder = std::string(temp) + "mero-files-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    ASSERT_TRUE(CreateDirectoryA(m_folder.c_str(), nullptr)) << m_folder;
  }

  void TearDown() override { RemoveTree(m_folder); }

  // Deletes depth first, since RemoveDirectoryA only takes an empty folder. `folder` must end with
  // its separator.
  static void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Following these two would recurse without end or climb into the parent. In a do-while,
        // `continue` still runs the condition, so the search moves on to the next entry.
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(folder + name + "\\");
        } else {
          DeleteFileA((folder + name).c_str());
        }
      } while (FindNextFileA(search, &found));
      // The search holds the folder open, so it is closed before the folder is removed.
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  std::string PathOf(const std::string& name) const { return m_folder + name; }

  // An ASSERT here leaves only this helper: the test is marked as failed but carries on. The File
  // goes at the end of the scope, so that none is open on the name when a test then copies or
  // renames over it.
  void WriteWhole(const std::string& name, const std::string& bytes) {
    std::unique_ptr<File> file;
    ASSERT_EQ(m_files.CreateForWrite(PathOf(name), &file), kStatusOk);
    ASSERT_EQ(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), kStatusOk);
    ASSERT_EQ(file->Flush(), kStatusOk);
  }

  // Failures come back as text instead of contents, so the comparison in the test shows which step
  // went wrong; ASSERT cannot be used in a function that returns a value.
  std::string ReadWhole(const std::string& name) {
    std::unique_ptr<File> file;
    if (m_files.OpenForRead(PathOf(name), &file) != kStatusOk) return "<cannot open>";
    std::string bytes;
    char chunk[7];  // small, so that reads end in the middle of the file
    std::uint32_t got = 0;
    // A read of 0 bytes marks the end: 22 bytes arrive as 7, 7, 7, 1 and then 0.
    do {
      if (file->Read(chunk, sizeof chunk, &got) != kStatusOk) return "<read failed>";
      bytes.append(chunk, got);
    } while (got > 0);
    return bytes;
  }

  // The empty extension matches every plain file. The names come sorted by bytes, so expected
  // lists must be written in that order.
  std::vector<std::string> AllFiles() {
    std::vector<std::string> names;
    EXPECT_EQ(m_files.FindFiles(m_folder, "", &names), kStatusOk);
    return names;
  }

  WinFileSystem m_files;
  std::string m_folder;
};

TEST_F(WinFileSystemTest, WrittenBytesReadBackWithSizeAndSeek) {
  // The length is given because the text holds a NUL, which would otherwise cut it to 14 bytes.
  // Line ends, the NUL and bytes above 0x7F would each show a translation on the way.
  const std::string bytes("line one\r\nline\0two\r\n\xff\x80", 22);
  WriteWhole("data.cdb", bytes);
  EXPECT_EQ(ReadWhole("data.cdb"), bytes);

  std::unique_ptr<File> file;
  ASSERT_EQ(m_files.OpenForRead(PathOf("data.cdb"), &file), kStatusOk);
  EXPECT_EQ(file->Size(), bytes.size());
  // Offset 10 is just past the first line end, which leaves 12 bytes for a buffer of 32: a short
  // read is a success. The read after it succeeds as well and reports 0 bytes.
  ASSERT_EQ(file->Seek(10), kStatusOk);
  char tail[32];
  std::uint32_t got = 0;
  ASSERT_EQ(file->Read(tail, sizeof tail, &got), kStatusOk);
  EXPECT_EQ(std::string(tail, got), bytes.substr(10));
  ASSERT_EQ(file->Read(tail, sizeof tail, &got), kStatusOk);
  EXPECT_EQ(got, 0u);
}

TEST_F(WinFileSystemTest, CreateForWriteEmptiesAnExistingFile) {
  WriteWhole("data.cdb", "a longer first version");
  // Shorter than the first version, so that bytes left from it would show.
  WriteWhole("data.cdb", "short");
  EXPECT_EQ(ReadWhole("data.cdb"), "short");
}

TEST_F(WinFileSystemTest, OpeningWhatIsNotAReadableFileFails) {
  ASSERT_TRUE(CreateDirectoryA(PathOf("folder.cdb").c_str(), nullptr));
  for (const std::string& path :
       {PathOf("missing.cdb"), PathOf("folder.cdb"), PathOf("no-such-folder\\x.cdb")}) {
    // A new pointer for each path, so that the null check speaks for this call alone.
    std::unique_ptr<File> file;
    EXPECT_EQ(m_files.OpenForRead(path, &file), kStatusFailed) << path;
    EXPECT_EQ(file, nullptr) << path;
  }
  std::unique_ptr<File> file;
  EXPECT_EQ(m_files.CreateForWrite(PathOf("no-such-folder\\x.cdb"), &file), kStatusFailed);
  EXPECT_EQ(file, nullptr);
}

TEST_F(WinFileSystemTest, CopyReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  WriteWhole("Orders.cdb", "new contents\r\n");
  // The old target has 31 bytes and the source 14, so a copy written over it without cutting it
  // would leave a tail.
  WriteWhole("Orders.bak", "old contents that were longer\r\n");
  ASSERT_EQ(m_files.CopyFile(PathOf("Orders.cdb"), PathOf("Orders.bak")), kStatusOk);
  EXPECT_EQ(ReadWhole("Orders.bak"), "new contents\r\n");
  EXPECT_EQ(ReadWhole("Orders.cdb"), "new contents\r\n");
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"Orders.bak", "Orders.cdb"}));
}

TEST_F(WinFileSystemTest, CopyOntoANewName) {
  WriteWhole("Orders.cdb", "contents\r\n");
  ASSERT_EQ(m_files.CopyFile(PathOf("Orders.cdb"), PathOf("Orders.bak")), kStatusOk);
  EXPECT_EQ(ReadWhole("Orders.bak"), "contents\r\n");
}

TEST_F(WinFileSystemTest, FailedCopyLeavesTheTargetAsItWas) {
  WriteWhole("Orders.bak", "kept\r\n");
  // The source is missing: the target must keep its bytes and no temporary file may stay beside
  // it.
  EXPECT_EQ(m_files.CopyFile(PathOf("missing.cdb"), PathOf("Orders.bak")), kStatusFailed);
  EXPECT_EQ(ReadWhole("Orders.bak"), "kept\r\n");
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"Orders.bak"});
}

TEST_F(WinFileSystemTest, ReplaceRenamesOverAnExistingFile) {
  WriteWhole("Orders.new", "fresh\r\n");
  WriteWhole("Orders.cdb", "stale\r\n");
  ASSERT_EQ(m_files.ReplaceFile(PathOf("Orders.new"), PathOf("Orders.cdb")), kStatusOk);
  EXPECT_EQ(ReadWhole("Orders.cdb"), "fresh\r\n");
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"Orders.cdb"});
  // The first rename used up the source name, so the same call now fails, and the failure must not
  // cost the target.
  EXPECT_EQ(m_files.ReplaceFile(PathOf("Orders.new"), PathOf("Orders.cdb")), kStatusFailed);
  EXPECT_EQ(ReadWhole("Orders.cdb"), "fresh\r\n");
}

TEST_F(WinFileSystemTest, AFileOpenForReadingCanStillBeCopiedAndReadAgain) {
  WriteWhole("Orders.cdb", "old\r\n");
  std::unique_ptr<File> reader;
  ASSERT_EQ(m_files.OpenForRead(PathOf("Orders.cdb"), &reader), kStatusOk);
  // The open file is the source here. On the target, an open File would make the rename fail.
  EXPECT_EQ(m_files.CopyFile(PathOf("Orders.cdb"), PathOf("Orders.bak")), kStatusOk);
  EXPECT_EQ(ReadWhole("Orders.bak"), "old\r\n");
  EXPECT_EQ(ReadWhole("Orders.cdb"), "old\r\n");
  char bytes[8];
  std::uint32_t got = 0;
  ASSERT_EQ(reader->Read(bytes, sizeof bytes, &got), kStatusOk);
  EXPECT_EQ(std::string(bytes, got), "old\r\n");
}

TEST_F(WinFileSystemTest, RemoveAndExists) {
  WriteWhole("App.csm", "x");
  ASSERT_TRUE(CreateDirectoryA(PathOf("Folder.csm").c_str(), nullptr));
  EXPECT_TRUE(m_files.FileExists(PathOf("App.csm")));
  EXPECT_TRUE(m_files.FileExists(PathOf("Folder.csm")));
  EXPECT_FALSE(m_files.FileExists(PathOf("Other.csm")));

  EXPECT_EQ(m_files.RemoveFile(PathOf("App.csm")), kStatusOk);
  EXPECT_FALSE(m_files.FileExists(PathOf("App.csm")));
  // Removing a file that is already gone is a failure, not a silent success.
  EXPECT_EQ(m_files.RemoveFile(PathOf("App.csm")), kStatusFailed);
}

// The names the rules of this file system refuse as devices open devices
// here, extension and folder notwithstanding; those they let through give
// plain files.
TEST_F(WinFileSystemTest, DeviceNamesOfTheRulesAreDevicesHere) {
  const FileNameRules rules = m_files.NameRules();
  struct Case {
    const char* name;
    bool device;
  };
  // NUL stands for them all: the others need a console or a port to open.
  const Case cases[] = {{"NUL", true},    {"nul.cdb", true},    {"Nul.a.b", true},
                        {"NUL ", true},   {"NULL", false},      {"CONSOLE", false},
                        {"x.NUL", false}, {"Orders.cdb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPlainDatabaseName(c.name, rules), !c.device);
    // The extension is added to each name, so "nul.cdb" is opened as "nul.cdb.cdb". OPEN_ALWAYS
    // creates the names that are no devices as plain files in the test folder, and a device
    // answers with a file type other than disk.
    HANDLE handle = CreateFileA(PathOf(std::string(c.name) + ".cdb").c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(handle) != FILE_TYPE_DISK, c.device);
    // Closed so that TearDown can delete the file.
    CloseHandle(handle);
  }
}

TEST_F(WinFileSystemTest, FindFilesMatchesTheEndingOfPlainFilesOnly) {
  // Near misses: ".cdbx" and ".CDB2" only begin like ".cdb", and a Win32 wildcard could match them
  // by their 8.3 short names; "c.cdb.bak" has it in the middle and "cdb" lacks the dot.
  for (const char* name : {"b.cdb", "B.CDB2", "a.CDB", "Upper.Cdb", "long-name.cdbx", "c.cdb.bak",
                           "cdb", "x.cdi", "y.csm"}) {
    WriteWhole(name, "x");
  }
  // Has the right ending but is a folder, so no list may name it.
  ASSERT_TRUE(CreateDirectoryA(PathOf("folder.cdb").c_str(), nullptr));

  struct Case {
    const char* extension;
    std::vector<std::string> expected;  // sorted by bytes: upper case first
  };
  // "Upper.Cdb" precedes "a.CDB" because "U" (0x55) is a smaller byte than "a" (0x61).
  const Case cases[] = {
      {".cdb", {"Upper.Cdb", "a.CDB", "b.cdb"}},
      {".CDB", {"Upper.Cdb", "a.CDB", "b.cdb"}},
      {".bak", {"c.cdb.bak"}},
      {".cdi", {"x.cdi"}},
      {".csm", {"y.csm"}},
      {".txt", {}},
  };
  for (const Case& c : cases) {
    // The entry put in beforehand must vanish: the list is replaced, not added to, even when
    // nothing matches.
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(m_files.FindFiles(m_folder, c.extension, &names), kStatusOk) << c.extension;
    EXPECT_EQ(names, c.expected) << c.extension;
  }
}

TEST_F(WinFileSystemTest, FindFilesTakesTheFolderWithOrWithoutItsSeparator) {
  WriteWhole("one.cdi", "x");
  const std::string bare = m_folder.substr(0, m_folder.size() - 1);
  for (const std::string& folder : {m_folder, bare, bare + "/"}) {
    std::vector<std::string> names;
    EXPECT_EQ(m_files.FindFiles(folder, ".cdi", &names), kStatusOk) << folder;
    EXPECT_EQ(names, std::vector<std::string>{"one.cdi"}) << folder;
  }
}

TEST_F(WinFileSystemTest, FindFilesInAnEmptyOrMissingFolder) {
  ASSERT_TRUE(CreateDirectoryA(PathOf("empty").c_str(), nullptr));
  std::vector<std::string> names{"left over"};
  EXPECT_EQ(m_files.FindFiles(PathOf("empty\\"), ".cdb", &names), kStatusOk);
  EXPECT_TRUE(names.empty());

  // Filled again, since a failed search must empty the list too.
  names = {"left over"};
  EXPECT_EQ(m_files.FindFiles(PathOf("missing\\"), ".cdb", &names), kStatusFailed);
  EXPECT_TRUE(names.empty());
}

// The replacement of a file is a new file beside it under a name of its own,
// never the file of an earlier replacement.
TEST_F(WinFileSystemTest, ReplacementsTakeAFreshNameBesideTheTarget) {
  WriteWhole("Orders.cdb", "old");
  std::unique_ptr<File> first, second;
  std::string firstPath, secondPath;
  ASSERT_EQ(m_files.CreateReplacement(PathOf("Orders.cdb"), "", &first, &firstPath), kStatusOk);
  // Asked for while the first replacement still exists, so the second has to find another name.
  ASSERT_EQ(m_files.CreateReplacement(PathOf("Orders.cdb"), "", &second, &secondPath), kStatusOk);
  EXPECT_NE(firstPath, secondPath);
  std::string target;
  // Only the name is examined, with the folder cut off. It must be recognized as a replacement and
  // yield the name of its target.
  EXPECT_TRUE(IsReplacementName(firstPath.substr(m_folder.size()), &target));
  EXPECT_EQ(target, "Orders.cdb");
  ASSERT_EQ(first->Write("new", 3), kStatusOk);
  ASSERT_EQ(first->Flush(), kStatusOk);
  // Both are closed first, as Windows refuses to rename or delete them while they are open here.
  first.reset();
  second.reset();
  ASSERT_EQ(m_files.ReplaceFile(firstPath, PathOf("Orders.cdb")), kStatusOk);
  ASSERT_EQ(m_files.RemoveFile(secondPath), kStatusOk);
  EXPECT_EQ(ReadWhole("Orders.cdb"), "new");
  EXPECT_EQ(AllFiles(), std::vector<std::string>{"Orders.cdb"});
}

TEST_F(WinFileSystemTest, AFolderLockExcludesEveryOtherHolderUntilReleased) {
  std::unique_ptr<FolderLock> held, other;
  ASSERT_EQ(m_files.LockFolder(m_folder, "sync.lock", 0, &held), kStatusOk);
  // A lock made with LockFileEx belongs to the handle, so a second holder is refused even within
  // one process. A wait of 0 gives up at once.
  EXPECT_EQ(m_files.LockFolder(m_folder, "sync.lock", 0, &other), kStatusFolderBusy);
  // The folder without its separator must lead to the same lock file. Nobody releases the lock
  // during the 120 milliseconds, so the wait ends as busy.
  EXPECT_EQ(m_files.LockFolder(m_folder.substr(0, m_folder.size() - 1), "sync.lock", 120, &other),
            kStatusFolderBusy);
  held.reset();
  EXPECT_EQ(m_files.LockFolder(m_folder, "sync.lock", 0, &other), kStatusOk);
  other.reset();
  // A folder that does not exist is a failure, kept apart from a busy one.
  EXPECT_EQ(m_files.LockFolder(PathOf("missing\\"), "sync.lock", 0, &held), kStatusFailed);
}

TEST_F(WinFileSystemTest, FileNameKeysIgnoreLetterCaseAndSeparators) {
  // Letter case and both kinds of separator differ at several places, yet the keys must be equal.
  EXPECT_EQ(m_files.FileNameKey("C:\\Data/User1\\Orders.CDB"),
            m_files.FileNameKey("c:/data\\user1/orders.cdb"));
  EXPECT_NE(m_files.FileNameKey("C:\\Data\\Orders.cdb"),
            m_files.FileNameKey("C:\\Data\\Order.cdb"));
}

// The ANSI form of a wide name, as an ANSI host gets it from the system.
std::string AnsiForm(const std::wstring& wide) {
  // The length of -1 converts the terminating NUL as well. With no flags set, the system may
  // choose a look-alike letter; where it has none, it puts its default character.
  char ansi[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

TEST_F(WinFileSystemTest, CheckFolderRefusesNamesTheCodePageCannotSpell) {
  WriteWhole("file", "x");
  // Widened byte by byte, which gives the same path for ASCII names.
  std::wstring wideFolder(m_folder.begin(), m_folder.end());
  // Cyrillic has no letters in the Western code page; a macron A has a
  // look-alike, plain A.
  const std::wstring cyrillic = wideFolder + L"\x0416\x0443\x043A";
  // The literal is split because a \x escape takes every hex digit that follows: "d" and "a" would
  // become part of the number.
  const std::wstring macron = wideFolder +
                              L"\x0100"
                              L"dam";
  // Only the wide calls can create these two names exactly.
  ASSERT_TRUE(CreateDirectoryW(cyrillic.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(macron.c_str(), nullptr));
  struct Case {
    std::string folder;
    FolderProblem problem;
  } cases[] = {
      {m_folder, FolderProblem::kNone},
      {m_folder.substr(0, m_folder.size() - 1), FolderProblem::kNone},
      {"\\\\?\\" + m_folder, FolderProblem::kNone},
      {AnsiForm(cyrillic) + "\\", FolderProblem::kOutsideCodePage},
      {AnsiForm(macron) + "\\", FolderProblem::kMissing},
      {PathOf("*") + "\\", FolderProblem::kOutsideCodePage},
      {PathOf("file") + "\\", FolderProblem::kMissing},
      {PathOf("gone") + "\\", FolderProblem::kMissing},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(m_files.CheckFolder(test.folder), test.problem) << test.folder;
  }
  // Removed here by their wide names: RemoveTree sees only the ANSI forms, which do not lead to
  // these folders, and the test folder would stay behind because it is not empty.
  RemoveDirectoryW(cyrillic.c_str());
  RemoveDirectoryW(macron.c_str());
}

}  // namespace
}  // namespace mero
