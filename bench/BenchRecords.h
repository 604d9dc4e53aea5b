// The record layout every benchmark uses: a number, a 40-character text, two
// numbers and three bytes per record.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec/HandheldCodec.h"
#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"

namespace mero::bench {

inline std::vector<FieldDescriptor> BenchFields() {
  return {{kFieldNumber, 0}, {kFieldString, 40}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}};
}

/// The desktop values of record `i`.
inline std::vector<std::uint8_t> BenchValues(std::uint32_t i) {
  std::uint8_t values[8 + 41 + 16 + 3] = {};
  StoreDesktopNumber(i * 1.25, values);
  std::string text = "Customer " + std::to_string(i) + ", \"north\" office";
  text.resize(40, 'x');
  std::memcpy(values + 8, text.data(), 40);
  StoreDesktopNumber(-0.5 * i, values + 49);
  StoreDesktopNumber(1e6 / (i + 1), values + 57);
  values[65] = static_cast<std::uint8_t>(i);
  values[66] = 0x7F;
  values[67] = 0xFF;
  return std::vector<std::uint8_t>(std::begin(values), std::end(values));
}

/// The handheld bytes of record `i`; empty when it cannot be encoded.
inline std::vector<std::uint8_t> BenchHandheldBytes(std::uint32_t i) {
  DesktopRecord record;
  record.m_data = BenchValues(i);
  record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  std::vector<std::uint8_t> buffer(kRecordBufferSize);
  HandheldRecord out = {};
  out.bufferSize = kRecordBufferSize;
  out.buffer = buffer.data();
  if (EncodeHandheldRecord(record, BenchFields(), 2, &out) != kStatusOk) return {};
  buffer.resize(out.recordSize);
  return buffer;
}

}  // namespace mero::bench
