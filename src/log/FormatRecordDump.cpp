#include <cctype>
#include <cstring>

#include "log/SyncLog.h"

namespace mero {
namespace {

constexpr char kRecordDumpPrefix[] = "Record contents (first 75 bytes):\n    ";
constexpr std::uint32_t kRecordDumpBytes = 75;

static_assert(sizeof kRecordDumpPrefix - 1 + kRecordDumpBytes < kRecordDumpSize,
              "the record-contents line always fits its buffer");

}  // namespace

void FormatRecordDump(const std::uint8_t* data, std::uint32_t size, char* buffer) {
  std::size_t length = sizeof kRecordDumpPrefix - 1;
  std::memcpy(buffer, kRecordDumpPrefix, length);
  std::uint32_t shown = data == nullptr ? 0 : (size < kRecordDumpBytes ? size : kRecordDumpBytes);
  for (std::uint32_t i = 0; i < shown; ++i) {
    // isprint of the current C locale, which the driver sets for the sync.
    buffer[length++] = std::isprint(data[i]) ? static_cast<char>(data[i]) : '.';
  }
  buffer[length] = '\0';
}

}  // namespace mero
