// The record-contents line shows the same text on every build and in every
// locale: this file runs in the Linux log tests and, under Wine, in the
// Windows platform tests, over the locales each system has.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "log/SyncLog.h"

namespace mero {
namespace {

const std::string kPrefix = "Record contents (first 75 bytes):\n    ";

// The bytes Windows-1252 shows nothing for: controls, DEL, the unassigned five.
bool Hidden(int byte) {
  return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
         byte == 0x90 || byte == 0x9D;
}

// Every byte value, in records of 64 (the line shows at most 75).
std::vector<std::string> AllBytesInRecords() {
  std::vector<std::string> records;
  for (int start = 0; start < 256; start += 64) {
    std::string record;
    for (int byte = start; byte < start + 64; ++byte) record.push_back(static_cast<char>(byte));
    records.push_back(record);
  }
  return records;
}

std::string Shown(const std::string& record) {
  char line[kRecordDumpSize];
  FormatRecordDump(reinterpret_cast<const std::uint8_t*>(record.data()),
                   static_cast<std::uint32_t>(record.size()), line);
  return std::string(line);
}

// "" is the user's default, as the driver selects it for a synchronization:
// a UTF-8 locale on a Linux desktop, the ANSI code page's under Windows.
const char* const kLocales[] = {"",
                                "C",
                                "C.UTF-8",
                                "en_US.UTF-8",
                                "de_DE.UTF-8",
                                "English_United States.1252",
                                "de_DE.ISO-8859-1"};

TEST(RecordDumpRuleTest, EveryByteShowsTheSameInEveryLocale) {
  int tried = 0;
  for (const char* locale : kLocales) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    ++tried;
    SCOPED_TRACE(std::string("locale \"") + locale + "\" = " + std::setlocale(LC_ALL, nullptr));
    for (const std::string& record : AllBytesInRecords()) {
      std::string expected = kPrefix;
      for (char byte : record) expected += Hidden(static_cast<unsigned char>(byte)) ? '.' : byte;
      EXPECT_EQ(Shown(record), expected);
    }
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_GE(tried, 2) << "neither the default nor the C locale could be selected";
}

TEST(RecordDumpRuleTest, HandheldTextsInTheirCodePage) {
  std::setlocale(LC_ALL, "");
  // "Café 5€ – naïve" in Windows-1252, then bytes 1252 leaves unassigned.
  const std::string record = "Caf\xE9 5\x80 \x96 na\xEFve\x81\x8D\x8F\x90\x9D\x7F\t";
  EXPECT_EQ(Shown(record), kPrefix + "Caf\xE9 5\x80 \x96 na\xEFve.......");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace mero
