/*
 * Tests LineFile mostly over files held in memory, with one test writing to a real folder. Two
 * helpers read a whole file into a list of lines, which the tests compare with a written table,
 * with lines built beside the input, or with the other way of reading. Sizes above 64 KiB make
 * data cross the buffers, and failures are set on the memory file system before the file is
 * opened. The random inputs use fixed seeds, so a failing round can be repeated.
 */
#include "cdb/LineFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cdb/testing/MemoryFileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::MemoryFileSystem;

// Each line is taken up to its first NUL, so this suits only texts without one. The final check
// tells a normal end of the file from a read failure, since ReadLine returns false for both.
std::vector<std::string> ReadAllLines(const std::string& bytes, std::size_t capacity) {
  MemoryFileSystem files;
  files.files["f"] = bytes;
  std::unique_ptr<File> file;
  EXPECT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  std::vector<std::string> got;
  std::vector<char> buffer(capacity);
  while (lines.ReadLine(buffer.data(), capacity)) got.emplace_back(buffer.data());
  EXPECT_EQ(lines.Error(), kStatusOk);
  return got;
}

TEST(LineFileTest, ReadLineSplitsAtCrLfOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t capacity;
    std::vector<std::string> lines;
  };
  const std::string longLine(600, 'x');
  // The capacity counts the NUL, so 4 leaves three characters: "abcdef" comes as "abc" and "def",
  // and its CR LF is left to form a line of its own. In "cr cr lf" only the second CR belongs to
  // the line end; the first stays as text.
  const Case cases[] = {
      {"crlf", "a\r\nbc\r\n", 512, {"a\n", "bc\n"}},
      {"empty file", "", 512, {}},
      {"blank line", "\r\n\r\n", 512, {"\n", "\n"}},
      {"lone lf is text", "a\nb\r\n", 512, {"a\nb\n"}},
      {"lone cr is text", "a\rb\r\n", 512, {"a\rb\n"}},
      {"cr cr lf", "a\r\r\nb", 512, {"a\r\n", "b\n"}},
      {"last line without crlf", "a\r\nlast", 512, {"a\n", "last\n"}},
      {"trailing lone cr", "a\r", 512, {"a\r\n"}},
      {"cut by capacity", "abcdef\r\n", 4, {"abc", "def", "\n"}},
      {"fits exactly with its lf", "abc\r\n", 5, {"abc\n"}},
      // The CR lands in the last place: its LF still ends the line.
      {"cr in the last place", "abcd\r\nz\r\n", 6, {"abcd\n", "z\n"}},
      {"full line at end of file", "abcd", 5, {"abcd"}},
      {"long line in 511-character pieces",
       longLine + "\r\n",
       512,
       {std::string(511, 'x'), std::string(89, 'x') + "\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAllLines(c.bytes, c.capacity), c.lines) << c.name;
  }
}

TEST(LineFileTest, LinesAcrossTheReadBufferComeBackWhole) {
  // Lines of every length around the 64 KiB buffer edge, the CR LF pair
  // split between two reads included.
  std::string bytes;
  std::vector<std::string> expected;
  // Lengths run from 1 to 97 and start again, 4947 bytes a cycle with the line ends. The multiples
  // of 64 KiB therefore fall at different places: 3 bytes into a line of 48, 38 into one of 68 and
  // 23 into one of 84.
  for (int i = 0; bytes.size() < 200 * 1024; ++i) {
    const std::string line(static_cast<std::size_t>(i % 97) + 1, static_cast<char>('a' + i % 26));
    bytes += line + "\r\n";
    expected.push_back(line + "\n");
  }
  EXPECT_EQ(ReadAllLines(bytes, 512), expected);
}

TEST(LineFileTest, CutLineIsReported) {
  MemoryFileSystem files;
  files.files["f"] = "abcdef\r\nxyz";
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  // Room for three characters and the NUL, so both "abc" and "def" fill it before their line ends.
  char buffer[4];
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_TRUE(lines.LastLineCut());
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "def");
  EXPECT_TRUE(lines.LastLineCut());  // the CR LF is still to come
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\n");
  // This line fills the buffer just as "def" did, but nothing follows it, so it must not count as
  // cut.
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "xyz");
  EXPECT_FALSE(lines.LastLineCut());  // it ends the file
}

TEST(LineFileTest, LastLineEndedTellsACrLfFromTheEndOfTheFile) {
  MemoryFileSystem files;
  files.files["f"] = "ab\r\nabcdef\r\nlast";
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  char buffer[5];
  const bool ended[] = {true, false, true, false};  // "ab", "abcd", "ef", "last"
  for (bool expected : ended) {
    ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
    EXPECT_EQ(lines.LastLineEnded(), expected) << buffer;
  }
  // The flags are cleared at the start of each ReadLine, so a read that finds nothing leaves no
  // value from the line before.
  EXPECT_FALSE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_FALSE(lines.LastLineEnded());
}

TEST(LineFileTest, PositionIsTheStartOfTheNextLine) {
  MemoryFileSystem files;
  files.files["f"] = "one\r\ntwo\r\nthree\r\n";
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  char buffer[64];
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  // The position counts bytes of the file, both CR and LF included: "one" takes 5 although the
  // line comes back with 4 characters. The next line therefore starts at 5 and the third at 10.
  EXPECT_EQ(lines.Position(), 5u);
  const std::uint64_t noted = lines.Position();
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "two\n");
  ASSERT_EQ(lines.Seek(noted), kStatusOk);
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "two\n");
  ASSERT_EQ(lines.Seek(0), kStatusOk);
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "one\n");
  ASSERT_EQ(lines.Seek(10), kStatusOk);
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "three\n");
  EXPECT_FALSE(lines.ReadLine(buffer, sizeof buffer));
}

TEST(LineFileTest, SeekBackAcrossTheReadBuffer) {
  std::string bytes(70000, 'a');
  bytes += "\r\nend\r\n";
  MemoryFileSystem files;
  files.files["f"] = bytes;
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  // Larger than the 70000 characters of the first line, so that line is not cut although it is
  // longer than the read buffer.
  std::vector<char> buffer(80000);
  ASSERT_TRUE(lines.ReadLine(buffer.data(), buffer.size()));
  ASSERT_TRUE(lines.ReadLine(buffer.data(), buffer.size()));
  EXPECT_STREQ(buffer.data(), "end\n");
  // After reading past byte 70000, a buffer of 64 KiB can no longer hold byte 3, so the seek has
  // to go to the file. The line then lacks its first three characters, which leaves 69997.
  ASSERT_EQ(lines.Seek(3), kStatusOk);
  ASSERT_TRUE(lines.ReadLine(buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.data()), std::string(69997, 'a') + "\n");
}

TEST(LineFileTest, ReadFailureEndsReadingWithItsStatus) {
  MemoryFileSystem files;
  files.files["f"] = "line\r\n";
  // Opening still succeeds; it is the first read that fails.
  files.readsBeforeFailure = 0;
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  char buffer[64];
  EXPECT_FALSE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_EQ(lines.Error(), testing::kDiskFull);
}

TEST(LineFileTest, WriteTextTurnsEveryLfIntoCrLf) {
  testing::TempFolder folder;
  PosixFileSystem files;
  {
    // The inner block ends the life of the file object before the folder reads the result back.
    std::unique_ptr<File> file;
    ASSERT_EQ(files.CreateForWrite(folder.Path("out"), &file), kStatusOk);
    LineFile lines(*file);
    EXPECT_EQ(lines.WriteText("a\nb"), kStatusOk);
    // The CR given here is text and is kept, so the first LF yields CR CR LF. With the second LF
    // that makes 5 bytes.
    EXPECT_EQ(lines.WriteText("\r\n\n"), kStatusOk);
    EXPECT_EQ(lines.WriteText(std::string(70000, 'z') + "\n"), kStatusOk);
    // Taken before the flush: the position includes bytes that are still waiting in the buffer.
    EXPECT_EQ(lines.Position(), 4u + 5u + 70002u);
    EXPECT_EQ(lines.Flush(), kStatusOk);
  }
  EXPECT_EQ(folder.Read("out"), "a\r\nb\r\r\n\r\n" + std::string(70000, 'z') + "\r\n");
}

// Texts that fill the write buffer in every way: all line breaks, no line
// break at all, and breaks at random places, given whole or in pieces.
TEST(LineFileTest, LongWritesKeepEveryByteAcrossTheBuffer) {
  std::mt19937 random(11);
  std::string mixed(300000, 'x');
  for (char& c : mixed) c = random() % 7 == 0 ? '\n' : static_cast<char>('a' + random() % 26);
  // Line breaks alone double in size, from 150000 to 300000 bytes, while the text without any is
  // copied in the longest stretches the buffer allows.
  const std::string texts[] = {std::string(150000, '\n'), std::string(200000, 'q'), mixed};
  for (const std::string& text : texts) {
    std::string expected;
    for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A piece of 65535 without breaks stays one byte below the size at which the buffer is written
    // out. The next one then meets the fullest buffer a call can start with, and just fits beside
    // the two reserved bytes.
    for (const std::size_t piece : {text.size(), std::size_t{65535}, std::size_t{977}}) {
      MemoryFileSystem files;
      std::unique_ptr<File> file;
      ASSERT_EQ(files.CreateForWrite("f", &file), kStatusOk);
      LineFile lines(*file);
      for (std::size_t at = 0; at < text.size(); at += piece) {
        ASSERT_EQ(lines.WriteText(text.data() + at, std::min(piece, text.size() - at)), kStatusOk);
      }
      EXPECT_EQ(lines.Position(), expected.size());
      ASSERT_EQ(lines.Flush(), kStatusOk);
      // Compared with == so that a mismatch prints the piece size and not the whole text.
      EXPECT_TRUE(files.files["f"] == expected) << piece;
    }
  }
}

TEST(LineFileTest, FailedWriteStaysFailed) {
  MemoryFileSystem files;
  files.writesBeforeFailure = 0;
  std::unique_ptr<File> file;
  ASSERT_EQ(files.CreateForWrite("f", &file), kStatusOk);
  LineFile lines(*file);
  // Six characters are far below a full buffer, so the file is not touched yet and the failure
  // first shows at the flush. After that even a write that would only be buffered returns the same
  // status.
  EXPECT_EQ(lines.WriteText("short\n"), kStatusOk);  // still in the buffer
  EXPECT_EQ(lines.Flush(), testing::kDiskFull);
  EXPECT_EQ(lines.WriteText("more\n"), testing::kDiskFull);
  EXPECT_EQ(lines.Flush(), testing::kDiskFull);
  EXPECT_EQ(files.files["f"], "");
}

TEST(LineFileTest, LastLineLengthCountsWhatWasStored) {
  MemoryFileSystem files;
  // A NUL inside a line is an ordinary byte: the length still counts it.
  files.files["f"] = std::string("ab\r\n\r\nx\0y\r\nlonger line\r\nend", 27);
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  char buffer[8];
  // Seven characters fit. "longer line" is cut after "longer " (7), its rest "line" with the LF
  // gives 5, and "end" gets an LF it does not have in the file, which gives 4.
  const std::size_t expected[] = {3, 1, 4, 7, 5, 4};
  for (std::size_t length : expected) {
    ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
    EXPECT_EQ(lines.LastLineLength(), length);
    EXPECT_EQ(buffer[lines.LastLineLength()], '\0');
  }
  EXPECT_FALSE(lines.ReadLine(buffer, sizeof buffer));
}

// What ReadLine gives for each line, with its flags, and what
// ReadLineInPlace gives: the same lines and flags, whichever of them lie
// whole in the read buffer and whichever cross it, are cut or end the file.
struct LineRead {
  std::string text;
  bool cut, ended;
  std::size_t length;
  bool operator==(const LineRead& o) const {
    return text == o.text && cut == o.cut && ended == o.ended && length == o.length;
  }
};

// Reads to the end by one of the two methods and records the flags with each line, so both can be
// compared directly. The text is built from LastLineLength and would keep a NUL inside a line.
std::vector<LineRead> ReadEveryLine(const std::string& bytes, std::size_t capacity, bool inPlace) {
  MemoryFileSystem files;
  files.files["f"] = bytes;
  std::unique_ptr<File> file;
  EXPECT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  std::vector<LineRead> got;
  std::vector<char> buffer(capacity);
  for (;;) {
    const char* line = buffer.data();
    if (inPlace) {
      line = lines.ReadLineInPlace(buffer.data(), capacity);
      if (line == nullptr) break;
    } else if (!lines.ReadLine(buffer.data(), capacity)) {
      break;
    }
    // The line is copied at once, because one made in place is valid only until the next read.
    got.push_back({std::string(line, lines.LastLineLength()), lines.LastLineCut(),
                   lines.LastLineEnded(), lines.LastLineLength()});
    EXPECT_EQ(line[lines.LastLineLength()], '\0');
  }
  EXPECT_EQ(lines.Error(), kStatusOk);
  return got;
}

TEST(LineFileTest, LinesReadInPlaceAreThoseReadLineGives) {
  std::mt19937 random(12);
  const char alphabet[] = {'a', 'b', '\r', '\n', ','};
  for (int round = 0; round < 60; ++round) {
    // Long and short lines over several 64 KiB buffers, CR LF pairs split
    // between two of them, lone CRs and LFs, lines cut by the capacity.
    std::string bytes;
    // About a third of the rounds stay below 200 bytes; the others reach from 60000 to 209999,
    // enough to pass up to three multiples of 64 KiB.
    const std::size_t size = random() % 3 == 0 ? random() % 200 : 60000 + random() % 150000;
    while (bytes.size() < size) {
      const std::size_t run = random() % 4 == 0 ? random() % 3000 : random() % 40;
      for (std::size_t i = 0; i < run; ++i) bytes.push_back(alphabet[random() % 2]);
      // One time in eight the run ends with a lone CR, a lone LF or a comma, none of which ends a
      // line by itself, so the following run joins it. A lone CR can still pair with an LF that
      // comes next.
      bytes += random() % 8 == 0 ? std::string(1, alphabet[2 + random() % 3]) : "\r\n";
    }
    // Capacity 2 holds one character, so only blank lines arrive uncut. 2048 is shorter than the
    // longest runs of 2999, and 98301 is larger than the read buffer, so a line across its edge
    // has room to come back whole.
    for (std::size_t capacity :
         {std::size_t{2}, std::size_t{17}, std::size_t{2048}, std::size_t{98301}}) {
      SCOPED_TRACE(std::to_string(round) + ", capacity " + std::to_string(capacity));
      ASSERT_EQ(ReadEveryLine(bytes, capacity, true), ReadEveryLine(bytes, capacity, false));
    }
  }
}

TEST(LineFileTest, ASeekBackAfterLinesReadInPlaceReadsTheBytesAsTheyAre) {
  MemoryFileSystem files;
  files.files["f"] = "one\r\ntwo\r\n";
  std::unique_ptr<File> file;
  ASSERT_EQ(files.OpenForRead("f", &file), kStatusOk);
  LineFile lines(*file);
  char buffer[64];
  ASSERT_STREQ(lines.ReadLineInPlace(buffer, sizeof buffer), "one\n");
  ASSERT_STREQ(lines.ReadLineInPlace(buffer, sizeof buffer), "two\n");
  // Both lines lost their CR LF in the read buffer when they were made in place. Reading that
  // buffer again would find no line end and return everything as one line, so this seek must fetch
  // the bytes from the file.
  ASSERT_EQ(lines.Seek(0), kStatusOk);
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "one\n");
  ASSERT_TRUE(lines.ReadLine(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "two\n");
}

}  // namespace
}  // namespace mero
