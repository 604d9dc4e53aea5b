// Small scripts, run through the model with every input allowed: cases of the
// merge rules that hold, and one reproduction of each rule not yet mended.
// A reproduction must fail while its switch is in NotYetMended(), so a mend
// that lands shows here as the reminder to take the switch out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "model/ModelRun.h"

namespace mero::model {
namespace {

// The lost-link status of the faults below. A run prints statuses as numbers, so the expected
// messages show this one as 8193, kSyncErrGeneric as 16385 and kSyncErrBadArgument as 16386.
constexpr Status kComms = kSyncErrCommsLost;

// One row of the table, filled in by position, so the order of the fields matters. waitsFor and
// fails belong together: a row without waitsFor has a null fails, which the test never reads, and
// a row with one needs a text there, because the test hands it to std::string::find, which takes
// no null.
struct Case {
  const char* name;
  std::optional<Unmended> waitsFor;  // none: the rule holds today
  // It may stand anywhere in the message, so changing text around it can be left out. "(slow, type
  // 1): a desktop record kept flags" matches whichever attempt met it, while a text that starts
  // with "attempt 2" also demands that the failure came after the first attempt.
  const char* fails;                 // what the model run reports while it is unmended
  Script script;
};

// The scripts are built during static initialization, so the builders must not rely on objects
// that another file sets up at that time. As an example, RefusedWriteIsReportedAndKeepsTheBak adds
// a desktop record, synchronizes, changes the record and has a write of the second synchronization
// refused, with a slow retry to follow. Calls are counted anew in each attempt, so the 1 in its
// fault means the first write of that second synchronization, whatever the first one wrote.
const Case kCases[] = {
    // Rules that hold.
    {"ConflictKeepsBothVersionsOnce",
     std::nullopt,
     nullptr,
     {HhAdd(), Sync(kSyncTypeFast), HhEdit(0), PcEdit(0), Sync(kSyncTypeFast),
      Sync(kSyncTypeSlow)}},
    {"SameChangeOnBothSidesIsOneRecord",
     std::nullopt,
     nullptr,
     {PcAdd(), Sync(kSyncTypeFast), SameEdit(0), Sync(kSyncTypeSlow)}},
    {"DeletedOnOneSideChangedOnTheOtherSurvives",
     std::nullopt,
     nullptr,
     {HhAdd(), HhAdd(), Sync(kSyncTypeFast), HhDelete(0), PcEdit(0), PcDelete(0), HhEdit(0),
      Sync(kSyncTypeFast)}},
    {"ArchivedRecordIsADeletion",
     std::nullopt,
     nullptr,
     {HhAdd(), HhAdd(), Sync(kSyncTypeSlow), HhArchive(1), Sync(kSyncTypeSlow)}},
    {"LinkLostMidWayThenSlowSyncCatchesUp",
     std::nullopt,
     nullptr,
     {HhAdd(), PcAdd(), Sync(kSyncTypeFast), HhEdit(0), PcEdit(1), PcAdd(),
      Sync(kSyncTypeFast, {LinkLost(SyncOp::kWriteRecord, 2, kComms)}, kSyncTypeSlow)}},
    {"DesktopModeWithOverrideWins",
     std::nullopt,
     nullptr,
     {HhAdd(), PcAdd(), SetDesktopMode(kSyncModePcToPda | kDesktopOverride), Sync(kSyncTypeFast),
      HhEdit(0), SetDesktopMode(kSyncModeNoSync | kDesktopOverride), Sync(kSyncTypeSlow),
      SetDesktopMode(kSyncModeMerge), Sync(kSyncTypeFast)}},
    {"OneWayCopiesReplaceTheOtherSide",
     std::nullopt,
     nullptr,
     {HhAdd(), PcAdd(), Sync(kSyncTypeHandheldToDesktop), HhEdit(0), PcAdd(),
      Sync(kSyncTypeDesktopToHandheld, {LinkLost(SyncOp::kWriteRecord, 1, kComms)})}},

    // Reproductions of the rules not yet mended.
    {"SlowSyncWithoutBakMergesSoundlyOrRefuses",
     Unmended::kSlowSyncWithoutBak,
     "(slow, type 1): a desktop record kept flags",
     {HhAdd(), Sync(kSyncTypeFast), LoseBak(), PcEdit(0), Sync(kSyncTypeSlow),
      Sync(kSyncTypeSlow)}},
    {"RefusedWriteIsReportedAndKeepsTheBak",
     Unmended::kFailedOperationAdvancesBak,
     "after WriteRecord failed (16386): the failure was not reported",
     {PcAdd(), Sync(kSyncTypeFast), PcEdit(0),
      Sync(kSyncTypeFast, {Once(SyncOp::kWriteRecord, 1, kSyncErrBadArgument)}, kSyncTypeSlow)}},
    {"ModifiedRecordWithIdZeroIsNew",
     Unmended::kModifiedWithIdZero,
     "a desktop record without an ID of its own",
     {PcAddModifiedNoId(), Sync(kSyncTypeFast)}},
    {"NoOperationKeepsTheHandheldMarkers",
     Unmended::kNoOperationClearsMarkers,
     "the handheld changed though nothing was synchronized",
     {HhAdd(), Sync(kSyncTypeFast), HhEdit(0), SetMode(kSyncModeNotSpecified), Sync(4)}},
    {"CommsErrorInDeletionPassKeepsTheDeletion",
     Unmended::kDeletionPassFailureLosesDeletion,
     "attempt 2 (fast, type 0): the handheld does not hold what the model expects",
     {HhAdd(), Sync(kSyncTypeFast), PcDelete(0),
      Sync(kSyncTypeFast, {LinkLost(SyncOp::kDeleteRecord, 1, kComms)})}},
    {"RefusedDeleteKeepsTheDeletion",
     Unmended::kDeletionPassFailureLosesDeletion,
     "after DeleteRecord failed (16385): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeFast), PcDelete(0),
      Sync(kSyncTypeFast, {Once(SyncOp::kDeleteRecord, 1, kSyncErrGeneric)})}},
    {"FailedReadIsReported",
     Unmended::kFailedReadNotReported,
     "after ReadNextModifiedRecord failed (16385): the failure was not reported",
     {HhAdd(), PcAdd(),
      Sync(kSyncTypeFast, {Once(SyncOp::kReadNextModifiedRecord, 1, kSyncErrGeneric)})}},
    {"ModifyOfAVanishedRecordIsLogged",
     Unmended::kNotFoundModifyUnlogged,
     "came back unlogged",
     {HhAdd(), Sync(kSyncTypeFast), PcEdit(0), HhVanish(0), Sync(kSyncTypeFast)}},
    {"PartialHandheldToDesktopCopyIsReported",
     Unmended::kPartialCopyNotReported,
     "after ReadRecordByIndex failed (16385): the failure was not reported",
     {HhAdd(), HhAdd(),
      Sync(kSyncTypeHandheldToDesktop, {Once(SyncOp::kReadRecordByIndex, 2, kSyncErrGeneric)})}},
    {"CommsErrorOfTheHeaderWriteBackIsReported",
     Unmended::kPartialCopyNotReported,
     "after WriteHeaderBlock lost the link (8193): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeFast, {Once(SyncOp::kWriteHeaderBlock, 1, kComms)})}},
    {"FailedCloseKeepsTheDesktopUncommitted",
     Unmended::kFailedCloseCommitsDesktop,
     "after CloseDb failed (16385): the failure was not reported",
     {PcAdd(), Sync(kSyncTypeFast, {CloseNotPersisted(1)})}},
    {"FailedHeaderReadIsReported",
     Unmended::kHeaderReadFailureSilent,
     "after ReadHeaderBlock failed (16385): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeFast, {Once(SyncOp::kReadHeaderBlock, 1, kSyncErrGeneric)})}},
    {"FailedMarkerClearingIsReported",
     Unmended::kResetSyncFlagsFailureIgnored,
     "after ResetSyncFlags failed (16385): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeFast, {Once(SyncOp::kResetSyncFlags, 1, kSyncErrGeneric)})}},
    {"CommsErrorOfThePositionMapIsKept",
     Unmended::kCommsErrorSwallowed,
     "after ReadPositionMap lost the link (8193): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeFast, {Once(SyncOp::kReadPositionMap, 1, kComms)})}},
    {"CommsErrorOfThePurgeAfterACopyIsKept",
     Unmended::kCommsErrorSwallowed,
     "after PurgeDeletedRecords lost the link (8193): the failure was not reported",
     {HhAdd(), Sync(kSyncTypeHandheldToDesktop, {Once(SyncOp::kPurgeDeletedRecords, 1, kComms)})}},
    {"RefusedModifyLeavesTheBakAtTheSynchronizedValue",
     Unmended::kBakTakesUnsentChanges,
     "attempt 2 (slow, type 1): the handheld does not hold what the model expects",
     {PcAdd(), Sync(kSyncTypeFast), PcEdit(0),
      Sync(kSyncTypeFast, {Once(SyncOp::kWriteRecord, 1, kSyncErrRecordBusy)}, kSyncTypeSlow)}},
    {"NoOperationLeavesTheBakAtTheSynchronizedValue",
     Unmended::kBakTakesUnsentChanges,
     "(slow, type 1): the handheld does not hold what the model expects",
     {PcAdd(), Sync(kSyncTypeFast), PcEdit(0), SetMode(kSyncModeNotSpecified), Sync(4),
      SetMode(kSyncModeMerge), Sync(kSyncTypeSlow)}},
    {"DeletedAfterADesktopEditIsDeleted",
     Unmended::kDeleteOfFlaggedRecord,
     "(fast, type 0): the handheld does not hold what the model expects",
     {PcAdd(), PcAdd(), Sync(kSyncTypeFast), PcEdit(0), PcEdit(1), PcDeleteFlagged(0),
      Sync(kSyncTypeFast)}},
    {"NewRecordDeletedBeforeItsFirstSyncStaysAway",
     Unmended::kDeleteOfFlaggedRecord,
     "(fast, type 0): the handheld does not hold what the model expects",
     {PcAdd(), Sync(kSyncTypeFast), PcEdit(0), PcAdd(), PcDeleteFlagged(1), Sync(kSyncTypeFast)}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it, a failing test would show its parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Reproduction : public ::testing::TestWithParam<Case> {};

// The expectation turns round with the state of the rule. While kSlowSyncWithoutBak is in
// NotYetMended(), its script has to fail with the text of its row; once the switch is out, the
// same script has to pass.
TEST_P(Reproduction, HoldsUnlessItsRuleIsUnmended) {
  const Case& c = GetParam();
  // The process ID and the case name keep the folders apart when several test processes run side
  // by side, so a case name must also be usable in a path.
  const std::string folder = (std::filesystem::temp_directory_path() /
                              ("mero-model-" + std::to_string(getpid()) + "-" + c.name))
                                 .string();
  // The empty set stands where the random test passes NotYetMended(): a switch left on could keep
  // a reproduction from reaching the failure it is there to show.
  ModelRun run(folder, {});
  const std::optional<RunFailure> failure = run.Run(c.script);
  // Naming a rule in waitsFor is not enough, its switch must still be set. A row can therefore
  // stay as it is when its rule is mended, and from then on guards the rule like the rows without
  // waitsFor.
  const bool unmended = c.waitsFor && NotYetMended().count(*c.waitsFor) != 0;
  if (unmended) {
    // An assertion that ends the test, since the check after it reads through failure, which is
    // empty when the run passed.
    ASSERT_TRUE(failure) << "the rule of " << UnmendedName(*c.waitsFor)
                         << " holds now: take the switch out of NotYetMended()";
    // Any failure would satisfy the assertion above; comparing the text keeps a new and different
    // failure from passing as the known one.
    EXPECT_NE(failure->message.find(c.fails), std::string::npos)
        << "it fails otherwise than while " << UnmendedName(*c.waitsFor) << " was unmended: step "
        << failure->step << ": " << failure->message;
  } else {
    // The message is only put together when the check fails, which is when failure holds a value,
    // so reading through it here is sound.
    EXPECT_FALSE(failure) << "step " << failure->step << ": " << failure->message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Reproduction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The row's name becomes the end of the test's name, for use in a
                           // filter. GoogleTest accepts only letters, digits and underscores
                           // there, and no name twice.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mero::model
