#include <cstring>

#include "log/SyncLog.h"

namespace mero {
namespace {

constexpr char kRecordDumpPrefix[] = "Record contents (first 75 bytes):\n    ";
constexpr std::uint32_t kRecordDumpBytes = 75;

static_assert(sizeof kRecordDumpPrefix - 1 + kRecordDumpBytes < kRecordDumpSize,
              "the record-contents line always fits its buffer");

// Handheld texts are Windows-1252, so a byte shows as itself when that code
// page gives it a character to see or the blank: not the control bytes, DEL,
// nor the five bytes it leaves unassigned. The rule is this table's, not the
// runtime library's: under isprint a Linux host in a UTF-8 locale showed
// every byte above 127 as "." while Windows showed them as text.
bool ShowsInHandheldCodePage(std::uint8_t byte) {
  switch (byte) {
    case 0x7F:
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
      return false;
    default:
      return byte >= 0x20;
  }
}

}  // namespace

void FormatRecordDump(const std::uint8_t* data, std::uint32_t size, char* buffer) {
  std::size_t length = sizeof kRecordDumpPrefix - 1;
  std::memcpy(buffer, kRecordDumpPrefix, length);
  std::uint32_t shown = data == nullptr ? 0 : (size < kRecordDumpBytes ? size : kRecordDumpBytes);
  for (std::uint32_t i = 0; i < shown; ++i) {
    buffer[length++] = ShowsInHandheldCodePage(data[i]) ? static_cast<char>(data[i]) : '.';
  }
  buffer[length] = '\0';
}

}  // namespace mero
