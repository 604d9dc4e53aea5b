// The record passes on their own: a RecordSync over the in-memory handheld
// with one database, "Orders", of one text field, and the desktop database
// loaded from its .cdb in a user folder, as the conduit opens them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cdb/DesktopFile.h"
#include "codec/HeaderBlock.h"
#include "log/SyncLog.h"
#include "support/TestPlatform.h"
#include "support/UserFolder.h"
#include "sync/HandheldRecords.h"
#include "sync/RecordSync.h"
#include "sync/testing/SyncRecords.h"

namespace mero {
namespace testing {

/// The test platform and a user folder of the test's own.
class SyncFolderTest : public ::testing::Test, public UserFolder {
 public:
  TestPlatform test_;
};

class RecordSyncFixture : public OrdersFixture<SyncFolderTest> {
 public:
  /// Each SetUp starts as a new conduit does: nothing sent, nothing open.
  void SetUp() override {
    OrdersFixture<SyncFolderTest>::SetUp();
    records_.Sent().Clear();
    desktop_.reset();
  }
  /// Opens both sides as the conduit does for the passes: the handheld
  /// database, and the desktop database of the layout, sync mode and format
  /// version its header block gives, loaded from Orders.cdb when there is one.
  void Open() {
    ASSERT_EQ(test_.sync.OpenDb("Orders", &handle_), kStatusOk);
    const handheld::Database* handheld = test_.handheld.FindDatabase("Orders");
    ASSERT_NE(handheld, nullptr);
    HeaderBlockInfo header;
    ASSERT_EQ(ReadHeaderBlock(handheld->appInfo.data(), handheld->appInfo.size(), &header),
              kStatusOk);
    version_ = header.formatVersion;
    desktop_ = std::make_unique<DesktopDatabase>();
    const std::string path = Path("Orders.cdb");
    desktop_->m_sourceName = path;
    if (test_.files.FileExists(path)) {
      ASSERT_EQ(LoadDesktopFileWith(test_.files, path, *desktop_, header.fieldCount,
                                    header.fields.data()),
                kStatusOk);
    } else {
      ASSERT_EQ(desktop_->InitialiseEmpty(header.fieldCount, header.fields.data()), kStatusOk);
    }
    desktop_->m_syncMode = header.syncMode;
    test_.sync.ClearTrace();
  }

  Status FastSync() { return records_.FastSync(*desktop_, version_); }
  Status SlowSync() {
    return records_.SlowSync(*desktop_, version_, test_.files, Path("Orders.bak"));
  }
  Status CopyHandheldToDesktop() { return records_.CopyHandheldToDesktop(*desktop_, version_); }
  Status CopyDesktopToHandheld() { return records_.CopyDesktopToHandheld(*desktop_, version_); }
  Status ApplyRecordOrder() { return records_.ApplyRecordOrder(*desktop_); }
  Status CommitHandheld() { return records_.CommitHandheld(); }
  const SentRecords& Sent() const { return records_.Sent(); }

  DesktopDatabase& Desktop() { return *desktop_; }
  std::vector<Rec> DesktopRecords() { return Records(Desktop()); }

 private:
  std::uint8_t handle_ = 0;
  std::int32_t version_ = -1;
  std::unique_ptr<DesktopDatabase> desktop_;
  SyncLog log_{test_.log, test_.strings};
  LibraryRecords handheld_{test_.sync, handle_};
  RecordSync records_{handheld_, log_};
};

}  // namespace testing
}  // namespace mero
