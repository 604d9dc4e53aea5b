// Shows the conduit's configuration dialog the way the HotSync Manager does
// (ConfigureConduit with the sync action "slow") and reads its window back
// from a second thread, one "what|value..." line each, for
// tests/wine/run-dialog.sh: the caption, then every control in tab order
// with its identifier, window class, text, check state and visibility, and
// the window's place on the screen. Then it cancels the dialog.
//
// Usage: WinDialogHost [HOLD_FILE]
//   With HOLD_FILE the dialog stays up (at most a minute) until that file
//   exists, so that a screenshot can be taken; once the dialog is up the host
//   writes its "rect|..." line into HOLD_FILE.up.

#include <cstdio>
#include <string>
#include <thread>

#include "platform/win32/ActionDialogIds.h"
#include "wine/WineHostSupport.h"

namespace {

constexpr char kCaption[] = "Change HotSync Action";

// What kind of button the control is and, for a choice or a check box,
// whether it is checked; "-" for a control that is not a button.
std::string ButtonState(HWND control) {
  char className[64] = {};
  GetClassNameA(control, className, sizeof className);
  if (std::string(className) != "Button") return "-";
  const char* checked =
      SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? " checked" : " unchecked";
  switch (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) {
    case BS_DEFPUSHBUTTON:
      return "default button";
    case BS_PUSHBUTTON:
      return "button";
    case BS_AUTORADIOBUTTON:
    case BS_RADIOBUTTON:
      return std::string("choice") + checked;
    case BS_AUTOCHECKBOX:
    case BS_CHECKBOX:
      return std::string("check box") + checked;
    default:
      return "other button";
  }
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  char className[64] = {};
  char text[128] = {};
  GetClassNameA(control, className, sizeof className);
  GetWindowTextA(control, text, sizeof text);
  std::printf("control|%d|%s|%s|%s|%s\n", GetDlgCtrlID(control), className, text,
              ButtonState(control).c_str(), IsWindowVisible(control) ? "visible" : "hidden");
  return TRUE;
}

void WaitForFile(const char* path) {
  for (int attempt = 0; attempt < 600; ++attempt) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return;
    Sleep(100);
  }
}

// The user's side: waits for the dialog (ten seconds at most), reports it and
// presses Cancel.
void ReadDialog(const char* holdFile) {
  HWND dialog = nullptr;
  for (int attempt = 0; attempt < 500 && !(dialog && IsWindowVisible(dialog)); ++attempt) {
    dialog = FindWindowA(nullptr, kCaption);
    Sleep(20);
  }
  if (!dialog) {
    std::printf("dialog|never shown\n");
    return;
  }
  char caption[128] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  std::printf("caption|%s|%s\n", caption, IsWindowVisible(dialog) ? "visible" : "hidden");
  EnumChildWindows(dialog, PrintControl, 0);
  RECT place = {};
  GetWindowRect(dialog, &place);
  char rect[80];
  std::snprintf(rect, sizeof rect, "rect|%ld|%ld|%ld|%ld\n", static_cast<long>(place.left),
                static_cast<long>(place.top), static_cast<long>(place.right),
                static_cast<long>(place.bottom));
  std::fputs(rect, stdout);
  if (holdFile) {
    // The screen place, for whoever takes the picture.
    if (std::FILE* up = std::fopen((std::string(holdFile) + ".up").c_str(), "w")) {
      std::fputs(rect, up);
      std::fclose(up);
    }
    WaitForFile(holdFile);
  }
  SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  mero::winehost::Conduit conduit;
  if (!mero::winehost::LoadConduit(&conduit)) return 1;
  mero::ConduitPreferences preferences = {};
  preferences.syncAction = mero::kSyncTypeSlow;
  std::thread user(ReadDialog, argc > 1 ? argv[1] : nullptr);
  const std::int32_t result = conduit.configureConduit(&preferences);
  user.join();
  std::printf("ConfigureConduit|%d|action %d|kind %d\n", static_cast<int>(result),
              static_cast<int>(preferences.syncAction),
              static_cast<int>(preferences.preferenceKind));
  FreeLibrary(conduit.module);
  std::printf("done\n");
  return 0;
}
