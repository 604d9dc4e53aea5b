// The action dialog as a modal Windows dialog of our own (a DIALOG resource of
// the module): the conduit name, four radio buttons for the choices 0 to 3, a
// "Set as default" check box, OK and Cancel. It has no parent window.
#pragma once

#include "platform/ActionDialog.h"

namespace mero {

class WinActionDialog : public ActionDialog {
 public:
  /// The check box starts clear; a `*choice` outside 0 to 3 starts with no
  /// choice marked, and OK is then refused until one is. False also when the
  /// dialog could not be shown at all.
  bool Run(const std::string& conduitName, std::int32_t* choice, bool* makeDefault) override;
};

}  // namespace mero
