/*
 * Checks the display name lookup against an in-memory registry, one table row per situation. Each
 * row fills the registry, the test body sets a known name, runs the lookup and compares the
 * module's name with the expected one. The name is shared by the whole process, so tests that
 * change it put "MERO" back at the end. The last test leaves the registry aside and checks how a
 * long name appears in the log's closing entry.
 */
#include "conduit/DisplayNameLookup.h"

#include <gtest/gtest.h>

#include <functional>

#include "conduit/Module.h"
#include "conduit/testing/ConduitTestFixture.h"

namespace mero {
namespace {

const char kUsr[] = "Software\\U.S. Robotics\\Pilot Desktop";
const char kPalm[] = "Software\\Palm Computing\\Pilot Desktop";

// A row whose expected name is "Before" says that the lookup must leave the name alone.
struct LookupCase {
  const char* name;
  std::function<void(MemoryRegistry&)> setup;
  const char* expected;  // the display name after the lookup, starting from "Before"
};

class DisplayNameLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(DisplayNameLookupTest, FindsTheNameByCreator) {
  MemoryRegistry registry;
  GetParam().setup(registry);
  // A known starting value is needed because the name outlives each test: without it, a lookup
  // that does nothing could not be told from one that sets the name.
  SetDisplayName("Before");
  LookUpDisplayName(registry, kMeroCreator);
  EXPECT_EQ(DisplayName(), GetParam().expected);
  // EXPECT_EQ does not leave the test on a mismatch, so the name is put back after a failed
  // comparison too.
  SetDisplayName("MERO");
}

std::string Sub(const char* root, const char* entry) { return std::string(root) + "\\" + entry; }

INSTANTIATE_TEST_SUITE_P(
    Registry, DisplayNameLookupTest,
    ::testing::Values(
        LookupCase{"no host key", [](MemoryRegistry&) {}, "Before"},
        LookupCase{"matching entry",
                   [](MemoryRegistry& r) {
                     r.SetDword(Sub(kUsr, "Other"), "Creator", 0x6D656D6F);
                     r.SetString(Sub(kUsr, "Other"), "Name", "Memos");
                     r.SetDword(Sub(kUsr, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "Mine"), "Name", "MERO Sales");
                   },
                   "MERO Sales"},
        LookupCase{"second root when the first is missing",
                   [](MemoryRegistry& r) {
                     r.SetDword(Sub(kPalm, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kPalm, "Mine"), "Name", "From Palm");
                   },
                   "From Palm"},
        LookupCase{"second root not searched when the first exists",
                   [](MemoryRegistry& r) {
                     // An entry with a foreign creator is enough to make the first root exist.
                     // OpenHostKey then returns that root and does not try the second, although
                     // the match is there.
                     r.SetDword(Sub(kUsr, "Other"), "Creator", 1);
                     r.SetDword(Sub(kPalm, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kPalm, "Mine"), "Name", "From Palm");
                   },
                   "Before"},
        LookupCase{"creator stored as text never matches",
                   [](MemoryRegistry& r) {
                     // The value is a string, so the kRegDword test in HoldsCreator turns it down.
                     r.SetString(Sub(kUsr, "Mine"), "Creator", "MERO");
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Text");
                   },
                   "Before"},
        LookupCase{"creator of another length never matches",
                   [](MemoryRegistry& r) {
                     // Five bytes do not fit the four-byte variable that HoldsCreator offers, and
                     // the type is not a DWORD either.
                     r.SetBinary(Sub(kUsr, "Mine"), "Creator", {0x4F, 0x52, 0x45, 0x4D, 0});
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Long");
                   },
                   "Before"},
        LookupCase{"four binary bytes are not a DWORD",
                   [](MemoryRegistry& r) {
                     // The length is right this time, so the type test alone has to reject the
                     // entry.
                     r.SetBinary(Sub(kUsr, "Mine"), "Creator", {0x4F, 0x52, 0x45, 0x4D});
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Binary");
                   },
                   "Before"},
        LookupCase{"name missing ends the search",
                   [](MemoryRegistry& r) {
                     // A matches but has no name. LookUpDisplayName returns after TakeName whether
                     // or not a name was taken, so the usable name under B is not reached.
                     r.SetDword(Sub(kUsr, "A"), "Creator", kMeroCreator);
                     r.SetDword(Sub(kUsr, "B"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "B"), "Name", "Later");
                   },
                   "Before"},
        LookupCase{"name not a string ends the search",
                   [](MemoryRegistry& r) {
                     r.SetDword(Sub(kUsr, "A"), "Creator", kMeroCreator);
                     // A number fits the name buffer easily; it is the kRegSz test in TakeName
                     // that refuses it.
                     r.SetDword(Sub(kUsr, "A"), "Name", 5);
                     r.SetDword(Sub(kUsr, "B"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "B"), "Name", "Later");
                   },
                   "Before"},
        LookupCase{"name too long for its buffer",
                   [](MemoryRegistry& r) {
                     r.SetDword(Sub(kUsr, "A"), "Creator", kMeroCreator);
                     // With its closing NUL the text takes 513 bytes, one more than the 512 of
                     // kNameValueSize, so the query fails and the name stays.
                     r.SetString(Sub(kUsr, "A"), "Name", std::string(512, 'n'));
                   },
                   "Before"},
        LookupCase{
            "longest name that fits",
            [](MemoryRegistry& r) {
              r.SetDword(Sub(kUsr, "A"), "Creator", kMeroCreator);
              // 511 characters and the NUL fill the 512 bytes exactly; strnlen then gives back
              // 511.
              r.SetString(Sub(kUsr, "A"), "Name", std::string(511, 'n'));
            },
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        LookupCase{"a subkey name of 100 characters ends the enumeration",
                   [](MemoryRegistry& r) {
                     // The name needs 101 bytes with its NUL but kSubKeyNameSize is 100. The
                     // enumeration fails there and the loop returns, so the matching entry behind
                     // it is not seen.
                     r.SetDword(Sub(kUsr, std::string(100, 'k').c_str()), "Creator", 1);
                     r.SetDword(Sub(kUsr, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Unreached");
                   },
                   "Before"},
        LookupCase{"a subkey name of 99 characters is read",
                   [](MemoryRegistry& r) {
                     // 99 characters and the NUL take exactly 100 bytes, so the walk goes on to
                     // the matching entry.
                     r.SetDword(Sub(kUsr, std::string(99, 'k').c_str()), "Creator", 1);
                     r.SetDword(Sub(kUsr, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Reached");
                   },
                   "Reached"},
        LookupCase{"a subkey that does not open is passed over",
                   [](MemoryRegistry& r) {
                     r.SetDword(Sub(kUsr, "Locked"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "Locked"), "Name", "Locked");
                     r.SetDword(Sub(kUsr, "Mine"), "Creator", kMeroCreator);
                     r.SetString(Sub(kUsr, "Mine"), "Name", "Open");
                     // Only the opening of this subkey fails; its name is still enumerated, and
                     // the loop continues with the next index.
                     r.Fail(RegOp::kOpenSubKey, "Locked", kRegAccessDenied);
                   },
                   "Open"}),
    [](const ::testing::TestParamInfo<LookupCase>& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "no host
      // key" becomes "no_host_key". Two rows whose names differ only in punctuation would collide.
      for (char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(DisplayNameTest, AFoundNameStaysForLaterLookupsThatFindNothing) {
  MemoryRegistry registry;
  registry.SetDword(Sub(kUsr, "Mine"), "Creator", kMeroCreator);
  registry.SetString(Sub(kUsr, "Mine"), "Name", "Kept");
  LookUpDisplayName(registry, kMeroCreator);
  // The second lookup finds no host key and returns before SetDisplayName, so the name found
  // earlier is kept rather than reset to the default.
  MemoryRegistry empty;
  LookUpDisplayName(empty, kMeroCreator);
  EXPECT_EQ(DisplayName(), "Kept");
  SetDisplayName("MERO");
}

TEST(DisplayNameTest, TheClosingEntryCarriesAtMost39Characters) {
  TestPlatform test;
  auto props = MakeProperties("/nonexistent/", kSyncTypeFast);
  int host = 0;
  // The name goes straight to the constructor, without the module's stored one. The folder does
  // not exist, so Synchronize stops early, yet it still writes the closing entry, which is the
  // last one in the log.
  DatabaseConduit conduit(&host, props.get(), nullptr, test.platform,
                          "A display name of more than thirty-nine characters");
  static_cast<void>(conduit.Synchronize());  // the log line is what is tested
  // The expected text is exactly 39 characters long; " characters" is cut off.
  EXPECT_EQ(test.log.Entries().back().text, "A display name of more than thirty-nine");
}

}  // namespace
}  // namespace mero
