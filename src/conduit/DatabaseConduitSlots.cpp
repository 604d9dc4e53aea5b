// The slots whose MERO bodies belong to the desktop database, synchronization
// and installation code. Until a body is in place the conduit answers as
// ConduitBase does.
#include "conduit/DatabaseConduit.h"

namespace mero {

Status DatabaseConduit::ApplyRecordOrder() { return ConduitBase::ApplyRecordOrder(); }
Status DatabaseConduit::FastSync() { return ConduitBase::FastSync(); }
Status DatabaseConduit::SlowSync() { return ConduitBase::SlowSync(); }
Status DatabaseConduit::CopyHandheldToDesktop() { return ConduitBase::CopyHandheldToDesktop(); }
Status DatabaseConduit::CopyDesktopToHandheld() { return ConduitBase::CopyDesktopToHandheld(); }

}  // namespace mero
