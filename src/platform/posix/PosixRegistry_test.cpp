/*
 * Checks the text-file registry from the outside: tests change keys and values, then compare
 * result codes, the exact file text and the reported problem lines. The fixture supplies a
 * temporary folder and collects reports, while small helpers write, read and list through the key
 * interface. To see what the file holds, a test calls CurrentUser() again, since that call parses
 * the file; a key already open answers from its tree in memory. Failure tests first put a plain
 * file, a folder, a size limit or damaged text in the way. The last test swaps environment
 * variables instead.
 */
#include "platform/posix/PosixRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/RegistryTree.h"
#include "platform/posix/testing/TempFolderForTests.h"

namespace mero {
namespace {

// A saved file begins with this line, so the tests that compare whole files put it before the
// expected keys. It must match the writer's text byte for byte.
const std::string kFileComment =
    "; MERO registry. [key\\path] lines; values: \"name\"=sz:\"text\" | dword:hhhhhhhh |"
    " hex:hh,.. | hex(type):hh,..\n";

// The size counts the closing NUL, which c_str() guarantees, so "Jane" is stored as 5 bytes.
// Expected data in the tests carries that NUL too.
std::int32_t SetString(RegistryKey* key, const std::string& name, const std::string& text) {
  return key->SetValue(name, kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

std::int32_t SetDword(RegistryKey* key, const std::string& name, std::uint32_t number) {
  return key->SetValue(name, kRegDword, &number, 4);
}

// The value as type and bytes, or the failure code.
struct ReadValue {
  std::int32_t result = -1;
  std::uint32_t type = 0;
  std::string data;
};

// Asks twice: a null buffer first yields the size, then a buffer of that size takes the bytes. For
// an empty value &data[0] is still not null, so the second call takes the copying path with 0
// bytes.
ReadValue Query(RegistryKey* key, const std::string& name) {
  ReadValue value;
  std::uint32_t size = 0;
  value.result = key->QueryValue(name, &value.type, nullptr, &size);
  if (value.result != kRegOk) return value;
  value.data.assign(size, '\0');
  value.result = key->QueryValue(name, &value.type, &value.data[0], &size);
  return value;
}

// Stops at the first result other than kRegOk, so a name of 300 bytes or more would end the list
// early, just as running out of keys does.
std::vector<std::string> SubKeys(RegistryKey* key) {
  std::vector<std::string> names;
  char name[300];
  for (std::uint32_t i = 0; key->EnumSubKey(i, name, sizeof name) == kRegOk; ++i) {
    names.push_back(name);
  }
  return names;
}

// The registries made here report into m_reported through `this`, so neither they nor their keys
// may outlive the fixture.
class PosixRegistryTest : public ::testing::Test {
 protected:
  // The result may be a temporary: keys share the loaded state, which has its own copy of the path
  // and the reporter, and go on working once the registry is gone.
  PosixRegistry Open(const std::string& path) {
    return PosixRegistry(path, [this](const std::string& line) { m_reported.push_back(line); });
  }

  TempFolderForTests m_folder;
  // Declared after m_folder because its initializer uses it. The merosync folder does not exist
  // yet, so the first successful save has to make it.
  std::string m_path = m_folder / "merosync/registry";
  std::vector<std::string> m_reported;
};

TEST_F(PosixRegistryTest, ChangesAreInTheFileAtOnceAndReadBack) {
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> merowin;
  // The root key dies at the end of this statement; merowin shares ownership of the tree, which
  // keeps its node alive.
  ASSERT_EQ(registry.CurrentUser()->CreateSubKey("Software\\Orvane\\MEROwin", &merowin), kRegOk);
  ASSERT_EQ(SetString(merowin.get(), "LastHotSyncUser", "Jane"), kRegOk);
  std::unique_ptr<RegistryKey> users;
  ASSERT_EQ(merowin->CreateSubKey("UserList", &users), kRegOk);
  ASSERT_EQ(SetString(users.get(), "Jane", "/home/jane/"), kRegOk);
  // Set after UserList was made, yet expected above it in the file: a key's values are written
  // before its subkeys.
  ASSERT_EQ(SetDword(merowin.get(), "Count", 0x500), kRegOk);
  EXPECT_EQ(ReadTestFile(m_path), kFileComment +
                                      "[Software]\n"
                                      "[Software\\Orvane]\n"
                                      "[Software\\Orvane\\MEROwin]\n"
                                      "\"LastHotSyncUser\"=sz:\"Jane\"\n"
                                      "\"Count\"=dword:00000500\n"
                                      "[Software\\Orvane\\MEROwin\\UserList]\n"
                                      "\"Jane\"=sz:\"/home/jane/\"\n");
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"merosync"});
  struct stat info;
  ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::unique_ptr<RegistryKey> again;
  ASSERT_EQ(Open(m_path).CurrentUser()->OpenSubKey("Software\\Orvane\\MEROwin\\UserList", &again),
            kRegOk);
  ReadValue folder = Query(again.get(), "Jane");
  EXPECT_EQ(folder.result, kRegOk);
  EXPECT_EQ(folder.type, kRegSz);
  // The length is given because a plain literal would stop at the NUL: 11 characters and the
  // terminator make 12.
  EXPECT_EQ(folder.data, std::string("/home/jane/\0", 12));
  EXPECT_TRUE(m_reported.empty());
}

// Setting a value to what it holds already rewrites nothing: a sync that
// changes nothing leaves the registry file as it is.
TEST_F(PosixRegistryTest, AnUnchangedValueLeavesTheFileAlone) {
  {
    std::unique_ptr<RegistryKey> merowin;
    ASSERT_EQ(Open(m_path).CurrentUser()->CreateSubKey("Software\\Orvane\\MEROwin", &merowin),
              kRegOk);
    ASSERT_EQ(SetString(merowin.get(), "LastHotSyncUser", "Jane"), kRegOk);
  }
  struct stat before {};
  ASSERT_EQ(::stat(m_path.c_str(), &before), 0);
  std::unique_ptr<RegistryKey> merowin;
  // The key exists already, so CreateSubKey adds nothing and does not save.
  ASSERT_EQ(Open(m_path).CurrentUser()->CreateSubKey("Software\\Orvane\\MEROwin", &merowin),
            kRegOk);
  // SetValue does reach Save, which finds the formatted text equal to what is on disk and returns
  // before writing.
  ASSERT_EQ(SetString(merowin.get(), "LastHotSyncUser", "Jane"), kRegOk);
  struct stat after {};
  ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
  // A rewrite renames a new file over the old one, so an unchanged inode number shows that no
  // write took place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // "June" is as long as "Jane": the file size would not reveal this change, but the inode does.
  ASSERT_EQ(SetString(merowin.get(), "LastHotSyncUser", "June"), kRegOk);
  ASSERT_EQ(::stat(m_path.c_str(), &after), 0);
  // Both files exist until the rename, so the new one cannot have been given the old one's number.
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(PosixRegistryTest, ValuesKeepTheirTypeAndEveryByte) {
  std::string allBytes;
  // The counter is an int because a char could not reach 256 to end the loop.
  for (int byte = 0; byte < 256; ++byte) allBytes.push_back(static_cast<char>(byte));
  // The cases aim at what a text format could lose: quotes, backslashes and high bytes, an empty
  // name, a string without its NUL that must not gain one, data of no bytes, and a name made of
  // bytes 1 to 255 under a type that has no named constant here.
  struct Case {
    std::string name;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {"text", kRegSz, "Tab\there \"quoted\" back\\slash \xe9\xff" + std::string(1, '\0')},
      {"", kRegSz, std::string(1, '\0')},
      {"unterminated", kRegSz, "abc"},
      {"number", kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {"binary", kRegBinary, allBytes},
      {"empty", kRegBinary, ""},
      {allBytes.substr(1), 7, std::string("a\0b\0\0", 5)},
  };
  {
    PosixRegistry registry = Open(m_path);
    std::unique_ptr<RegistryKey> key;
    ASSERT_EQ(registry.CurrentUser()->CreateSubKey("Odd \x01%]\xe9", &key), kRegOk);
    for (const Case& test : cases) {
      ASSERT_EQ(key->SetValue(test.name, test.type, test.data.data(),
                              static_cast<std::uint32_t>(test.data.size())),
                kRegOk);
    }
  }
  std::unique_ptr<RegistryKey> key;
  // \xe9 and \xc9 differ by 0x20, as the two cases of an ASCII letter do, but lie outside ASCII
  // and so remain different names.
  ASSERT_EQ(Open(m_path).CurrentUser()->OpenSubKey("odd \x01%]\xc9", &key), kRegNotFound)
      << "only ASCII letters fold";
  ASSERT_EQ(Open(m_path).CurrentUser()->OpenSubKey("ODD \x01%]\xe9", &key), kRegOk);
  for (const Case& test : cases) {
    ReadValue value = Query(key.get(), test.name);
    EXPECT_EQ(value.result, kRegOk) << test.name;
    EXPECT_EQ(value.type, test.type) << test.name;
    EXPECT_EQ(value.data, test.data) << test.name;
  }
}

TEST_F(PosixRegistryTest, QueryValueFollowsTheSizeRules) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(Open(m_path).CurrentUser()->CreateSubKey("K", &key), kRegOk);
  ASSERT_EQ(SetString(key.get(), "Name", "MERO"), kRegOk);
  // "MERO" with its NUL takes 5 bytes. A buffer of 4 gets nothing at all, not a cut-off string,
  // while the size still comes back as 5 so that the caller can try again.
  struct Case {
    const char* name;
    bool withData;
    std::uint32_t sizeIn;
    std::int32_t result;
    std::uint32_t sizeOut;
    std::string bytes;  // the buffer afterwards
  } cases[] = {
      {"size asked", false, 0, kRegOk, 5, "#######"},
      {"exact", true, 5, kRegOk, 5, std::string("MERO\0##", 7)},
      {"roomy", true, 7, kRegOk, 5, std::string("MERO\0##", 7)},
      {"one short", true, 4, kRegMoreData, 5, "#######"},
      {"none", true, 0, kRegMoreData, 5, "#######"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    char buffer[7];
    // The filler shows stray writes: bytes past the fifth, or any byte after kRegMoreData, must
    // still be '#'.
    std::memset(buffer, '#', sizeof buffer);
    std::uint32_t type = 0;
    std::uint32_t size = test.sizeIn;
    EXPECT_EQ(key->QueryValue("NAME", &type, test.withData ? buffer : nullptr, &size), test.result);
    // The type is filled in even when the data does not fit.
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, test.sizeOut);
    EXPECT_EQ(std::string(buffer, sizeof buffer), test.bytes);
  }
  std::uint32_t size = 9;
  std::uint32_t type = 77;
  EXPECT_EQ(key->QueryValue("Missing", &type, nullptr, &size), kRegNotFound);
  // A missing name returns before either output is touched, so the starting 9 and 77 must survive.
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(type, 77u);
  // With all three pointers null the call only tells whether the value exists.
  EXPECT_EQ(key->QueryValue("Name", nullptr, nullptr, nullptr), kRegOk);
}

TEST_F(PosixRegistryTest, NamesIgnoreCaseAndKeepTheFirstSpelling) {
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(registry.CurrentUser()->CreateSubKey("Software\\Pilot Desktop", &key), kRegOk);
  ASSERT_EQ(SetDword(key.get(), "Creator", 1), kRegOk);
  // Finds the value made as "Creator" and replaces its type and bytes in place, so the file shows
  // one value under the first spelling.
  ASSERT_EQ(SetString(key.get(), "CREATOR", "now text"), kRegOk);
  std::unique_ptr<RegistryKey> same;
  ASSERT_EQ(registry.CurrentUser()->CreateSubKey("SOFTWARE\\pilot desktop", &same), kRegOk);
  // `same` comes from a second CurrentUser() with a tree of its own, so this reads what `key`
  // saved to the file.
  ReadValue value = Query(same.get(), "creator");
  EXPECT_EQ(value.type, kRegSz);
  EXPECT_EQ(value.data, std::string("now text\0", 9));
  EXPECT_EQ(ReadTestFile(m_path), kFileComment +
                                      "[Software]\n"
                                      "[Software\\Pilot Desktop]\n"
                                      "\"Creator\"=sz:\"now text\"\n");
}

TEST_F(PosixRegistryTest, SubKeysEnumerateInUpperCasedNameOrderAcrossReads) {
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> root = registry.CurrentUser();
  std::unique_ptr<RegistryKey> key;
  // "a\\deeper" goes through the existing "A", so the root gains four subkeys, not five.
  for (const char* name : {"b", "_x", "A", "C", "a\\deeper"}) {
    ASSERT_EQ(root->CreateSubKey(name, &key), kRegOk) << name;
  }
  // '_' (0x5F) sorts after 'C' (0x43) but before 'b' (0x62). Comparing upper-cased names puts "_x"
  // last; lower-cased ones would put it first.
  const std::vector<std::string> expected = {"A", "b", "C", "_x"};
  // The first check sees the order kept while keys are added, the second the order after parsing
  // the file.
  EXPECT_EQ(SubKeys(root.get()), expected);
  EXPECT_EQ(SubKeys(Open(m_path).CurrentUser().get()), expected);
}

TEST_F(PosixRegistryTest, EnumSubKeyNeedsRoomForTheNameAndItsNul) {
  std::unique_ptr<RegistryKey> root = Open(m_path).CurrentUser();
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(root->CreateSubKey("Short", &key), kRegOk);
  ASSERT_EQ(root->CreateSubKey(std::string(100, 'L'), &key), kRegOk);
  // The long name sorts first, so it has index 0 although it was made second. It needs 100 + 1
  // bytes and "Short" needs 5 + 1; one byte less must give kRegMoreData.
  struct Case {
    std::uint32_t index;
    std::uint32_t capacity;
    std::int32_t result;
    std::string name;
  } cases[] = {
      {0, 101, kRegOk, std::string(100, 'L')},
      {0, 100, kRegMoreData, "#"},
      {1, 6, kRegOk, "Short"},
      {1, 5, kRegMoreData, "#"},
      {1, 0, kRegMoreData, "#"},
      {2, 200, kRegNoMoreItems, "#"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.index) + " in " + std::to_string(test.capacity));
    char name[200];
    std::memset(name, '#', sizeof name);
    // Makes the untouched buffer read as "#", so a failed call that wrote even part of a name
    // would show.
    name[1] = '\0';
    EXPECT_EQ(root->EnumSubKey(test.index, name, test.capacity), test.result);
    EXPECT_EQ(std::string(name), test.name);
  }
}

TEST_F(PosixRegistryTest, KeyPaths) {
  std::unique_ptr<RegistryKey> root = Open(m_path).CurrentUser();
  std::unique_ptr<RegistryKey> key;
  // A single trailing backslash is accepted; a leading or doubled one, or a backslash alone, is
  // refused below.
  ASSERT_EQ(root->CreateSubKey("A\\B\\", &key), kRegOk);
  ASSERT_EQ(SetDword(key.get(), "v", 9), kRegOk);
  struct Case {
    const char* path;
    std::int32_t open;
  } cases[] = {
      {"A\\B", kRegOk},      {"a\\b\\", kRegOk},       {"A\\C", kRegNotFound},
      {"\\A", kRegNotFound}, {"A\\\\B", kRegNotFound}, {"\\", kRegNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    key = std::make_unique<PosixRegistry>(m_path)->CurrentUser();  // a non-null start
    EXPECT_EQ(root->OpenSubKey(test.path, &key), test.open);
    // The key is reset before the path is looked at, so a failed open must clear the one it was
    // given.
    EXPECT_EQ(key != nullptr, test.open == kRegOk);
  }
  for (const char* bad : {"\\A", "A\\\\B", "\\"}) {
    EXPECT_EQ(root->CreateSubKey(bad, &key), kRegNotFound) << bad;
    EXPECT_EQ(key, nullptr);
  }
  std::unique_ptr<RegistryKey> b;
  ASSERT_EQ(root->OpenSubKey("A\\B", &b), kRegOk);
  ASSERT_EQ(b->OpenSubKey("", &key), kRegOk);  // the key itself
  EXPECT_EQ(Query(key.get(), "v").result, kRegOk);
  // "A" alone shows that the refused paths were turned down before a node was added.
  EXPECT_EQ(SubKeys(root.get()), std::vector<std::string>{"A"});
}

// No key is made deeper than the file can hold, from the root or from a key
// below it; a refused key leaves the file as it was.
TEST_F(PosixRegistryTest, KeysAreNeverMadeDeeperThanTheFileReadsBack) {
  // Builds a path of `depth` names, for example "k\\k\\k" for 3.
  auto path = [](std::size_t depth) {
    std::string text = "k";
    for (std::size_t i = 1; i < depth; ++i) text += "\\k";
    return text;
  };
  std::unique_ptr<RegistryKey> root = Open(m_path).CurrentUser();
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(root->CreateSubKey(path(500), &key), kRegOk);
  std::unique_ptr<RegistryKey> middle;
  // A key opened by path must carry its depth of 500, as the limit is checked against that plus
  // the new names.
  ASSERT_EQ(root->OpenSubKey(path(500), &middle), kRegOk);
  const std::string before = ReadTestFile(m_path);
  // 500 + 13 is 513, one too deep, while the 12 further down gives 512 and is accepted. These
  // numbers are tied to kMaxRegistryDepth and must change with it.
  EXPECT_EQ(middle->CreateSubKey(path(13), &key), kRegNotFound);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(root->CreateSubKey(path(kMaxRegistryDepth + 1), &key), kRegNotFound);
  EXPECT_EQ(ReadTestFile(m_path), before);
  ASSERT_EQ(middle->CreateSubKey(path(12), &key), kRegOk);
  ASSERT_EQ(SetDword(key.get(), "v", 7), kRegOk);
  // Read back from the file, the deepest key holds its value.
  ASSERT_EQ(Open(m_path).CurrentUser()->OpenSubKey(path(kMaxRegistryDepth), &key), kRegOk);
  EXPECT_EQ(Query(key.get(), "v").result, kRegOk);
  EXPECT_TRUE(m_reported.empty());
}

TEST_F(PosixRegistryTest, EachCurrentUserReadsTheFileAfresh) {
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> key;
  // Opening never saves, so neither file nor folder exists after this and the test makes the
  // folder itself.
  EXPECT_EQ(registry.CurrentUser()->OpenSubKey("Outside", &key), kRegNotFound);
  ::mkdir((m_folder / "merosync").c_str(), 0700);
  WriteTestFile(m_path, "[Outside]\n\"Name\"=sz:\"edited by hand\"\n");
  ASSERT_EQ(registry.CurrentUser()->OpenSubKey("outside", &key), kRegOk);
  EXPECT_EQ(Query(key.get(), "name").data, std::string("edited by hand\0", 15));
}

// The folder of the file is a plain file: nothing can be written there.
TEST_F(PosixRegistryTest, AChangeThatCannotBeWrittenIsUndone) {
  WriteTestFile(m_folder / "merosync", "not a folder");
  // Loading treats a plain file in the folder's place like a missing registry, so the state counts
  // as writable and the failure comes only when Save tries to make the folder.
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> root = registry.CurrentUser();
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(root->CreateSubKey("A\\B", &key), kRegAccessDenied);
  EXPECT_EQ(key, nullptr);
  // Undoing removes "A", the first key added, and "B" goes with it.
  EXPECT_EQ(root->OpenSubKey("A", &key), kRegNotFound);
  EXPECT_EQ(SetDword(root.get(), "v", 1), kRegAccessDenied);
  EXPECT_EQ(Query(root.get(), "v").result, kRegNotFound);
  const std::string line = m_path + ": its folder cannot be made; the change is undone";
  // One line for each of the two failed changes; reading reported nothing.
  EXPECT_EQ(m_reported, (std::vector<std::string>{line, line}));
  EXPECT_EQ(ReadTestFile(m_folder / "merosync"), "not a folder");
}

TEST_F(PosixRegistryTest, AReplacedValueComesBackWhenTheWriteFails) {
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(Open(m_path).CurrentUser()->CreateSubKey("K", &key), kRegOk);
  ASSERT_EQ(SetString(key.get(), "Name", "old"), kRegOk);
  std::string before = ReadTestFile(m_path);
  {
    // Leaves room for 10 more bytes, so the present text would fit but either 100-character value
    // is too much.
    FileSizeLimitForTests limit(before.size() + 10);
    // This failure restores a saved copy of the old value; the next one drops a newly added value.
    EXPECT_EQ(SetString(key.get(), "Name", std::string(100, 'n')), kRegAccessDenied);
    EXPECT_EQ(SetString(key.get(), "Other", std::string(100, 'o')), kRegAccessDenied);
  }
  // The two queries check the tree in memory, and the line after them checks the file.
  EXPECT_EQ(Query(key.get(), "Name").data, std::string("old\0", 4));
  EXPECT_EQ(Query(key.get(), "Other").result, kRegNotFound);
  EXPECT_EQ(ReadTestFile(m_path), before);
  EXPECT_EQ(m_folder.Names(), std::vector<std::string>{"merosync"});
  // The failed writes must not leave their temporary file behind either.
  EXPECT_EQ(TempFolderForTests::Names(m_folder.Path() + "/merosync"),
            std::vector<std::string>{"registry"});
}

TEST_F(PosixRegistryTest, AFileThatCannotBeReadIsNeverWritten) {
  ASSERT_EQ(::mkdir((m_folder / "merosync").c_str(), 0700), 0);
  // A folder at the file's own path can be opened for reading, so ReadWholeFile has to detect it
  // and return EISDIR itself.
  ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> key;
  EXPECT_EQ(registry.CurrentUser()->CreateSubKey("A", &key), kRegAccessDenied);
  // The single line comes from loading. Save then refuses silently, because the state is marked as
  // not writable.
  EXPECT_EQ(m_reported, std::vector<std::string>{
                            m_path + ": cannot be read (Is a directory); changes are not kept"});
}

const char kDamagedFile[] =
    "[Software\\Orvane\\MEROwin]\n"
    "\"LastHotSyncUser\"=sz:\"Jane\"\n"
    "\"Broken\"=dword:12\n"
    "[Software\\\\Bad]\n"
    "\"Lost\"=sz:\"x\"\n"
    "garbage\n"
    "[Software\\Orvane\\MEROwin\\UserList]\n"
    "\"Jane\"=sz:\"/home/jane/\"\n";

TEST_F(PosixRegistryTest, ADamagedFileKeepsItsGoodLinesAndACopyBeforeItIsRewritten) {
  ::mkdir((m_folder / "merosync").c_str(), 0700);
  WriteTestFile(m_path, kDamagedFile);
  PosixRegistry registry = Open(m_path);
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(registry.CurrentUser()->OpenSubKey("Software\\Orvane\\MEROwin\\UserList", &key),
            kRegOk);
  EXPECT_EQ(Query(key.get(), "Jane").data, std::string("/home/jane/\0", 12));
  const std::vector<std::string> problems = {
      m_path + ":3: bad dword digits",
      m_path + ":4: bad key line; its values are left out",
      m_path + ":6: not a key, value or comment line",
  };
  EXPECT_EQ(m_reported, problems);
  EXPECT_EQ(ReadTestFile(m_path), kDamagedFile) << "reading alone changes nothing";

  // Must be the same registry object, which remembers the last reported text. The new state is
  // still marked as needing a copy, so the change below makes one although nothing was reported
  // again.
  ASSERT_EQ(registry.CurrentUser()->OpenSubKey("Software\\Orvane\\MEROwin", &key), kRegOk);
  EXPECT_EQ(m_reported, problems) << "the same text is not reported twice";
  EXPECT_EQ(Query(key.get(), "Broken").result, kRegNotFound);
  ASSERT_EQ(SetString(key.get(), "LastHotSyncUser", "Joe"), kRegOk);

  EXPECT_EQ(ReadTestFile(m_path + ".bad"), kDamagedFile);
  EXPECT_EQ(m_reported.back(), m_path + ": the file as it was is kept in " + m_path + ".bad");
  // The parent keys get lines of their own, though the damaged file named them only as parts of
  // longer paths.
  EXPECT_EQ(ReadTestFile(m_path), kFileComment +
                                      "[Software]\n"
                                      "[Software\\Orvane]\n"
                                      "[Software\\Orvane\\MEROwin]\n"
                                      "\"LastHotSyncUser\"=sz:\"Joe\"\n"
                                      "[Software\\Orvane\\MEROwin\\UserList]\n"
                                      "\"Jane\"=sz:\"/home/jane/\"\n");
  m_reported.clear();
  // The copy was made by the first save, so a second change must not make or announce another.
  ASSERT_EQ(SetDword(key.get(), "Count", 2), kRegOk);
  // Reads the rewritten file, which must now parse without problems.
  ASSERT_EQ(registry.CurrentUser()->OpenSubKey("Software", &key), kRegOk);
  EXPECT_TRUE(m_reported.empty());
}

TEST_F(PosixRegistryTest, AnOlderCopyOfADamagedFileIsKeptToo) {
  ::mkdir((m_folder / "merosync").c_str(), 0700);
  WriteTestFile(m_path, kDamagedFile);
  // This text differs from the damaged file, so the search passes over ".bad" and takes the first
  // free name, ".bad.1". An identical copy would have been accepted as it stands.
  WriteTestFile(m_path + ".bad", "an older damaged file");
  std::unique_ptr<RegistryKey> key;
  ASSERT_EQ(Open(m_path).CurrentUser()->CreateSubKey("New", &key), kRegOk);
  EXPECT_EQ(ReadTestFile(m_path + ".bad"), "an older damaged file");
  EXPECT_EQ(ReadTestFile(m_path + ".bad.1"), kDamagedFile);
  EXPECT_EQ(TempFolderForTests::Names(m_folder / "merosync"),
            (std::vector<std::string>{"registry", "registry.bad", "registry.bad.1"}));
}

// Sets the environment variables of one case and puts the old ones back.
class EnvironmentForTests {
 public:
  // Clears the three variables as well as saving them, so a case starts with none set whatever the
  // test run inherited.
  EnvironmentForTests() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      m_saved.push_back(value == nullptr ? nullptr : std::make_unique<std::string>(value));
      ::unsetenv(name);
    }
  }
  ~EnvironmentForTests() {
    for (std::size_t i = 0; i < m_saved.size(); ++i) {
      if (m_saved[i]) {
        ::setenv(kNames[i], m_saved[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  // The order matters twice: m_saved runs parallel to it, and the test below lists its values in
  // the same order.
  static constexpr const char* kNames[] = {"MERO_REGISTRY", "XDG_CONFIG_HOME", "HOME"};

 private:
  // A null entry means the variable was not set, which the destructor restores differently from
  // one set to an empty string.
  std::vector<std::unique_ptr<std::string>> m_saved;
};

TEST(DefaultRegistryPathTest, FirstOfTheVariablesThatIsSet) {
  // A null pointer leaves the variable unset; an empty string sets it, yet is passed over in the
  // same way. "relative" is skipped because XDG_CONFIG_HOME counts only when it starts with '/'.
  struct Case {
    const char* mero;
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/srv/reg", "/x", "/home/j", "/srv/reg"},
      {"", "/x", "/home/j", "/x/merosync/registry"},
      {nullptr, "/cfg", "/home/j", "/cfg/merosync/registry"},
      {nullptr, "relative", "/home/j", "/home/j/.config/merosync/registry"},
      {nullptr, "", "/home/j", "/home/j/.config/merosync/registry"},
      {nullptr, nullptr, "/home/j", "/home/j/.config/merosync/registry"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    // Made anew for each case, so values set for one cannot reach the next.
    EnvironmentForTests environment;
    const char* values[] = {test.mero, test.xdg, test.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i] != nullptr) ::setenv(EnvironmentForTests::kNames[i], values[i], 1);
    }
    EXPECT_EQ(DefaultRegistryPath(), test.path);
    // Constructing the registry only stores the path; no file is read before CurrentUser(), so the
    // made-up paths do no harm.
    EXPECT_EQ(PosixRegistry().Path(), test.path);
  }
}

}  // namespace
}  // namespace mero
