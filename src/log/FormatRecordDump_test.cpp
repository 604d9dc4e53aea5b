// The record-contents line: which bytes show, and the 75-byte cut.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <initializer_list>
#include <string>

#include "log/SyncLog.h"

namespace mero {
namespace {

// Spelled out again because the formatter's own constant is private to its source file; a change
// to the wording there fails here.
const std::string kDumpPrefix = "Record contents (first 75 bytes):\n    ";

// Builds the string byte by byte, so zeros count as content and values above 127 need no cast at
// the call.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

struct DumpCase {
  const char* name;
  std::string record;
  std::string shown;
};

// The expected text leaves out the prefix. At the limit, 74 x and a y show whole, while the Y
// after 75 x is cut.
const DumpCase kDumpCases[] = {
    {"letters and zeros", Bytes({'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0}), "AB........"},
    {"empty", "", ""},
    {"tab, CR, LF", Bytes({'a', '\t', 'b', '\r', '\n', 'c'}), "a.b..c"},
    {"blank and punctuation print", " ~!\"%\\", " ~!\"%\\"},
    {"DEL and bytes above 127", Bytes({0x7F, 0x80, 0x81, 0xA0, 0xE9, 0xFF, 'z'}),
     Bytes({'.', 0x80, '.', 0xA0, 0xE9, 0xFF, 'z'})},
    {"control bytes", Bytes({1, 0x1B, 0x1F, 0x20}), "... "},
    {"exactly 75", std::string(74, 'x') + "y", std::string(74, 'x') + "y"},
    {"76 cut to 75", std::string(75, 'x') + "Y", std::string(75, 'x')},
    {"long record cut to 75", std::string(300, 'q'), std::string(75, 'q')},
};

TEST(FormatRecordDumpTest, ShowsPrintableBytesOfTheFirst75) {
  // In the "C" locale isprint refuses bytes such as 0xE9, so the cases above 127 pass only while
  // the formatter does not ask the locale.
  ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  for (const DumpCase& test : kDumpCases) {
    SCOPED_TRACE(test.name);
    // Room past the 128 bytes shows any write beyond them.
    char buffer[kRecordDumpSize + 16];
    std::memset(buffer, '#', sizeof buffer);
    FormatRecordDump(reinterpret_cast<const std::uint8_t*>(test.record.data()),
                     static_cast<std::uint32_t>(test.record.size()), buffer);
    // Reading up to the first zero also checks where the terminator was put.
    EXPECT_EQ(std::string(buffer), kDumpPrefix + test.shown);
    EXPECT_EQ(std::string(buffer + kRecordDumpSize, 16), std::string(16, '#'));
  }
}

TEST(FormatRecordDumpTest, NullDataShowsThePrefixAlone) {
  char buffer[kRecordDumpSize];
  FormatRecordDump(nullptr, 0, buffer);
  EXPECT_EQ(std::string(buffer), kDumpPrefix);
}

}  // namespace
}  // namespace mero
