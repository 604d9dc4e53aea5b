/*
 * Checks that log entries are kept in order, reach the sink, and stay readable while more arrive.
 * The log is process-wide, so the fixture empties it around each test.
 */
#include "hslog20/Hslog20.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LogApi.h"

namespace {

struct Seen {
  std::vector<std::string> lines;
};

// Formats a line as Kept does, so that what the sink received and what was stored can be compared
// with the same strings.
void Collect(const char* text, std::int32_t activity, void* context) {
  static_cast<Seen*>(context)->lines.push_back(std::to_string(activity) + "|" + text);
}

class Hslog20Test : public ::testing::Test {
 protected:
  void SetUp() override { Hslog20ClearEntries(); }
  void TearDown() override {
    // The sink's context is a local of the test body and is gone by now, so the log must not keep
    // it.
    Hslog20SetSink(nullptr, nullptr);
    Hslog20ClearEntries();
  }

  static std::vector<std::string> Kept() {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < Hslog20EntryCount(); ++i) {
      std::int32_t activity = 0;
      const char* text = Hslog20EntryAt(i, &activity);
      lines.push_back(std::to_string(activity) + "|" + text);
    }
    return lines;
  }
};

TEST_F(Hslog20Test, KeepsEntriesInOrderAndPassesThemToTheSink) {
  Seen seen;
  LogAddEntry("before the sink", 19, 0);
  Hslog20SetSink(&Collect, &seen);
  LogAddEntry("Orders", 1, 0);
  LogAddEntry("  second line", -1, 0);
  // A null text is kept and passed on as an empty one, hence "21|".
  LogAddEntry(nullptr, 21, 0);
  EXPECT_EQ((std::vector<std::string>{"19|before the sink", "1|Orders", "-1|  second line", "21|"}),
            Kept());
  EXPECT_EQ((std::vector<std::string>{"1|Orders", "-1|  second line", "21|"}), seen.lines);
}

TEST_F(Hslog20Test, EntryTextsStayValidWhileEntriesAreAdded) {
  LogAddEntry("x", 1, 0);  // short enough to live inside the string object
  const char* first = Hslog20EntryAt(0, nullptr);
  for (int i = 0; i < 1000; ++i) LogAddEntry("more", 2, 0);
  EXPECT_STREQ("x", first);
  std::int32_t activity = 77;
  // There are 1001 entries, so 1000 is the last index. A refused index leaves the activity at 77.
  EXPECT_EQ(nullptr, Hslog20EntryAt(1001, &activity));
  EXPECT_EQ(nullptr, Hslog20EntryAt(-1, &activity));
  EXPECT_EQ(77, activity);
  Hslog20ClearEntries();
  EXPECT_EQ(0, Hslog20EntryCount());
}

}  // namespace
