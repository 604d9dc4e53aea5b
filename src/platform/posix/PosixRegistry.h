// The host registry on Linux, kept in one text file (format: RegistryFormat.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Registry.h"

namespace mero {

/// Where the registry file is by default: $MERO_REGISTRY when set, else
/// $XDG_CONFIG_HOME/merosync/registry, else $HOME/.config/merosync/registry.
/// Empty when none of them is set.
std::string DefaultRegistryPath();

/// Every CurrentUser() reads the file afresh (a missing file is an empty
/// registry); the keys opened from that root share what was read. Every
/// change is written at once: the whole file goes to a temporary file beside
/// it, synced and renamed over it, its folder made when missing. A change
/// that cannot be written is undone and reported as kRegAccessDenied.
///
/// A line of the file that cannot be read is reported (naming the file and
/// the line) and left out; the rest is kept. The same text read again is
/// not reported again. Before such a file is first
/// rewritten, its text is kept as "<file>.bad" (or "<file>.bad.N" when that
/// exists); when that copy cannot be made, or the file cannot be read at
/// all, nothing is written and changes fail.
///
/// Key and value names are compared without regard to ASCII case and keep
/// the case they were made with; subkeys enumerate in upper-cased name order.
class PosixRegistry : public Registry {
 public:
  using ProblemReporter = std::function<void(const std::string& line)>;

  /// The file at DefaultRegistryPath(); problems go to stderr.
  PosixRegistry();
  /// The file at `path`; problems go to `report` (stderr when empty), one
  /// line each, "<file>:<line>: <what>" or "<file>: <what>".
  explicit PosixRegistry(std::string path, ProblemReporter report = nullptr);
  ~PosixRegistry() override;

  std::unique_ptr<RegistryKey> CurrentUser() override;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  ProblemReporter m_report;
  std::string m_lastReported;
};

}  // namespace mero
