/*
 * Runs a synchronization on an image loaded into memory and works out what it would change.
 * RunDryRun checks the options, takes the locks, prepares the start and loads the image;
 * RunInMemory then captures the state, lets RunConduit run the conduit, captures the state again
 * and compares the two. File writes go to overlay layers, and registry writes made through the
 * conduit's platform end in a wrapper that drops them. The conduit fills a set of left-out
 * database names as it runs, which is read afterwards to mark their outcomes.
 */
#include "merosync/DryRun.h"

#include <memory>
#include <set>

#include "conduit/DatabaseConduit.h"
#include "conduit/DisplayNameLookup.h"
#include "conduit/Module.h"
#include "database/NodePool.h"
#include "handheld/HandheldSyncLibrary.h"
#include "image/ImageFolder.h"
#include "merosync/Diagnosis.h"
#include "merosync/HostConfig.h"
#include "merosync/HostSession.h"
#include "merosync/OverlayFiles.h"
#include "merosync/SyncChoice.h"
#include "merosync/SyncInputs.h"
#include "platform/ModuleInstance.h"
#include "platform/posix/BuiltinStringTable.h"
#include "system/HostSystem.h"

namespace merosync {
namespace {

// A key of the real registry that reads as it is and takes every write
// without keeping it. A null key stands for one that does not exist yet.
class ReadOnlyKey : public mero::RegistryKey {
 public:
  explicit ReadOnlyKey(std::unique_ptr<mero::RegistryKey> key) : m_key(std::move(key)) {}
  std::int32_t OpenSubKey(const std::string& path,
                          std::unique_ptr<mero::RegistryKey>* key) override {
    std::unique_ptr<mero::RegistryKey> real;
    // The subkey is opened into a local first: the caller's pointer is set only on success, and
    // then to a wrapped key, so no writable key gets out.
    const std::int32_t opened = m_key ? m_key->OpenSubKey(path, &real) : mero::kRegNotFound;
    if (opened == mero::kRegOk) *key = std::make_unique<ReadOnlyKey>(std::move(real));
    return opened;
  }
  std::int32_t CreateSubKey(const std::string& path,
                            std::unique_ptr<mero::RegistryKey>* key) override {
    std::unique_ptr<mero::RegistryKey> real;
    // Opens where a real key would create, so the registry gains nothing. If no subkey is opened,
    // the wrapper holds null and answers like an empty key, and the caller carries on as after a
    // creation.
    if (m_key) m_key->OpenSubKey(path, &real);
    *key = std::make_unique<ReadOnlyKey>(std::move(real));
    return mero::kRegOk;
  }
  std::int32_t EnumSubKey(std::uint32_t index, char* name, std::uint32_t capacity) override {
    // Under a null key the enumeration ends at index 0.
    return m_key ? m_key->EnumSubKey(index, name, capacity) : mero::kRegNoMoreItems;
  }
  std::int32_t QueryValue(const std::string& name, std::uint32_t* type, void* data,
                          std::uint32_t* size) override {
    return m_key ? m_key->QueryValue(name, type, data, size) : mero::kRegNotFound;
  }
  // Success is reported though nothing is stored: a QueryValue afterwards still gives the old
  // value, or kRegNotFound under a null key.
  std::int32_t SetValue(const std::string&, std::uint32_t, const void*, std::uint32_t) override {
    return mero::kRegOk;
  }

 private:
  std::unique_ptr<mero::RegistryKey> m_key;
};

// Every key reached from CurrentUser, by opening or by creating, is wrapped in turn. The real
// registry is held by reference and must outlive this object.
class ReadOnlyRegistry : public mero::Registry {
 public:
  explicit ReadOnlyRegistry(mero::Registry& real) : m_real(real) {}
  std::unique_ptr<mero::RegistryKey> CurrentUser() override {
    return std::make_unique<ReadOnlyKey>(m_real.CurrentUser());
  }

 private:
  mero::Registry& m_real;
};

class ObservedLog : public mero::HotSyncLog {
 public:
  explicit ObservedLog(LogObserver observer) : m_observer(std::move(observer)) {}
  void AddEntry(const char* text, std::int32_t activity) override { m_observer(text, activity); }

 private:
  LogObserver m_observer;
};

// The conduit as it runs in the module, but for a mirrored database, whose
// table it leaves alone: the database is skipped, as one whose header says
// so is.
class DryRunConduit : public mero::DatabaseConduit {
 public:
  // The base is constructed before m_hostArgument is initialized, so its constructor may keep the
  // address but must not read through it. The handheld and the set are borrowed and must outlive
  // the conduit.
  DryRunConduit(mero::SyncProperties* props, mero::Platform& platform,
                const mero::handheld::Handheld& handheld, std::set<std::string>* leftOut)
      : DatabaseConduit(&m_hostArgument, props, mero::CurrentInstance(), platform,
                        mero::DisplayName()),
        m_handheld(handheld),
        m_leftOut(leftOut) {}

  mero::Status OpenDesktopDatabase() override {
    const mero::handheld::Database* db = m_handheld.FindDatabase(m_props->currentName);
    mero::HeaderBlockInfo header;
    // A database not on the handheld, one without app info or one whose header cannot be read goes
    // on to the base class. So does a mirrored one set to NO_SYNC, which must not be listed as
    // having changes to send.
    if (db && db->hasAppInfo &&
        mero::ReadHeaderBlock(db->appInfo.data(), db->appInfo.size(), &header) == mero::kStatusOk &&
        header.mirrored && header.syncMode != mero::kSyncModeNoSync) {
      // RunInMemory looks these names up by the name of each outcome.
      m_leftOut->insert(db->name);
      return mero::kStatusSkipDatabase;
    }
    return DatabaseConduit::OpenDesktopDatabase();
  }

 private:
  int m_hostArgument = 0;
  const mero::handheld::Handheld& m_handheld;
  std::set<std::string>* m_leftOut;
};

// What the handheld holds to send for a database whose table was left out.
SideCounts PendingOnHandheld(const mero::handheld::Handheld& handheld, const std::string& name) {
  SideCounts pending;
  const mero::handheld::Database* db = handheld.FindDatabase(name);
  if (!db) return pending;
  db->records().Visit(0, db->records().size(), [&pending](const mero::handheld::Record& r) {
    // Deleted is tested first because a deleted record can be dirty too: one with both flags
    // counts as 1 deleted and 0 changed. A new record that is dirty counts as changed, since
    // nothing here tells it from an edited one.
    if (r.attributes & mero::kRecAttrDeleted) {
      ++pending.deleted;
    } else if (r.attributes & mero::kRecAttrDirty) {
      ++pending.changed;
    }
  });
  return pending;
}

// The in-process conduit over `handheld` and `userFiles`, as OpenConduit
// runs it.
mero::Status RunConduit(const SyncRequest& request, mero::handheld::Handheld& handheld,
                        mero::FileSystem& userFiles, const LogObserver& observer,
                        std::set<std::string>* leftOut) {
  mero::handheld::HandheldSyncLibrary sync(handheld);
  ObservedLog log(observer);
  std::string where;
  const std::unique_ptr<mero::Registry> realRegistry = mero::host::OpenHostRegistry(&where);
  // Keeps a reference to *realRegistry, which is declared earlier and so destroyed later.
  ReadOnlyRegistry registry(*realRegistry);
  mero::BuiltinStringTable strings;
  mero::Platform platform{&sync, &log, &registry, &userFiles, &strings, nullptr};
  std::unique_ptr<mero::SyncProperties> props = MakeSyncProperties(request);
  // Comes before the conduit is made, because its constructor passes mero::DisplayName() to the
  // base.
  mero::LookUpDisplayName(registry, props->creator);
  mero::Status status = mero::kStatusFailed;
  {
    // The inner scope destroys the conduit before the cached slabs are released.
    DryRunConduit conduit(props.get(), platform, handheld, leftOut);
    status = conduit.Synchronize();
  }
  mero::NodePool::ReleaseCachedSlabs();
  return status;
}

// The synchronization in memory over the loaded `handheld`, and what it
// would do.
void RunInMemory(Options& options, SyncReport& report, mero::handheld::Handheld& handheld,
                 mero::FileSystem& userFiles, const std::vector<std::string>& skippedFiles,
                 DryRunResult* result) {
  const std::string& folder = options.request.userFolder;
  // Must be captured before the conduit runs, which works on this same handheld and these same
  // files.
  const FolderState before =
      CaptureFolderState(handheld, options.request.creator, folder, userFiles, nullptr);
  LogWatcher watcher(handheld);
  std::set<std::string> leftOut;
  const mero::Status status = RunConduit(
      options.request, handheld, userFiles,
      [&](const char* text, std::int32_t activity) {
        // The watcher gets every entry, whatever the verbosity, because CompareStates draws on it;
        // the report shows them only when verbose.
        watcher.Note(text, activity);
        if (report.Level() == Verbosity::kVerbose) report.Entry(text, activity);
      },
      &leftOut);
  const FolderState after =
      CaptureFolderState(handheld, options.request.creator, folder, userFiles, nullptr);
  result->outcomes = CompareStates(before, after, options.request.syncType, watcher);
  for (DatabaseOutcome& outcome : result->outcomes) {
    if (!leftOut.count(outcome.name)) continue;
    outcome.tableLeftOut = true;
    outcome.pending = PendingOnHandheld(handheld, outcome.name);
  }
  const Explanations explained =
      ExplainFailures(&result->outcomes, before, status != 0, folder, userFiles);
  for (const std::string& message : explained.messages) report.Error(message);
  const int damaged =
      WarnAboutLeftOut(skippedFiles, before, options.creator, options.imageFolder, report);
  // The first nonzero status wins: damage among the left-out files, then an explained failure,
  // then kExitFailed for a conduit status that nothing explained. With damaged 0, explained 0 and
  // a nonzero status the result is kExitFailed.
  result->exitStatus = damaged                ? damaged
                       : explained.exitStatus ? explained.exitStatus
                       : status != 0          ? kExitFailed
                                              : 0;
}

}  // namespace

DryRunResult RunDryRun(Options& options, SyncReport& report) {
  DryRunResult result;
  const ErrorReporter error = [&report](const std::string& line) { report.Error(line); };
  if (!ParseCreator(options.creator, &options.request.creator)) {
    error("the creator must be four characters, not \"" + options.creator + "\"");
    result.exitStatus = kExitUsage;
    return result;
  }
  if ((result.exitStatus = CheckSyncFolders(options, error)) != 0) return result;
  mero::FileSystem& files = mero::host::SystemFiles();
  // Held until the function returns, so the locks cover the whole run in memory.
  std::unique_ptr<mero::FolderLock> locks[2];
  result.exitStatus = LockFolders(options, files, LockMode::kOnlyWhereThere, locks, error);
  if (result.exitStatus != 0) return result;
  std::string registryName;
  const std::unique_ptr<mero::Registry> registry = mero::host::OpenHostRegistry(&registryName);
  HostConfig config(*registry);
  SyncStart start;
  result.exitStatus = PrepareSync(options, config, registryName, false, &start, error);
  if (result.exitStatus != 0) return result;
  // Two separate layers over the same real files. The conduit and both captures share userFiles,
  // which is how the second capture sees what the conduit wrote.
  OverlayFileSystem imageFiles(files), userFiles(files);
  mero::handheld::Handheld handheld;
  mero::image::ImageFolder image(
      options.imageFolder, [&report](const std::string& line) { report.Warning(line); },
      &imageFiles);
  if (!image.Load(handheld)) {
    result.exitStatus = kExitUsage;
    return result;
  }
  // From here on exitStatus is that of the run itself, and DryRunCommand prints the summary even
  // if it failed.
  result.ran = true;
  // The request is completed in the caller's own options, before RunInMemory builds the sync
  // properties from it.
  options.request.userName = start.user.name;
  options.request.userFolder = AbsoluteFolder(options.request.userFolder);
  RunInMemory(options, report, handheld, userFiles, image.SkippedFiles(), &result);
  return result;
}

int DryRunCommand(Options& options) {
  SyncReport report(options.verbosity);
  const DryRunResult result = RunDryRun(options, report);
  // The reason has been reported already; neither a summary nor the closing line follows.
  if (!result.ran) return result.exitStatus;
  report.Summary(result.outcomes);
  report.Line("dry run: nothing was written");
  return result.exitStatus;
}

}  // namespace merosync
