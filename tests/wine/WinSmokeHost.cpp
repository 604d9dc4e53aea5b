// A small HotSync host for the Windows smoke test: loads MEROcn20.dll by name,
// asks it the host's questions, runs one synchronization over a handheld held
// by our SYNC20.dll and prints what came back, one "what|value..." line each,
// for tests/wine/run-smoke.sh to compare. It judges nothing itself.
//
// Usage: WinSmokeHost USER_FOLDER   (a Windows path ending in its separator)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "handheld/Handheld.h"
#include "platform/SyncRecords.h"
#include "platform/win32/ActionDialogIds.h"
#include "platform/win32/WinApi.h"
#include "sync20/Sync20.h"
#include "wine/WineHostSupport.h"

namespace {

constexpr std::uint32_t kConduitCreator = 0x4D45524F;  // 'MERO'
constexpr std::uint32_t kForeignType = 0x44415441;     // 'DATA'
constexpr std::uint32_t kForeignCreator = 0x6D656D6F;  // 'memo'
constexpr char kUserName[] = "Smoke User";

using mero::winehost::Conduit;
using mero::winehost::LoadConduit;
using mero::winehost::PrintLog;

// Asks for the name twice, once with room to spare and once with a limit of 3, so the output shows
// both the name and how the conduit cuts it.
void AskIdentity(const Conduit& conduit) {
  char name[64];
  std::memset(name, 0, sizeof name);
  std::int32_t result = conduit.getConduitName(name, sizeof name);
  std::printf("GetConduitName|%d|%s\n", static_cast<int>(result), name);
  // With the buffer full of '#', each byte the conduit leaves alone prints as '#', which shows how
  // far it wrote and whether it ended the text.
  std::memset(name, '#', sizeof name);
  result = conduit.getConduitName(name, 3);
  // The short call may leave no terminator, so the last byte is set to keep printf inside the
  // array.
  name[sizeof name - 1] = '\0';
  std::printf("GetConduitName(3)|%d|%s\n", static_cast<int>(result), name);
  std::printf("GetConduitVersion|0x%X\n", static_cast<unsigned>(conduit.getConduitVersion()));
}

void AskInformation(const Conduit& conduit) {
  mero::ConduitNameRequest request = {};
  request.version = 1;
  request.size = sizeof request;
  char text[64] = {};
  std::int32_t size = sizeof text;
  std::int32_t result = conduit.getConduitInfo(0, &request, text, &size);
  std::printf("GetConduitInfo(0)|%d|%s\n", static_cast<int>(result), text);

  for (std::int32_t type : {1, 2}) {
    // A marker value: if the conduit answers without writing the word, the line shows 0xDEADBEEF.
    std::uint32_t word = 0xDEADBEEF;
    // The size is passed by address and a call may change it, so it is set again before each
    // question.
    size = sizeof word;
    result = conduit.getConduitInfo(type, nullptr, &word, &size);
    std::printf("GetConduitInfo(%d)|%d|0x%X\n", static_cast<int>(type), static_cast<int>(result),
                static_cast<unsigned>(word));
  }
  std::uint32_t word = 0;
  size = sizeof word;
  // Type 7 is none of the types asked above; only the result code is printed, to show how the
  // conduit answers it.
  result = conduit.getConduitInfo(7, &request, &word, &size);
  std::printf("GetConduitInfo(7)|%d\n", static_cast<int>(result));
}

void PrintVersionResource() {
  char path[MAX_PATH] = {};
  // Works only after LoadConduit: GetModuleHandleA finds a module that is already loaded and adds
  // no reference, so nothing is released here.
  GetModuleFileNameA(GetModuleHandleA("MEROcn20.dll"), path, MAX_PATH);
  DWORD ignored = 0;
  std::string block(GetFileVersionInfoSizeA(path, &ignored), '\0');
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // A size of 0 leaves the block empty and ends the chain before its first byte is used. On
  // success `info` points into `block`, which must therefore outlive the print below.
  if (block.empty() || !GetFileVersionInfoA(path, 0, static_cast<DWORD>(block.size()), &block[0]) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info) {
    std::printf("version-resource|missing\n");
    return;
  }
  // Each 32-bit half holds two numbers, the higher word first: an MS half of 0x00020001 prints as
  // "2.1".
  std::printf("version-resource|%lu.%lu.%lu.%lu\n",
              static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
              static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
              static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
              static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
}

// Plays the user at the action dialog from a second thread: reports the name
// and the choice it came up with, clicks `controls`, then `closeWith`.
void PlayDialogUser(const char* label, std::initializer_list<int> controls, int closeWith) {
  HWND dialog = nullptr;
  // Up to 500 tries with 20 ms between them, so it waits about 10 seconds before giving up.
  for (int attempt = 0; attempt < 500 && !dialog; ++attempt) {
    dialog = FindWindowA(nullptr, "Change HotSync Action");
    if (!dialog) Sleep(20);
  }
  if (!dialog) {
    std::printf("%s dialog|never shown\n", label);
    return;
  }
  char name[64] = {};
  GetDlgItemTextA(dialog, MERO_IDC_CONDUIT_NAME, name, sizeof name);
  // Stays -1 when no choice button is checked; otherwise it is the button's offset from
  // MERO_IDC_CHOICE_FIRST.
  int shownChoice = -1;
  for (int choice = 0; choice <= MERO_IDC_CHOICE_LAST - MERO_IDC_CHOICE_FIRST; ++choice) {
    if (IsDlgButtonChecked(dialog, MERO_IDC_CHOICE_FIRST + choice) == BST_CHECKED) {
      shownChoice = choice;
    }
  }
  std::printf("%s dialog|%s|choice %d\n", label, name, shownChoice);
  // SendMessageA returns only when the dialog's thread has handled the click, so the clicks take
  // effect in order and the closing one comes last.
  for (int control : controls) SendMessageA(GetDlgItem(dialog, control), BM_CLICK, 0, 0);
  SendMessageA(GetDlgItem(dialog, closeWith), BM_CLICK, 0, 0);
}

// Runs both configuration calls on this thread while PlayDialogUser works the dialog from another.
// The player has to start first, since this thread is busy inside the call while the dialog is up.
void Configure(const Conduit& conduit) {
  mero::ConduitPreferences preferences = {};
  preferences.syncAction = mero::kSyncTypeSlow;
  // The 9, like the 77s further down, is a marker: the printed value shows whether the call wrote
  // the field.
  preferences.preferenceKind = 9;
  std::thread user(
      PlayDialogUser, "ConfigureConduit",
      std::initializer_list<int>{MERO_IDC_CHOICE_HANDHELD_OVERWRITES, MERO_IDC_MAKE_DEFAULT}, IDOK);
  std::int32_t result = conduit.configureConduit(&preferences);
  // Joining first puts the dialog's line ahead of the result line. It also leaves `user` free for
  // the assignment below, which would end the program if the thread were still joinable.
  user.join();
  std::printf("ConfigureConduit|%d|action %d|kind %d\n", static_cast<int>(result),
              static_cast<int>(preferences.syncAction),
              static_cast<int>(preferences.preferenceKind));

  mero::CfgConduitRecord record = {};
  record.version = 1;
  record.currentAction = mero::kSyncTypeDesktopToHandheld;
  record.chosenAction = 77;
  record.preferenceKind = 77;
  std::int32_t size = sizeof record;
  // A choice is clicked and then the dialog is cancelled, so the printed record shows whether a
  // cancelled choice gets through.
  user = std::thread(PlayDialogUser, "CfgConduit",
                     std::initializer_list<int>{MERO_IDC_CHOICE_DO_NOTHING}, IDCANCEL);
  result = conduit.cfgConduit(0, &record, &size);
  user.join();
  std::printf("CfgConduit|%d|action %d|kind %d\n", static_cast<int>(result),
              static_cast<int>(record.chosenAction), static_cast<int>(record.preferenceKind));
}

void FillHandheld() {
  mero::handheld::Handheld* handheld = Sync20GetHandheld();
  handheld->Reset();

  mero::handheld::Database orders;
  orders.name = "MeroOrders";
  orders.type = mero::kUserType;
  orders.creator = kConduitCreator;
  // A MERO header block: flags 0, sync mode MERGE, format version 2 and one
  // text field of 40 characters.
  orders.hasAppInfo = true;
  // Everything not set below stays 0, which is how the flags get their value.
  orders.appInfo.assign(1500, 0);
  orders.appInfo[281] = 3;
  orders.appInfo[285] = 2;
  orders.appInfo[295] = 1;
  const std::uint8_t field[] = {0x7F, 0xFE, 0x00, 0x01, 0x00, 0x28};
  // The six bytes fill offsets 296 to 301, well inside the 1500.
  std::copy(field, field + sizeof field, orders.appInfo.begin() + 296);
  mero::handheld::Record record;
  record.id = 0x00A01001;
  record.bytes = {'A', 'B', 0};
  std::int32_t status = orders.AppendRecord(record);
  std::printf("fill|MeroOrders record|%d\n", static_cast<int>(status));
  // The database is moved away here, so its header block and record must be complete by now.
  status = handheld->AddDatabase(std::move(orders));
  std::printf("fill|MeroOrders|%d\n", static_cast<int>(status));

  // An empty database with another type and creator, so the run also has one that is not the
  // conduit's.
  mero::handheld::Database memos;
  memos.name = "MemoDB";
  memos.type = kForeignType;
  memos.creator = kForeignCreator;
  status = handheld->AddDatabase(std::move(memos));
  std::printf("fill|MemoDB|%d\n", static_cast<int>(status));
}

void PrintRegistryValue(const char* keyPath, const char* valueName, const char* label) {
  HKEY key = nullptr;
  LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key);
  if (result != ERROR_SUCCESS) {
    // When the key cannot be opened the line has only the label and the error code, not the type,
    // size and data of the full line.
    std::printf("registry|%s|%ld\n", label, static_cast<long>(result));
    return;
  }
  char data[512] = {};
  DWORD type = 0;
  // One byte is held back because a registry string may be stored without its terminator; the
  // zeroed last byte then ends it.
  DWORD size = sizeof data - 1;
  result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  std::printf("registry|%s|%ld|%lu|%lu|%s\n", label, static_cast<long>(result),
              static_cast<unsigned long>(type), static_cast<unsigned long>(size), data);
}

// Opens the conduit with a null argument first and then for real, printing the state around both
// calls.
void Synchronize(const Conduit& conduit, const std::string& userFolder) {
  char hostRemoteName[] = "host's remote name";
  mero::SyncProperties props = {};
  props.syncType = mero::kSyncTypeFast;
  std::snprintf(props.userFolder, sizeof props.userFolder, "%s", userFolder.c_str());
  std::snprintf(props.userName, sizeof props.userName, "%s", kUserName);
  props.currentRemoteName = hostRemoteName;
  props.creator = kConduitCreator;
  props.card = 0;
  props.dbType = mero::kUserType;

  // Emptied so that the count printed next belongs to the null call alone. It is not emptied
  // again, so PrintLog below lists the entries of both calls.
  Hslog20ClearEntries();
  std::int32_t result = conduit.openConduit(nullptr, &props);
  std::printf("OpenConduit(null)|%d|entries %d\n", static_cast<int>(result),
              static_cast<int>(Hslog20EntryCount()));

  // Read ahead of the real run, so that comparing it with the later line shows what the
  // synchronization stored.
  PrintRegistryValue("Software\\Orvane\\MEROwin", "LastHotSyncUser", "before");
  // Only its address matters here: it makes the argument non-null.
  int hostArgument = 0;
  result = conduit.openConduit(&hostArgument, &props);
  std::printf("OpenConduit|%d\n", static_cast<int>(result));
  // Compares the pointer, not the text: the conduit must hand back the host's own buffer.
  std::printf("props|currentRemoteName|%s\n",
              props.currentRemoteName == hostRemoteName ? "restored" : "changed");
  // Counts read after the conduit has returned show whether it left a registration or an open
  // database behind.
  mero::handheld::Handheld* handheld = Sync20GetHandheld();
  std::printf("handheld|registrations|%u\n", static_cast<unsigned>(handheld->RegistrationCount()));
  std::printf("handheld|open databases|%u\n", static_cast<unsigned>(handheld->OpenDatabaseCount()));
  PrintLog();
  PrintRegistryValue("Software\\Orvane\\MEROwin", "LastHotSyncUser", "LastHotSyncUser");
  PrintRegistryValue("Software\\Orvane\\MEROwin\\UserList", kUserName, "UserList");
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so that what was printed survives a crash in the conduit.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 2) {
    std::fprintf(stderr, "usage: WinSmokeHost USER_FOLDER\n");
    return 2;
  }
  Conduit conduit;
  if (!LoadConduit(&conduit)) return 1;
  AskIdentity(conduit);
  AskInformation(conduit);
  PrintVersionResource();
  Configure(conduit);
  FillHandheld();
  Synchronize(conduit, argv[1]);
  // The entry points in `conduit` are invalid from here on, so this comes after the last call.
  // "done" then also shows that unloading went through.
  FreeLibrary(conduit.module);
  std::printf("done\n");
  return 0;
}
