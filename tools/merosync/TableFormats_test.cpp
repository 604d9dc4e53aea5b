// The forms a record table is written in and the charset work under them:
// the code page decoded through iconv, escapes for terminals, CSV cells a
// spreadsheet keeps as text, JSON that a JSON parser reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "merosync/RecordTable.h"
#include "merosync/TextEncoding.h"

namespace merosync {
namespace {

// Every byte a text can hold: all but NUL, which ends it.
std::string EveryTextByte() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

bool IsUndefinedInCodePage(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

TEST(TextEncodingTest, CodePageBytesDecodeAndConvertBack) {
  const struct {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},  // euro sign, Y with diaeresis
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},        // undefined: the C1 control of the same number
      {"tab\tand\r\n", "tab\tand\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(HandheldToUtf8(c.bytes), c.utf8) << c.bytes;

  // Back to the code page through iconv: every defined byte as it was, the
  // five undefined ones counted as having no form there.
  OutputCharset codePage;
  ASSERT_TRUE(codePage.Open(kHandheldCharset));
  std::string defined;
  for (unsigned char b : EveryTextByte()) {
    if (!IsUndefinedInCodePage(b)) defined += static_cast<char>(b);
  }
  std::size_t unconvertible = 0;
  EXPECT_EQ(codePage.Convert(HandheldToUtf8(defined), &unconvertible), defined);
  EXPECT_EQ(unconvertible, 0u);
  EXPECT_EQ(codePage.Convert(HandheldToUtf8("a\x81z\x90"), &unconvertible), "a?z?");
  EXPECT_EQ(unconvertible, 2u);

  OutputCharset ascii;
  ASSERT_TRUE(ascii.Open("ASCII"));
  EXPECT_EQ(ascii.Convert(HandheldToUtf8("Caf\xE9 \x80"), &unconvertible), "Caf? ?");
  EXPECT_EQ(unconvertible, 2u);
  EXPECT_FALSE(OutputCharset().Open("NO-SUCH-CHARSET"));
}

TEST(TextEncodingTest, ControlsAreEscapedAndLineBreaksShownAsOne) {
  const struct {
    std::string utf8;
    std::string shown;
  } cases[] = {
      {"\x1B[31mred", "\\x1B[31mred"},
      {"one\r\ntwo\nthree\rfour", "one\\ntwo\\nthree\\nfour"},
      {"del\x7F", "del\\x7F"},
      {"csi\xC2\x9B"
       "2J",
       "csi\\x9B2J"},  // the one-character CSI of C1
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.utf8), c.shown) << c.utf8;
  EXPECT_EQ(CharacterCount("Caf\xC3\xA9 \xE2\x82\xAC"), 6u);
  EXPECT_TRUE(IsUtf8("utf8"));
  EXPECT_TRUE(IsUtf8("UTF-8"));
  EXPECT_FALSE(IsUtf8("UTF-16"));
}

TEST(CsvFieldTest, FormulasStayTextAndSeparatorsAreQuoted) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
      {"\t=1", "\"'\t=1\""},
      {"-Infinity", "\"'-Infinity\""},
      {"-2.5", "-2.5"},  // a number is a value, not a formula
      {"+1e5", "+1e5"},
      {"-1.25e-3", "-1.25e-3"},
      {"a=b", "a=b"},
      {"Smith, Jo", "\"Smith, Jo\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

TableCell Text(const std::string& bytes) { return {CellKind::kText, bytes, {}}; }
TableCell Number(double value) { return {CellKind::kNumber, "", {value}}; }

RecordTable NastyTable() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  RecordTable table;
  table.columns = {"id", "1:S", "2:N", "3:NA"};
  table.rows.push_back({{CellKind::kLabel, "0x00000001", {}},
                        Text(EveryTextByte()),
                        Number(nan),
                        {CellKind::kNumbers, "", {inf, -inf, 0.1, -0.0}}});
  table.rows.push_back({{CellKind::kLabel, "0x00000002", {}},
                        Text("\"quoted\" \\ back"),
                        Number(1e308),
                        {CellKind::kNumbers, "", {}}});
  return table;
}

TEST(JsonFormatTest, EveryValueParsesBack) {
  for (bool asciiOnly : {false, true}) {
    SCOPED_TRACE(asciiOnly);
    const std::string json = FormatAsJson(NastyTable(), asciiOnly);
    // No control character raw, in either form; only ASCII in the second.
    for (std::size_t i = 0; i < json.size(); ++i) {
      const auto c = static_cast<unsigned char>(json[i]);
      ASSERT_TRUE(c >= 0x20 || c == '\n') << "byte " << i;
      ASSERT_NE(c, 0x7F) << "byte " << i;
      if (asciiOnly) {
        ASSERT_LT(c, 0x80) << "byte " << i;
      }
      if (c == 0xC2 && i + 1 < json.size()) {
        ASSERT_GE(static_cast<unsigned char>(json[i + 1]), 0xA0) << "C1 control at " << i;
      }
    }
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << json;
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["id"], "0x00000001");
    EXPECT_EQ(parsed[0]["1:S"], HandheldToUtf8(EveryTextByte()));
    EXPECT_EQ(parsed[0]["2:N"], "NaN");
    EXPECT_EQ(parsed[0]["3:NA"], nlohmann::json::parse(R"(["Infinity", "-Infinity", 0.1, -0.0])"));
    EXPECT_EQ(parsed[1]["1:S"], "\"quoted\" \\ back");
    EXPECT_EQ(parsed[1]["2:N"].get<double>(), 1e308);
    EXPECT_EQ(parsed[1]["3:NA"], nlohmann::json::array());
  }
  EXPECT_EQ(FormatAsJson(RecordTable{}), "[\n]\n");
}

TEST(TextFormatTest, ColumnsLineUpByCharactersNotBytes) {
  RecordTable table;
  table.heading = {"database: Caf\xE9"};
  table.columns = {"1:S", "2:N"};
  table.rows.push_back({Text("\xE9t\xE9"), Number(1)});
  table.rows.push_back({Text("a\x1B"), Number(2)});
  table.rows[0][1].text = "1";
  table.rows[1][1].text = "2";
  EXPECT_EQ(FormatAsText(table),
            "database: Caf\xC3\xA9\n"
            "1:S    2:N\n"
            "\xC3\xA9t\xC3\xA9    1\n"
            "a\\x1B  2\n");
}

}  // namespace
}  // namespace merosync
