// Records the host passes to the conduit's entry points. Their layout is the
// host's; only the fields the conduit uses are named, the rest is reserved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mero {

/// The synchronization the host asks for, `SyncProperties::syncType`. The
/// host may send other values too (4, 5, 7 and up), for which the conduit's
/// own sync mode decides.
enum SyncType : std::int32_t {
  kSyncTypeFast = 0,
  kSyncTypeSlow = 1,
  kSyncTypeHandheldToDesktop = 2,
  kSyncTypeDesktopToHandheld = 3,
  kSyncTypeDoNothing = 6,
};

constexpr int kPathFieldSize = 256;

#pragma pack(push, 1)

/// The host's properties record for one synchronization.
struct SyncProperties {
  std::int32_t syncType;             // 0
  char userFolder[kPathFieldSize];   // 4: ends with its separator; none is added
  char currentName[kPathFieldSize];  // 260: written by the driver
  char userName[kPathFieldSize];     // 516
  char* currentRemoteName;           // 772
  std::uint8_t reserved[908 - 772 - sizeof(char*)];
  std::uint32_t creator;  // 908
  std::uint16_t card;     // 912
  std::uint32_t dbType;   // 914
  std::uint8_t tail[2];   // 918
};

/// The kinds of choice in a preference record: from now on, or for the next
/// synchronization only. A host that has used up a this-time-only choice
/// keeps kPreferenceNone.
constexpr std::int32_t kPreferenceNone = 0;
constexpr std::int32_t kPreferenceDefault = 1;
constexpr std::int32_t kPreferenceThisTime = 2;

/// `ConfigureConduit`'s preference record.
struct ConduitPreferences {
  std::uint8_t reserved[516];
  std::int32_t preferenceKind;  // 516: 1 default, 2 this time only
  std::int32_t syncAction;      // 520
};

/// `CfgConduit`'s configuration record, 352 bytes.
struct CfgConduitRecord {
  std::int32_t version;         // 0: must be 1
  std::int32_t reserved4;       // 4
  std::int32_t value8;          // 8
  std::int32_t value12;         // 12
  char text[324];               // 16
  std::int32_t currentAction;   // 340
  std::int32_t chosenAction;    // 344
  std::int32_t preferenceKind;  // 348
};

/// `GetConduitInfo`'s name request, 80 bytes.
struct ConduitNameRequest {
  std::int32_t version;  // 0: must be 1
  std::int32_t size;     // 4: must be 80
  std::int32_t value8;   // 8
  std::int32_t value12;  // 12
  char text[64];         // 16
};

#pragma pack(pop)

static_assert(offsetof(SyncProperties, userFolder) == 4, "");
static_assert(offsetof(SyncProperties, currentName) == 260, "");
static_assert(offsetof(SyncProperties, userName) == 516, "");
static_assert(offsetof(SyncProperties, currentRemoteName) == 772, "");
static_assert(offsetof(SyncProperties, creator) == 908, "");
static_assert(offsetof(SyncProperties, card) == 912, "");
static_assert(offsetof(SyncProperties, dbType) == 914, "");
static_assert(offsetof(ConduitPreferences, preferenceKind) == 516, "");
static_assert(offsetof(ConduitPreferences, syncAction) == 520, "");
static_assert(sizeof(CfgConduitRecord) == 352, "");
static_assert(offsetof(CfgConduitRecord, text) == 16, "");
static_assert(offsetof(CfgConduitRecord, currentAction) == 340, "");
static_assert(offsetof(CfgConduitRecord, chosenAction) == 344, "");
static_assert(offsetof(CfgConduitRecord, preferenceKind) == 348, "");
static_assert(sizeof(ConduitNameRequest) == 80, "");

}  // namespace mero
