#include "conduit/DatabaseName.h"

#include <gtest/gtest.h>

#include <string>

namespace mero {
namespace {

TEST(DatabaseNameTest, PlainNamesUnderEachSystemsRules) {
  struct Case {
    std::string name;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"Orders", true, true},
      {"Demo Orders", true, true},
      {"Price.list", true, true},
      {std::string(31, 'n'), true, true},
      {std::string(32, 'n'), false, false},
      {"", false, false},
      // Dots alone are a name like any other: the file keeps its extension.
      {".", true, true},
      {"..", true, true},
      {"...", true, true},
      // Folders, drives and streams.
      {"../Escape", false, false},
      {"sub/dir", false, false},
      {"back\\slash", false, false},
      {"C:drive", true, false},
      {"Notes:stream", true, false},
      {"a<b", true, false},
      {"a>b", true, false},
      {"say \"hi\"", true, false},
      {"a|b", true, false},
      {"why?", true, false},
      {"all*", true, false},
      {"tab\there", false, false},
      {"del\x7F", false, false},
      {"caf\xE9", true, true},
      // Device names, with or without an extension, in any letter case.
      {"CON", true, false},
      {"con", true, false},
      {"Nul.txt", true, false},
      {"PRN.cdb", true, false},
      {"aux.a.b", true, false},
      {"COM1", true, false},
      {"lpt9", true, false},
      {"COM0", true, false},
      {"COM\xB9", true, false},
      {"LPT\xB3.x", true, false},
      {"CONIN$", true, false},
      {"conout$", true, false},
      {"CON .txt", true, false},
      // Names that only look like them.
      {"CONSOLE", true, true},
      {"COM10", true, true},
      {"COM", true, true},
      {"x.CON", true, true},
      {" CON", true, true},
      {"NULL", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainDatabaseName(c.name, kPosixFileNameRules), c.posix) << c.name;
    EXPECT_EQ(IsPlainDatabaseName(c.name, kWindowsFileNameRules), c.windows) << c.name;
  }
}

TEST(DatabaseNameTest, DesktopFileNames) {
  struct Case {
    const char* name;
    const char* extension;
    const char* file;
  };
  const Case cases[] = {
      {"Orders", ".cdb", "Orders.cdb"},
      {"Orders.CDI", ".bak", "Orders.bak"},
      {"Price.list", ".cdb", "Price.list.cdb"},
      {"a.b.cdi", ".cdb", "a.b.cdb"},
      {"Orders.cdb.bak", ".cdb", "Orders.cdb.cdb"},
      // A name of dots is a file beside the others, never the folder or its
      // parent.
      {".", ".cdb", "..cdb"},
      {"..", ".cdb", "...cdb"},
      {"..", ".bak", "...bak"},
      {".cdb", ".cdb", ".cdb"},
      {"*", ".cdi", "*.cdi"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopFileName(c.name, c.extension), c.file) << c.name << " " << c.extension;
  }
}

}  // namespace
}  // namespace mero
