/*
 * Asks on a text terminal which of four actions to take and whether to keep it as the default. Run
 * works on copies of the caller's two values, redraws the menu after each change and writes the
 * copies back only when an empty line accepts them. Quitting or the end of input leaves the
 * caller's values as they were and returns false.
 */
#include "platform/posix/TerminalActionDialog.h"

namespace mero {
namespace {

// The index is the number shown and the value returned, so the order is part of the meaning;
// kChoiceCount must match.
constexpr const char* kChoiceTexts[] = {
    "Synchronize the files",
    "Desktop overwrites handheld",
    "Handheld overwrites Desktop",
    "Do nothing",
};
constexpr std::int32_t kChoiceCount = 4;
// Answers are single words; a longer line is read to its end and refused.
constexpr std::size_t kMaxAnswerLength = 64;

std::string Trim(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end + 1 - start);
}

}  // namespace

bool TerminalActionDialog::Run(const std::string& conduitName, std::int32_t* choice,
                               bool* makeDefault) {
  if (choice == nullptr || makeDefault == nullptr) return false;
  std::int32_t current = *choice;
  bool currentDefault = *makeDefault;
  Show(conduitName, current, currentDefault);
  std::string line;
  while (ReadLine(&line)) {
    std::string answer = Trim(line);
    if (answer.empty()) {
      *choice = current;
      *makeDefault = currentDefault;
      return true;
    }
    if (answer == "q" || answer == "Q") break;
    if (answer == "d" || answer == "D") {
      currentDefault = !currentDefault;
    } else if (answer.size() == 1 && answer[0] >= '0' && answer[0] < '0' + kChoiceCount) {
      current = answer[0] - '0';
    } else {
      std::fprintf(m_out, "Answer 0 to 3, d, q, or nothing to accept: ");
      // The prompt has no newline, so without a flush it could stay in the buffer while the
      // program waits for input.
      std::fflush(m_out);
      continue;
    }
    Show(conduitName, current, currentDefault);
  }
  std::fprintf(m_out, "\nCancelled.\n");
  std::fflush(m_out);
  return false;
}

void TerminalActionDialog::Show(const std::string& conduitName, std::int32_t choice,
                                bool makeDefault) {
  std::fprintf(m_out, "\n%s\n", conduitName.c_str());
  for (std::int32_t i = 0; i < kChoiceCount; ++i) {
    std::fprintf(m_out, "  %c %d  %s\n", i == choice ? '*' : ' ', static_cast<int>(i),
                 kChoiceTexts[i]);
  }
  std::fprintf(m_out, "  [%c] d  Set as default\n", makeDefault ? 'x' : ' ');
  std::fprintf(m_out, "Choice (0-3), d, Enter to accept, q to cancel: ");
  std::fflush(m_out);
}

// False only when input ends before any character; a last line without a newline still counts as
// an answer. Reading goes on to the end of the line, so the tail of a long one is not taken for
// the next answer.
bool TerminalActionDialog::ReadLine(std::string* line) {
  line->clear();
  bool any = false;
  for (int c = std::fgetc(m_in); c != EOF; c = std::fgetc(m_in)) {
    any = true;
    if (c == '\n') return true;
    // Kept one past the limit so an overlong answer cannot match a short one.
    if (line->size() <= kMaxAnswerLength) line->push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace mero
