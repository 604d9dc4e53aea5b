// A real DatabaseConduit over the in-memory handheld with one database,
// "Orders", of one text field, and its .cdb and .bak files in a user folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conduit/testing/ConduitTestFixture.h"
#include "sync/testing/SyncRecords.h"

namespace mero {
namespace testing {

class SyncFixture : public OrdersFixture<ConduitFolderTest> {
 public:
  /// Opens both sides as the driver does.
  void Open() {
    std::strcpy(props_->currentName, "Orders");
    props_->currentRemoteName = props_->currentName;
    ASSERT_EQ(conduit_->OpenHandheldDatabase(), kStatusOk);
    ASSERT_EQ(conduit_->OpenDesktopDatabase(), kStatusOk);
    test_.sync.ClearTrace();
  }
  DesktopDatabase& Desktop() { return *conduit_->DesktopDb(); }
  std::vector<Rec> DesktopRecords() { return Records(Desktop()); }
};

}  // namespace testing
}  // namespace mero
