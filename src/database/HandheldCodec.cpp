#include "database/HandheldCodec.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "database/ValueBytes.h"

namespace mero {
namespace {

std::size_t NumberSize(std::int32_t formatVersion) { return formatVersion == 0 ? 4 : 8; }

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

// Appends handheld bytes to a buffer of fixed capacity; once something does
// not fit, nothing more is written and Fits() is false.
class HandheldWriter {
 public:
  HandheldWriter(std::uint8_t* out, std::size_t capacity) : m_out(out), m_capacity(capacity) {}

  void Put(const std::uint8_t* bytes, std::size_t count) {
    if (!m_fits || m_capacity - m_size < count) {
      m_fits = false;
      return;
    }
    if (count > 0) std::memcpy(m_out + m_size, bytes, count);
    m_size += count;
  }
  void PutByte(std::uint8_t byte) { Put(&byte, 1); }
  void PutBigEndian(std::uint64_t value, std::size_t bytes) {
    std::uint8_t buffer[8];
    StoreBigEndian(value, bytes, buffer);
    Put(buffer, bytes);
  }
  void PadToEven() {
    if (m_size % 2 != 0) PutByte(0);
  }
  bool Fits() const { return m_fits; }
  std::size_t Size() const { return m_size; }

 private:
  std::uint8_t* m_out;
  std::size_t m_capacity;
  std::size_t m_size = 0;
  bool m_fits = true;
};

struct DesktopCursor {
  const std::uint8_t* p;
  const std::uint8_t* end;

  std::size_t Left() const { return static_cast<std::size_t>(end - p); }
  double Number() {
    const double value = LoadDesktopNumber(p, end);
    p += std::min(kNumberBytes, Left());
    return value;
  }
};

void EncodeNumber(double value, std::int32_t version, HandheldWriter* out) {
  if (version == 0) {
    out->PutBigEndian(FloatBits(ToSingle(value)), 4);
  } else {
    out->PutBigEndian(DoubleBits(value), 8);
  }
}

void EncodeText(DesktopCursor* in, HandheldWriter* out) {
  const void* nul = in->Left() > 0 ? std::memchr(in->p, '\0', in->Left()) : nullptr;
  const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - in->p : in->Left();
  const std::uint8_t* text = in->p;
  // Stretches up to a CR are copied whole; a CR right before an LF is left out.
  std::size_t start = 0;
  for (std::size_t i = start; i < length;) {
    const void* cr = std::memchr(text + i, '\r', length - i);
    if (cr == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - text);
    if (i + 1 < length && text[i + 1] == '\n') {
      out->Put(text + start, i - start);
      start = i + 1;
    }
    ++i;
  }
  out->Put(text + start, length - start);
  out->PutByte(0);
  out->PadToEven();
  in->p += std::min(length + 1, in->Left());
}

void EncodeField(const FieldDescriptor& field, std::int32_t version, DesktopCursor* in,
                 HandheldWriter* out) {
  switch (field.m_type) {
    case kFieldNumber:
      EncodeNumber(in->Number(), version, out);
      break;
    case kFieldString:
      EncodeText(in, out);
      break;
    case kFieldNumberArray:
      for (std::uint16_t i = 0; i < field.m_size; ++i) EncodeNumber(in->Number(), version, out);
      break;
    case kFieldByteArray: {
      const std::size_t have = std::min<std::size_t>(field.m_size, in->Left());
      out->Put(in->p, have);
      for (std::size_t i = have; i < field.m_size; ++i) out->PutByte(0);
      in->p += have;
      out->PadToEven();
      break;
    }
    default:
      break;
  }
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
  const std::uint8_t* end = bytes + size;
  HandheldReader measure(bytes, end, formatVersion, nullptr);
  for (const FieldDescriptor& field : fields) measure.Field(field);
  if (measure.DesktopSize() > kMaxRecordValues) return kStatusFormatError;
  // The record's old values go; their storage is kept for the new ones.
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
  HandheldWriter writer(out, capacity);
  DesktopCursor values{record.m_data.data(), record.m_data.data() + record.m_data.size()};
  for (const FieldDescriptor& field : fields) {
    EncodeField(field, formatVersion, &values, &writer);
    if (!writer.Fits()) break;
  }
  *size = writer.Fits() ? writer.Size() : 0;
  return writer.Fits() ? kStatusOk : kStatusFormatError;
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
