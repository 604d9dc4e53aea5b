/*
 * Checks the registry text format in both directions. Trees built by hand are written, read back
 * and compared node by node; literal lines are read in a small text around them, and both the
 * resulting tree and the problem list are checked. Line numbers, messages and the order of
 * children are compared exactly, so a change of wording, of the header comment or of the sort
 * order shows up here. Tables hold the single-line cases, and a trace names the row that failed.
 */
#include "platform/posix/RegistryFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/RegistryTree.h"

namespace mero {
namespace {

// Bytes `first` to 255 in order; `byte` is an int because an unsigned char would never reach 256
// and end the loop.
std::string AllBytesFrom(int first) {
  std::string bytes;
  for (int byte = first; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

// Two trees are equal when names, order, types and bytes all agree.
void ExpectSameTree(const RegistryNode& a, const RegistryNode& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.name, b.name);
  // ASSERT, unlike EXPECT, leaves this call when the counts differ, so the indexing below stays
  // within both vectors.
  ASSERT_EQ(a.values.size(), b.values.size());
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(a.values[i].name, b.values[i].name);
    EXPECT_EQ(a.values[i].type, b.values[i].type);
    EXPECT_EQ(a.values[i].data, b.values[i].data);
  }
  ASSERT_EQ(a.children.size(), b.children.size());
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    ExpectSameTree(*a.children[i], *b.children[i], where + "\\" + a.children[i]->name);
  }
}

TEST(RegistryFormatTest, EveryByteOfNamesAndValuesRoundTrips) {
  RegistryNode root;
  root.values.push_back({"at the root", 4, std::string("\x01\x02\x03\x04", 4)});
  // Byte b sits at index b - 1 here, as the text starts with byte 1.
  RegistryNode* odd = root.AddChild(AllBytesFrom(1).erase('\\' - 1, 1));  // no "\" in key names
  odd->values.push_back({AllBytesFrom(0), 1, AllBytesFrom(0) + std::string(1, '\0')});
  odd->values.push_back({"", 1, std::string(1, '\0')});  // default value, empty text
  // This value and the next lack the final NUL, so they must go out as hex(1) and come back
  // without one.
  odd->values.push_back({"no NUL", 1, "abc"});
  odd->values.push_back({"empty sz", 1, ""});
  odd->values.push_back({"binary", 3, AllBytesFrom(0)});
  odd->values.push_back({"no bytes", 3, ""});
  odd->values.push_back({"short dword", 4, "ab"});
  odd->values.push_back({"multi", 7, std::string("a\0b\0\0", 5)});
  odd->values.push_back({"big type", 0xFFFFFFFFu, "z"});
  RegistryNode* software = root.AddChild("Software");
  // Five bytes, not four, so this type 4 value is written as hex(4):4f,52,45,20,4d.
  software->AddChild("Orvane")->AddChild("MEROwin")->values.push_back({"Creator", 4, "ORE M"});
  software->AddChild("empty key");
  // Unless "%" is escaped, this would come back starting with "A"; the inner brackets show that
  // only the last one closes the line.
  root.AddChild("%41 [x] ]");

  std::string text = FormatRegistryText(root);
  RegistryNode read;
  std::vector<RegistryProblem> problems;
  ParseRegistryText(text, &read, &problems);
  // The message part runs only on failure, when there is a first problem to print.
  EXPECT_TRUE(problems.empty()) << problems[0].line << ": " << problems[0].message;
  ExpectSameTree(root, read, "");
  EXPECT_EQ(FormatRegistryText(read), text);
}

TEST(RegistryFormatTest, TextOfATypicalRegistry) {
  RegistryNode root;
  RegistryNode* merowin = root.AddChild("Software")->AddChild("Orvane")->AddChild("MEROwin");
  merowin->values.push_back({"LastHotSyncUser", 1, std::string("Jane \"JD\" Doe\\\0", 15)});
  merowin->AddChild("UserList")->values.push_back({"Jane", 1, std::string("/home/jane/\tx\0", 14)});
  // Looked up in lower case, yet the output keeps the spelling the key was made with.
  RegistryNode* desktop = root.FindChild("software")->AddChild("Pilot Desktop");
  desktop->AddChild("Component%0")->values.push_back({"Creator", 4, "OREM"});
  desktop->FindChild("component%0")->values.push_back({"Flags", 3, std::string("\x00\xff", 2)});
  EXPECT_EQ(FormatRegistryText(root),
            "; MERO registry. [key\\path] lines; values: \"name\"=sz:\"text\" | dword:hhhhhhhh |"
            " hex:hh,.. | hex(type):hh,..\n"
            "[Software]\n"
            "[Software\\Orvane]\n"
            "[Software\\Orvane\\MEROwin]\n"
            "\"LastHotSyncUser\"=sz:\"Jane \\\"JD\\\" Doe\\\\\"\n"
            "[Software\\Orvane\\MEROwin\\UserList]\n"
            "\"Jane\"=sz:\"/home/jane/\\x09x\"\n"
            "[Software\\Pilot Desktop]\n"
            "[Software\\Pilot Desktop\\Component%250]\n"
            "\"Creator\"=dword:4d45524f\n"
            "\"Flags\"=hex:00,ff\n");
}

struct ReadCase {
  const char* line;
  std::uint32_t type;
  std::string data;
};

// A \x00 inside sz stays as a byte before the added NUL, which makes six bytes in the second row.
// 0000000A is stored as 0a 00 00 00. hex(1) gets no NUL, unlike sz, so the last row holds two
// bytes.
const ReadCase kReadCases[] = {
    {"\"v\"=sz:\"\"", 1, std::string(1, '\0')},
    {"\"v\"=sz:\"a\\x00\\x41\\\\\\\"\"", 1, std::string("a\0A\\\"\0", 6)},
    {"\"v\"=dword:0000000A", 4, std::string("\x0a\0\0\0", 4)},
    {"\"v\"=hex:", 3, ""},
    {"\"v\"=hex:01, 02 ,FF", 3, "\x01\x02\xff"},
    {"\"v\"=hex(0):7a", 0, "z"},
    {"  \"v\"=hex(1):61,62\t \r", 1, "ab"},
};

TEST(RegistryFormatTest, ReadsEachValueForm) {
  for (const ReadCase& test : kReadCases) {
    SCOPED_TRACE(test.line);
    RegistryNode root;
    std::vector<RegistryProblem> problems;
    ParseRegistryText(std::string("[k]\n") + test.line + "\n", &root, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_NE(root.FindChild("k"), nullptr);
    RegistryValue* value = root.FindChild("k")->FindValue("v");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, test.type);
    EXPECT_EQ(value->data, test.data);
  }
}

struct BadLineCase {
  const char* line;
  const char* message;
};

// The message is that of the first check to fail. Nine dword digits pass the digit check with
// eight and fail on the ninth as leftover text. In "v=sz:"a" the name runs to the second quote, so
// the = is what is missing. "V" clashes with the "v" that the test sets before it.
const BadLineCase kBadLines[] = {
    {"\"v\"=dword:1234567", "bad dword digits"},
    {"\"v\"=dword:123456789", "text after the value"},
    {"\"v\"=dword:-1", "bad dword digits"},
    {"\"v\"=hex:1", "bad hex bytes"},
    {"\"v\"=hex:01,,02", "bad hex bytes"},
    {"\"v\"=hex:0g", "bad hex bytes"},
    {"\"v\"=hex(x):00", "bad hex type"},
    {"\"v\"=hex(4:00", "bad hex type"},
    {"\"v\"=sz:\"open", "bad sz text"},
    {"\"v\"=sz:\"\\q\"", "bad sz text"},
    {"\"v\"=sz:\"\\x4\"", "bad sz text"},
    {"\"v\"=sz:\"a\" b", "text after the value"},
    {"\"v\"=sz:plain", "bad sz text"},
    {"\"v\"=string:\"a\"", "unknown value type"},
    {"\"v\"", "expected = after the value name"},
    {"\"v\" = sz:\"a\"", "expected = after the value name"},
    {"\"v=sz:\"a\"", "expected = after the value name"},
    {"\"unclosed", "bad value name"},
    {"\"V\"=sz:\"again\"", "value set twice in this key"},
    {"v=sz:\"a\"", "not a key, value or comment line"},
    {"]", "not a key, value or comment line"},
};

// Each bad line sits between two good values: only it is left out.
TEST(RegistryFormatTest, ABadLineIsReportedAndLeftOut) {
  for (const BadLineCase& test : kBadLines) {
    SCOPED_TRACE(test.line);
    RegistryNode root;
    std::vector<RegistryProblem> problems;
    ParseRegistryText(
        std::string("; comment\n[k]\n\"v\"=sz:\"first\"\n") + test.line + "\n\"w\"=sz:\"after\"\n",
        &root, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 4);
    EXPECT_EQ(problems[0].message, test.message);
    RegistryNode* key = root.FindChild("k");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 2u);
    // For the "V" row this also shows that the first value wins over the second.
    EXPECT_EQ(key->values[0].data, std::string("first\0", 6));
    EXPECT_EQ(key->values[1].data, std::string("after\0", 6));
  }
}

// In turn: an empty name inside, an empty name in front, no closing bracket, a % with one digit, a
// % with no hex digits, and %5c, which decodes to the separator.
const char* const kBadKeyLines[] = {
    "[a\\\\b]", "[\\a]", "[a", "[a%4]", "[a%zz]", "[a%5cb]",
};

// The values under a key line that cannot be read go with it; the keys
// around it stay.
TEST(RegistryFormatTest, ABadKeyLineTakesItsValuesWithIt) {
  for (const char* keyLine : kBadKeyLines) {
    SCOPED_TRACE(keyLine);
    RegistryNode root;
    std::vector<RegistryProblem> problems;
    ParseRegistryText(std::string("[before]\n\"v\"=dword:00000001\n") + keyLine +
                          "\n\"lost\"=dword:00000002\n\n[after]\n\"v\"=dword:00000003\n",
                      &root, &problems);
    // One problem, for the key line alone: its value is dropped without a report of its own.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 3);
    EXPECT_EQ(problems[0].message, "bad key line; its values are left out");
    ASSERT_EQ(root.children.size(), 2u);
    // Children are sorted by name, so "after" comes first though it was read last.
    EXPECT_EQ(root.children[0]->name, "after");
    EXPECT_EQ(root.children[0]->values.size(), 1u);
    EXPECT_EQ(root.children[1]->name, "before");
    EXPECT_EQ(root.children[1]->values.size(), 1u);
  }
}

TEST(RegistryFormatTest, AValueBeforeAnyKeyIsReported) {
  RegistryNode root;
  std::vector<RegistryProblem> problems;
  ParseRegistryText("\n\"v\"=dword:00000001\n[]\n\"r\"=hex:\n", &root, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[0].message, "value outside a key");
  ASSERT_EQ(root.values.size(), 1u);
  EXPECT_EQ(root.values[0].name, "r");
}

// "a\a\...\a", `depth` names deep.
std::string DeepPath(std::size_t depth) {
  std::string path = "a";
  for (std::size_t i = 1; i < depth; ++i) path += "\\a";
  return path;
}

// A key as deep as any may be is written and read back like any other; a
// line naming a deeper one, however deep, is a bad line, and the file is
// read and written on around it without the stack growing with its depth.
TEST(RegistryFormatTest, KeysDeeperThanAnyRealOneAreBadLines) {
  RegistryNode root;
  RegistryNode* node = &root;
  for (std::size_t i = 0; i < kMaxRegistryDepth; ++i) node = node->AddChild("a");
  node->values.push_back({"bottom", 4, "\x01\x02\x03\x04"});
  const std::string deepest = FormatRegistryText(root);
  // One level too many, then far too many: the first tests the limit itself, the second a depth at
  // which recursion per level would tell.
  for (const std::size_t depth : {kMaxRegistryDepth + 1, std::size_t{100000}}) {
    SCOPED_TRACE(depth);
    RegistryNode read;
    std::vector<RegistryProblem> problems;
    ParseRegistryText(deepest + "[" + DeepPath(depth) + "]\n\"lost\"=dword:00000002\n", &read,
                      &problems);
    ASSERT_EQ(problems.size(), 1u);
    // One comment line, 512 key lines and one value line come first, 514 in all, so the bad line
    // is 515.
    EXPECT_EQ(problems[0].line, static_cast<int>(kMaxRegistryDepth + 3));
    EXPECT_EQ(problems[0].message,
              "bad key line: a key deeper than 512 levels; its values are left out");
    // Equal trees show that neither a part of the deep path nor its value was added.
    ExpectSameTree(root, read, "");
    EXPECT_EQ(FormatRegistryText(read), deepest);
  }
}

// The second section names the same key in another case: its value joins the first one's, and the
// key keeps the name it was made with.
TEST(RegistryFormatTest, KeysSeenTwiceAreMergedAndCrLfLinesRead) {
  RegistryNode root;
  std::vector<RegistryProblem> problems;
  ParseRegistryText("[A\\B]\r\n\"x\"=hex:01\r\n[a\\b]\r\n\"y\"=hex:02\r\n", &root, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(root.children.size(), 1u);
  RegistryNode* b = root.FindChild("a")->FindChild("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->name, "B");
  ASSERT_EQ(b->values.size(), 2u);
  EXPECT_EQ(b->values[1].data, "\x02");
}

}  // namespace
}  // namespace mero
