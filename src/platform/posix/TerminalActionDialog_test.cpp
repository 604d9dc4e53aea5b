/*
 * Tests the terminal dialog with scripted input and compares the result, the caller's values and
 * the exact text printed. RunDialog puts the script in a temporary file, runs one dialog on it and
 * returns a Session. The screen test compares the output byte for byte, so a change of wording or
 * spacing in the dialog must be made there too.
 */
#include "platform/posix/TerminalActionDialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mero {
namespace {

// Runs the dialog on `input` and keeps what it printed.
struct Session {
  bool ok = false;
  std::int32_t choice = 0;
  bool makeDefault = false;
  std::string output;
};

Session RunDialog(const std::string& input, std::int32_t choice, bool makeDefault) {
  Session session;
  session.choice = choice;
  session.makeDefault = makeDefault;
  std::FILE* in = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  // Back to the start, or the dialog would read on from the end of what was just written.
  std::rewind(in);
  // open_memstream allocates this buffer and updates both variables on a flush or close. They are
  // therefore read only after fclose, and the buffer is freed here.
  char* printed = nullptr;
  std::size_t printedSize = 0;
  std::FILE* out = ::open_memstream(&printed, &printedSize);
  EXPECT_TRUE(in != nullptr && out != nullptr);
  session.ok = TerminalActionDialog(in, out).Run("MERO", &session.choice, &session.makeDefault);
  std::fclose(in);
  std::fclose(out);
  session.output.assign(printed, printedSize);
  std::free(printed);
  return session;
}

// One script with the values passed in and those expected after it. Where `ok` is false the out
// values equal the in values, because a cancelled dialog must leave the caller's variables alone.
struct AnswerCase {
  const char* name;
  std::string input;
  std::int32_t choiceIn;
  bool defaultIn;
  bool ok;
  std::int32_t choiceOut;
  bool defaultOut;
};

// In the row with 3, 0 and 2, each answer replaces the last and the empty line accepts 2. Input
// that runs out before an empty line cancels, even after valid answers.
const AnswerCase kAnswerCases[] = {
    {"enter accepts the current choice", "\n", 2, false, true, 2, false},
    {"a number selects", "1\n\n", 0, false, true, 1, false},
    {"the last number counts", "3\n0\n2\n\n", 1, true, true, 2, true},
    {"d turns the default on", "3\nd\n\n", 0, false, true, 3, true},
    {"d twice turns it back", "d\nD\n\n", 1, true, true, 1, true},
    {"blanks around an answer", "  1 \t\r\n \n", 3, false, true, 1, false},
    {"answers not understood are ignored", "7\nx\n12\n-1\n" + std::string(100, '1') + "\n\n", 2,
     false, true, 2, false},
    {"q cancels", "2\nd\nq\n", 0, false, false, 0, false},
    {"Q cancels", "Q\n", 3, true, false, 3, true},
    {"end of input cancels", "1\nd\n", 0, false, false, 0, false},
    {"end of input inside a line cancels", "1", 3, false, false, 3, false},
    {"no input at all cancels", "", 1, false, false, 1, false},
};

TEST(TerminalActionDialogTest, AnswersSetTheChoiceAndTheDefaultOnlyOnOk) {
  for (const AnswerCase& test : kAnswerCases) {
    SCOPED_TRACE(test.name);
    Session session = RunDialog(test.input, test.choiceIn, test.defaultIn);
    EXPECT_EQ(session.ok, test.ok);
    EXPECT_EQ(session.choice, test.choiceOut);
    EXPECT_EQ(session.makeDefault, test.defaultOut);
  }
}

const char kFirstScreen[] =
    "\nMERO\n"
    "    0  Synchronize the files\n"
    "    1  Desktop overwrites handheld\n"
    "  * 2  Handheld overwrites Desktop\n"
    "    3  Do nothing\n"
    "  [ ] d  Set as default\n"
    "Choice (0-3), d, Enter to accept, q to cancel: ";

TEST(TerminalActionDialogTest, ShowsTheNameTheChoicesAndTheDefault) {
  EXPECT_EQ(RunDialog("\n", 2, false).output, kFirstScreen);
  // 0 and d each change something and bring a new screen; zz brings only the help line, and the
  // empty line accepts without printing more.
  EXPECT_EQ(RunDialog("0\nd\nzz\n\n", 2, false).output,
            std::string(kFirstScreen) +
                "\nMERO\n"
                "  * 0  Synchronize the files\n"
                "    1  Desktop overwrites handheld\n"
                "    2  Handheld overwrites Desktop\n"
                "    3  Do nothing\n"
                "  [ ] d  Set as default\n"
                "Choice (0-3), d, Enter to accept, q to cancel: "
                "\nMERO\n"
                "  * 0  Synchronize the files\n"
                "    1  Desktop overwrites handheld\n"
                "    2  Handheld overwrites Desktop\n"
                "    3  Do nothing\n"
                "  [x] d  Set as default\n"
                "Choice (0-3), d, Enter to accept, q to cancel: "
                "Answer 0 to 3, d, q, or nothing to accept: ");
  EXPECT_EQ(RunDialog("q\n", 2, false).output, std::string(kFirstScreen) + "\nCancelled.\n");
}

TEST(TerminalActionDialogTest, NullArgumentsCancelWithoutReading) {
  std::int32_t choice = 1;
  bool makeDefault = false;
  // The streams are null as well, so Run has to refuse before it uses either of them.
  TerminalActionDialog dialog(nullptr, nullptr);
  EXPECT_FALSE(dialog.Run("MERO", nullptr, &makeDefault));
  EXPECT_FALSE(dialog.Run("MERO", &choice, nullptr));
}

}  // namespace
}  // namespace mero
