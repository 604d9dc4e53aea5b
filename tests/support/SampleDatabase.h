// The sample database the tests share (the worked example: its .cdb text,
// its fields and the same database built in memory), and small builders:
// .cdb texts from lines, records from values, and a locale switch.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cdb/NumberLocale.h"
#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"
#include "support/TempFolder.h"

namespace mero {
namespace testing {

/// The lines joined, each ending with CR LF.
inline std::string CdbText(std::initializer_list<std::string> lines) {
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
