/*
 * Plays back a preset answer. What the caller passed is recorded before *chosen is overwritten, so
 * shownChoice never holds the scripted answer.
 */
#include "support/ScriptedActionDialog.h"

namespace mero {

bool ScriptedActionDialog::Run(const std::string& conduitName, std::int32_t* chosen,
                               bool* asDefault) {
  ++runs;
  shownName = conduitName;
  shownChoice = chosen != nullptr ? *chosen : -1;
  if (!pressOk) return false;
  if (chosen != nullptr) *chosen = choice;
  if (asDefault != nullptr) *asDefault = makeDefault;
  return true;
}

}  // namespace mero
