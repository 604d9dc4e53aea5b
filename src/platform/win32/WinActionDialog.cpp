/*
 * Runs the modal action dialog and copies the user's choices back only on OK. Run keeps a
 * DialogState on its stack and passes its address through DialogBoxParamA; WM_INITDIALOG stores
 * that address in the window and fills the controls. OK reads the controls back into the state,
 * and Run then copies it to the caller.
 */
#include "platform/win32/WinActionDialog.h"

#include "platform/ModuleInstance.h"
#include "platform/win32/ActionDialogIds.h"
#include "platform/win32/WinApi.h"

namespace mero {
namespace {

// 213 - 210 + 1 = 4. The ids must stay consecutive, as a choice is added to the first one to get
// its control.
constexpr std::int32_t kChoiceCount = MERO_IDC_CHOICE_LAST - MERO_IDC_CHOICE_FIRST + 1;

// What the dialog procedure shows and, after OK, what it read back.
struct DialogState {
  const std::string* conduitName;
  std::int32_t choice;
  bool makeDefault;
};

void ShowState(HWND dialog, const DialogState& state) {
  SetDlgItemTextA(dialog, MERO_IDC_CONDUIT_NAME, state.conduitName->c_str());
  if (state.choice >= 0 && state.choice < kChoiceCount) {
    CheckRadioButton(dialog, MERO_IDC_CHOICE_FIRST, MERO_IDC_CHOICE_LAST,
                     MERO_IDC_CHOICE_FIRST + state.choice);
  }
  // The flag in the state is not shown: the box starts clear on each run.
  CheckDlgButton(dialog, MERO_IDC_MAKE_DEFAULT, BST_UNCHECKED);
}

// The checked choice, or -1 when none is.
std::int32_t CheckedChoice(HWND dialog) {
  for (std::int32_t choice = 0; choice < kChoiceCount; ++choice) {
    if (IsDlgButtonChecked(dialog, MERO_IDC_CHOICE_FIRST + choice) == BST_CHECKED) return choice;
  }
  return -1;
}

bool AcceptChoice(HWND dialog, DialogState* state) {
  const std::int32_t choice = CheckedChoice(dialog);
  // With no button checked the state stays unchanged and the dialog stays open.
  if (choice < 0) return false;
  state->choice = choice;
  state->makeDefault = IsDlgButtonChecked(dialog, MERO_IDC_MAKE_DEFAULT) == BST_CHECKED;
  return true;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      ShowState(dialog, *reinterpret_cast<DialogState*>(lParam));
      return TRUE;
    }
    case WM_COMMAND: {
      // Null until WM_INITDIALOG has stored the address, hence the test before OK uses it.
      auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
      const WORD command = LOWORD(wParam);
      if (command == IDOK && state && AcceptChoice(dialog, state)) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (command == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

bool WinActionDialog::Run(const std::string& conduitName, std::int32_t* choice, bool* makeDefault) {
  DialogState state{&conduitName, *choice, false};
  const INT_PTR result =
      DialogBoxParamA(static_cast<HINSTANCE>(CurrentInstance()), MAKEINTRESOURCEA(MERO_IDD_ACTION),
                      nullptr, DialogProc, reinterpret_cast<LPARAM>(&state));
  // Cancel gives IDCANCEL and a dialog that could not be created gives -1; either way the caller's
  // values stay as they were.
  if (result != IDOK) return false;
  *choice = state.choice;
  *makeDefault = state.makeDefault;
  return true;
}

}  // namespace mero
