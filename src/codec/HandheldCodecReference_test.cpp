// The codec against a plain version of it written here byte by byte, with
// none of the codec's shortcuts: random and edge records of many layouts,
// both format versions, cut-off input and records at the size limits.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/HandheldCodec.h"

namespace mero {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fields = std::vector<FieldDescriptor>;

// ---- The plain codec ------------------------------------------------------

std::uint64_t ReadBig(const Bytes& bytes, std::size_t at, std::size_t width) {
  // The caller makes sure that `width` bytes remain at `at`. The first byte ends up highest: 0x12
  // 0x34 gives 0x1234.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
  return value;
}

void WriteBig(std::uint64_t value, std::size_t width, Bytes* out) {
  // The index is tested before it is decremented, so the unsigned count stops after 0. For width 4
  // the shifts are 24, 16, 8 and 0, highest byte first.
  for (std::size_t i = width; i-- > 0;) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t ReadLittle(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

void WriteLittle(std::uint64_t value, Bytes* out) {
  for (std::size_t i = 0; i < 8; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <typename To, typename From>
To BitCast(From from) {
  // Copying the bytes keeps the exact bit pattern, which a numeric conversion would not; both
  // types must have the same size for that.
  static_assert(sizeof(To) == sizeof(From), "same size");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// Round to nearest, ties to even: past FLT_MAX that is FLT_MAX up to the
// midpoint between it and 2^128, infinity from there on.
float PlainToSingle(double value) {
  // The cast is used only where the result is defined: a NaN, or a value within the range of
  // float. Larger values are settled by hand below.
  if (std::isnan(value) || std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  // FLT_MAX is 2^128 - 2^104, so halfway from it to 2^128 is 2^128 - 2^103.
  const double midpoint = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // The midpoint itself goes to infinity, because FLT_MAX has an odd last bit and the tie goes to
  // the even neighbour.
  const float magnitude = std::fabs(value) < midpoint ? FLT_MAX : INFINITY;
  return std::signbit(value) ? -magnitude : magnitude;
}

bool Known(const FieldDescriptor& field) {
  return field.m_type == kFieldNumber || field.m_type == kFieldString ||
         field.m_type == kFieldNumberArray || field.m_type == kFieldByteArray;
}

std::size_t Numbers(const FieldDescriptor& field) {
  // A single number counts as one whatever its m_size says, so a descriptor with size 0 still
  // takes a value.
  return field.m_type == kFieldNumber ? 1 : field.m_size;
}

// The desktop values of handheld `in`, or nothing when they pass
// kMaxRecordValues bytes.
std::optional<Bytes> PlainDecode(const Bytes& in, const Fields& fields, std::int32_t version) {
  const std::size_t width = version == 0 ? 4 : 8;
  Bytes out;
  std::size_t at = 0;
  // Stopping at the end of the input keeps `at` within it, which the unsigned subtraction
  // `in.size() - at` below relies on.
  const auto skip = [&](std::size_t count) { at = std::min(at + count, in.size()); };
  for (const FieldDescriptor& field : fields) {
    if (!Known(field)) continue;
    if (field.m_type == kFieldString) {
      std::size_t length = 0;
      while (at + length < in.size() && in[at + length] != 0) {
        const std::uint8_t c = in[at + length];
        // For the first character the byte before it belongs to another field, so it is not looked
        // at: a text that starts with an LF gets a CR even if the previous field ended in 0x0D.
        if (c == '\n' && (length == 0 || in[at + length - 1] != '\r')) out.push_back('\r');
        out.push_back(c);
        ++length;
      }
      out.push_back(0);
      // Text, NUL and pad together are even: length 2 takes 2 + 1 + 1 = 4 bytes, and length 3
      // takes 3 + 1 + 0 = 4.
      skip(length + 1 + (length + 1) % 2);
    } else if (field.m_type == kFieldByteArray) {
      for (std::size_t i = 0; i < field.m_size; ++i)
        out.push_back(at + i < in.size() ? in[at + i] : 0);
      // An odd array has a pad byte: 5 bytes move the position by 6.
      skip(field.m_size + field.m_size % 2);
    } else {
      for (std::size_t i = 0; i < Numbers(field); ++i) {
        double value = 0;
        // With fewer than `width` bytes left the value stays zero, and the skip below moves to the
        // end, so the numbers after it are zeros too.
        if (in.size() - at >= width) {
          value = width == 4 ? BitCast<float>(static_cast<std::uint32_t>(ReadBig(in, at, 4)))
                             : BitCast<double>(ReadBig(in, at, 8));
        }
        WriteLittle(BitCast<std::uint64_t>(value), &out);
        skip(width);
      }
    }
  }
  // The limit is tested once, on the finished output, which can grow past it first. The codec
  // stops at the field that does not fit, but the verdict is the same since output never shrinks.
  if (out.size() > kMaxRecordValues) return std::nullopt;
  return out;
}

// The handheld bytes of desktop values `in`, or nothing when they pass
// `capacity` bytes.
std::optional<Bytes> PlainEncode(const Bytes& in, const Fields& fields, std::int32_t version,
                                 std::size_t capacity) {
  Bytes out;
  std::size_t at = 0;
  const auto pad = [&out] {
    // The pad depends on the length of the whole output so far. Numbers take 4 or 8 bytes, so
    // every field still starts at an even offset.
    if (out.size() % 2 != 0) out.push_back(0);
  };
  for (const FieldDescriptor& field : fields) {
    if (!Known(field)) continue;
    if (field.m_type == kFieldString) {
      std::size_t end = at;
      while (end < in.size() && in[end] != 0) ++end;
      for (std::size_t i = at; i < end; ++i) {
        // A CR is dropped only if its LF is inside the same text; a CR that ends the text stays,
        // whatever follows the NUL.
        if (in[i] == '\r' && i + 1 < end && in[i + 1] == '\n') continue;
        out.push_back(in[i]);
      }
      out.push_back(0);
      pad();
      // Steps over the NUL, or stops at the end when the values were cut off before it.
      at = std::min(end + 1, in.size());
    } else if (field.m_type == kFieldByteArray) {
      for (std::size_t i = 0; i < field.m_size; ++i)
        out.push_back(at + i < in.size() ? in[at + i] : 0);
      pad();
      at = std::min(at + field.m_size, in.size());
    } else {
      for (std::size_t i = 0; i < Numbers(field); ++i) {
        // A number cut off by the end reads as zero, and the step below then moves to the end
        // instead of past it.
        const double value = in.size() - at >= 8 ? BitCast<double>(ReadLittle(in, at)) : 0.0;
        if (version == 0) {
          // Format version 0 narrows the number to a single before writing it; any other version
          // keeps its 8 bytes.
          WriteBig(BitCast<std::uint32_t>(PlainToSingle(value)), 4, &out);
        } else {
          WriteBig(BitCast<std::uint64_t>(value), 8, &out);
        }
        at = std::min(at + 8, in.size());
      }
    }
  }
  if (out.size() > capacity) return std::nullopt;
  return out;
}

// ---- Random layouts and records ---------------------------------------------

// Layouts of every field kind; sizes mostly small, now and then large
// enough to bring a record near the size limits.
Fields RandomLayout(std::mt19937* random) {
  // Text is listed twice so that it comes up twice as often. The last three entries stand for
  // types the codec does not know, which must take nothing on either side.
  static const std::uint16_t kTypes[] = {
      kFieldNumber, kFieldString, kFieldString, kFieldNumberArray, kFieldByteArray, 3, 5, 0xFFFF};
  // From 0 to 8 fields, so an empty layout comes up as well.
  Fields fields((*random)() % 9);
  for (FieldDescriptor& field : fields) {
    field.m_type = kTypes[(*random)() % (sizeof kTypes / sizeof kTypes[0])];
    // One field in 200 gets a size up to 4199, which as numbers is up to 33592 desktop bytes, and
    // one in 200 a size up to 32999. The rest stay below 24.
    const std::uint32_t pick = (*random)() % 200;
    field.m_size = static_cast<std::uint16_t>(pick == 0   ? (*random)() % 4200
                                              : pick == 1 ? (*random)() % 33000
                                                          : (*random)() % 24);
  }
  return fields;
}

std::uint8_t RandomByte(std::mt19937* random) {
  static const std::uint8_t kMarks[] = {0, '\n', '\r', 'a', 0x80, 0xFF};
  const std::uint32_t pick = (*random)() % 10;
  // Six picks in ten give one of the marks, so NULs and line breaks meet often; the other four
  // give any byte.
  return pick < sizeof kMarks ? kMarks[pick] : static_cast<std::uint8_t>((*random)());
}

double RandomNumber(std::mt19937* random) {
  // Values where narrowing to a single is delicate: signed zeros, both sides of the overflow
  // midpoint, a subnormal result, infinity and NaN. The last two are ties: 1 + 2^-24 rounds down
  // to 1, and 1 + 3 * 2^-24 rounds up to 1 + 2^-22.
  static const double kEdges[] = {0.0,
                                  -0.0,
                                  1.5,
                                  FLT_MAX,
                                  -FLT_MAX,
                                  std::ldexp(1.0, 128) - std::ldexp(1.0, 103),
                                  std::nextafter(std::ldexp(1.0, 128) - std::ldexp(1.0, 103), 0.0),
                                  -std::ldexp(1.0, 129),
                                  FLT_MIN / 3,
                                  DBL_MAX,
                                  INFINITY,
                                  NAN,
                                  1.0 + std::ldexp(1.0, -24),
                                  1.0 + 3 * std::ldexp(1.0, -24)};
  const std::uint32_t pick = (*random)() % 24;
  if (pick < sizeof kEdges / sizeof kEdges[0]) return kEdges[pick];
  // Random bits instead of a random range, so that huge, tiny, subnormal and NaN patterns can
  // occur.
  const std::uint64_t bits = std::uint64_t{(*random)()} << 32 | (*random)();
  return BitCast<double>(bits);
}

// A text for a field: empty, at its declared size, a few line breaks among
// its characters, or (rarely) long enough to reach the size limits.
void AppendText(std::mt19937* random, const FieldDescriptor& field, Bytes* values) {
  const std::uint32_t pick = (*random)() % 8;
  std::size_t length = pick == 0 ? 0 : pick == 1 ? field.m_size : (*random)() % 60;
  // 16000 to 32999 characters, for one text in 200, whatever length was picked before.
  if ((*random)() % 200 == 0) length = 16000 + (*random)() % 17000;
  const bool breaks = (*random)() % 40 == 0;
  for (std::size_t i = 0; i < length; ++i) {
    // One text in 40 is made of CR and LF alone, where the encoded and desktop lengths differ the
    // most.
    std::uint8_t c = breaks ? "\r\n"[(*random)() % 2] : RandomByte(random);
    // A zero would end the text early and shift the fields behind it.
    if (c == 0) c = ' ';
    values->push_back(c);
  }
  values->push_back(0);
}

// Desktop values along `fields`, cut short now and then.
Bytes RandomValues(std::mt19937* random, const Fields& fields) {
  Bytes values;
  for (const FieldDescriptor& field : fields) {
    if (!Known(field)) continue;
    if (field.m_type == kFieldString) {
      AppendText(random, field, &values);
    } else if (field.m_type == kFieldByteArray) {
      for (std::size_t i = 0; i < field.m_size; ++i) values.push_back(RandomByte(random));
    } else {
      for (std::size_t i = 0; i < Numbers(field); ++i)
        WriteLittle(BitCast<std::uint64_t>(RandomNumber(random)), &values);
    }
  }
  // One record in four is cut to between 0 and size - 1 bytes, so the cut can fall inside a
  // number, a text or an array.
  if ((*random)() % 4 == 0 && !values.empty()) values.resize((*random)() % values.size());
  return values;
}

// ---- The comparisons ----------------------------------------------------------

DesktopRecord Record(const Bytes& values) {
  DesktopRecord record;
  record.m_data = values;
  // m_size keeps only 16 bits of the length. The encoder goes by the length of m_data, so a longer
  // record is still walked to its end.
  record.m_size = static_cast<std::uint16_t>(values.size());
  return record;
}

// Encodes with the codec into `capacity` bytes, which hold 0xEE before.
std::optional<Bytes> CodecEncode(const Bytes& values, const Fields& fields, std::int32_t version,
                                 std::size_t capacity) {
  // One byte more than the room, so that the buffer is never null.
  Bytes out(capacity + 1, 0xEE);
  // A start value other than 0 shows that a refusal really sets the size to 0.
  std::size_t size = 7;
  const Status status =
      EncodeRecordValues(Record(values), fields, version, out.data(), capacity, &size);
  // The extra byte lies just past the capacity given to the codec, so a changed value means that
  // it wrote too far.
  EXPECT_EQ(out[capacity], 0xEE) << "written past the room";
  if (status != kStatusOk) {
    EXPECT_EQ(status, kStatusFormatError);
    EXPECT_EQ(size, 0u);
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Decodes with the codec from an exact copy of `in`, so that a read past it
// shows under the address sanitizer, into a record that held other values.
std::optional<Bytes> CodecDecode(const Bytes& in, const Fields& fields, std::int32_t version) {
  const Bytes exact(in);
  // The old bytes must survive a refusal, and after a success none of them may be left over.
  DesktopRecord record = Record({0xAB, 0xCD, 0xEF});
  const Status status = DecodeRecordValues(exact.data(), exact.size(), fields, version, &record);
  if (status != kStatusOk) {
    EXPECT_EQ(status, kStatusFormatError);
    EXPECT_EQ(Bytes(record.m_data.begin(), record.m_data.end()), (Bytes{0xAB, 0xCD, 0xEF}))
        << "a refused record changed";
    return std::nullopt;
  }
  // The codec sets the size and the storage separately, so their agreement is checked here.
  EXPECT_EQ(record.m_size, record.m_data.size());
  return Bytes(record.m_data.begin(), record.m_data.end());
}

std::string Describe(const Fields& fields, std::int32_t version, std::size_t size) {
  std::string text = "version " + std::to_string(version) + ", " + std::to_string(size) + " bytes:";
  for (const FieldDescriptor& field : fields)
    text += " " + std::to_string(field.m_type) + "/" + std::to_string(field.m_size);
  return text;
}

// Both ways for one layout and one record: the whole buffer, a capacity
// around the encoded size, the encoded bytes decoded, cut at random and
// changed at random.
void CompareOne(std::mt19937* random, const Fields& fields, std::int32_t version,
                const Bytes& values) {
  SCOPED_TRACE(Describe(fields, version, values.size()));
  const std::optional<Bytes> plain = PlainEncode(values, fields, version, kRecordBufferSize);
  // Comparing the optionals covers both outcomes: the two must refuse the same records and give
  // the same bytes for the others.
  ASSERT_EQ(CodecEncode(values, fields, version, kRecordBufferSize), plain);
  if (plain) {
    // One byte too few, an exact fit and one to spare. Taking off at most the size itself keeps an
    // empty encoding at capacity 0 instead of wrapping around.
    for (std::size_t capacity : {plain->size() - std::min<std::size_t>(plain->size(), 1),
                                 plain->size(), plain->size() + 1}) {
      ASSERT_EQ(CodecEncode(values, fields, version, capacity),
                PlainEncode(values, fields, version, capacity))
          << "capacity " << capacity;
    }
  }
  // When the record was refused, its desktop values serve as handheld bytes, so that decoding is
  // still tested on long input.
  Bytes handheld = plain ? *plain : values;
  ASSERT_EQ(CodecDecode(handheld, fields, version), PlainDecode(handheld, fields, version));
  // The remainders below need a size above zero.
  if (handheld.empty()) return;
  // The new length is always shorter, possibly 0, which is why the loop below checks for empty
  // input again.
  handheld.resize((*random)() % handheld.size());
  ASSERT_EQ(CodecDecode(handheld, fields, version), PlainDecode(handheld, fields, version))
      << "cut at " << handheld.size();
  for (int i = 0; i < 3 && !handheld.empty(); ++i)
    handheld[(*random)() % handheld.size()] = RandomByte(random);
  // A changed byte can add or remove a NUL or a line break and so move every later field; both
  // decoders must still agree.
  ASSERT_EQ(CodecDecode(handheld, fields, version), PlainDecode(handheld, fields, version))
      << "changed";
}

TEST(HandheldCodecReferenceTest, RandomLayoutsAndRecords) {
  // A fixed seed gives the same sequence of random numbers on each run, so a failure can be
  // repeated.
  std::mt19937 random(20261224);
  for (int round = 0; round < 6000; ++round) {
    const Fields fields = RandomLayout(&random);
    const Bytes values = RandomValues(&random, fields);
    // Version 0 stores singles; 2 stands for the versions that store doubles.
    for (std::int32_t version : {0, 2}) {
      CompareOne(&random, fields, version, values);
      // A failed ASSERT inside CompareOne leaves only that function, so the loop has to stop
      // itself or it would report thousands of later rounds.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(HandheldCodecReferenceTest, RandomHandheldBytes) {
  // Bytes that no encoder wrote: texts without their NUL, odd lengths,
  // numbers cut in the middle.
  std::mt19937 random(99);
  for (int round = 0; round < 6000; ++round) {
    const Fields fields = RandomLayout(&random);
    // At most 199 bytes, often fewer than the layout asks for, so many fields start at or beyond
    // the end.
    Bytes bytes(random() % 200);
    for (std::uint8_t& byte : bytes) byte = RandomByte(&random);
    for (std::int32_t version : {0, 2}) {
      SCOPED_TRACE(Describe(fields, version, bytes.size()));
      ASSERT_EQ(CodecDecode(bytes, fields, version), PlainDecode(bytes, fields, version));
    }
  }
}

TEST(HandheldCodecReferenceTest, EdgeRecords) {
  // One character less than the limit leaves room for the NUL.
  const std::string limit(kMaxRecordValues - 1, 't');  // with its NUL: the most a record holds
  const Bytes atLimit(limit.begin(), limit.end());
  struct Case {
    const char* name;
    Fields fields;
    Bytes values;
  };
  const auto text = [](const std::string& s) {
    Bytes bytes(s.begin(), s.end());
    bytes.push_back(0);
    return bytes;
  };
  const auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // No case states an expected result: CompareOne takes it from the plain codec. In the case cut
  // inside a number, 11 bytes give one whole number and 3 bytes that read as zero. In the case cut
  // inside a text, 'a' and CR are kept, then come the NUL, a pad and two zeros for the array, 6
  // bytes in all.
  const Case cases[] = {
      {"no fields", {}, {1, 2, 3}},
      {"nothing but unknown fields", {{3, 5}, {5, 100}}, {1, 2, 3}},
      {"empty texts", {{kFieldString, 0}, {kFieldString, 10}, {kFieldString, 0}}, {0, 0, 0}},
      {"a text at its declared size", {{kFieldString, 40}}, text(std::string(40, 'w'))},
      {"a text that fills the desktop record", {{kFieldString, 0}}, joined(atLimit, {0})},
      {"the same text one longer", {{kFieldString, 0}}, text(std::string(kMaxRecordValues, 'u'))},
      {"line breaks that halve on the handheld", {{kFieldString, 0}}, text([] {
         std::string s;
         // 16383 pairs and the NUL are 32767 desktop bytes, but only 16383 LFs and a NUL on the
         // handheld: 16384 bytes, already even.
         for (int i = 0; i < 16383; ++i) s += "\r\n";
         return s;
       }())},
      {"an empty array and an odd one",
       {{kFieldNumberArray, 0}, {kFieldByteArray, 0}, {kFieldByteArray, 1}, {kFieldNumber, 0}},
       Bytes(9, 0x41)},
      {"a number array at the desktop limit", {{kFieldNumberArray, 4095}}, Bytes(4095 * 8, 0x3F)},
      {"a number array past it", {{kFieldNumberArray, 4096}}, Bytes(4096 * 8, 0x3F)},
      {"a byte array past the handheld buffer", {{kFieldByteArray, 32768}}, Bytes(100, 7)},
      {"a byte array at the handheld buffer", {{kFieldByteArray, 32767}}, Bytes(32767, 7)},
      {"values cut inside a number", {{kFieldNumber, 0}, {kFieldNumber, 0}}, Bytes(11, 0x40)},
      {"values cut inside a text", {{kFieldString, 0}, {kFieldByteArray, 2}}, {'a', '\r'}},
      {"no values at all",
       {{kFieldNumber, 0}, {kFieldString, 0}, {kFieldNumberArray, 3}, {kFieldByteArray, 5}},
       {}},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // There is no stop after a failure here, so the remaining cases still run, each under its own
    // name.
    for (std::int32_t version : {0, 2}) CompareOne(&random, c.fields, version, c.values);
  }
}

TEST(HandheldCodecReferenceTest, DecodingAtTheDesktopLimit) {
  // Handheld line breaks that decode to the most a record holds, and to one
  // byte more, which is refused.
  const Fields fields = {{kFieldString, 0}};
  // Each LF becomes CR LF. The limit is odd, so half of it rounded down, doubled, plus the NUL is
  // exactly the limit.
  Bytes breaks(kMaxRecordValues / 2, '\n');
  breaks.push_back(0);
  // The plain decoder is checked on its own first, so that the comparison below cannot pass just
  // because both refuse.
  ASSERT_TRUE(PlainDecode(breaks, fields, 2).has_value());
  EXPECT_EQ(PlainDecode(breaks, fields, 2)->size(), kMaxRecordValues);
  EXPECT_EQ(CodecDecode(breaks, fields, 2), PlainDecode(breaks, fields, 2));
  // An ordinary character adds exactly one desktop byte, the smallest step past the limit.
  breaks.insert(breaks.begin(), 'x');
  EXPECT_FALSE(PlainDecode(breaks, fields, 2).has_value());
  EXPECT_EQ(CodecDecode(breaks, fields, 2), std::nullopt);
}

}  // namespace
}  // namespace mero
