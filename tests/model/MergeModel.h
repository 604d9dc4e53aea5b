// The reference model of the merge rules: what a user expects of a
// synchronization, record by record, written without any of the conduit's
// machinery. Every value the test writes is unique, so a value names the
// version of a record it belongs to, and the expected state of both sides is
// a set of values, each present once on each side.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mero::model {

/// What one side holds of a record.
enum class Holds : std::uint8_t {
  kNothing,        // never had it (a record new on the other side)
  kLive,           // holds `value`
  kMarkedDeleted,  // deleted by the user; the side still knows the record was there
  kVanished,       // gone without a trace (the handheld purged it elsewhere)
};

struct SideState {
  Holds holds = Holds::kNothing;
  std::string value;
};

/// One record as the user sees it: the value both sides agreed on at the last
/// settled synchronization (none for a record made since), and what each side
/// holds now.
struct Logical {
  std::optional<std::string> agreed;
  SideState handheld;
  SideState desktop;
};

/// What a synchronization is asked to do, from the host's sync type and the
/// database's sync modes: its handheld header block's, and the .cdb's, which
/// wins when it carries kDesktopOverride.
enum class Operation { kNone, kFast, kSlow, kHandheldToDesktop, kDesktopToHandheld };
Operation ChooseOperation(std::int32_t syncType, std::uint16_t headerMode,
                          std::uint32_t desktopMode);
const char* OperationName(Operation operation);
bool IsTwoWay(Operation operation);

/// The state a clean synchronization must leave: the values on both sides
/// (each once, linked by one ID), and the log lines it owes the user.
struct Outcome {
  std::multiset<std::string> values;
  int modifiedBoth = 0;     // changed on both sides to different values: both kept
  int modifiedDeleted = 0;  // changed on one side, deleted (with a marker) on the other
  int readded = 0;          // changed on the desktop, vanished from the handheld
};

class MergeModel {
 public:
  std::vector<Logical> records;

  /// The outcome of `operation` run cleanly over the records as they stand.
  Outcome Expect(Operation operation) const;
  /// After a clean synchronization: every value of `outcome` becomes a record
  /// both sides hold and agree on.
  void Settle(const Outcome& outcome);

  /// The record whose handheld (desktop) side holds `value` live, or null.
  Logical* OnHandheld(const std::string& value);
  Logical* OnDesktop(const std::string& value);
};

}  // namespace mero::model
