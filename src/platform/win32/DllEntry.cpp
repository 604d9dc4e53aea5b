// The module's attach and detach hooks.
#include "platform/ModuleInstance.h"
#include "platform/win32/WinApi.h"

// Hands the module handle to ModuleInitialise on process attach, calls ModuleExit on process
// detach and ignores thread notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      mero::ModuleInitialise(instance);
      break;
    case DLL_PROCESS_DETACH:
      mero::ModuleExit();
      break;
    default:
      break;
  }
  return TRUE;
}
