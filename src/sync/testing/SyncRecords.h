// The records of the tests of the record passes and of the commit: the
// database "Orders" of one text field on the in-memory handheld, and its
// .cdb and .bak files in a user folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "database/DesktopDatabase.h"
#include "support/TestPlatform.h"

namespace mero {
namespace testing {

constexpr std::uint32_t kOrdersCreator = 0x4D45524F;  // 'MERO'

/// A record as the tests write it: ID, status byte, text.
struct Rec {
  std::uint32_t id;
  std::uint8_t status;
  std::string text;
  bool operator==(const Rec& o) const { return id == o.id && status == o.status && text == o.text; }
};
inline std::ostream& operator<<(std::ostream& out, const Rec& r) {
  return out << "{" << std::hex << r.id << "," << unsigned(r.status) << std::dec << ",\"" << r.text
             << "\"}";
}
/// A handheld record: ID, attributes, text.
struct HhRec {
  std::uint32_t id;
  std::uint8_t attributes;
  std::string text;
  bool operator==(const HhRec& o) const {
    return id == o.id && attributes == o.attributes && text == o.text;
  }
};
inline std::ostream& operator<<(std::ostream& out, const HhRec& r) {
  return out << "{" << std::hex << r.id << "," << unsigned(r.attributes) << std::dec << ",\""
             << r.text << "\"}";
}

inline std::vector<std::uint8_t> HandheldBytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}
inline std::string HandheldText(const std::vector<std::uint8_t>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()),
                     strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
inline DesktopRecord MakeDesktopRecord(const Rec& r) {
  DesktopRecord record;
  record.m_id = r.id;
  record.m_status = r.status;
  record.m_data.assign(r.text.begin(), r.text.end());
  record.m_data.push_back(0);
  record.m_size = static_cast<std::uint16_t>(record.m_data.size());
  return record;
}
inline Rec ToRec(const DesktopRecord& record) {
  std::string text(record.m_data.begin(), record.m_data.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return {record.m_id, record.m_status, text};
}

/// Orders on both sides of a test, over a fixture `Base` that gives the
/// test platform (`test_`) and the paths of its user folder (`Path`).
template <class Base>
class OrdersFixture : public Base {
 public:
  static std::vector<FieldDescriptor> Fields() { return {{kFieldString, 0}}; }

  /// A database of the test layout holding `records`.
  static std::unique_ptr<DesktopDatabase> Database(const std::vector<Rec>& records,
                                                   std::uint32_t syncMode = kSyncModeMerge) {
    auto db = std::make_unique<DesktopDatabase>();
    db->SetFields(Fields());
    db->m_syncMode = syncMode;
    for (const Rec& r : records) db->AddRecord(MakeDesktopRecord(r));
    db->m_modified = true;
    return db;
  }
  /// Writes `records` as Orders`extension` (".cdb" or ".bak").
  void WriteDesktop(const std::string& extension, const std::vector<Rec>& records,
                    std::uint32_t syncMode = kSyncModeMerge) {
    auto db = Database(records, syncMode);
    ASSERT_EQ(SaveDesktopFile(this->test_.files, *db, this->Path("Orders" + extension)), 1);
  }
  /// Loads Orders.cdb, lets `edit` change it and saves it back, as a script
  /// or a spreadsheet edits the desktop file between synchronizations.
  void EditDesktop(const std::function<void(DesktopDatabase&)>& edit) {
    std::unique_ptr<DesktopDatabase> db;
    ASSERT_EQ(LoadDesktopFileInto(this->test_.files, this->Path("Orders.cdb"), &db), kStatusOk);
    edit(*db);
    db->m_modified = true;
    ASSERT_EQ(SaveDesktopFile(this->test_.files, *db, this->Path("Orders.cdb")), 1);
  }
  /// Gives the record `id` of `db` the text and status.
  static void SetText(DesktopDatabase& db, std::uint32_t id, const std::string& text,
                      std::uint8_t status) {
    DesktopRecord* record = nullptr;
    ASSERT_TRUE(db.FindById(id, &record)) << id;
    ASSERT_EQ(record->CopyData(MakeDesktopRecord({id, status, text})), kStatusOk);
    record->m_status = status;
  }
  /// Loads Orders`extension` as it is on disk.
  std::vector<Rec> ReadDesktop(const std::string& extension) {
    std::unique_ptr<DesktopDatabase> db;
    if (LoadDesktopFileInto(this->test_.files, this->Path("Orders" + extension), &db) != kStatusOk)
      return {};
    return Records(*db);
  }
  static std::vector<Rec> Records(const DesktopDatabase& db) {
    std::vector<Rec> out;
    for (const auto& record : db.Records()) out.push_back(ToRec(record));
    return out;
  }
  /// Puts Orders on the handheld with `records` (replacing an earlier one).
  void PutHandheld(const std::vector<HhRec>& records, std::uint16_t syncMode = kSyncModeMerge) {
    std::vector<handheld::Record> list;
    for (const HhRec& r : records) list.push_back({r.id, r.attributes, HandheldBytes(r.text)});
    handheld::Database& db = this->test_.AddDatabase("Orders", kOrdersCreator, list);
    auto layout = Database({}, syncMode);
    db.hasAppInfo = true;
    db.appInfo.assign(kHeaderBlockSize, 0);
    EXPECT_EQ(BuildHeaderBlock(*layout, db.appInfo.data()), HeaderBlockProblem::kNone);
  }
  std::vector<HhRec> Handheld() const {
    std::vector<HhRec> out;
    const handheld::Database* db = this->test_.handheld.FindDatabase("Orders");
    if (db == nullptr) return out;
    for (std::size_t i = 0; i < db->records().size(); ++i) {
      const handheld::Record& r = db->records().At(i);
      out.push_back({r.id, r.attributes, HandheldText(r.bytes)});
    }
    return out;
  }
  /// The handheld as the commit of a synchronization leaves it: the records
  /// it marked deleted are purged then.
  std::vector<HhRec> CommittedHandheld() const {
    std::vector<HhRec> out;
    for (const HhRec& r : Handheld()) {
      if ((r.attributes & kRecAttrDeleted) == 0) out.push_back(r);
    }
    return out;
  }
};

}  // namespace testing
}  // namespace mero
