// Builders shared by the image tests: the tests' temp folder and raw file
// bytes made field by field, so that a test states the layout it feeds the reader.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace mero::image::testing {

using TempFolder = ::mero::testing::TempFolder;

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

/// Raw file bytes, appended big-endian.
struct Bytes {
  std::vector<std::uint8_t> b;
  Bytes& U8(std::uint32_t v) { return b.push_back(static_cast<std::uint8_t>(v)), *this; }
  Bytes& U16(std::uint32_t v) { return U8(v >> 8).U8(v); }
  Bytes& U32(std::uint32_t v) { return U16(v >> 16).U16(v); }
  Bytes& Text(const std::string& s) { return b.insert(b.end(), s.begin(), s.end()), *this; }
  Bytes& Name(const std::string& s) {
    Text(s);
    b.resize(b.size() + 32 - s.size(), 0);
    return *this;
  }
};

/// A 78-byte header with the given name, block offsets and entry count.
inline Bytes Header(const std::string& name, std::uint16_t attributes, std::uint32_t appInfo,
                    std::uint32_t sortInfo, std::uint16_t count, std::uint32_t nextList = 0) {
  Bytes h;
  h.Name(name).U16(attributes).U16(3).U32(1000).U32(2000).U32(3000).U32(17);
  h.U32(appInfo).U32(sortInfo).Text("USER").Text("MERO").U32(0x00B02003).U32(nextList).U16(count);
  return h;
}

}  // namespace mero::image::testing
