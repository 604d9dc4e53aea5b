/*
 * Turns a sync request into the fixed-size record a conduit takes, runs the conduit with it and
 * passes log entries on while it runs. The checks and parsers work on plain text and codes and can
 * refuse input before a run. RunSync does not call them itself, and text too long for its field is
 * cut when the record is made, so callers check first.
 */
#include "merosync/HostSession.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hslog20/Hslog20.h"
#include "platform/HostRecords.h"
#include "platform/SyncRecords.h"

namespace merosync {
namespace {

struct SyncTypeEntry {
  const char* name;
  std::int32_t type;
};
// Searched by name in ParseSyncType and by code in SyncTypeName, so both columns must stay free of
// duplicates.
constexpr SyncTypeEntry kSyncTypes[] = {
    {"fast", mero::kSyncTypeFast},
    {"slow", mero::kSyncTypeSlow},
    {"handheld-to-desktop", mero::kSyncTypeHandheldToDesktop},
    {"desktop-to-handheld", mero::kSyncTypeDesktopToHandheld},
    {"nothing", mero::kSyncTypeDoNothing},
};

// The context is the address of the observer given to RunSync; an empty one is skipped, since
// calling it would throw.
void TellEntry(const char* text, std::int32_t activity, void* context) {
  const auto* observer = static_cast<const LogObserver*>(context);
  if (*observer) (*observer)(text, activity);
}

// Cuts the text to size - 1 bytes, so a NUL always ends it: "abcdef" in a 4-byte field becomes
// "abc". The size must not be 0.
void CopyField(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

}  // namespace

// Log texts come from the handheld's names; a control character is shown as
// an escape so that it cannot steer the terminal. A line break, which the
// record-contents line carries, goes on under the text.
std::string FormatLogLine(const char* text, std::int32_t activity) {
  char code[16];
  std::snprintf(code, sizeof code, "%4d  ", static_cast<int>(activity));
  std::string line = code;
  // Read as unsigned, bytes from 0x80 up pass through unchanged; as negative chars they would fall
  // under 0x20 and be escaped.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    if (*c == '\n') {
      // Six spaces match the prefix of a code up to four characters wide plus two spaces.
      line += "\n      ";
    } else if (*c < 0x20 || *c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", *c);
      line += escape;
    } else {
      line += static_cast<char>(*c);
    }
  }
  return line;
}

bool CheckUserFolder(const std::string& folder, std::string* error) {
  const mero::SyncProperties* props = nullptr;
  // sizeof does not evaluate its operand, so the null pointer is never followed. The strict
  // comparison leaves room for the NUL.
  if (folder.size() < sizeof props->userFolder) return true;
  *error = "the user folder's path (" + std::to_string(folder.size()) +
           " characters with its /) is longer than the " +
           std::to_string(sizeof props->userFolder - 1) + " a conduit can be given";
  return false;
}

bool CheckUserName(const std::string& name, std::string* error) {
  const mero::SyncProperties* props = nullptr;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      *error = "the user name holds a control character";
      return false;
    }
  }
  if (name.size() < sizeof props->userName) return true;
  *error = "the user name is longer than the " + std::to_string(sizeof props->userName - 1) +
           " characters a conduit can be given";
  return false;
}

bool ParseCreator(const std::string& code, std::uint32_t* creator) {
  if (code.size() != 4) return false;
  *creator = 0;
  // The first character ends up in the highest byte: "MERO" gives 0x4D45524F.
  for (unsigned char c : code) *creator = (*creator << 8) | c;
  return true;
}

bool ParseSyncType(const std::string& name, std::int32_t* syncType) {
  for (const SyncTypeEntry& entry : kSyncTypes) {
    if (name == entry.name) {
      *syncType = entry.type;
      return true;
    }
  }
  return false;
}

const char* SyncTypeName(std::int32_t syncType) {
  for (const SyncTypeEntry& entry : kSyncTypes) {
    if (entry.type == syncType) return entry.name;
  }
  return nullptr;
}

std::unique_ptr<mero::SyncProperties> MakeSyncProperties(const SyncRequest& request) {
  auto props = std::make_unique<mero::SyncProperties>();
  std::memset(props.get(), 0, sizeof *props);
  props->syncType = request.syncType;
  CopyField(props->userFolder, sizeof props->userFolder, request.userFolder);
  CopyField(props->userName, sizeof props->userName, request.userName);
  props->creator = request.creator;
  props->card = request.card;
  props->dbType = mero::kUserType;
  return props;
}

std::int32_t RunSync(ConduitModule& conduit, const SyncRequest& request,
                     const LogObserver& observer) {
  std::unique_ptr<mero::SyncProperties> props = MakeSyncProperties(request);
  Hslog20ClearEntries();
  // The sink must be set before the conduit is opened, or entries written during the call would
  // miss the observer.
  Hslog20SetSink(TellEntry, const_cast<LogObserver*>(&observer));
  // The host's own argument is only carried by the conduit, never used.
  static int hostArgument = 0;
  const std::int32_t status = conduit.openConduit(&hostArgument, props.get());
  // The observer belongs to the caller and may be gone after this returns, so the sink must not
  // keep its address.
  Hslog20SetSink(nullptr, nullptr);
  return status;
}

}  // namespace merosync
