// The default platform of every test binary: an in-memory one, so that code
// reaching for DefaultPlatform never touches the real host. Tests normally put
// a TestPlatform of their own in front with SetCurrentPlatform.
#include "platform/Platform.h"
#include "support/TestPlatform.h"

namespace mero {

Platform& DefaultPlatform() {
  static TestPlatform testPlatform;
  return testPlatform.platform;
}

}  // namespace mero
