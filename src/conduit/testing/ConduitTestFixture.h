// A conduit whose slots are scripted, over the test platform, for tests of the
// driver: each slot notes its call in one trace with the library's calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conduit/DatabaseConduit.h"
#include "support/TestPlatform.h"
#include "support/UserFolder.h"

namespace mero {

/// What the scripted slots answer for one database.
struct SlotScript {
  Status openHandheld = kStatusOk;  // nonzero: fail without opening
  Status openDesktop = kStatusOk;
  std::uint32_t syncMode = 0;
  Status operation = kStatusOk;                // FastSync, SlowSync and the copies
  std::vector<std::int32_t> desktopCounts{0};  // one per call; the last repeats
  std::int32_t saved = 1;
  Status order = kStatusOk;
};

class RecordingConduit : public DatabaseConduit {
 public:
  RecordingConduit(TestPlatform& test, SyncProperties* props)
      : DatabaseConduit(&m_hostArgument, props, nullptr, test.platform, "MERO"), m_test(test) {}

  std::map<std::string, SlotScript> scripts;  // by database name
  SlotScript defaults;
  Status installInit = kStatusOk;
  Status installApplications = kStatusOk;

  /// The library's calls with the slot calls ("[Slot]") in the order they came.
  std::vector<std::string> Trace() const {
    std::vector<std::string> merged;
    const auto& library = m_test.sync.Trace();
    std::size_t next = 0;
    for (const auto& mark : m_marks) {
      while (next < mark.first && next < library.size()) merged.push_back(library[next++]);
      merged.push_back(mark.second);
    }
    while (next < library.size()) merged.push_back(library[next++]);
    return merged;
  }

  Status OpenHandheldDatabase() override {
    Note("OpenHandheldDatabase");
    if (Script().openHandheld != kStatusOk) return Script().openHandheld;
    return Sync().OpenDb(m_props->currentName, &m_dbHandle);
  }
  Status OpenDesktopDatabase() override {
    return Note("OpenDesktopDatabase"), Script().openDesktop;
  }
  std::uint32_t GetDatabaseSyncMode() override {
    return Note("GetDatabaseSyncMode"), Script().syncMode;
  }
  std::int32_t CountDesktopRecords() override {
    Note("CountDesktopRecords");
    std::vector<std::int32_t>& counts = Script().desktopCounts;
    const std::int32_t count = counts.front();
    if (counts.size() > 1) counts.erase(counts.begin());
    return count;
  }
  void ClearDesktopRecords() override { Note("ClearDesktopRecords"); }
  Status FastSync() override { return Note("FastSync"), Script().operation; }
  Status SlowSync() override { return Note("SlowSync"), Script().operation; }
  Status CopyHandheldToDesktop() override {
    return Note("CopyHandheldToDesktop"), Script().operation;
  }
  Status CopyDesktopToHandheld() override {
    return Note("CopyDesktopToHandheld"), Script().operation;
  }
  Status ApplyRecordOrder() override { return Note("ApplyRecordOrder"), Script().order; }
  std::int32_t SaveDesktopDatabase(const std::string& path) override {
    Note("SaveDesktopDatabase(" + path.substr(path.rfind('/') + 1) + ")");
    return Script().saved;
  }
  std::int32_t ReleaseDesktopDatabase() override { return Note("ReleaseDesktopDatabase"), 1; }
  // The driver's own steps, as a conduit that keeps no files does them: the
  // save is the scripted slot.
  Status PrepareUserFolder(std::unique_ptr<FolderLock>* lock) override {
    return ConduitBase::PrepareUserFolder(lock);
  }
  bool ReplacementPending() override { return false; }
  Status PrepareHandheldReplacement() override { return kStatusOk; }
  Status CommitDatabase(Status status, bool operationRan) override {
    return ConduitBase::CommitDatabase(status, operationRan);
  }
  Status InstallDatabaseInitFiles() override {
    return Note("InstallDatabaseInitFiles"), installInit;
  }
  Status InstallApplicationFiles() override {
    return Note("InstallApplicationFiles"), installApplications;
  }

 private:
  SlotScript& Script() {
    auto found = scripts.find(m_props->currentName);
    return found == scripts.end() ? defaults : found->second;
  }
  void Note(const std::string& slot) {
    m_marks.emplace_back(m_test.sync.Trace().size(), "[" + slot + "]");
  }

  int m_hostArgument = 0;
  TestPlatform& m_test;
  std::vector<std::pair<std::size_t, std::string>> m_marks;
};

/// A properties record for user "Pat" with a user folder and creator 'MERO'.
inline std::unique_ptr<SyncProperties> MakeProperties(const std::string& folder,
                                                      std::int32_t syncType) {
  auto props = std::make_unique<SyncProperties>();
  std::memset(props.get(), 0, sizeof *props);
  props->syncType = syncType;
  std::strncpy(props->userFolder, folder.c_str(), sizeof props->userFolder - 1);
  std::strncpy(props->userName, "Pat", sizeof props->userName - 1);
  props->creator = 0x4D45524F;  // 'MERO'
  props->dbType = kUserType;
  return props;
}

constexpr std::uint32_t kMeroCreator = 0x4D45524F;

/// A DatabaseConduit over the test platform, with a user folder of its own
/// (ctest runs tests side by side, one process each).
class ConduitFolderTest : public ::testing::Test, public testing::UserFolder {
 public:
  void SetUp() override {
    props_ = MakeProperties(folder_.string() + "/", kSyncTypeFast);
    conduit_ = NewConduit();
  }
  std::unique_ptr<DatabaseConduit> NewConduit() {
    return std::make_unique<DatabaseConduit>(&host_, props_.get(), nullptr, test_.platform, "MERO");
  }
  TestPlatform test_;
  int host_ = 0;
  std::unique_ptr<SyncProperties> props_;
  std::unique_ptr<DatabaseConduit> conduit_;
};

}  // namespace mero
