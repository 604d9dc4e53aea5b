// `show` and `export` from the command line: the output's charset, texts
// that keep their bytes in files and lose their control bytes on a terminal,
// and JSON a parser reads back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "image/testing/ImageTesting.h"
#include "merosync/TextEncoding.h"
#include "merosync/testing/CommandRunner.h"
#include "support/SampleDatabase.h"

namespace merosync {
namespace {

using mero::image::testing::ReadBytes;
using mero::image::testing::TempFolder;
using mero::image::testing::WriteBytes;
using testing::CommandRun;
using testing::Quote;

// A text of every byte a .cdb text can hold: all but NUL, the quote (which
// the file doubles) and CR and LF (which it writes as \n); the five bytes the
// code page leaves undefined are left to a test of their own.
std::string EveryPlainByte() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (b != '"' && b != '\r' && b != '\n' && b != '\\' && !undefined) {
      bytes += static_cast<char>(b);
    }
  }
  return bytes;
}

std::string CdbWithText(const std::string& text) {
  return mero::testing::CdbText({"#CDBID: MERO", "#MAJREV: 2", "#MINREV: 0", "#FLDCNT: 3",
                                 "#RECCNT: 1", "#SYNCMODE: MERGE", "#FLDNUM:1 TYPE:S SIZE:0",
                                 "#FLDNUM:2 TYPE:N SIZE:0", "#FLDNUM:3 TYPE:NA SIZE:2",
                                 "0x00000001,0x0000,\"" + text + "\",nan,inf,-2.5"});
}

class ShowCommandTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    const std::string file = CdbWithText(text);
    WriteBytes(Path(), std::vector<std::uint8_t>(file.begin(), file.end()));
  }
  std::string Path() const { return root_ / "Texts.cdb"; }
  CommandRun Merosync(const std::string& arguments) {
    return testing::RunMerosync(root_.Path(), arguments);
  }
  // The text cell of the one record of `export --csv` output.
  static std::string CsvText(const std::string& csv) {
    const std::size_t start = csv.find("\r\n0x00000001,,") + 14;
    return csv.substr(start, csv.rfind(",NaN,") - start);
  }

  TempFolder root_;
};

TEST_F(ShowCommandTest, FilesGetUtf8OrTheCharsetAskedAndTheCodePageComesBackWhole) {
  Write(EveryPlainByte());
  const CommandRun utf8 = Merosync("export --csv " + Quote(Path()));
  ASSERT_EQ(utf8.exitCode, 0) << utf8.err;
  const CommandRun codePage = Merosync("export --csv --encoding WINDOWS-1252 " + Quote(Path()));
  ASSERT_EQ(codePage.exitCode, 0) << codePage.err;
  // In the handheld's own code page the file's bytes come out as they are,
  // control bytes too (only the CSV quotes are around them).
  EXPECT_EQ(CsvText(codePage.out), "\"" + EveryPlainByte() + "\"");
  // The UTF-8 output, taken back to the code page by iconv's own command,
  // gives the same bytes.
  WriteBytes(root_ / "utf8.csv", std::vector<std::uint8_t>(utf8.out.begin(), utf8.out.end()));
  const std::string back = root_ / "back.csv";
  ASSERT_EQ(std::system(
                ("iconv -f UTF-8 -t WINDOWS-1252 " + Quote(root_ / "utf8.csv") + " >" + Quote(back))
                    .c_str()),
            0);
  const auto backBytes = ReadBytes(back);
  EXPECT_EQ(std::string(backBytes.begin(), backBytes.end()), codePage.out);
  EXPECT_NE(utf8.out.find("\xC3\xA9\xC3\xAA"), std::string::npos);  // e-acute, e-circumflex
}

TEST_F(ShowCommandTest, CharactersACharsetLacksFailAFileAndAreMarkedOnATerminal) {
  Write("Caf\xE9 \x80 \x81");
  const CommandRun file = Merosync("show --encoding ASCII " + Quote(Path()));
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_EQ(file.out, "");
  EXPECT_EQ(file.err,
            "merosync: 2 characters have no form in ASCII; nothing written (UTF-8 has them all)\n");

  const CommandRun terminal = testing::RunOnTerminal({"show", Path()}, "C");
  EXPECT_EQ(terminal.exitCode, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("Caf? ? \\x81"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("merosync: warning: 2 characters have no form in ANSI_X3.4-1968, "
                              "shown as ?"),
            std::string::npos)
      << terminal.out;

  const CommandRun unknown = Merosync("show --encoding NO-SUCH " + Quote(Path()));
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "merosync: iconv knows no charset \"NO-SUCH\"\n");
}

// A text that would steer a terminal: an escape sequence, the one-byte
// CSI of C1 (0x9B in the code page is a character, so the file writes the
// C1 control as an undefined byte: 0x9D), DEL, a bell.
TEST_F(ShowCommandTest, NoControlByteReachesATerminal) {
  Write(
      "\x1B]0;owned\x07\x1B[2J\x7F\x9D"
      "end");
  for (const char* form : {"show", "--csv", "--json"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> arguments = {"show", Path()};
    if (form[0] == '-') arguments = {"export", form, Path()};
    const CommandRun run = testing::RunOnTerminal(arguments, "C.UTF-8");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
      const auto c = static_cast<unsigned char>(run.out[i]);
      ASSERT_TRUE(c >= 0x20 || c == '\r' || c == '\n') << "byte " << i << ": " << run.out;
      ASSERT_NE(c, 0x7F) << run.out;
      ASSERT_FALSE(c == 0xC2 && i + 1 < run.out.size() &&
                   static_cast<unsigned char>(run.out[i + 1]) < 0xA0)
          << run.out;
    }
    EXPECT_NE(run.out.find("end"), std::string::npos) << run.out;
  }
  // In a file the CSV keeps them.
  const CommandRun file = Merosync("export --csv " + Quote(Path()));
  EXPECT_EQ(CsvText(file.out),
            "\x1B]0;owned\x07\x1B[2J\x7F\xC2\x9D"
            "end");
}

TEST_F(ShowCommandTest, JsonOfEveryValueParsesBack) {
  Write(EveryPlainByte());
  for (const char* encoding : {"", "--encoding ISO-8859-15 "}) {
    SCOPED_TRACE(encoding);
    const CommandRun run = Merosync(std::string("export --json ") + encoding + Quote(Path()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json parsed = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << run.out;
    ASSERT_EQ(parsed.size(), 1u);
    const auto expected = nlohmann::json::parse(
        R"({"id": "0x00000001", "status": "", "2:N": "NaN", "3:NA": ["Infinity", -2.5]})");
    for (const auto& item : expected.items()) EXPECT_EQ(parsed[0][item.key()], item.value());
    EXPECT_EQ(parsed[0]["1:S"], HandheldToUtf8(EveryPlainByte()));
  }
}

}  // namespace
}  // namespace merosync
