/*
 * Appends entries in call order and formats them when asked: Text is built on Lines, so both
 * render an entry alike, and an empty log gives an empty string.
 */
#include "support/MemoryLog.h"

namespace mero {

void MemoryLog::AddEntry(const char* text, std::int32_t activity) {
  m_entries.push_back(Entry{text != nullptr ? text : "", activity});
}

std::vector<std::string> MemoryLog::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(m_entries.size());
  for (const Entry& entry : m_entries) {
    lines.push_back(std::to_string(entry.activity) + "|" + entry.text);
  }
  return lines;
}

std::string MemoryLog::Text() const {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

}  // namespace mero
