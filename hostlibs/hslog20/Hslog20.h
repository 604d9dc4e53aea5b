// Host-side functions of our log library, beside LogAddEntry of
// platform/LogApi.h: the entries are kept in a process-wide list in the order
// they came, and each is also passed to an optional sink as it arrives. Plain
// C names, so a Windows .def file can export them.
#pragma once

#include <cstdint>

#if defined(__ELF__)
#define HSLOG20_EXPORT __attribute__((visibility("default")))
#else
#define HSLOG20_EXPORT
#endif

extern "C" {

/// Called with each entry's text, activity code and `context`; null removes it.
typedef void (*Hslog20Sink)(const char* text, std::int32_t activity, void* context);
HSLOG20_EXPORT void Hslog20SetSink(Hslog20Sink sink, void* context);

/// Forgets every entry kept so far.
HSLOG20_EXPORT void Hslog20ClearEntries(void);
HSLOG20_EXPORT std::int32_t Hslog20EntryCount(void);
/// The text of entry `index` (0 first) with its activity code in *activity
/// (when not null); null for an index out of range. The text stays valid until
/// Hslog20ClearEntries.
HSLOG20_EXPORT const char* Hslog20EntryAt(std::int32_t index, std::int32_t* activity);

}  // extern "C"
