// Host-side functions of our synchronization library, beside the library
// functions of platform/SyncApi.h. The library serves one process-wide
// in-memory handheld; a host fills it before it calls the conduit and reads it
// back afterwards. Plain C names, so a Windows .def file can export them.
#pragma once

#if defined(__ELF__)
#define SYNC20_EXPORT __attribute__((visibility("default")))
#else
#define SYNC20_EXPORT
#endif

namespace mero::handheld {
class Handheld;
}  // namespace mero::handheld

extern "C" {

/// The handheld every library function works on; never null.
SYNC20_EXPORT mero::handheld::Handheld* Sync20GetHandheld(void);

}  // extern "C"
