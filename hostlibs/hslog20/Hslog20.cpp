#include "hslog20/Hslog20.h"

#include <deque>
#include <string>

#include "platform/LogApi.h"

namespace {

struct Entry {
  std::string text;
  std::int32_t activity;
};

struct LogState {
  // A deque keeps each entry where it is as entries are added, so the texts
  // handed out by Hslog20EntryAt stay valid.
  std::deque<Entry> entries;
  Hslog20Sink sink = nullptr;
  void* context = nullptr;
};

LogState& TheLog() {
  static LogState log;
  return log;
}

}  // namespace

extern "C" {

// The result is not used by the conduit; 0 means the entry was kept, -1 that
// it could not be (memory exhausted), in which case the sink is not called.
std::int32_t LogAddEntry(const char* text, std::int32_t activity, std::int32_t /*reserved*/) {
  LogState& log = TheLog();
  try {
    log.entries.push_back(Entry{text != nullptr ? text : "", activity});
  } catch (...) {
    return -1;
  }
  if (log.sink != nullptr) log.sink(log.entries.back().text.c_str(), activity, log.context);
  return 0;
}

HSLOG20_EXPORT void Hslog20SetSink(Hslog20Sink sink, void* context) {
  TheLog().sink = sink;
  TheLog().context = context;
}

HSLOG20_EXPORT void Hslog20ClearEntries(void) { TheLog().entries.clear(); }

HSLOG20_EXPORT std::int32_t Hslog20EntryCount(void) {
  return static_cast<std::int32_t>(TheLog().entries.size());
}

HSLOG20_EXPORT const char* Hslog20EntryAt(std::int32_t index, std::int32_t* activity) {
  const LogState& log = TheLog();
  if (index < 0 || static_cast<std::size_t>(index) >= log.entries.size()) return nullptr;
  const Entry& entry = log.entries[static_cast<std::size_t>(index)];
  if (activity != nullptr) *activity = entry.activity;
  return entry.text.c_str();
}

}  // extern "C"
