// The slots whose MERO bodies belong to the desktop database, synchronization
// and installation code. Until a body is in place the conduit answers as
// ConduitBase does.
#include "conduit/DatabaseConduit.h"

namespace mero {

Status DatabaseConduit::OpenDesktopDatabase() { return ConduitBase::OpenDesktopDatabase(); }
Status DatabaseConduit::OpenHandheldDatabase() { return ConduitBase::OpenHandheldDatabase(); }
std::int32_t DatabaseConduit::SaveDesktopDatabase(const std::string& path) {
  return ConduitBase::SaveDesktopDatabase(path);
}
Status DatabaseConduit::InstallDatabaseInitFiles() {
  return ConduitBase::InstallDatabaseInitFiles();
}
Status DatabaseConduit::ApplyRecordOrder() { return ConduitBase::ApplyRecordOrder(); }
Status DatabaseConduit::FastSync() { return ConduitBase::FastSync(); }
Status DatabaseConduit::SlowSync() { return ConduitBase::SlowSync(); }
Status DatabaseConduit::CopyHandheldToDesktop() { return ConduitBase::CopyHandheldToDesktop(); }
Status DatabaseConduit::CopyDesktopToHandheld() { return ConduitBase::CopyDesktopToHandheld(); }
Status DatabaseConduit::CreateHandheldDatabase(const std::string&) {
  return kStatusHandheldOpenFailed;
}
Status DatabaseConduit::LoadDesktopFile(const std::string&) { return kStatusDesktopOpenFailed; }

}  // namespace mero
