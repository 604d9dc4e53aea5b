/*
 * Wires the in-memory parts into one platform and fills its handheld with databases. A database is
 * built locally, record by record, then moved into the handheld. Refusals become non-fatal gtest
 * failures, so a refused record is skipped and the rest still go in.
 */
#include "support/TestPlatform.h"

#include <gtest/gtest.h>

namespace mero {

TestPlatform::TestPlatform() {
  platform.sync = &sync;
  platform.log = &log;
  platform.registry = &registry;
  platform.files = &files;
  platform.strings = &strings;
  platform.dialog = &dialog;
}

handheld::Database& TestPlatform::AddDatabase(const std::string& name, std::uint32_t creator,
                                              const std::vector<handheld::Record>& records,
                                              std::uint32_t type) {
  handheld::Database database;
  database.name = name;
  database.creator = creator;
  database.type = type;
  for (const handheld::Record& record : records) {
    const Status status = database.AppendRecord(record);
    EXPECT_EQ(kStatusOk, status) << "record " << record.id << " refused for " << name;
  }
  handheld::Database* added = nullptr;
  const Status status = handheld.AddDatabase(std::move(database), &added);
  if (status != kStatusOk) {
    ADD_FAILURE() << "database \"" << name << "\" refused with " << status;
    // Hand back a scratch database so the caller can go on; the test has failed.
    static handheld::Database scratch;
    // Emptied each time because the static object is shared: a second refused name returns the
    // same reference, without anything written through the first.
    scratch = handheld::Database();
    return scratch;
  }
  return *added;
}

}  // namespace mero
