/*
 * Drives the real dialog with a second thread in the part of the user. RunWithUser starts PlayUser
 * and then blocks in Run on the test's own thread, while PlayUser finds the window, records what
 * it shows, clicks the controls in order and closes it. The threads are joined before the result
 * is returned, so the tests read Shown only when it is complete.
 */
#include "platform/win32/WinActionDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ModuleInstance.h"
#include "platform/win32/ActionDialogIds.h"
#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// FindWindowA searches by this title, so it has to match the caption in the dialog resource.
constexpr char kCaption[] = "Change HotSync Action";

// What the user does in the dialog: click these controls in order, then the
// closing button.
struct UserActions {
  std::vector<int> clicks;
  int closeWith;  // IDOK or IDCANCEL
};

// What the dialog showed when it came up.
struct Shown {
  bool found = false;
  std::string name;
  std::vector<bool> choicesChecked;
  // This and hasParent start as true, the opposite of what the tests expect, so a value that was
  // never read cannot pass.
  bool defaultChecked = true;
  bool hasParent = true;
  bool stillOpenAfterRefusedOk = false;
  bool stuckOpen = false;  // the closing click did not close it
};

// Polls for about 10 seconds (500 times 20 ms), as the dialog comes up on the other thread. The
// process id rules out a window of the same title in another program, and a visible window has
// already had its controls filled by WM_INITDIALOG.
HWND FindOurDialog() {
  for (int attempt = 0; attempt < 500; ++attempt) {
    HWND window = FindWindowA(nullptr, kCaption);
    DWORD process = 0;
    if (window) GetWindowThreadProcessId(window, &process);
    if (window && process == GetCurrentProcessId() && IsWindowVisible(window)) return window;
    Sleep(20);
  }
  return nullptr;
}

// SendMessageA returns only after the dialog's thread has handled the click, so clicks take effect
// in order and the state can be read right after.
void Click(HWND dialog, int control) { SendMessageA(GetDlgItem(dialog, control), BM_CLICK, 0, 0); }

// Plays the user's part from a second thread while the dialog runs modally
// on this one.
void PlayUser(const UserActions& actions, Shown* shown) {
  HWND dialog = FindOurDialog();
  if (!dialog) return;
  shown->found = true;
  char text[128] = {};
  GetDlgItemTextA(dialog, MERO_IDC_CONDUIT_NAME, text, sizeof text);
  shown->name = text;
  for (int control = MERO_IDC_CHOICE_FIRST; control <= MERO_IDC_CHOICE_LAST; ++control) {
    shown->choicesChecked.push_back(IsDlgButtonChecked(dialog, control) == BST_CHECKED);
  }
  shown->defaultChecked = IsDlgButtonChecked(dialog, MERO_IDC_MAKE_DEFAULT) == BST_CHECKED;
  shown->hasParent = GetWindow(dialog, GW_OWNER) != nullptr || GetParent(dialog) != nullptr;
  for (int control : actions.clicks) {
    // An IDOK among the clicks is one expected to be refused; the one that closes the dialog
    // belongs in closeWith.
    if (control == IDOK) {
      Click(dialog, IDOK);
      shown->stillOpenAfterRefusedOk = IsWindow(dialog) && IsWindowVisible(dialog);
    } else {
      Click(dialog, control);
    }
  }
  Click(dialog, actions.closeWith);
  // A dialog that ignores its closing button would hold the test forever:
  // note it, and cancel it as the window manager would.
  for (int attempt = 0; attempt < 250 && IsWindow(dialog); ++attempt) Sleep(20);
  // Still open after about 5 seconds (250 times 20 ms). The message is posted, so this thread does
  // not wait for it to be handled.
  if (IsWindow(dialog)) {
    shown->stuckOpen = true;
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  }
}

struct RunResult {
  bool accepted;
  std::int32_t choice;
  bool makeDefault;
  Shown shown;
};

RunResult RunWithUser(const std::string& name, std::int32_t choice, bool makeDefault,
                      const UserActions& actions) {
  RunResult result{false, choice, makeDefault, {}};
  // Started before Run, which blocks until the dialog closes. The thread gets its own copy of the
  // actions but writes straight into `result`, which must outlive it.
  std::thread user(PlayUser, actions, &result.shown);
  result.accepted = WinActionDialog().Run(name, &result.choice, &result.makeDefault);
  user.join();
  return result;
}

std::vector<bool> OnlyChoice(int choice) {
  std::vector<bool> checked(4, false);
  if (choice >= 0) checked[choice] = true;
  return checked;
}

class WinActionDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModuleInitialise(GetModuleHandleA(nullptr)); }
};

TEST_F(WinActionDialogTest, ShowsTheNameAndTheCurrentChoiceWithoutParent) {
  for (std::int32_t choice = 0; choice < 4; ++choice) {
    // The flag goes in as true yet must come back false, because the box starts clear and is not
    // clicked.
    RunResult run = RunWithUser("MERO", choice, true, {{}, IDOK});
    ASSERT_TRUE(run.shown.found) << "the dialog never came up";
    EXPECT_FALSE(run.shown.stuckOpen);
    EXPECT_EQ(run.shown.name, "MERO");
    EXPECT_EQ(run.shown.choicesChecked, OnlyChoice(choice)) << choice;
    EXPECT_FALSE(run.shown.defaultChecked);
    EXPECT_FALSE(run.shown.hasParent);
    EXPECT_TRUE(run.accepted);
    EXPECT_EQ(run.choice, choice);
    EXPECT_FALSE(run.makeDefault);
  }
}

TEST_F(WinActionDialogTest, OkReturnsTheChoiceAndDefaultFlagTheUserSet) {
  struct Case {
    std::int32_t start;
    std::vector<int> clicks;
    std::int32_t choice;
    bool makeDefault;
  };
  // In the third row the later radio button wins, giving 0; in the fourth, two clicks on the check
  // box cancel out.
  const Case cases[] = {
      {0, {MERO_IDC_CHOICE_DESKTOP_OVERWRITES}, 1, false},
      {3, {MERO_IDC_CHOICE_HANDHELD_OVERWRITES, MERO_IDC_MAKE_DEFAULT}, 2, true},
      {1, {MERO_IDC_CHOICE_DO_NOTHING, MERO_IDC_CHOICE_SYNCHRONIZE}, 0, false},
      {2, {MERO_IDC_MAKE_DEFAULT, MERO_IDC_MAKE_DEFAULT, MERO_IDC_CHOICE_DO_NOTHING}, 3, false},
  };
  for (const Case& c : cases) {
    RunResult run = RunWithUser("MERO", c.start, false, {c.clicks, IDOK});
    ASSERT_TRUE(run.shown.found);
    EXPECT_FALSE(run.shown.stuckOpen) << c.start;
    EXPECT_TRUE(run.accepted) << c.start;
    EXPECT_EQ(run.choice, c.choice) << c.start;
    EXPECT_EQ(run.makeDefault, c.makeDefault) << c.start;
  }
}

TEST_F(WinActionDialogTest, CancelLeavesChoiceAndFlagAsTheyWere) {
  RunResult run = RunWithUser("MERO", 2, true,
                              {{MERO_IDC_CHOICE_SYNCHRONIZE, MERO_IDC_MAKE_DEFAULT}, IDCANCEL});
  ASSERT_TRUE(run.shown.found);
  EXPECT_FALSE(run.shown.stuckOpen);
  EXPECT_FALSE(run.accepted);
  EXPECT_EQ(run.choice, 2);
  EXPECT_TRUE(run.makeDefault);
}

TEST_F(WinActionDialogTest, AChoiceOutOfRangeMarksNoneAndOkWaitsForOne) {
  // 7 marks no button, so the first OK is refused; after the click on choice 2 the closing OK
  // returns 2.
  RunResult run = RunWithUser("A longer conduit name", 7, false,
                              {{IDOK, MERO_IDC_CHOICE_HANDHELD_OVERWRITES}, IDOK});
  ASSERT_TRUE(run.shown.found);
  EXPECT_EQ(run.shown.name, "A longer conduit name");
  EXPECT_EQ(run.shown.choicesChecked, OnlyChoice(-1));
  EXPECT_TRUE(run.shown.stillOpenAfterRefusedOk);
  EXPECT_FALSE(run.shown.stuckOpen);
  EXPECT_TRUE(run.accepted);
  EXPECT_EQ(run.choice, 2);
}

}  // namespace
}  // namespace mero
