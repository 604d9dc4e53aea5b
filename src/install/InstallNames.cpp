/*
 * Cuts a file name at its last dot and accepts only non-empty names shorter than kDbNameSize,
 * before any handheld call.
 */
#include "install/InstallNames.h"

#include "platform/SyncRecords.h"

namespace mero {

std::string HandheldNameOf(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

bool FitsHandheldName(const std::string& name) {
  return !name.empty() && name.size() < static_cast<std::size_t>(kDbNameSize);
}

}  // namespace mero
