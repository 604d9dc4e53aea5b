// A HotSync host for the Windows scenario tests: loads MEROcn20.dll by name,
// runs one synchronization per sync type given, over one handheld held in
// memory by our SYNC20.dll that starts empty and is kept from one run to the
// next, and prints what came back, one "what|value..." line each, for the
// scripts in tests/wine to compare. It judges nothing itself.
//
// Usage: WinSyncHost USER_FOLDER TYPE...
//   USER_FOLDER  a Windows path ending in its separator. It is taken from the
//                ANSI command line, as an ANSI host such as the HotSync
//                Manager has every path: a character the ANSI code page lacks
//                arrives as the code page's stand-in for it.
//   TYPE         fast, slow, handheld-to-desktop, desktop-to-handheld, nothing
//                or a number.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handheld/Handheld.h"
#include "platform/HostRecords.h"
#include "sync20/Sync20.h"
#include "wine/WineHostSupport.h"

namespace {

constexpr std::uint32_t kConduitCreator = 0x4D45524F;  // 'MERO'
constexpr char kUserName[] = "Wine User";

struct NamedType {
  const char* name;
  std::int32_t type;
};
constexpr NamedType kSyncTypes[] = {
    {"fast", mero::kSyncTypeFast},
    {"slow", mero::kSyncTypeSlow},
    {"handheld-to-desktop", mero::kSyncTypeHandheldToDesktop},
    {"desktop-to-handheld", mero::kSyncTypeDesktopToHandheld},
    {"nothing", mero::kSyncTypeDoNothing},
};

bool ParseSyncType(const char* text, std::int32_t* type) {
  for (const NamedType& named : kSyncTypes) {
    if (std::strcmp(text, named.name) == 0) {
      *type = named.type;
      return true;
    }
  }
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text || *end != '\0') return false;
  *type = static_cast<std::int32_t>(number);
  return true;
}

// Every database of the handheld with its records: ID, attributes and bytes
// in hexadecimal.
void PrintHandheld() {
  mero::handheld::Handheld* handheld = Sync20GetHandheld();
  for (std::size_t index = 0; index < handheld->DatabaseCount(); ++index) {
    const mero::handheld::Database& db = handheld->DatabaseAt(index);
    std::printf("db|%s|%u records\n", db.name.c_str(), static_cast<unsigned>(db.records().size()));
    for (std::size_t at = 0; at < db.records().size(); ++at) {
      const mero::handheld::Record& record = db.records().At(at);
      std::string bytes;
      char hex[3];
      for (std::uint8_t byte : record.bytes) {
        std::snprintf(hex, sizeof hex, "%02X", byte);
        bytes += hex;
      }
      std::printf("record|%s|0x%06X|0x%02X|%s\n", db.name.c_str(), static_cast<unsigned>(record.id),
                  static_cast<unsigned>(record.attributes), bytes.c_str());
    }
  }
}

std::int32_t RunSync(const mero::winehost::Conduit& conduit, const char* userFolder,
                     std::int32_t type) {
  char hostRemoteName[] = "host's remote name";
  mero::SyncProperties props = {};
  props.syncType = type;
  std::snprintf(props.userFolder, sizeof props.userFolder, "%s", userFolder);
  std::snprintf(props.userName, sizeof props.userName, "%s", kUserName);
  props.currentRemoteName = hostRemoteName;
  props.creator = kConduitCreator;
  props.dbType = mero::kUserType;
  Hslog20ClearEntries();
  int hostArgument = 0;
  return conduit.openConduit(&hostArgument, &props);
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered, so that what was printed survives a crash in the conduit.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: WinSyncHost USER_FOLDER TYPE...\n");
    return 2;
  }
  mero::winehost::Conduit conduit;
  if (!mero::winehost::LoadConduit(&conduit)) return 1;
  std::printf("folder|%s\n", argv[1]);
  Sync20GetHandheld()->Reset();
  for (int arg = 2; arg < argc; ++arg) {
    std::int32_t type = 0;
    if (!ParseSyncType(argv[arg], &type)) {
      std::fprintf(stderr, "WinSyncHost: unknown sync type %s\n", argv[arg]);
      return 2;
    }
    const std::int32_t status = RunSync(conduit, argv[1], type);
    std::printf("sync|%d|%s|%d\n", arg - 1, argv[arg], static_cast<int>(status));
    mero::winehost::PrintLog();
  }
  PrintHandheld();
  FreeLibrary(conduit.module);
  std::printf("done\n");
  return 0;
}
