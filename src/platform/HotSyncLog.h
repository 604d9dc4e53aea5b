// The HotSync log as the conduit writes it: one entry per call.
#pragma once

#include <cstdint>

namespace mero {

class HotSyncLog {
 public:
  virtual ~HotSyncLog() = default;
  /// Adds one entry; `activity` -1 continues the entry before it. The result
  /// of the host's library is not reported: a lost entry has no other effect.
  virtual void AddEntry(const char* text, std::int32_t activity) = 0;
};

/// Forwards to the log library's exported add-entry function.
class ImportedHotSyncLog : public HotSyncLog {
 public:
  void AddEntry(const char* text, std::int32_t activity) override;
};

}  // namespace mero
