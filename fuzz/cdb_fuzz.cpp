// Feeds arbitrary bytes to the .cdb reader as a whole file, through the same
// LineFile and Load as the conduit uses. A file that loads must load again
// with its own layout given as the handheld's, and what the writer makes of
// it must load back with the same layout and records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdb/CdbReader.h"
#include "cdb/CdbWriter.h"
#include "cdb/LineFile.h"
#include "database/DesktopDatabase.h"

namespace {

// A file in memory: read from the fuzzer's bytes, or written into a string.
class BytesFile : public mero::File {
 public:
  explicit BytesFile(std::string bytes) : m_bytes(std::move(bytes)) {}
  mero::Status Read(void* out, std::uint32_t size, std::uint32_t* got) override {
    const std::size_t n =
        m_position < m_bytes.size() ? std::min<std::size_t>(size, m_bytes.size() - m_position) : 0;
    if (n > 0) std::memcpy(out, m_bytes.data() + m_position, n);
    m_position += n;
    *got = static_cast<std::uint32_t>(n);
    return 0;
  }
  mero::Status Write(const void* data, std::uint32_t size) override {
    if (m_bytes.size() < m_position + size) m_bytes.resize(m_position + size);
    std::memcpy(&m_bytes[m_position], data, size);
    m_position += size;
    return 0;
  }
  mero::Status Seek(std::uint64_t position) override {
    m_position = static_cast<std::size_t>(position);
    return 0;
  }
  mero::Status Flush() override { return 0; }
  std::uint64_t Size() override { return m_bytes.size(); }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  std::size_t m_position = 0;
};

mero::Status Load(const std::string& bytes, mero::DesktopDatabase* db, std::uint16_t count,
                  const mero::FieldDescriptor* fields) {
  BytesFile file(bytes);
  mero::LineFile lines(file);
  return mero::ReadCdb(lines, *db, count, fields);
}

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  mero::DesktopDatabase db;
  if (Load(bytes, &db, 0, nullptr) != mero::kStatusOk) return 0;
  if (db.FieldCount() != 0) {
    mero::DesktopDatabase expected;
    Require(Load(bytes, &expected, db.FieldCount(), db.Fields().data()) == mero::kStatusOk);
  }
  // Saved, it must read back; a save may refuse a record that would not.
  // Not a database of no fields and no records: its file ends with its sync
  // mode line, which the reader refuses by the format's own rule.
  if (db.FieldCount() == 0 && db.Records().empty()) return 0;
  BytesFile written("");
  mero::LineFile lines(written);
  db.m_modified = true;
  const mero::Status saved = mero::WriteCdb(db, lines);
  if (saved != mero::kStatusOk || lines.Flush() != mero::kStatusOk) return 0;
  mero::DesktopDatabase again;
  Require(Load(written.bytes(), &again, 0, nullptr) == mero::kStatusOk);
  Require(again.Fields() == db.Fields() && again.Records().size() == db.Records().size());
  auto other = again.Records().begin();
  for (const mero::DesktopRecord& record : db.Records()) {
    Require(other->m_id == record.m_id && other->m_status == record.m_status);
    ++other;
  }
  return 0;
}
