// The host's action dialog: four choices (0 to 3), a default check box, OK and
// Cancel.
#pragma once

#include <cstdint>
#include <string>

namespace mero {

class ActionDialog {
 public:
  virtual ~ActionDialog() = default;
  /// Shows the dialog modally with `conduitName` and the current `*choice`.
  /// Returns true when closed with OK, with *choice and *makeDefault set;
  /// false when cancelled, leaving them as they were.
  virtual bool Run(const std::string& conduitName, std::int32_t* choice, bool* makeDefault) = 0;
};

}  // namespace mero
