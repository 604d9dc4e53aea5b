/*
 * Drives ChooseSyncType through a table of requests, configured actions and last desktops, with
 * this desktop's ID held constant, and then through one name it must refuse.
 */
#include "merosync/SyncChoice.h"

#include <gtest/gtest.h>

#include "platform/HostRecords.h"

namespace merosync {
namespace {

TEST(SyncChoiceTest, FlagThenConfiguredActionThenLastDesktop) {
  constexpr std::uint32_t kThis = 0x11111111;
  constexpr std::uint32_t kOther = 0x22222222;
  const ConfiguredAction none{};
  const ConfiguredAction oneWay{mero::kSyncTypeDesktopToHandheld, mero::kPreferenceDefault};
  // An action is still stored here but its preference is none, as Conclude leaves a this-time
  // choice after a good sync; it must no longer count, so the row expects fast.
  const ConfiguredAction used{mero::kSyncTypeDesktopToHandheld, mero::kPreferenceNone};
  // Fast as a configured action is not binding: with kOther as the last desktop the result is
  // still slow.
  const ConfiguredAction synchronize{mero::kSyncTypeFast, mero::kPreferenceDefault};
  const ConfiguredAction nothing{mero::kSyncTypeDoNothing, mero::kPreferenceThisTime};
  const struct {
    const char* requested;
    ConfiguredAction configured;
    std::uint32_t last;
    std::int32_t expected;
  } cases[] = {
      {"auto", none, kThis, mero::kSyncTypeFast},
      {"auto", none, kOther, mero::kSyncTypeSlow},
      {"auto", none, 0, mero::kSyncTypeSlow},
      {"auto", synchronize, kOther, mero::kSyncTypeSlow},
      {"auto", synchronize, kThis, mero::kSyncTypeFast},
      {"auto", oneWay, kThis, mero::kSyncTypeDesktopToHandheld},
      {"auto", used, kThis, mero::kSyncTypeFast},
      {"auto", nothing, kOther, mero::kSyncTypeDoNothing},
      {"slow", none, kThis, mero::kSyncTypeSlow},
      {"fast", oneWay, kOther, mero::kSyncTypeFast},
      {"handheld-to-desktop", none, kThis, mero::kSyncTypeHandheldToDesktop},
      {"nothing", none, kThis, mero::kSyncTypeDoNothing},
  };
  for (const auto& c : cases) {
    // Preset so that a call returning true without writing the type fails the comparison.
    std::int32_t type = -99;
    ASSERT_TRUE(ChooseSyncType(c.requested, c.configured, c.last, kThis, &type)) << c.requested;
    EXPECT_EQ(type, c.expected) << c.requested << " last " << c.last;
  }
  std::int32_t type = -99;
  // The desktops match here, so falling through to the automatic choice would wrongly succeed.
  EXPECT_FALSE(ChooseSyncType("sideways", none, kThis, kThis, &type));
}

}  // namespace
}  // namespace merosync
