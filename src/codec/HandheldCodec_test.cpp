/*
 * Checks the record codec in both directions by comparing whole byte sequences. The desktop side
 * packs its values with 8-byte numbers and no padding, while the handheld side has big-endian
 * numbers of 4 or 8 bytes, depending on the version, and pads a text or byte array of odd length
 * to an even one. Most tests go through Encode and Decode, which build the handheld block around
 * the codec calls. Tests of refused, deleted or reused records call DecodeHandheldRecord directly,
 * because they need another status or a record that already holds values. The random tests use
 * fixed seeds and share no state, so a failing round can be repeated.
 */
#include "codec/HandheldCodec.h"

#include <gtest/gtest.h>

#include <random>

#include "support/SampleDatabase.h"

namespace mero {
namespace {

using testing::Values;
using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Adds no NUL. Callers append {0} themselves, which lets a test leave the end of a text out.
Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The outcome of one encoding, with the bytes already trimmed to the length the encoder reported.
// A refused record therefore has empty bytes.
struct Encoded {
  Status status;
  Bytes bytes;
  std::uint8_t attributes;
};

// The block starts zeroed, so the sizes read back are the encoder's own.
Encoded Encode(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
               std::int32_t version) {
  // The 0xEE filling exposes bytes the encoder counts but does not write: a forgotten pad would
  // come out as 0xEE where the cases expect 0.
  std::vector<std::uint8_t> buffer(kRecordBufferSize, 0xEE);
  HandheldRecord handheld{};
  handheld.buffer = buffer.data();
  const Status status = EncodeHandheldRecord(record, fields, version, &handheld);
  // The block is packed: copy its fields before comparing them.
  const std::uint32_t recordSize = handheld.recordSize;
  const std::uint16_t byteCount = handheld.bufferSize;
  EXPECT_EQ(recordSize, byteCount);
  buffer.resize(byteCount);
  return {status, buffer, handheld.attributes};
}

// Expects decoding to succeed, so it does not suit records that should be refused. The status
// argument is what the record holds beforehand, which lets a test see which of its bits survive.
DesktopRecord Decode(Bytes bytes, const std::vector<FieldDescriptor>& fields, std::int32_t version,
                     std::uint8_t attributes = 0, std::uint8_t status = 0) {
  DesktopRecord record;
  record.m_status = status;
  HandheldRecord handheld{};
  handheld.recordId = 0x00123456;
  handheld.attributes = attributes;
  handheld.recordSize = static_cast<std::uint32_t>(bytes.size());
  // Here bufferSize is the capacity and recordSize the number of bytes present. The decoder has to
  // stop at recordSize, since the allocation ends there.
  handheld.bufferSize = kRecordBufferSize;
  // The bytes sit at the very end of their allocation, so a read past them
  // is seen by the address sanitizer.
  std::vector<std::uint8_t> exact(bytes);
  // An empty record is passed with a null buffer, so the decoder must not touch the pointer when
  // recordSize is 0.
  handheld.buffer = exact.empty() ? nullptr : exact.data();
  EXPECT_EQ(DecodeHandheldRecord(handheld, fields, version, &record), kStatusOk);
  return record;
}

// One record in both layouts. The same pair is used for encoding and decoding, so a text that does
// not survive the round trip, such as one with a lone line feed, cannot be listed here.
struct CodecCase {
  const char* name;
  std::vector<FieldDescriptor> fields;
  Values desktop;
  std::int32_t version;
  Bytes handheld;
};

TEST(HandheldCodecTest, RecordsBothWays) {
  const auto example = testing::WorkedExampleFields();
  const Values first =
      Values().Number(12.5).Text("Smith, \"Jo\"").Number(1).Number(2.25).Bytes({0x0A, 0x0B, 0xFF});
  // Padding depends on the length of a field including its NUL. "Smith, \"Jo\"" has 11 characters,
  // so with its NUL it fills 12 bytes and takes no pad; an empty text is a single NUL and takes
  // one. The three array bytes grow to four. Version 0 stores 12.5 as the single 41 48 00 00,
  // version 2 as a double starting 40 29.
  const CodecCase cases[] = {
      {"worked example, version 2", example, first, 2,
       Concat({{0x40, 0x29, 0, 0, 0, 0, 0, 0},
               TextBytes("Smith, \"Jo\""),
               {0},
               {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
               {0x40, 0x02, 0, 0, 0, 0, 0, 0},
               {0x0A, 0x0B, 0xFF, 0}})},
      {"worked example, version 0", example, first, 0,
       Concat({{0x41, 0x48, 0, 0},
               TextBytes("Smith, \"Jo\""),
               {0},
               {0x3F, 0x80, 0, 0},
               {0x40, 0x10, 0, 0},
               {0x0A, 0x0B, 0xFF, 0}})},
      {"version -1 takes 8-byte numbers",
       {{kFieldNumber, 0}},
       Values().Number(-2),
       -1,
       {0xC0, 0, 0, 0, 0, 0, 0, 0}},
      {"line break",
       {{kFieldString, 0}},
       Values().Text("line one\r\nline two"),
       2,
       Concat({TextBytes("line one\nline two"), {0}})},
      {"empty text takes a pad",
       {{kFieldString, 0}, {kFieldNumber, 0}},
       Values().Text("").Number(1),
       2,
       {0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"nothing for size 0 and type 3",
       {{kFieldNumberArray, 0}, {3, 9}, {kFieldByteArray, 0}},
       Values(),
       2,
       {}},
      {"odd byte array padded",
       {{kFieldByteArray, 1}, {kFieldByteArray, 2}},
       Values().Bytes({1, 2, 3}),
       2,
       {1, 0, 2, 3}},
  };
  for (const CodecCase& c : cases) {
    DesktopRecord record;
    record.m_data = c.desktop.bytes();
    record.m_size = static_cast<std::uint16_t>(record.m_data.size());
    const Encoded encoded = Encode(record, c.fields, c.version);
    EXPECT_EQ(encoded.status, kStatusOk) << c.name;
    EXPECT_EQ(encoded.bytes, c.handheld) << c.name;
    EXPECT_EQ(encoded.attributes, kRecAttrDirty) << c.name;
    const DesktopRecord decoded = Decode(c.handheld, c.fields, c.version);
    EXPECT_EQ(decoded.m_data, c.desktop.bytes()) << c.name;
    EXPECT_EQ(decoded.m_size, c.desktop.bytes().size()) << c.name;
  }
}

// Version 0 numbers lose precision on the way to the handheld and are widened exactly on the way
// back. The single nearest 0.1 therefore decodes to the double value of 0.1f, which differs from
// the double 0.1.
TEST(HandheldCodecTest, SinglePrecisionNumbers) {
  const std::vector<FieldDescriptor> number = {{kFieldNumber, 0}};
  const DesktopRecord decoded = Decode({0x3D, 0xCC, 0xCC, 0xCD}, number, 0);
  EXPECT_EQ(decoded.m_data, Values().Number(static_cast<double>(0.1f)).bytes());
  EXPECT_NE(decoded.m_data, Values().Number(0.1).bytes());
  struct Case {
    double value;
    Bytes bytes;
  };
  // Values far beyond the range become infinities with their sign kept. 3.4028235e38 lies slightly
  // above FLT_MAX but below the halfway point of about 3.40282357e38, so it rounds down to
  // FLT_MAX, 7F 7F FF FF. 1e-50 is smaller than the least subnormal single and becomes zero.
  const Case cases[] = {{1e300, {0x7F, 0x80, 0, 0}},
                        {-1e300, {0xFF, 0x80, 0, 0}},
                        {3.4028235e38, {0x7F, 0x7F, 0xFF, 0xFF}},
                        {1e-50, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    DesktopRecord record;
    record.m_data = Values().Number(c.value).bytes();
    EXPECT_EQ(Encode(record, number, 0).bytes, c.bytes) << c.value;
  }
}

TEST(HandheldCodecTest, AttributesGiveTheStatusFlag) {
  struct Case {
    std::uint8_t attributes;
    std::uint8_t before;
    std::uint8_t after;
  };
  // Decoding replaces the low four status bits and keeps the high four: 0x30 with attribute 0x40
  // gives 0x34. Attribute 0x80 gives 0x02 and wins when 0x40 is set as well. The low six attribute
  // bits set nothing, so 0x3F turns 0xFF into 0xF0.
  const Case cases[] = {{0x00, 0x00, 0x00},
                        {0x40, 0x30, 0x34},
                        {0x80, 0x0F, 0x02},
                        {0xC0, 0x00, 0x02},
                        {0x3F, 0xFF, 0xF0}};
  for (const Case& c : cases) {
    const DesktopRecord record =
        Decode({0, 0, 0, 0, 0, 0, 0, 0}, {{kFieldNumber, 0}}, 2, c.attributes, c.before);
    EXPECT_EQ(record.m_status, c.after) << int(c.attributes);
    EXPECT_EQ(record.m_id, 0x00123456u);
  }
}

// With attribute 0x80 set, the values already in the record stay although the block carries a
// complete number. Only the status shows the deletion.
TEST(HandheldCodecTest, DeletedRecordKeepsItsValues) {
  DesktopRecord record;
  record.m_data = {1, 2, 3};
  record.m_size = 3;
  HandheldRecord handheld{};
  std::uint8_t bytes[8] = {0x3F, 0xF0};
  handheld.buffer = bytes;
  handheld.recordSize = 8;
  handheld.bufferSize = 8;
  handheld.attributes = 0xC0;
  ASSERT_EQ(DecodeHandheldRecord(handheld, {{kFieldNumber, 0}}, 2, &record), kStatusOk);
  EXPECT_EQ(record.m_data, (Bytes{1, 2, 3}));
  EXPECT_EQ(record.m_status, kRecordDeleted);
}

TEST(HandheldCodecTest, ShortRecordDecodesWhatItHas) {
  // Cut the worked example's record to every length: the layout stays whole,
  // what is there is kept and the rest is zeros.
  const auto fields = testing::WorkedExampleFields();
  const Bytes full = Concat({{0x40, 0x29, 0, 0, 0, 0, 0, 0},
                             TextBytes("Smith"),
                             {0},
                             {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
                             {0x40, 0x02, 0, 0, 0, 0, 0, 0},
                             {0x0A, 0x0B, 0xFF, 0}});
  struct Expect {
    std::size_t length;
    Values values;
  };
  // The full record has 34 bytes: a number at 0, the text at 8 to 13, numbers at 14 and 22, the
  // array at 30 to 32 and a pad. A number cut short counts as zero as a whole, as at length 7,
  // whereas a text or byte array keeps the bytes that arrived: length 11 leaves "Smi" and length
  // 31 leaves 0x0A.
  const Expect expects[] = {
      {0, Values().Number(0).Text("").Number(0).Number(0).Bytes({0, 0, 0})},
      {7, Values().Number(0).Text("").Number(0).Number(0).Bytes({0, 0, 0})},
      {8, Values().Number(12.5).Text("").Number(0).Number(0).Bytes({0, 0, 0})},
      {11, Values().Number(12.5).Text("Smi").Number(0).Number(0).Bytes({0, 0, 0})},
      {14, Values().Number(12.5).Text("Smith").Number(0).Number(0).Bytes({0, 0, 0})},
      {22, Values().Number(12.5).Text("Smith").Number(1).Number(0).Bytes({0, 0, 0})},
      {31, Values().Number(12.5).Text("Smith").Number(1).Number(2.25).Bytes({0x0A, 0, 0})},
      {full.size(),
       Values().Number(12.5).Text("Smith").Number(1).Number(2.25).Bytes({0x0A, 0x0B, 0xFF})},
  };
  for (const Expect& e : expects) {
    const DesktopRecord record = Decode(Bytes(full.begin(), full.begin() + e.length), fields, 2);
    EXPECT_EQ(record.m_data, e.values.bytes()) << e.length;
  }
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const DesktopRecord record = Decode(Bytes(full.begin(), full.begin() + length), fields, 2);
    // The desktop layout is whole: a number, a text and its NUL, two numbers,
    // three bytes.
    ASSERT_GE(record.m_data.size(), 28u) << length;
    // The check above must come first, because strlen needs the NUL after the text to be present.
    // Its minimum of 28 is the layout with an empty text: 8 + 1 + 16 + 3.
    const std::size_t text = std::strlen(reinterpret_cast<const char*>(record.m_data.data() + 8));
    EXPECT_EQ(record.m_size, 8 + text + 1 + 16 + 3) << length;
  }
}

TEST(HandheldCodecTest, ShortDesktopRecordEncodesZeros) {
  DesktopRecord record;
  record.m_data = Values().Number(1).bytes();
  // The values end after the number, and the other fields are still laid out: NUL and pad for the
  // text, three zeros and a pad for the array, 8 + 2 + 4 = 14 bytes.
  const Encoded encoded =
      Encode(record, {{kFieldNumber, 0}, {kFieldString, 0}, {kFieldByteArray, 3}}, 2);
  EXPECT_EQ(encoded.bytes, (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(HandheldCodecTest, RecordsTooLargeAreRefused) {
  // A desktop record at its size limit grows past the transfer buffer with
  // its pad bytes.
  const std::vector<FieldDescriptor> odd(10922, FieldDescriptor{kFieldByteArray, 3});
  DesktopRecord record;
  // 10922 arrays of 3 bytes make 32766 bytes on the desktop. With one pad each they need 10922 * 4
  // = 43688 on the handheld.
  record.m_data.assign(32766, 7);
  const Encoded encoded = Encode(record, odd, 2);
  EXPECT_EQ(encoded.status, kStatusFormatError);
  EXPECT_TRUE(encoded.bytes.empty());
  // Handheld texts of line breaks double on the desktop.
  const Bytes breaks = Concat({Bytes(20000, '\n'), {0}});
  // The 20000 line feeds would need 40000 bytes and a NUL on the desktop. The value 9 shows that a
  // refusal leaves the earlier data in place.
  DesktopRecord target;
  target.m_data = {9};
  HandheldRecord handheld{};
  std::vector<std::uint8_t> buffer(breaks);
  handheld.buffer = buffer.data();
  handheld.recordSize = static_cast<std::uint32_t>(buffer.size());
  handheld.bufferSize = static_cast<std::uint16_t>(buffer.size());
  EXPECT_EQ(DecodeHandheldRecord(handheld, {{kFieldString, 0}}, 2, &target), kStatusFormatError);
  EXPECT_EQ(target.m_data, (Bytes{9}));
}

TEST(HandheldCodecTest, TextConversions) {
  struct Case {
    std::string desktop;
    std::string handheld;
    std::string back;
  };
  // Toward the handheld, only the CR directly before a line feed is dropped, so "\r\r\n" keeps one
  // CR. Toward the desktop, a line feed gains a CR unless one already precedes it. That makes the
  // round trip lossy: "a\nb" comes back as "a\r\nb", and "a\r\r\nb" comes back one CR shorter.
  const Case cases[] = {{"plain", "plain", "plain"},
                        {"a\r\nb", "a\nb", "a\r\nb"},
                        {"a\r\r\nb", "a\r\nb", "a\r\nb"},
                        {"a\rb", "a\rb", "a\rb"},
                        {"a\nb", "a\nb", "a\r\nb"},
                        {"\n\n", "\n\n", "\r\n\r\n"},
                        {"", "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToHandheldText(c.desktop), c.handheld) << c.desktop;
    EXPECT_EQ(ToDesktopText(c.handheld), c.back) << c.desktop;
  }
}

// The operands with an 0xFF byte catch a swap that sign-extends or fails to mask a byte it shifts.
TEST(HandheldCodecTest, Swaps) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap16(0x00FF), 0xFF00);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap32(0xFF000001u), 0x010000FFu);
}

TEST(HandheldCodecTest, TextsAroundEveryWordBoundary) {
  // A line break, a lone CR or the text's end at every offset of the first
  // words, and a layout large enough that decoding cannot take its one-pass
  // buffer.
  const std::vector<FieldDescriptor> fields = {{kFieldString, 0}, {kFieldByteArray, 1}};
  for (std::size_t at = 0; at < 20; ++at) {
    for (const char* mark : {"\r\n", "\r", ""}) {
      for (std::size_t tail : {std::size_t{3}, std::size_t{2100}}) {
        const std::string desktop = std::string(at, 'a') + mark + std::string(tail, 'b');
        std::string handheld = desktop;
        // Erasing the first match is enough, since a text built here holds at most one line break.
        // A lone CR stays.
        const std::size_t crlf = handheld.find("\r\n");
        if (crlf != std::string::npos) handheld.erase(crlf, 1);
        DesktopRecord record;
        record.m_data = Values().Text(desktop).Bytes({0x5A}).bytes();
        const Encoded encoded = Encode(record, fields, 2);
        Bytes expected = Concat({TextBytes(handheld), {0}});
        // The pad depends on the converted text, not the desktop one. For "\r\nbbb" the handheld
        // holds four characters and a NUL, 5 bytes, so a pad follows before 0x5A.
        if (expected.size() % 2 != 0) expected.push_back(0);
        expected.insert(expected.end(), {0x5A, 0});
        ASSERT_EQ(encoded.bytes, expected) << at << " " << tail;
        // The original comes back exactly because these texts have no lone line feed and no
        // doubled CR.
        const DesktopRecord decoded = Decode(encoded.bytes, fields, 2);
        EXPECT_EQ(decoded.m_data, record.m_data) << at << " " << tail;
        EXPECT_EQ(decoded.m_size, record.m_data.size()) << at << " " << tail;
      }
    }
  }
}

TEST(HandheldCodecTest, LargeRecordsDecodeWhole) {
  // Line breaks that double on the desktop and a large byte array; every
  // value after them must come through.
  const std::vector<FieldDescriptor> fields = {
      {kFieldString, 0}, {kFieldByteArray, 3001}, {kFieldNumber, 0}};
  const Bytes text = Concat({Bytes(1500, '\n'), {'z', 0}});
  Bytes array(3001);
  // Multiplying by 7 gives 256 different bytes before the pattern repeats, so a copy shifted by a
  // few positions does not match.
  for (std::size_t i = 0; i < array.size(); ++i) array[i] = static_cast<std::uint8_t>(i * 7);
  const Bytes handheld = Concat({text, array, {0}, {0x40, 0x29, 0, 0, 0, 0, 0, 0}});
  Bytes desktop;
  for (int i = 0; i < 1500; ++i) desktop.insert(desktop.end(), {'\r', '\n'});
  desktop.insert(desktop.end(), {'z', 0});
  desktop.insert(desktop.end(), array.begin(), array.end());
  const Bytes number = Values().Number(12.5).bytes();
  desktop.insert(desktop.end(), number.begin(), number.end());
  const DesktopRecord decoded = Decode(handheld, fields, 2);
  EXPECT_EQ(decoded.m_data, desktop);
  EXPECT_EQ(decoded.m_size, desktop.size());
  // A record that held more before keeps nothing of it.
  DesktopRecord reused;
  // The old 9000 bytes are far more than the new 8, so leftovers would show in both the data and
  // the size.
  reused.m_data.assign(9000, 0xEE);
  HandheldRecord block{};
  Bytes small = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  block.buffer = small.data();
  block.recordSize = static_cast<std::uint32_t>(small.size());
  block.bufferSize = kRecordBufferSize;
  ASSERT_EQ(DecodeHandheldRecord(block, {{kFieldNumber, 0}}, 2, &reused), kStatusOk);
  EXPECT_EQ(reused.m_data, Values().Number(1).bytes());
  EXPECT_EQ(reused.m_size, 8u);
}

TEST(HandheldCodecTest, TextsAroundTheOnePassBufferSize) {
  // Layouts just under, at and just over what one pass can hold.
  for (std::size_t length = 2040; length <= 2052; ++length) {
    // No pad is appended, even where text and NUL make an odd count. At length 2040 the record has
    // 2041 bytes, and the decoder has to accept a last field without its pad.
    const std::string text(length, 'q');
    const DesktopRecord decoded = Decode(Concat({TextBytes(text), {0}}), {{kFieldString, 0}}, 2);
    EXPECT_EQ(decoded.m_data, Values().Text(text).bytes()) << length;
  }
}

TEST(HandheldCodecTest, TextCutOffByTheRecordEnd) {
  // The desktop values end inside the text, without its NUL: what is there
  // is the text, and nothing past the values is read.
  struct Case {
    Bytes desktop;
    Bytes handheld;
  };
  // A final CR has nothing after it and is kept, where reading on would find a line feed and drop
  // it. The missing NUL is supplied and then padded: 'a' and CR give 4 bytes, the 40 letters give
  // 42.
  const Case cases[] = {{{'a', '\r'}, {'a', '\r', 0, 0}},
                        {{'\r'}, {'\r', 0}},
                        {{'a', '\r', '\n'}, {'a', '\n', 0, 0}},
                        {{'a', 'b', 'c'}, {'a', 'b', 'c', 0}},
                        {Bytes(40, 'z'), Concat({Bytes(40, 'z'), {0, 0}})}};
  for (const Case& c : cases) {
    DesktopRecord record;
    // Past the values lie line feeds: a read of them would change the text.
    record.m_data.assign(RecordBytes::kInlineBytes, '\n');
    // The shorter assign has to leave the line feeds beyond it in the inline storage, otherwise
    // the cases lose their trap.
    record.m_data.assign(c.desktop.begin(), c.desktop.end());
    EXPECT_EQ(Encode(record, {{kFieldString, 0}}, 2).bytes, c.handheld) << c.desktop.size();
  }
}

// Random bytes, mostly text with NULs, line breaks and CRs among them.
Bytes RandomBytes(std::mt19937* random, std::size_t length) {
  static const std::uint8_t kAlphabet[] = {0, '\n', '\r', 'a', 'b', 0x80, 0xFF};
  Bytes bytes(length);
  for (std::uint8_t& byte : bytes) {
    // Seven of the sixteen picks take a byte from the alphabet, so terminators and line breaks
    // come up often. The other nine draw any byte value.
    const std::uint32_t pick = (*random)() % 16;
    byte = pick < sizeof kAlphabet ? kAlphabet[pick] : static_cast<std::uint8_t>((*random)());
  }
  return bytes;
}

// Gives 1 to 6 fields with sizes from 0 to 19, so empty arrays and the type 3, which has no
// values, are mixed in with the rest.
std::vector<FieldDescriptor> RandomFields(std::mt19937* random) {
  static const std::uint16_t kTypes[] = {kFieldNumber, kFieldString, kFieldNumberArray,
                                         kFieldByteArray, 3};
  std::vector<FieldDescriptor> fields(1 + (*random)() % 6);
  for (FieldDescriptor& field : fields) {
    field.m_type = kTypes[(*random)() % 5];
    field.m_size = static_cast<std::uint16_t>((*random)() % 20);
  }
  return fields;
}

TEST(HandheldCodecTest, OnePassDecodingMatchesMeasuredDecoding) {
  // A large byte array at the end makes the layout too big for the one-pass
  // buffer, so the same fields before it take the path of large records.
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<FieldDescriptor> fields = RandomFields(&random);
    // Up to 119 bytes are drawn without regard to the fields, so records are often cut off inside
    // a field or have bytes left over. The direct layout stays small: arrays take at most 6 * 19 *
    // 8 = 912 bytes and the texts at most about twice the input.
    const Bytes bytes = RandomBytes(&random, random() % 120);
    const std::int32_t version = random() % 2 == 0 ? 0 : 2;
    std::vector<FieldDescriptor> large = fields;
    large.push_back({kFieldByteArray, 2100});
    const DesktopRecord direct = Decode(bytes, fields, version);
    const DesktopRecord measured = Decode(bytes, large, version);
    // The added array may pick up handheld bytes that the original fields left unread. Its 2100
    // bytes are therefore counted here but cut off before the contents are compared.
    ASSERT_EQ(measured.m_data.size(), direct.m_data.size() + 2100) << round;
    ASSERT_EQ(Bytes(measured.m_data.begin(), measured.m_data.end() - 2100), direct.m_data) << round;
    ASSERT_EQ(direct.m_size, direct.m_data.size()) << round;
  }
}

// Uses ToHandheldText and ToDesktopText as the reference for what the record codec does with texts
// inside a record. The letters drawn include no NUL, which would end a field early.
TEST(HandheldCodecTest, RandomTextsFollowTheTextConversions) {
  std::mt19937 random(7);
  const std::vector<FieldDescriptor> fields = {
      {kFieldString, 0}, {kFieldByteArray, 1}, {kFieldString, 0}, {kFieldNumber, 0}};
  for (int round = 0; round < 5000; ++round) {
    std::string texts[2];
    for (std::string& text : texts) {
      for (std::size_t length = random() % 70; length > 0; --length)
        text.push_back("ab\r\n"[random() % 4]);
    }
    const Bytes number = Values().Number(-1.5).bytes();
    // The desktop layout of the two texts with the byte and the number.
    const auto desktop = [&number](const std::string& first, const std::string& second) {
      return Concat({TextBytes(first), {0, 0x5A}, TextBytes(second), {0}, number});
    };
    DesktopRecord record;
    record.m_data = desktop(texts[0], texts[1]);
    Bytes expected;
    // Everything added before a text has even length, so the parity of the whole buffer is that of
    // the text and its NUL. The order text, pad, then array byte with its own pad must follow the
    // field list.
    for (int i = 0; i < 2; ++i) {
      const Bytes text = Concat({TextBytes(ToHandheldText(texts[i])), {0}});
      expected.insert(expected.end(), text.begin(), text.end());
      if (expected.size() % 2 != 0) expected.push_back(0);
      if (i == 0) expected.insert(expected.end(), {0x5A, 0});
    }
    expected.insert(expected.end(), {0xBF, 0xF8, 0, 0, 0, 0, 0, 0});
    const Encoded encoded = Encode(record, fields, 2);
    ASSERT_EQ(encoded.bytes, expected) << round;
    const DesktopRecord decoded = Decode(encoded.bytes, fields, 2);
    // The comparison is with the converted texts, not the originals, because random texts contain
    // lone line feeds and repeated CRs that do not come back unchanged.
    ASSERT_EQ(decoded.m_data, desktop(ToDesktopText(ToHandheldText(texts[0])),
                                      ToDesktopText(ToHandheldText(texts[1]))))
        << round;
  }
}

}  // namespace
}  // namespace mero
