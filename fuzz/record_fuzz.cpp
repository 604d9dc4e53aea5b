// Decodes arbitrary handheld bytes under a layout taken from the input's
// first bytes, in both format versions, and encodes the result back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/HandheldCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: field count (at most 15); then 3 bytes per field: type, size.
  const std::size_t count = data[0] & 0x0F;
  if (size < 1 + 3 * count) return 0;
  std::vector<mero::FieldDescriptor> fields(count);
  for (std::size_t i = 0; i < count; ++i) {
    fields[i].m_type = data[1 + 3 * i] % 6;
    fields[i].m_size = static_cast<std::uint16_t>(data[2 + 3 * i] << 8 | data[3 + 3 * i]);
  }
  const std::size_t start = 1 + 3 * count;
  // An exact copy, so that a read past the record's bytes is caught.
  std::vector<std::uint8_t> bytes(data + start, data + size);
  std::vector<std::uint8_t> buffer(mero::kRecordBufferSize);
  for (std::int32_t version : {0, 2}) {
    mero::DesktopRecord record;
    if (mero::DecodeRecordValues(bytes.data(), bytes.size(), fields, version, &record) != 0)
      continue;
    std::size_t encoded = 0;
    // Any status will do: what is looked for is a crash or a read out of bounds.
    static_cast<void>(
        mero::EncodeRecordValues(record, fields, version, buffer.data(), buffer.size(), &encoded));
  }
  return 0;
}
