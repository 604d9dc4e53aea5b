/*
 * Builds a fixed set of databases in memory, each filled completely before it is moved into the
 * handheld.
 */
#include "merosync/SampleHandheld.h"

#include <string>
#include <utility>

namespace merosync {
namespace {

mero::handheld::Database MakeDatabase(const std::string& name, std::uint32_t type,
                                      std::uint32_t creator) {
  mero::handheld::Database database;
  database.name = name;
  database.type = type;
  database.creator = creator;
  return database;
}

// Stores the text with a closing NUL, so "Paper" takes 6 bytes.
void AddText(mero::handheld::Database& database, std::uint32_t id, const std::string& text) {
  mero::handheld::Record record;
  record.id = id;
  record.bytes.assign(text.begin(), text.end());
  record.bytes.push_back(0);
  database.AppendRecord(std::move(record));
}

}  // namespace

// "Prices" stays without records, which covers the empty database. "MemoDB" has its own fixed
// creator instead of `creator`, so code that selects by creator can be seen to pass it over.
void FillSampleHandheld(mero::handheld::Handheld& handheld, std::uint32_t creator) {
  mero::handheld::Database orders = MakeDatabase("Orders", mero::kUserType, creator);
  AddText(orders, 0x1001, "Pencils");
  AddText(orders, 0x1002, "Paper");
  handheld.AddDatabase(std::move(orders));
  handheld.AddDatabase(MakeDatabase("Prices", mero::kUserType, creator));
  mero::handheld::Database memos = MakeDatabase("MemoDB", 0x44415441 /* DATA */, 0x6D656D6F);
  AddText(memos, 0x2001, "not ours");
  handheld.AddDatabase(std::move(memos));
}

}  // namespace merosync
