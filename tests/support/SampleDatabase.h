// The sample databases the tests share, and small builders: the worked
// example (its .cdb text, its fields and the same database built in memory);
// the database of one text field (its records as ID, status and text, on
// the desktop, in a .cdb text, as handheld bytes and in a header block);
// .cdb texts from lines, records from values, and a locale switch.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cdb/NumberLocale.h"
#include "codec/HeaderBlock.h"
#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"
#include "support/TempFolder.h"

namespace mero {
namespace testing {

/// The lines joined, each ending with CR LF.
inline std::string CdbText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

/// Four fields (a number, a 40-character text, two numbers, three bytes) and
/// two records.
inline std::string WorkedExample() {
  return CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 4", "#RECCNT: 2",
                  "#SYNCMODE: *MERGE", "#FLDNUM:1 TYPE:N SIZE:0", "#FLDNUM:2 TYPE:S SIZE:40",
                  "#FLDNUM:3 TYPE:NA SIZE:2", "#FLDNUM:4 TYPE:BA SIZE:3",
                  "0x00A1B2C3,0x0000,12.5,\"Smith, \"\"Jo\"\"\",1,2.25,0A0BFF",
                  "0x00000000,0x0008,-3,\"line one\\nline two\",0,0,000000"});
}

inline std::vector<FieldDescriptor> WorkedExampleFields() {
  return {{kFieldNumber, 0}, {kFieldString, 40}, {kFieldNumberArray, 2}, {kFieldByteArray, 3}};
}

/// Builds desktop-layout values field by field.
class Values {
 public:
  Values& Number(double value) {
    std::uint8_t bytes[kNumberBytes];
    StoreDesktopNumber(value, bytes);
    m_bytes.insert(m_bytes.end(), bytes, bytes + kNumberBytes);
    return *this;
  }
  Values& Text(const std::string& text) {
    // The NUL comes from c_str() in the same copy. (A range insert here
    // trips GCC 12's null-argument warning in optimised builds.)
    const std::size_t at = m_bytes.size();
    m_bytes.resize(at + text.size() + 1);
    std::memcpy(m_bytes.data() + at, text.c_str(), text.size() + 1);
    return *this;
  }
  Values& Bytes(std::initializer_list<std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

inline DesktopRecord MakeRecord(std::uint32_t id, std::uint8_t status, const Values& values) {
  DesktopRecord record;
  record.m_id = id;
  record.m_status = status;
  record.m_data = values.bytes();
  record.m_size = static_cast<std::uint16_t>(values.bytes().size());
  return record;
}

/// The worked example's database as built in memory, marked modified.
inline std::unique_ptr<DesktopDatabase> WorkedExampleDatabase() {
  auto db = std::make_unique<DesktopDatabase>();
  db->SetFields(WorkedExampleFields());
  db->m_syncMode = kSyncModeMerge | kDesktopOverride;
  static_cast<void>(db->AddRecord(MakeRecord(0x00A1B2C3, 0,
                                             Values()
                                                 .Number(12.5)
                                                 .Text("Smith, \"Jo\"")
                                                 .Number(1)
                                                 .Number(2.25)
                                                 .Bytes({0x0A, 0x0B, 0xFF}))));
  static_cast<void>(db->AddRecord(MakeRecord(
      0, kRecordNew,
      Values().Number(-3).Text("line one\r\nline two").Number(0).Number(0).Bytes({0, 0, 0}))));
  db->m_modified = true;
  return db;
}

/// The database of one text field: a single text of no fixed size.
inline std::vector<FieldDescriptor> TextFields() { return {{kFieldString, 0}}; }

/// A desktop record of the text database as the tests write it: ID, status
/// byte, text.
struct DesktopTextRecord {
  std::uint32_t id;
  std::uint8_t status;
  std::string text;
  bool operator==(const DesktopTextRecord& o) const {
    return id == o.id && status == o.status && text == o.text;
  }
};
inline std::ostream& operator<<(std::ostream& out, const DesktopTextRecord& r) {
  return out << "{" << std::hex << r.id << "," << unsigned(r.status) << std::dec << ",\"" << r.text
             << "\"}";
}

/// A handheld record of the text database: ID, attributes, text.
struct HandheldTextRecord {
  std::uint32_t id;
  std::uint8_t attributes;
  std::string text;
  bool operator==(const HandheldTextRecord& o) const {
    return id == o.id && attributes == o.attributes && text == o.text;
  }
};
inline std::ostream& operator<<(std::ostream& out, const HandheldTextRecord& r) {
  return out << "{" << std::hex << r.id << "," << unsigned(r.attributes) << std::dec << ",\""
             << r.text << "\"}";
}

/// The desktop record of `r`: its text and the NUL that ends it.
inline DesktopRecord MakeTextRecord(const DesktopTextRecord& r) {
  DesktopRecord record;
  record.m_id = r.id;
  record.m_status = r.status;
  record.m_data.assign(r.text.begin(), r.text.end());
  record.m_data.push_back(0);
  record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  return record;
}
inline DesktopTextRecord ToTextRecord(const DesktopRecord& record) {
  std::string text(record.m_data.begin(), record.m_data.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return {record.m_id, record.m_status, text};
}

/// The text database holding `records`, marked modified.
inline std::unique_ptr<DesktopDatabase> TextDatabase(const std::vector<DesktopTextRecord>& records,
                                                     std::uint32_t syncMode = kSyncModeMerge) {
  auto db = std::make_unique<DesktopDatabase>();
  db->SetFields(TextFields());
  db->m_syncMode = syncMode;
  for (const DesktopTextRecord& r : records) db->AddRecord(MakeTextRecord(r));
  db->m_modified = true;
  return db;
}

/// The .cdb text of the text database with the sync mode as the file names
/// it ("MERGE", "*MERGE", ...) and `records`, whose texts have no line
/// breaks.
inline std::string TextCdb(const std::string& syncMode,
                           const std::vector<DesktopTextRecord>& records) {
  std::string text = CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 1",
                              "#RECCNT: " + std::to_string(records.size()),
                              "#SYNCMODE: " + syncMode, "#FLDNUM:1 TYPE:S SIZE:0"});
  for (const DesktopTextRecord& r : records) {
    char head[32];
    std::snprintf(head, sizeof head, "0x%08X,0x%04X,\"", static_cast<unsigned>(r.id),
                  static_cast<unsigned>(r.status));
    text += head;
    for (char c : r.text) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += "\"\r\n";
  }
  return text;
}

/// A text as the handheld keeps it: its bytes, the NUL, and a pad to an even
/// length.
inline std::vector<std::uint8_t> TextHandheldBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}
/// The text of handheld bytes: up to the first NUL (a record marked deleted
/// may have no bytes at all).
inline std::string TextOfHandheldBytes(const std::vector<std::uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

/// The header block of the text database with `syncMode` and data source.
inline std::vector<std::uint8_t> TextHeaderBlock(std::uint32_t syncMode,
                                                 const std::string& dsn = "") {
  std::unique_ptr<DesktopDatabase> layout = TextDatabase({}, syncMode);
  layout->m_dsn = dsn;
  std::vector<std::uint8_t> block(kHeaderBlockSize, 0);
  EXPECT_EQ(BuildHeaderBlock(*layout, block.data()), HeaderBlockProblem::kNone);
  return block;
}

/// The locale whose decimal point is the comma; the tests that need it skip
/// when the machine lacks it. Restores the C locale when it ends.
constexpr const char* kCommaLocale = "de_DE.UTF-8";

class ScopedNumberLocale {
 public:
  explicit ScopedNumberLocale(const char* name) : m_selected(SelectNumberLocale(name)) {}
  ~ScopedNumberLocale() { SelectNumberLocale("C"); }
  ScopedNumberLocale(const ScopedNumberLocale&) = delete;
  ScopedNumberLocale& operator=(const ScopedNumberLocale&) = delete;
  bool selected() const { return m_selected; }

 private:
  bool m_selected;
};

#define MERO_REQUIRE_COMMA_LOCALE(scope)                                           \
  ::mero::testing::ScopedNumberLocale scope(::mero::testing::kCommaLocale);        \
  if (!scope.selected()) {                                                         \
    GTEST_SKIP() << "locale " << ::mero::testing::kCommaLocale                     \
                 << " is not installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)"; \
  }

}  // namespace testing
}  // namespace mero
