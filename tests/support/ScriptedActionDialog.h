// An action dialog for tests: answers with a chosen button, choice and
// default flag, and remembers what it was shown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ActionDialog.h"

namespace mero {

class ScriptedActionDialog : public ActionDialog {
 public:
  // The answer: OK with `choice` and `makeDefault`, or Cancel.
  bool pressOk = true;
  std::int32_t choice = 0;
  bool makeDefault = false;

  // What the last Run was shown, and how many times it ran.
  int runs = 0;
  std::string shownName;
  std::int32_t shownChoice = -1;

  /// Records the name and *choice shown; with pressOk sets *choice and
  /// *makeDefault from the answer and returns true, else leaves them alone.
  bool Run(const std::string& conduitName, std::int32_t* choice, bool* makeDefault) override;
};

}  // namespace mero
