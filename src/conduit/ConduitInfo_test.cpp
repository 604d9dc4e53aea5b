/*
 * Runs the information requests and the two dialog entry points against a TestPlatform and checks
 * both the returned status and what is left in the caller's memory. The test dialog works in two
 * directions: choice, makeDefault and pressOk are set before a call, while shownChoice, shownName
 * and runs are read after it. Both dialog entry points go through the same kActionCases table, so
 * a change to the action mapping must hold for each of them.
 */
#include "conduit/ConduitInfo.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/TestPlatform.h"

namespace mero {
namespace {

// The defaults form a request that is accepted, so a case can spoil one field at a time: version 2
// or size 79 is already refused.
ConduitNameRequest NameRequest(std::int32_t version = 1, std::int32_t size = 80) {
  ConduitNameRequest request = {};
  request.version = version;
  request.size = size;
  return request;
}

TEST(GetConduitInfoTest, AnswersAndErrorCodes) {
  TestPlatform test;
  struct Case {
    const char* name;
    std::int32_t type;
    bool request;
    ConduitNameRequest block;
    bool answer;
    bool sizePointer;
    std::int32_t size;
    Status status;
  };
  // Types 1 and 2 succeed without a request block, which only the name request needs. Their answer
  // size has to fit the value: 4 is accepted, 8 and 2 are refused.
  const Case cases[] = {
      {"name", 0, true, NameRequest(), true, true, 64, kStatusOk},
      {"null answer", 0, true, NameRequest(), false, true, 64, kStatusNullAnswerBuffer},
      {"null size", 1, true, NameRequest(), true, false, 4, kStatusNullSizePointer},
      {"null request", 0, false, NameRequest(), true, true, 64, kStatusNullRequest},
      {"bad version", 0, true, NameRequest(2, 80), true, true, 64, kStatusBadRequest},
      {"bad size field", 0, true, NameRequest(1, 79), true, true, 64, kStatusBadRequest},
      {"no room for the name", 0, true, NameRequest(), true, true, 0, kStatusNameNotLoaded},
      {"framework version", 1, false, NameRequest(), true, true, 4, kStatusOk},
      {"framework version, size 8", 1, false, NameRequest(), true, true, 8, kStatusBadAnswerSize},
      {"default action", 2, false, NameRequest(), true, true, 4, kStatusOk},
      {"default action, size 2", 2, false, NameRequest(), true, true, 2, kStatusBadAnswerSize},
      {"unknown type", 3, true, NameRequest(), true, true, 4, kStatusUnknownInfoType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConduitNameRequest block = c.block;
    char answer[64];
    // The default action is 0, so the buffer starts out non-zero; an answer that was never written
    // would read 0x55555555 and fail.
    std::memset(answer, 0x55, sizeof answer);
    std::int32_t size = c.size;
    EXPECT_EQ(GetConduitInformation(test.platform, c.type, c.request ? &block : nullptr,
                                    c.answer ? answer : nullptr, c.sizePointer ? &size : nullptr),
              c.status);
    // After a failure only the status is checked, since the answer may be null or unwritten.
    if (c.status != kStatusOk) continue;
    std::int32_t word = 0;
    std::memcpy(&word, answer, sizeof word);
    if (c.type == 0) {
      EXPECT_STREQ(answer, "MERO");
    } else {
      EXPECT_EQ(word, c.type == 1 ? 0x0500 : 0);
    }
  }
}

TEST(GetConduitInfoTest, TheNameIsCutToTheGivenSize) {
  TestPlatform test;
  ConduitNameRequest request = NameRequest();
  char answer[8];
  std::memset(answer, 'x', sizeof answer);
  // Size 3 counts the terminator: "ME" and its zero fill answer[0] to answer[2], and the 'x' still
  // in answer[3] shows that nothing was written past the limit.
  std::int32_t size = 3;
  EXPECT_EQ(GetConduitInformation(test.platform, 0, &request, answer, &size), kStatusOk);
  EXPECT_STREQ(answer, "ME");
  EXPECT_EQ(answer[3], 'x');
}

TEST(GetConduitNameTest, UsesTheLowSixteenBitsOfTheSize) {
  TestPlatform test;
  char buffer[16];
  // 0x10010 cut to 16 bits is 16, the real buffer size. 0x10000 is cut to 0, which leaves no room
  // even for a terminator, so the call fails.
  EXPECT_EQ(GetConduitNameText(test.platform, buffer, 0x10010), kStatusOk);
  EXPECT_STREQ(buffer, "MERO");
  EXPECT_EQ(GetConduitNameText(test.platform, buffer, 0x10000), kStatusFailed);
  EXPECT_EQ(GetConduitNameText(test.platform, buffer, 3), kStatusOk);
  EXPECT_STREQ(buffer, "ME");
}

// One pass through the dialog: the action held before, the choice it is shown as, the user's
// answer, then the action and preference expected afterwards. The preference is 1 with makeDefault
// and 2 without.
struct ActionCase {
  std::int32_t current;
  std::int32_t shownChoice;
  std::int32_t answer;
  bool makeDefault;
  std::int32_t stored;
  std::int32_t preference;
};

// The mapping does not round-trip for every action. Action 1 is shown as choice 0 and stored as 0;
// the unknown 9 is shown as choice 3, so OK without a change stores 6.
const ActionCase kActionCases[] = {
    {0, 0, 0, true, 0, 1}, {1, 0, 0, false, 0, 2}, {3, 1, 1, true, 3, 1},   {2, 2, 2, false, 2, 2},
    {6, 3, 3, true, 6, 1}, {9, 3, 3, false, 6, 2}, {-1, 3, 0, false, 0, 2}, {0, 0, 2, true, 2, 1},
};

TEST(ConfigureConduitTest, MapsTheActionToTheDialogAndBack) {
  for (const ActionCase& c : kActionCases) {
    SCOPED_TRACE(c.current);
    TestPlatform test;
    test.dialog.choice = c.answer;
    test.dialog.makeDefault = c.makeDefault;
    ConduitPreferences preferences = {};
    // 99 is no expected result, so a preference left unwritten fails the check.
    preferences.preferenceKind = 99;
    preferences.syncAction = c.current;
    EXPECT_EQ(ConfigureConduitAction(test.platform, &preferences), kStatusOk);
    EXPECT_EQ(test.dialog.shownChoice, c.shownChoice);
    EXPECT_EQ(test.dialog.shownName, "MERO");
    EXPECT_EQ(preferences.syncAction, c.stored);
    EXPECT_EQ(preferences.preferenceKind, c.preference);
  }
}

TEST(ConfigureConduitTest, CancelKeepsTheActionAndClearsThePreference) {
  TestPlatform test;
  test.dialog.pressOk = false;
  ConduitPreferences preferences = {};
  // Cancel still writes here: the preference goes from 7 to 0 while the action stays 3.
  preferences.preferenceKind = 7;
  preferences.syncAction = 3;
  EXPECT_EQ(ConfigureConduitAction(test.platform, &preferences), kStatusFailed);
  EXPECT_EQ(preferences.preferenceKind, 0);
  EXPECT_EQ(preferences.syncAction, 3);
  EXPECT_EQ(ConfigureConduitAction(test.platform, nullptr), kStatusFailed);
}

CfgConduitRecord CfgRecord(std::int32_t version, std::int32_t current) {
  CfgConduitRecord record = {};
  record.version = version;
  record.currentAction = current;
  // No choice stores -7, so finding it later proves the field was not touched.
  record.chosenAction = -7;
  record.preferenceKind = -7;
  return record;
}

TEST(CfgConduitTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::int32_t kind;
    bool record;
    std::int32_t version;
    bool sizePointer;
    std::int32_t size;
    Status status;
  };
  // Each row but the last also carries faults that belong to later checks, so its status shows
  // which check comes first: record, size pointer, size, kind, version.
  const Case cases[] = {
      {"null record beats everything", 5, false, 9, false, 0, kStatusNullRequest},
      {"null size", 5, true, 9, false, 0, kStatusNullCfgSizePointer},
      {"size", 5, true, 9, true, 351, kStatusBadRecordSize},
      {"kind", 1, true, 9, true, 352, kStatusBadRequestKind},
      {"version", 0, true, 2, true, 352, kStatusBadRecordVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlatform test;
    CfgConduitRecord record = CfgRecord(c.version, 0);
    std::int32_t size = c.size;
    EXPECT_EQ(CfgConduitAction(test.platform, c.kind, c.record ? &record : nullptr,
                               c.sizePointer ? &size : nullptr),
              c.status);
    EXPECT_EQ(test.dialog.runs, 0);
    EXPECT_EQ(record.chosenAction, -7);
  }
}

TEST(CfgConduitTest, StoresTheChoiceAfterOkOnly) {
  for (const ActionCase& c : kActionCases) {
    SCOPED_TRACE(c.current);
    TestPlatform test;
    test.dialog.choice = c.answer;
    test.dialog.makeDefault = c.makeDefault;
    CfgConduitRecord record = CfgRecord(1, c.current);
    // The record carries a text of its own, yet the dialog must still show "MERO".
    std::strcpy(record.text, "ignored by the name request");
    std::int32_t size = sizeof record;
    EXPECT_EQ(CfgConduitAction(test.platform, 0, &record, &size), kStatusOk);
    EXPECT_EQ(test.dialog.shownChoice, c.shownChoice);
    EXPECT_EQ(test.dialog.shownName, "MERO");
    EXPECT_EQ(record.chosenAction, c.stored);
    EXPECT_EQ(record.preferenceKind, c.preference);
  }
  // Unlike ConfigureConduitAction, a cancel here leaves the preference as it was, along with the
  // chosen action.
  TestPlatform test;
  test.dialog.pressOk = false;
  CfgConduitRecord record = CfgRecord(1, 2);
  std::int32_t size = sizeof record;
  EXPECT_EQ(CfgConduitAction(test.platform, 0, &record, &size), kStatusFailed);
  EXPECT_EQ(record.chosenAction, -7);
  EXPECT_EQ(record.preferenceKind, -7);
}

}  // namespace
}  // namespace mero
