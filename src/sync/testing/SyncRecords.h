// The records of the tests of the record passes and of the commit: the
// database "Orders" of one text field on the in-memory handheld, and its
// .cdb and .bak files in a user folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "database/DesktopDatabase.h"
#include "support/SampleDatabase.h"
#include "support/TestPlatform.h"

namespace mero {
namespace testing {

constexpr std::uint32_t kOrdersCreator = 0x4D45524F;  // 'MERO'

/// The records of the text database (tests/support/SampleDatabase.h) by
/// the names these tests use.
using Rec = DesktopTextRecord;
using HhRec = HandheldTextRecord;
inline std::vector<std::uint8_t> HandheldBytes(const std::string& text) {
  return TextHandheldBytes(text);
}
inline std::string HandheldText(const std::vector<std::uint8_t>& bytes) {
  return TextOfHandheldBytes(bytes);
}
inline DesktopRecord MakeDesktopRecord(const Rec& r) { return MakeTextRecord(r); }
inline Rec ToRec(const DesktopRecord& record) { return ToTextRecord(record); }

/// Orders on both sides of a test, over a fixture `Base` that gives the
/// test platform (`test_`) and the paths of its user folder (`Path`).
template <class Base>
class OrdersFixture : public Base {
 public:
  static std::vector<FieldDescriptor> Fields() { return TextFields(); }

  /// A database of the test layout holding `records`.
  static std::unique_ptr<DesktopDatabase> Database(const std::vector<Rec>& records,
                                                   std::uint32_t syncMode = kSyncModeMerge) {
    return TextDatabase(records, syncMode);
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
    db.hasAppInfo = true;
    db.appInfo = TextHeaderBlock(syncMode);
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
