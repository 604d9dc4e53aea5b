// merosync.exe's output charsets, the Windows code pages: run under Wine in
// the platform tests.
#include <gtest/gtest.h>

#include <string>

#include "merosync/TextEncoding.h"

namespace merosync {
namespace {

// Checks `OutputCharset` by converting UTF-8 and comparing both the bytes and the count of
// replaced characters. A round trip through `HandheldToUtf8` comes first, then a table of charset
// names, then names `Open` must refuse. One counter serves throughout because `Convert` zeroes it
// on entry.
std::string EveryDefinedByte() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    // Windows-1252 assigns these five bytes no character, so they're left out of the round trip;
    // 250 bytes remain.
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) {
      bytes += static_cast<char>(b);
    }
  }
  return bytes;
}

TEST(WindowsOutputCharsetTest, ACodePageTakesWhatItHasAndCountsTheRest) {
  OutputCharset codePage;
  ASSERT_TRUE(codePage.Open(kHandheldCharset));
  std::size_t unconvertible = 0;
  EXPECT_EQ(codePage.Convert(HandheldToUtf8(EveryDefinedByte()), &unconvertible),
            EveryDefinedByte());
  EXPECT_EQ(unconvertible, 0u);
  // U+65E5 and U+1F600 (a pair of UTF-16 units): no form in the code page.
  EXPECT_EQ(codePage.Convert("a\xE6\x97\xA5z\xF0\x9F\x98\x80", &unconvertible), "a?z?");
  EXPECT_EQ(unconvertible, 2u);

  // Replacement is per character, not per byte: in ASCII the two-byte é and three-byte € give one
  // "?" each, hence 2.
  const struct {
    const char* charset;
    std::string utf8;
    std::string converted;
    std::size_t unconvertible;
  } cases[] = {
      {"ASCII", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf? ?", 2},
      {"CP850", "Caf\xC3\xA9", "Caf\x82", 0},
      {"IBM437", "\xC3\xA9", "\x82", 0},
      {"1252", "\xE2\x82\xAC", "\x80", 0},
      {"UTF-8", "Caf\xC3\xA9 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xF0\x9F\x98\x80", 0},
      {"CP65001", "\xE2\x82\xAC", "\xE2\x82\xAC", 0},
  };
  for (const auto& c : cases) {
    OutputCharset charset;
    ASSERT_TRUE(charset.Open(c.charset)) << c.charset;
    EXPECT_EQ(charset.Convert(c.utf8, &unconvertible), c.converted) << c.charset;
    EXPECT_EQ(unconvertible, c.unconvertible) << c.charset;
  }
  // "CP" has no digits left once its prefix is stripped; "CP99999" parses but fails
  // `IsValidCodePage`.
  for (const char* unknown : {"NO-SUCH-CHARSET", "CP", "CP99999", ""}) {
    EXPECT_FALSE(OutputCharset().Open(unknown)) << unknown;
  }
  // The number depends on the console, so only the prefix is fixed.
  EXPECT_EQ(TerminalCharset().compare(0, 2, "CP"), 0) << TerminalCharset();
}

}  // namespace
}  // namespace merosync
