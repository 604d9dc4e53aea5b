// The module's exported entry points. Nothing may escape to the host: each
// body runs under a catch-all that turns the unexpected into a failure status.
#include <memory>
#include <new>

#include "conduit/ConduitApi.h"
#include "conduit/ConduitInfo.h"
#include "conduit/DatabaseConduit.h"
#include "conduit/DisplayNameLookup.h"
#include "conduit/Module.h"
#include "database/NodePool.h"
#include "platform/Export.h"
#include "platform/Platform.h"

namespace mero {
namespace {

// Returns the body's own status, or `failure` if it throws. The caller picks that status to suit
// the entry point: GetConduitInfo answers kStatusUnknownInfoType, the other guarded ones
// kStatusFailed.
template <typename Body>
std::int32_t Guarded(std::int32_t failure, Body body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Has its own catch-all because it runs inside a handler: if the log threw as well,
// RunSynchronization would not reach its own return.
void LogEscapedFailure(Platform& platform) {
  try {
    platform.log->AddEntry("    Sync failure error - unexpected internal error",
                           kActivityDoneWithProblems);
  } catch (...) {
  }
}

std::int32_t RunSynchronization(void* hostArgument, SyncProperties* props) {
  if (!hostArgument || !props) return kStatusFailed;
  Platform& platform = CurrentPlatform();
  // Must come before the conduit is built, since the constructor is given DisplayName() as it
  // stands then.
  LookUpDisplayName(*platform.registry, props->creator);
  // With nothrow a failed allocation gives null, which is tested below; an exception from the
  // constructor itself goes on to Guarded.
  std::unique_ptr<DatabaseConduit> conduit(new (std::nothrow) DatabaseConduit(
      hostArgument, props, CurrentInstance(), platform, DisplayName()));
  if (!conduit) return kStatusFailed;
  try {
    return conduit->Synchronize();
  } catch (...) {
    // Guarded would also turn the exception into a status, but without leaving a line in the
    // host's log.
    LogEscapedFailure(platform);
    return kStatusFailed;
  }
}

}  // namespace
}  // namespace mero

using namespace mero;

extern "C" MERO_EXPORT std::int32_t OpenConduit(void* hostArgument, SyncProperties* props) {
  // The result is kept so that the release below runs after failures too. RunSynchronization owns
  // the conduit, so it is already destroyed by then.
  const std::int32_t result =
      Guarded(kStatusFailed, [&] { return RunSynchronization(hostArgument, props); });
  // The record memory the databases of this synchronization shared goes back
  // to the system between synchronizations.
  NodePool::ReleaseCachedSlabs();
  return result;
}

extern "C" MERO_EXPORT std::int32_t GetConduitName(char* buffer, std::int32_t size) {
  return Guarded(kStatusFailed,
                 [&] { return GetConduitNameText(CurrentPlatform(), buffer, size); });
}

extern "C" MERO_EXPORT std::uint32_t GetConduitVersion() { return kConduitVersion; }

extern "C" MERO_EXPORT std::int32_t GetConduitInfo(std::int32_t infoType, void* request,
                                                   void* answer, std::int32_t* size) {
  return Guarded(kStatusUnknownInfoType, [&] {
    return GetConduitInformation(CurrentPlatform(), infoType, request, answer, size);
  });
}

extern "C" MERO_EXPORT std::int32_t ConfigureConduit(ConduitPreferences* preferences) {
  return Guarded(kStatusFailed,
                 [&] { return ConfigureConduitAction(CurrentPlatform(), preferences); });
}

extern "C" MERO_EXPORT std::int32_t CfgConduit(std::int32_t requestKind, CfgConduitRecord* record,
                                               std::int32_t* size) {
  return Guarded(kStatusFailed,
                 [&] { return CfgConduitAction(CurrentPlatform(), requestKind, record, size); });
}
