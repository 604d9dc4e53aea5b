// Feeds arbitrary bytes to the .cdb reader as a whole file, through the same
// LineFile and Load as the conduit uses.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/DesktopDatabase.h"
#include "database/LineFile.h"

namespace {

class BytesFile : public mero::File {
 public:
  BytesFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  mero::Status Read(void* out, std::uint32_t size, std::uint32_t* got) override {
    const std::size_t n =
        m_position < m_size ? std::min<std::size_t>(size, m_size - m_position) : 0;
    if (n > 0) std::memcpy(out, m_data + m_position, n);
    m_position += n;
    *got = static_cast<std::uint32_t>(n);
    return 0;
  }
  mero::Status Write(const void*, std::uint32_t) override { return 1; }
  mero::Status Seek(std::uint64_t position) override {
    m_position = static_cast<std::size_t>(position);
    return 0;
  }
  mero::Status Flush() override { return 0; }
  std::uint64_t Size() override { return m_size; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesFile file(data, size);
  mero::LineFile lines(file);
  mero::DesktopDatabase db;
  db.m_file = &lines;
  db.Load(0, nullptr);
  db.m_file = nullptr;
  return 0;
}
