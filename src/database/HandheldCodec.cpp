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

// The same walk as HandheldReader in a single pass, into `capacity` bytes at
// `out`: every byte of the desktop layout is written, zeros included. Fill
// returns false as soon as the layout would pass the capacity; the caller
// then measures first.
class DirectReader {
 public:
  DirectReader(const std::uint8_t* p, const std::uint8_t* end, std::int32_t version,
               std::uint8_t* out, std::size_t capacity)
      : m_p(p), m_end(end), m_singles(version == 0), m_out(out), m_capacity(capacity) {}

  bool Fill(const std::vector<FieldDescriptor>& fields) {
    for (const FieldDescriptor& field : fields) {
      if (!Field(field)) return false;
    }
    return true;
  }
  std::size_t Size() const { return m_size; }

 private:
  std::size_t Left() const { return static_cast<std::size_t>(m_end - m_p); }
  bool Room(std::size_t bytes) const { return m_capacity - m_size >= bytes; }

  bool Field(const FieldDescriptor& field) {
    switch (field.m_type) {
      case kFieldNumber:
        return Numbers(1);
      case kFieldString:
        return Text();
      case kFieldNumberArray:
        return Numbers(field.m_size);
      case kFieldByteArray:
        return Bytes(field.m_size);
      default:
        return true;
    }
  }

  bool Numbers(std::size_t count) {
    if (!Room(count * kNumberBytes)) return false;
    const std::size_t width = m_singles ? 4 : 8;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t bits = 0;  // a number cut off by the end reads as zero
      if (Left() >= width) {
        bits = m_singles ? DoubleBits(static_cast<double>(FloatFromBits(LoadBig32(m_p))))
                         : LoadBig64(m_p);
        m_p += width;
      } else {
        m_p = m_end;
      }
      StoreLittle64(bits, m_out + m_size);
      m_size += kNumberBytes;
    }
    return true;
  }

  bool Text() {
    const std::uint8_t* text = m_p;
    const std::uint8_t* p = text;
    const std::uint8_t* stop = nullptr;
    for (;;) {
      stop = FindEitherByte(p, m_end, '\0', '\n');
      const std::size_t run = static_cast<std::size_t>(stop - p);
      if (!Room(run + 2)) return false;
      // An empty record has no bytes at all, not even an address.
      if (run != 0) std::memcpy(m_out + m_size, p, run);
      m_size += run;
      if (stop == m_end || *stop == '\0') break;
      // An LF gets its CR unless the text has one before it.
      if (stop == text || stop[-1] != '\r') m_out[m_size++] = '\r';
      m_out[m_size++] = '\n';
      p = stop + 1;
    }
    m_out[m_size++] = '\0';
    const std::size_t length = static_cast<std::size_t>(stop - text);
    m_p += std::min((length + 2) & ~std::size_t{1}, Left());  // its NUL and the pad
    return true;
  }

  bool Bytes(std::uint16_t count) {
    if (!Room(count)) return false;
    const std::size_t left = Left();
    const std::size_t have = std::min<std::size_t>(count, left);
    if (have > 0) std::memcpy(m_out + m_size, m_p, have);
    if (have < count) std::memset(m_out + m_size + have, 0, count - have);
    m_size += count;
    m_p += std::min<std::size_t>(count + (count & 1u), left);
    return true;
  }

  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
  bool m_singles;
  std::uint8_t* m_out;
  std::size_t m_capacity;
  std::size_t m_size = 0;
};

struct DesktopCursor {
  const std::uint8_t* p;
  const std::uint8_t* end;

  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  double Number() {
    if (Left() < kNumberBytes) {
      p = end;  // a number cut off by the end reads as zero
      return 0;
    }
    const double value = DoubleFromBits(LoadLittle64(p));
    p += kNumberBytes;
    return value;
  }
};

// Writes handheld bytes into a buffer of fixed capacity, checking the room
// once per value. Once something does not fit, the walk stops: the record
// is refused whole, so what was written does not matter.
class HandheldWriter {
 public:
  HandheldWriter(std::uint8_t* out, std::size_t capacity, bool singles)
      : m_out(out), m_capacity(capacity), m_singles(singles) {}

  bool Field(const FieldDescriptor& field, DesktopCursor* in) {
    switch (field.m_type) {
      case kFieldNumber:
        return Numbers(1, in);
      case kFieldString:
        return Text(in);
      case kFieldNumberArray:
        return Numbers(field.m_size, in);
      case kFieldByteArray:
        return Bytes(field.m_size, in);
      default:
        return true;
    }
  }
  std::size_t Size() const { return m_size; }

 private:
  bool Room(std::size_t bytes) const { return m_capacity - m_size >= bytes; }
  void PadToEven() {
    if (m_size % 2 != 0) m_out[m_size++] = 0;
  }

  bool Numbers(std::size_t count, DesktopCursor* in) {
    const std::size_t width = m_singles ? 4 : 8;
    if (!Room(count * width)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = in->Number();
      if (m_singles) {
        StoreBig32(FloatBits(ToSingle(value)), m_out + m_size);
      } else {
        StoreBig64(DoubleBits(value), m_out + m_size);
      }
      m_size += width;
    }
    return true;
  }

  bool Text(DesktopCursor* in) {
    // Stretches up to a CR are copied whole; a CR right before an LF is left out.
    const std::uint8_t* run = in->p;
    const std::uint8_t* p = run;
    const std::uint8_t* stop = nullptr;
    for (;;) {
      stop = FindEitherByte(p, in->end, '\0', '\r');
      if (stop == in->end || *stop == '\0') break;
      if (stop + 1 < in->end && stop[1] == '\n') {
        if (!Put(run, static_cast<std::size_t>(stop - run))) return false;
        run = stop + 1;
      }
      p = stop + 1;
    }
    // The rest of the text, its NUL and the pad to an even length.
    const std::size_t rest = static_cast<std::size_t>(stop - run);
    if (!Room(rest + 1 + ((m_size + rest + 1) & 1u))) return false;
    Put(run, rest);
    m_out[m_size++] = 0;
    PadToEven();
    in->p = stop == in->end ? stop : stop + 1;
    return true;
  }

  bool Bytes(std::uint16_t count, DesktopCursor* in) {
    if (!Room(count + ((m_size + count) & 1u))) return false;
    const std::size_t have = std::min<std::size_t>(count, in->Left());
    if (have > 0) std::memcpy(m_out + m_size, in->p, have);
    if (have < count) std::memset(m_out + m_size + have, 0, count - have);
    in->p += have;
    m_size += count;
    PadToEven();
    return true;
  }

  bool Put(const std::uint8_t* bytes, std::size_t count) {
    if (!Room(count)) return false;
    if (count > 0) std::memcpy(m_out + m_size, bytes, count);
    m_size += count;
    return true;
  }

  std::uint8_t* m_out;
  std::size_t m_capacity;
  bool m_singles;
  std::size_t m_size = 0;
};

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
  const std::uint8_t* end = bytes + size;
  // Most records fit a small buffer: one pass, then one copy into the
  // record's storage, which is kept for the new values.
  std::uint8_t local[kDirectDecodeBytes];
  DirectReader direct(bytes, end, formatVersion, local, sizeof local);
  if (direct.Fill(fields)) {
    record->m_data.assign(local, local + direct.Size());
    record->m_size = static_cast<std::uint16_t>(direct.Size());
    return kStatusOk;
  }
  HandheldReader measure(bytes, end, formatVersion, nullptr);
  for (const FieldDescriptor& field : fields) measure.Field(field);
  if (measure.DesktopSize() > kMaxRecordValues) return kStatusFormatError;
  record->m_data.assign(measure.DesktopSize(), 0);
  HandheldReader fill(bytes, end, formatVersion, record->m_data.data());
  for (const FieldDescriptor& field : fields) fill.Field(field);
  record->m_size = static_cast<std::uint16_t>(record->m_data.size());
  return kStatusOk;
}

Status DecodeHandheldRecord(const HandheldRecord& handheld,
                            const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                            DesktopRecord* record) {
  const bool deleted = (handheld.attributes & kRecAttrDeleted) != 0;
  if (!deleted) {
    const std::size_t size = handheld.buffer == nullptr
                                 ? 0
                                 : std::min<std::size_t>(handheld.recordSize, handheld.bufferSize);
    const Status status = DecodeRecordValues(handheld.buffer, size, fields, formatVersion, record);
    if (status != kStatusOk) return status;
  }
  std::uint8_t flag = 0;
  if (deleted) {
    flag = kStatusDeleted;
  } else if ((handheld.attributes & kRecAttrDirty) != 0) {
    flag = kStatusModified;
  }
  record->m_id = handheld.recordId;
  record->m_status = static_cast<std::uint8_t>((record->m_status & ~kStatusFlagsMask) | flag);
  return kStatusOk;
}

Status EncodeRecordValues(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                          std::int32_t formatVersion, std::uint8_t* out, std::size_t capacity,
                          std::size_t* size) {
  HandheldWriter writer(out, capacity, formatVersion == 0);
  DesktopCursor values{record.m_data.data(), record.m_data.data() + record.m_data.size()};
  for (const FieldDescriptor& field : fields) {
    if (!writer.Field(field, &values)) {
      *size = 0;
      return kStatusFormatError;
    }
  }
  *size = writer.Size();
  return kStatusOk;
}

Status EncodeHandheldRecord(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                            std::int32_t formatVersion, HandheldRecord* handheld) {
  handheld->attributes |= kRecAttrDirty;
  std::size_t size = 0;
  const Status status = handheld->buffer == nullptr
                            ? kStatusFormatError
                            : EncodeRecordValues(record, fields, formatVersion, handheld->buffer,
                                                 kRecordBufferSize, &size);
  handheld->recordSize = static_cast<std::uint32_t>(size);
  handheld->bufferSize = static_cast<std::uint16_t>(size);
  return status;
}

}  // namespace mero
