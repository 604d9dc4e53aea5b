// The slots whose MERO bodies belong to the installation code. Until a body is
// in place the conduit answers as ConduitBase does.
#include "conduit/DatabaseConduit.h"

namespace mero {}  // namespace mero
