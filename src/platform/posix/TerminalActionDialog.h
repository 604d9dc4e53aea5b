// The action dialog on a terminal: the conduit name, the four choices and the
// default flag, answered line by line.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ActionDialog.h"

namespace mero {

/// Answers, one per line (blanks around them ignored):
///   0 to 3   select that choice
///   d        turn the default flag on or off
///   (empty)  OK with the current choice and flag
///   q        cancel; so does the end of the input
/// The screen is shown again after every answer that changes something, and
/// a short help line after one that is not understood.
class TerminalActionDialog : public ActionDialog {
 public:
  explicit TerminalActionDialog(std::FILE* in = stdin, std::FILE* out = stdout)
      : m_in(in), m_out(out) {}

  bool Run(const std::string& conduitName, std::int32_t* choice, bool* makeDefault) override;

 private:
  void Show(const std::string& conduitName, std::int32_t choice, bool makeDefault);
  /// One line without its line break; false at the end of the input.
  bool ReadLine(std::string* line);

  std::FILE* m_in;
  std::FILE* m_out;
};

}  // namespace mero
