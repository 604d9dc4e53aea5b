// A HotSync log that keeps its entries in memory, for whole-log comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HotSyncLog.h"

namespace mero {

class MemoryLog : public HotSyncLog {
 public:
  struct Entry {
    std::string text;
    std::int32_t activity;
  };

  /// Keeps the entry; a null text is kept as "".
  void AddEntry(const char* text, std::int32_t activity) override;

  const std::vector<Entry>& Entries() const { return m_entries; }
  /// Each entry as "activity|text", e.g. "19|" and "-1|  second line".
  std::vector<std::string> Lines() const;
  /// Lines() joined, each line ended by "\n".
  std::string Text() const;
  void Clear() { m_entries.clear(); }

 private:
  std::vector<Entry> m_entries;
};

}  // namespace mero
