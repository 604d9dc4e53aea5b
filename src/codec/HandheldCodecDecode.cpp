// Decoding: the handheld bytes of a record, walked along its descriptors,
// into the desktop layout. Every byte of that layout is written, zeros
// included.
#include <algorithm>
#include <cstring>

#include "codec/HandheldCodec.h"
#include "codec/HandheldCodecWords.h"
#include "database/ByteScan.h"

namespace mero {
namespace {

using codec::kNoRoom;
using codec::Span;
using codec::Step;

// Records whose desktop layout fits this many bytes are decoded on the stack
// and copied into the record's storage whole.
constexpr std::size_t kDirectDecodeBytes = 2048;

[[gnu::noinline]] Step DecodeNumbersGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                            std::uint8_t* out, std::uint8_t* outEnd,
                                            std::size_t count, bool singles) {
  if (Span(out, outEnd) < count * kNumberBytes) return kNoRoom;
  const std::size_t width = singles ? 4 : 8;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;  // a number cut off by the end reads as zero
    if (Span(in, inEnd) >= width) {
      bits = singles ? DoubleBits(static_cast<double>(codec::FloatFromBits(codec::LoadBig32(in))))
                     : codec::LoadBig64(in);
      in += width;
    } else {
      in = inEnd;
    }
    codec::StoreLittle64(bits, out);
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
  for (std::size_t i = 0; i < bytes; i += kNumberBytes)
    codec::StoreLittle64(codec::LoadBig64(in + i), out + i);
  return {in + bytes, out + bytes};
}

// The handheld bytes a text takes: the text, its NUL and the pad to an even
// length, or what is left of them.
const std::uint8_t* PastText(const std::uint8_t* in, const std::uint8_t* inEnd,
                             std::size_t length) {
  return in + std::min((length + 2) & ~std::size_t{1}, Span(in, inEnd));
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
  return {PastText(in, inEnd, Span(in, stop)), out};
}

// A text ended by its NUL, without line breaks, is one copy.
inline Step DecodeText(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                       std::uint8_t* outEnd) {
  const std::size_t room = Span(out, outEnd);
  const std::uint8_t* stop = CopyUntilEitherByte(in, inEnd, '\0', '\n', out, room);
  const std::size_t length = Span(in, stop);
  if (stop == inEnd || *stop != '\0' || room <= length)
    return DecodeTextGeneral(in, inEnd, out, outEnd);
  out[length] = '\0';
  return {PastText(in, inEnd, length), out + length + 1};
}

// A byte array; what the record lacks of it is zeros.
inline Step DecodeBytes(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* out,
                        std::uint8_t* outEnd, std::size_t count) {
  if (Span(out, outEnd) < count) return kNoRoom;
  const std::size_t left = Span(in, inEnd);
  const std::size_t have = std::min(count, left);
  codec::CopyBytes(out, in, have);
  if (have < count) std::memset(out + have, 0, count - have);
  return {in + std::min(count + (count & 1u), left), out + count};
}

// The one walk: decodes [in, inEnd) into [out, outEnd); the end of the values
// written, or null when they would pass outEnd. Fields of an unknown type
// take nothing on either side.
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

[[gnu::always_inline]] inline std::uint8_t* DecodeInto(const std::vector<FieldDescriptor>& fields,
                                                       const std::uint8_t* in,
                                                       const std::uint8_t* inEnd,
                                                       std::int32_t formatVersion,
                                                       std::uint8_t* out, std::uint8_t* outEnd) {
  return formatVersion == 0 ? DecodeFields<true>(fields, in, inEnd, out, outEnd)
                            : DecodeFields<false>(fields, in, inEnd, out, outEnd);
}

[[gnu::always_inline]] inline void StoreValues(const std::uint8_t* values, std::size_t size,
                                               DesktopRecord* record) {
  record->m_data.resize(size);
  codec::CopyBytes(record->m_data.data(), values, size);
  record->m_size = static_cast<std::uint16_t>(size);
}

// Values whose desktop layout is too large for the small buffer: the same
// walk into room for the largest values a record may hold, on the stack as
// well (kept out of line, so that only large records take that room).
[[gnu::noinline]] Status DecodeLargeValues(const std::uint8_t* bytes, const std::uint8_t* end,
                                           const std::vector<FieldDescriptor>& fields,
                                           std::int32_t formatVersion, DesktopRecord* record) {
  std::uint8_t room[kMaxRecordValues];
  const std::uint8_t* written =
      DecodeInto(fields, bytes, end, formatVersion, room, room + sizeof room);
  if (written == nullptr) return kStatusFormatError;
  StoreValues(room, Span(room, written), record);
  return kStatusOk;
}

// Most records fit a small buffer: one walk, then one copy into the record's
// storage, which is kept for the new values. The record is untouched when
// the values are refused.
Status DecodeValues(const std::uint8_t* bytes, std::size_t size,
                    const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                    DesktopRecord* record) {
  const std::uint8_t* end = bytes + size;
  // Decoding seldom makes values shorter: more handheld bytes than the small
  // buffer holds go to the large room at once.
  if (size > kDirectDecodeBytes)
    return DecodeLargeValues(bytes, end, fields, formatVersion, record);
  std::uint8_t local[kDirectDecodeBytes];
  std::uint8_t* const written =
      DecodeInto(fields, bytes, end, formatVersion, local, local + sizeof local);
  if (written == nullptr) return DecodeLargeValues(bytes, end, fields, formatVersion, record);
  StoreValues(local, Span(local, written), record);
  return kStatusOk;
}

}  // namespace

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
    flag = kRecordDeleted;
  } else if ((attributes & kRecAttrDirty) != 0) {
    flag = kRecordModified;
  }
  record->m_id = handheld.recordId;
  record->m_status = static_cast<std::uint8_t>((record->m_status & ~kRecordFlagsMask) | flag);
  return kStatusOk;
}

}  // namespace mero
