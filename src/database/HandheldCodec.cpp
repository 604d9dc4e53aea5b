#include "database/HandheldCodec.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "database/ByteScan.h"
#include "database/ValueBytes.h"

namespace mero {
namespace {

std::size_t NumberSize(std::int32_t formatVersion) { return formatVersion == 0 ? 4 : 8; }

// Records whose desktop layout fits this many bytes are decoded in one pass.
constexpr std::size_t kDirectDecodeBytes = 2048;

float FloatFromBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint32_t FloatBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Rounds to single precision as the hardware would, without the undefined
// conversion of a value beyond the range of float.
float ToSingle(double value) {
  if (std::isnan(value) || std::fabs(value) <= FLT_MAX) return static_cast<float>(value);
  // Half a unit in the last place above FLT_MAX still rounds down to it.
  const double halfway = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const float limit = std::fabs(value) < halfway ? FLT_MAX : HUGE_VALF;
  return value < 0 ? -limit : limit;
}

// Copies `count` bytes. Values and records are mostly short, so they are
// moved in fixed-size pieces, the last one overlapping the one before, rather
// than by a call; only long runs go to memcpy.
inline void CopyBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
  if (count >= 8) {
    if (count > 16) {
      if (count > 256) {
        std::memcpy(out, in, count);
        return;
      }
      for (std::size_t done = 0; done < count - 16; done += 16)
        std::memcpy(out + done, in + done, 16);
      std::memcpy(out + count - 16, in + count - 16, 16);
      return;
    }
    std::memcpy(out, in, 8);
    std::memcpy(out + count - 8, in + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + count - 4, in + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(out, in, 2);
    std::memcpy(out + count - 2, in + count - 2, 2);
  } else if (count == 1) {
    *out = *in;
  }
}

// Walks the handheld bytes [p, end) along the descriptors. With `out` null it
// only measures the desktop layout; otherwise it fills `out`, which is zeroed
// and as long as the measure said.
class HandheldReader {
 public:
  HandheldReader(const std::uint8_t* p, const std::uint8_t* end, std::int32_t version,
                 std::uint8_t* out)
      : m_p(p), m_end(end), m_numberSize(NumberSize(version)), m_out(out) {}

  void Field(const FieldDescriptor& field) {
    switch (field.m_type) {
      case kFieldNumber:
        Number();
        break;
      case kFieldString:
        Text();
        break;
      case kFieldNumberArray:
        for (std::uint16_t i = 0; i < field.m_size; ++i) Number();
        break;
      case kFieldByteArray:
        Bytes(field.m_size);
        break;
      default:
        break;
    }
  }
  std::size_t DesktopSize() const { return m_size; }

 private:
  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_p); }
  void Skip(std::size_t bytes) { m_p += std::min(bytes, Left()); }

  void Number() {
    if (m_out != nullptr && Left() >= m_numberSize) {
      const std::uint64_t bits = LoadBigEndian(m_p, m_numberSize);
      const double value =
          m_numberSize == 4 ? static_cast<double>(FloatFromBits(static_cast<std::uint32_t>(bits)))
                            : DoubleFromBits(bits);
      StoreDesktopNumber(value, m_out + m_size);
    }
    Skip(m_numberSize);
    m_size += kNumberBytes;
  }

  void Text() {
    const void* nul = Left() > 0 ? std::memchr(m_p, '\0', Left()) : nullptr;
    const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - m_p : Left();
    // Stretches without an LF are taken whole; an LF gets its CR unless the
    // stretch before it ends with one.
    std::size_t start = 0;
    while (start < length) {
      const void* lf = std::memchr(m_p + start, '\n', length - start);
      const std::size_t stop = lf ? static_cast<const std::uint8_t*>(lf) - m_p : length;
      PutRun(m_p + start, stop - start);
      if (lf == nullptr) break;
      if (stop == 0 || m_p[stop - 1] != '\r') Put('\r');
      Put('\n');
      start = stop + 1;
    }
    Put('\0');
    Skip((length + 2) & ~std::size_t{1});  // the text, its NUL and the pad to an even length
  }

  void Bytes(std::uint16_t count) {
    const std::size_t have = std::min<std::size_t>(count, Left());
    if (m_out != nullptr && have > 0) std::memcpy(m_out + m_size, m_p, have);
    m_size += count;
    Skip(count + (count & 1u));
  }

  void Put(char c) {
    if (m_out != nullptr) m_out[m_size] = static_cast<std::uint8_t>(c);
    ++m_size;
  }
  void PutRun(const std::uint8_t* bytes, std::size_t count) {
    if (m_out != nullptr && count > 0) std::memcpy(m_out + m_size, bytes, count);
    m_size += count;
  }

  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
  std::size_t m_numberSize;
  std::uint8_t* m_out;
  std::size_t m_size = 0;
};

// The handheld's doubles and singles and the desktop's doubles, moved as
// whole words: on a little-endian host the desktop order is the host's and
// the handheld's is one byte swap away.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

std::uint64_t LoadBig64(const std::uint8_t* in) {
  if (!kLittleEndianHost) return LoadBigEndian(in, 8);
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return __builtin_bswap64(word);
}

std::uint32_t LoadBig32(const std::uint8_t* in) {
  if (!kLittleEndianHost) return static_cast<std::uint32_t>(LoadBigEndian(in, 4));
  std::uint32_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return __builtin_bswap32(word);
}

void StoreBig64(std::uint64_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreBigEndian(value, 8, out);
  const std::uint64_t word = __builtin_bswap64(value);
  std::memcpy(out, &word, sizeof word);
}

void StoreBig32(std::uint32_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreBigEndian(value, 4, out);
  const std::uint32_t word = __builtin_bswap32(value);
  std::memcpy(out, &word, sizeof word);
}

std::uint64_t LoadLittle64(const std::uint8_t* in) {
  if (!kLittleEndianHost) return DoubleBits(LoadDesktopNumber(in, in + 8));
  std::uint64_t word = 0;
  std::memcpy(&word, in, sizeof word);
  return word;
}

void StoreLittle64(std::uint64_t value, std::uint8_t* out) {
  if (!kLittleEndianHost) return StoreDesktopNumber(DoubleFromBits(value), out);
  std::memcpy(out, &value, sizeof value);
}

// The fast passes below walk the fields with plain pointers: `in` and `out`
// move on, [in, inEnd) is what is left to read and [out, outEnd) the room
// left to write. A step gives the new positions, or a null `out` when the
// values do not fit the room. The common cases are inline; texts with line
// breaks, single-precision numbers and cut-off records take the general
// steps, which are kept out of line so that the common path stays small.
struct Step {
  const std::uint8_t* in;
  std::uint8_t* out;
};

constexpr Step kNoRoom = {nullptr, nullptr};

std::size_t Span(const std::uint8_t* from, const std::uint8_t* to) {
  return static_cast<std::size_t>(to - from);
}

// Decoding: every byte of the desktop layout is written, zeros included.

[[gnu::noinline]] Step DecodeNumbersGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                            std::uint8_t* out, std::uint8_t* outEnd,
                                            std::size_t count, bool singles) {
  if (Span(out, outEnd) < count * kNumberBytes) return kNoRoom;
  const std::size_t width = singles ? 4 : 8;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;  // a number cut off by the end reads as zero
    if (Span(in, inEnd) >= width) {
      bits =
          singles ? DoubleBits(static_cast<double>(FloatFromBits(LoadBig32(in)))) : LoadBig64(in);
      in += width;
    } else {
      in = inEnd;
    }
    StoreLittle64(bits, out);
    out += kNumberBytes;
  }
  return {in, out};
}

template <bool kSingles>
Step DecodeNumbers(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                   std::uint8_t* outEnd, std::size_t count) {
  const std::size_t bytes = count * kNumberBytes;
  if (kSingles || Span(in, inEnd) < bytes || Span(out, outEnd) < bytes)
    return DecodeNumbersGeneral(in, inEnd, out, outEnd, count, kSingles);
  for (std::size_t i = 0; i < bytes; i += kNumberBytes) StoreLittle64(LoadBig64(in + i), out + i);
  return {in + bytes, out + bytes};
}

[[gnu::noinline]] Step DecodeTextGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                         std::uint8_t* out, std::uint8_t* outEnd) {
  const std::uint8_t* p = in;
  const std::uint8_t* stop = nullptr;
  for (;;) {
    // The run is copied while it is scanned; it counts only if it fits.
    const std::size_t room = Span(out, outEnd);
    stop = CopyUntilEitherByte(p, inEnd, '\0', '\n', out, room);
    const std::size_t run = Span(p, stop);
    if (room <= run) return kNoRoom;
    out += run;
    if (stop == inEnd || *stop == '\0') break;
    if (room < run + 2) return kNoRoom;
    // An LF gets its CR unless the text has one before it.
    if (stop == in || stop[-1] != '\r') *out++ = '\r';
    *out++ = '\n';
    p = stop + 1;
  }
  *out++ = '\0';
  const std::size_t length = Span(in, stop);
  return {in + std::min((length + 2) & ~std::size_t{1}, Span(in, inEnd)), out};
}

// A text, its NUL and the pad to an even length.
inline Step DecodeText(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                       std::uint8_t* outEnd) {
  const std::size_t room = Span(out, outEnd);
  const std::uint8_t* stop = CopyUntilEitherByte(in, inEnd, '\0', '\n', out, room);
  const std::size_t length = Span(in, stop);
  if (stop == inEnd || *stop != '\0' || room <= length)
    return DecodeTextGeneral(in, inEnd, out, outEnd);
  out[length] = '\0';
  return {in + std::min((length + 2) & ~std::size_t{1}, Span(in, inEnd)), out + length + 1};
}

inline Step DecodeBytes(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                        std::uint8_t* outEnd, std::size_t count) {
  if (Span(out, outEnd) < count) return kNoRoom;
  const std::size_t left = Span(in, inEnd);
  const std::size_t have = std::min(count, left);
  CopyBytes(out, in, have);
  if (have < count) std::memset(out + have, 0, count - have);
  return {in + std::min(count + (count & 1u), left), out + count};
}

// Decodes [in, inEnd) into [out, outEnd); the end of the values written, or
// null when they would pass outEnd.
template <bool kSingles>
[[gnu::always_inline]] inline std::uint8_t* DecodeFields(const std::vector<FieldDescriptor>& fields,
                                                         const std::uint8_t* in,
                                                         const std::uint8_t* inEnd,
                                                         std::uint8_t* out, std::uint8_t* outEnd) {
  for (const FieldDescriptor& field : fields) {
    Step step = {in, out};
    switch (field.m_type) {
      case kFieldNumber:
        step = DecodeNumbers<kSingles>(in, inEnd, out, outEnd, 1);
        break;
      case kFieldString:
        step = DecodeText(in, inEnd, out, outEnd);
        break;
      case kFieldNumberArray:
        step = DecodeNumbers<kSingles>(in, inEnd, out, outEnd, field.m_size);
        break;
      case kFieldByteArray:
        step = DecodeBytes(in, inEnd, out, outEnd, field.m_size);
        break;
      default:
        break;
    }
    if (step.out == nullptr) return nullptr;
    in = step.in;
    out = step.out;
  }
  return out;
}

std::uint8_t* DecodeInto(const std::vector<FieldDescriptor>& fields, const std::uint8_t* in,
                         const std::uint8_t* inEnd, std::int32_t formatVersion, std::uint8_t* out,
                         std::uint8_t* outEnd) {
  return formatVersion == 0 ? DecodeFields<true>(fields, in, inEnd, out, outEnd)
                            : DecodeFields<false>(fields, in, inEnd, out, outEnd);
}

// Encoding: the handheld layout pads a text or byte array that ends at an
// odd offset from `begin`. Once something does not fit, the walk stops: the
// record is refused whole, so what was written does not matter.

[[gnu::noinline]] Step EncodeNumbersGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                            std::uint8_t* out, std::uint8_t* outEnd,
                                            std::size_t count, bool singles) {
  const std::size_t width = singles ? 4 : 8;
  if (Span(out, outEnd) < count * width) return kNoRoom;
  for (std::size_t i = 0; i < count; ++i) {
    double value = 0;  // a number cut off by the end reads as zero
    if (Span(in, inEnd) >= kNumberBytes) {
      value = DoubleFromBits(LoadLittle64(in));
      in += kNumberBytes;
    } else {
      in = inEnd;
    }
    if (singles) {
      StoreBig32(FloatBits(ToSingle(value)), out);
    } else {
      StoreBig64(DoubleBits(value), out);
    }
    out += width;
  }
  return {in, out};
}

template <bool kSingles>
Step EncodeNumbers(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                   std::uint8_t* outEnd, std::size_t count) {
  const std::size_t bytes = count * kNumberBytes;
  if (kSingles || Span(in, inEnd) < bytes || Span(out, outEnd) < bytes)
    return EncodeNumbersGeneral(in, inEnd, out, outEnd, count, kSingles);
  for (std::size_t i = 0; i < bytes; i += kNumberBytes) StoreBig64(LoadLittle64(in + i), out + i);
  return {in + bytes, out + bytes};
}

// The end of a text at `out`, `length` bytes long: its NUL and the pad.
inline Step EndText(const std::uint8_t* next, std::uint8_t* begin, std::uint8_t* out,
                    std::uint8_t* outEnd, std::size_t length) {
  const std::size_t pad = (Span(begin, out) + length + 1) & 1u;
  if (Span(out, outEnd) < length + 1 + pad) return kNoRoom;
  out += length;
  *out++ = 0;
  if (pad != 0) *out++ = 0;
  return {next, out};
}

[[gnu::noinline]] Step EncodeTextGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                         std::uint8_t* begin, std::uint8_t* out,
                                         std::uint8_t* outEnd) {
  // Stretches up to a CR are copied whole; a CR right before an LF is left
  // out. The current stretch starts at `run` and is copied to `out` on.
  const std::uint8_t* run = in;
  const std::uint8_t* p = run;
  const std::uint8_t* stop = nullptr;
  for (;;) {
    const std::size_t done = Span(run, p);
    stop = CopyUntilEitherByte(p, inEnd, '\0', '\r', out + done, Span(out, outEnd) - done);
    if (stop == inEnd || *stop == '\0') break;
    const std::size_t length = Span(run, stop);
    if (Span(out, outEnd) < length + 1) return kNoRoom;
    if (stop + 1 < inEnd && stop[1] == '\n') {
      out += length;
      run = stop + 1;
    } else {
      out[length] = '\r';  // a lone CR stays
    }
    p = stop + 1;
  }
  return EndText(stop == inEnd ? stop : stop + 1, begin, out, outEnd, Span(run, stop));
}

inline Step EncodeText(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* begin,
                       std::uint8_t* out, std::uint8_t* outEnd) {
  const std::uint8_t* stop = CopyUntilEitherByte(in, inEnd, '\0', '\r', out, Span(out, outEnd));
  if (stop != inEnd && *stop != '\0') return EncodeTextGeneral(in, inEnd, begin, out, outEnd);
  return EndText(stop == inEnd ? stop : stop + 1, begin, out, outEnd, Span(in, stop));
}

inline Step EncodeBytes(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* begin,
                        std::uint8_t* out, std::uint8_t* outEnd, std::size_t count) {
  const std::size_t pad = (Span(begin, out) + count) & 1u;
  if (Span(out, outEnd) < count + pad) return kNoRoom;
  const std::size_t have = std::min(count, Span(in, inEnd));
  CopyBytes(out, in, have);
  if (have < count) std::memset(out + have, 0, count - have);
  out += count;
  if (pad != 0) *out++ = 0;
  return {in + have, out};
}

// Encodes [in, inEnd) into [out, outEnd); the end of the bytes written, or
// null when they would pass outEnd.
template <bool kSingles>
[[gnu::always_inline]] inline std::uint8_t* EncodeFields(const std::vector<FieldDescriptor>& fields,
                                                         const std::uint8_t* in,
                                                         const std::uint8_t* inEnd,
                                                         std::uint8_t* out, std::uint8_t* outEnd) {
  std::uint8_t* const begin = out;
  for (const FieldDescriptor& field : fields) {
    Step step = {in, out};
    switch (field.m_type) {
      case kFieldNumber:
        step = EncodeNumbers<kSingles>(in, inEnd, out, outEnd, 1);
        break;
      case kFieldString:
        step = EncodeText(in, inEnd, begin, out, outEnd);
        break;
      case kFieldNumberArray:
        step = EncodeNumbers<kSingles>(in, inEnd, out, outEnd, field.m_size);
        break;
      case kFieldByteArray:
        step = EncodeBytes(in, inEnd, begin, out, outEnd, field.m_size);
        break;
      default:
        break;
    }
    if (step.out == nullptr) return nullptr;
    in = step.in;
    out = step.out;
  }
  return out;
}

// Values whose desktop layout is too large for the one-pass buffer: measured
// first, then decoded straight into the record's storage.
[[gnu::noinline]] Status DecodeLargeValues(const std::uint8_t* bytes, const std::uint8_t* end,
                                           const std::vector<FieldDescriptor>& fields,
                                           std::int32_t formatVersion, DesktopRecord* record) {
  HandheldReader measure(bytes, end, formatVersion, nullptr);
  for (const FieldDescriptor& field : fields) measure.Field(field);
  if (measure.DesktopSize() > kMaxRecordValues) return kStatusFormatError;
  record->m_data.assign(measure.DesktopSize(), 0);
  HandheldReader fill(bytes, end, formatVersion, record->m_data.data());
  for (const FieldDescriptor& field : fields) fill.Field(field);
  record->m_size = static_cast<std::uint16_t>(record->m_data.size());
  return kStatusOk;
}

// The whole decoding of the values. Most records fit a small buffer: one
// pass, then one copy into the record's storage, which is kept for the new
// values. The record is untouched when the values are refused.
Status DecodeValues(const std::uint8_t* bytes, std::size_t size,
                    const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                    DesktopRecord* record) {
  const std::uint8_t* end = bytes + size;
  std::uint8_t local[kDirectDecodeBytes];
  std::uint8_t* const written =
      DecodeInto(fields, bytes, end, formatVersion, local, local + sizeof local);
  if (written == nullptr) return DecodeLargeValues(bytes, end, fields, formatVersion, record);
  const std::size_t desktopSize = static_cast<std::size_t>(written - local);
  record->m_data.resize(desktopSize);
  CopyBytes(record->m_data.data(), local, desktopSize);
  record->m_size = static_cast<std::uint16_t>(desktopSize);
  return kStatusOk;
}

[[gnu::always_inline]] inline const std::uint8_t* EncodeValues(
    const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
    std::int32_t formatVersion, std::uint8_t* out, std::uint8_t* outEnd) {
  const std::uint8_t* values = record.m_data.data();
  const std::uint8_t* valuesEnd = values + record.m_data.size();
  return formatVersion == 0 ? EncodeFields<true>(fields, values, valuesEnd, out, outEnd)
                            : EncodeFields<false>(fields, values, valuesEnd, out, outEnd);
}

}  // namespace

std::uint16_t Swap16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t Swap32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

std::string ToHandheldText(const std::string& text) {
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string ToDesktopText(const std::string& text) {
  if (text.find('\n') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

Status DecodeRecordValues(const std::uint8_t* bytes, std::size_t size,
                          const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                          DesktopRecord* record) {
  return DecodeValues(bytes, size, fields, formatVersion, record);
}

Status DecodeHandheldRecord(const HandheldRecord& handheld,
                            const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                            DesktopRecord* record) {
  const std::uint8_t attributes = handheld.attributes;
  const bool deleted = (attributes & kRecAttrDeleted) != 0;
  if (!deleted) {
    const std::size_t size = handheld.buffer == nullptr
                                 ? 0
                                 : std::min<std::size_t>(handheld.recordSize, handheld.bufferSize);
    const Status status = DecodeValues(handheld.buffer, size, fields, formatVersion, record);
    if (status != kStatusOk) return status;
  }
  std::uint8_t flag = 0;
  if (deleted) {
    flag = kStatusDeleted;
  } else if ((attributes & kRecAttrDirty) != 0) {
    flag = kStatusModified;
  }
  record->m_id = handheld.recordId;
  record->m_status = static_cast<std::uint8_t>((record->m_status & ~kStatusFlagsMask) | flag);
  return kStatusOk;
}

Status EncodeRecordValues(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                          std::int32_t formatVersion, std::uint8_t* out, std::size_t capacity,
                          std::size_t* size) {
  const std::uint8_t* written = EncodeValues(record, fields, formatVersion, out, out + capacity);
  *size = written == nullptr ? 0 : static_cast<std::size_t>(written - out);
  return written == nullptr ? kStatusFormatError : kStatusOk;
}

Status EncodeHandheldRecord(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                            std::int32_t formatVersion, HandheldRecord* handheld) {
  std::uint8_t* const out = handheld->buffer;
  const std::uint8_t* written =
      out == nullptr ? nullptr
                     : EncodeValues(record, fields, formatVersion, out, out + kRecordBufferSize);
  const std::size_t size = written == nullptr ? 0 : static_cast<std::size_t>(written - out);
  handheld->recordSize = static_cast<std::uint32_t>(size);
  handheld->bufferSize = static_cast<std::uint16_t>(size);
  // Last: the caller has often just filled the block, and this read of it
  // should not hold up the encoding.
  handheld->attributes |= kRecAttrDirty;
  return written == nullptr ? kStatusFormatError : kStatusOk;
}

}  // namespace mero
