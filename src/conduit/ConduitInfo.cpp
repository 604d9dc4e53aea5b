/*
 * Answers the host's questions about the conduit and lets the user choose its sync action. Both
 * configuration calls first get the conduit name as the dialog title and then go through
 * RunDialog, which turns action codes into dialog choices and back. They differ in the record they
 * fill and in how strict they are: CfgConduitAction checks its record and fails without a name,
 * while ConfigureConduitAction goes on with an empty title. Results are written to the caller's
 * record only after the dialog was confirmed.
 */
#include "conduit/ConduitInfo.h"

#include <cstring>
#include <string>

namespace mero {
namespace {

constexpr std::int32_t kNameRequestVersion = 1;
constexpr std::int32_t kNameRequestSize = 80;
constexpr std::int32_t kCfgRecordVersion = 1;
constexpr std::int32_t kCfgRecordSize = 352;
constexpr std::int32_t kDialogNameSize = 80;
constexpr std::int32_t kCfgAnswerSize = 256;
constexpr std::int32_t kMfcVersion = 0x0500;

// Shows the dialog; on OK gives the sync action and preference kind chosen.
bool RunDialog(Platform& platform, const char* name, std::int32_t currentAction,
               std::int32_t* action, std::int32_t* preference) {
  // A platform without a dialog counts as a cancelled one; in both cases the output values stay
  // unwritten.
  if (!platform.dialog) return false;
  std::int32_t choice = ChoiceForSyncAction(currentAction);
  bool makeDefault = false;
  if (!platform.dialog->Run(name, &choice, &makeDefault)) return false;
  *action = SyncActionForChoice(choice);
  *preference = makeDefault ? kPreferenceDefault : kPreferenceThisTime;
  return true;
}

// The caller's size must be exactly four bytes, a larger buffer is refused too. The copy goes
// through memcpy because the answer pointer need not be aligned.
Status WriteWord(void* answer, std::int32_t* size, std::int32_t value) {
  if (*size != static_cast<std::int32_t>(sizeof value)) return kStatusBadAnswerSize;
  std::memcpy(answer, &value, sizeof value);
  return kStatusOk;
}

}  // namespace

// Fast and slow share choice 0, so the mapping is not reversible: a slow action confirmed
// unchanged comes back from SyncActionForChoice as fast. Unknown actions show as choice 3, do
// nothing.
std::int32_t ChoiceForSyncAction(std::int32_t action) {
  switch (action) {
    case kSyncTypeFast:
    case kSyncTypeSlow:
      return 0;
    case kSyncTypeDesktopToHandheld:
      return 1;
    case kSyncTypeHandheldToDesktop:
      return 2;
    default:
      return 3;
  }
}

std::int32_t SyncActionForChoice(std::int32_t choice) {
  switch (choice) {
    case 0:
      return kSyncTypeFast;
    case 1:
      return kSyncTypeDesktopToHandheld;
    case 2:
      return kSyncTypeHandheldToDesktop;
    default:
      return kSyncTypeDoNothing;
  }
}

Status GetConduitNameText(Platform& platform, char* buffer, std::int32_t size) {
  // Only the low 16 bits count, so a size of 0x10000 gives capacity 0 and is refused.
  const std::int32_t capacity = size & 0xFFFF;
  if (!buffer || capacity == 0) return kStatusFailed;
  return platform.strings->Load(kStringConduitName, buffer, capacity) > 0 ? kStatusOk
                                                                          : kStatusFailed;
}

// Answer and size are needed for every type of information, the request only for the name; the
// other types ignore it.
Status GetConduitInformation(Platform& platform, std::int32_t infoType, void* request, void* answer,
                             std::int32_t* size) {
  if (!answer) return kStatusNullAnswerBuffer;
  if (!size) return kStatusNullSizePointer;
  switch (infoType) {
    case kInfoName: {
      if (!request) return kStatusNullRequest;
      ConduitNameRequest header;
      // Copies just the two leading members, which are all that is checked; the rest of header
      // stays unset and must not be read.
      std::memcpy(&header, request, sizeof header.version + sizeof header.size);
      if (header.version != kNameRequestVersion || header.size != kNameRequestSize) {
        return kStatusBadRequest;
      }
      // The size is the capacity handed to the string loader, so it has to be positive.
      if (*size <= 0) return kStatusNameNotLoaded;
      const std::int32_t loaded =
          platform.strings->Load(kStringConduitName, static_cast<char*>(answer), *size);
      return loaded > 0 ? kStatusOk : kStatusNameNotLoaded;
    }
    case kInfoMfcVersion:
      return WriteWord(answer, size, kMfcVersion);
    case kInfoDefaultAction:
      return WriteWord(answer, size, 0);
    default:
      return kStatusUnknownInfoType;
  }
}

Status ConfigureConduitAction(Platform& platform, ConduitPreferences* preferences) {
  if (!preferences) return kStatusFailed;
  // Cleared before the dialog, so after a cancel the kind is 0 while syncAction keeps its old
  // value.
  preferences->preferenceKind = 0;
  char name[kDialogNameSize] = {};
  static_cast<void>(GetConduitNameText(platform, name, kDialogNameSize));  // else untitled
  std::int32_t action = 0;
  std::int32_t preference = 0;
  if (!RunDialog(platform, name, preferences->syncAction, &action, &preference)) {
    return kStatusFailed;
  }
  preferences->syncAction = action;
  preferences->preferenceKind = preference;
  return kStatusOk;
}

Status CfgConduitAction(Platform& platform, std::int32_t requestKind, CfgConduitRecord* record,
                        std::int32_t* size) {
  if (!record) return kStatusNullRequest;
  if (!size) return kStatusNullCfgSizePointer;
  // The size is settled before any member of the record is read, so the version check below looks
  // at a record of the expected length.
  if (*size != kCfgRecordSize) return kStatusBadRecordSize;
  if (requestKind != 0) return kStatusBadRequestKind;
  if (record->version != kCfgRecordVersion) return kStatusBadRecordVersion;

  ConduitNameRequest request = {};
  request.version = kNameRequestVersion;
  request.size = kNameRequestSize;
  request.value8 = record->value8;
  request.value12 = record->value12;
  // Copies at most one byte less than the field holds; the zeroed request supplies the NUL, also
  // when the record's text has none within that length.
  std::memcpy(request.text, record->text, strnlen(record->text, sizeof request.text - 1));
  char answer[kCfgAnswerSize] = {};
  std::int32_t answerSize = kCfgAnswerSize;
  Status status = GetConduitInformation(platform, kInfoName, &request, answer, &answerSize);
  // Without a name the dialog is not shown, and the caller gets the status of the name query.
  if (status != kStatusOk) return status;

  std::int32_t action = 0;
  std::int32_t preference = 0;
  if (!RunDialog(platform, answer, record->currentAction, &action, &preference)) {
    return kStatusFailed;
  }
  // The choice goes into its own member; currentAction, which preset the dialog, is left as it
  // was.
  record->chosenAction = action;
  record->preferenceKind = preference;
  return kStatusOk;
}

}  // namespace mero
