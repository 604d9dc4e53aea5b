// Encoding: the desktop values of a record, walked along its descriptors,
// into the handheld layout. That layout pads a text or byte array that ends
// at an odd offset from the record's start. Once something does not fit, the
// walk stops: the record is refused whole, so what was written does not
// matter.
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

[[gnu::noinline]] Step EncodeNumbersGeneral(const std::uint8_t* in, const std::uint8_t* inEnd,
                                            std::uint8_t* out, std::uint8_t* outEnd,
                                            std::size_t count, bool singles) {
  const std::size_t width = singles ? 4 : 8;
  if (Span(out, outEnd) < count * width) return kNoRoom;
  for (std::size_t i = 0; i < count; ++i) {
    double value = 0;  // a number cut off by the end reads as zero
    if (Span(in, inEnd) >= kNumberBytes) {
      value = DoubleFromBits(codec::LoadLittle64(in));
      in += kNumberBytes;
    } else {
      in = inEnd;
    }
    if (singles) {
      codec::StoreBig32(codec::FloatBits(codec::ToSingle(value)), out);
    } else {
      codec::StoreBig64(DoubleBits(value), out);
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
  for (std::size_t i = 0; i < bytes; i += kNumberBytes)
    codec::StoreBig64(codec::LoadLittle64(in + i), out + i);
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

// A text without a CR is one copy. A text the values end inside of ends
// there.
inline Step EncodeText(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* begin,
                       std::uint8_t* out, std::uint8_t* outEnd) {
  const std::uint8_t* stop = CopyUntilEitherByte(in, inEnd, '\0', '\r', out, Span(out, outEnd));
  if (stop != inEnd && *stop != '\0') return EncodeTextGeneral(in, inEnd, begin, out, outEnd);
  return EndText(stop == inEnd ? stop : stop + 1, begin, out, outEnd, Span(in, stop));
}

// A byte array; what the values lack of it is zeros.
inline Step EncodeBytes(const std::uint8_t* in, const std::uint8_t* inEnd, std::uint8_t* begin,
                        std::uint8_t* out, std::uint8_t* outEnd, std::size_t count) {
  const std::size_t pad = (Span(begin, out) + count) & 1u;
  if (Span(out, outEnd) < count + pad) return kNoRoom;
  const std::size_t have = std::min(count, Span(in, inEnd));
  codec::CopyBytes(out, in, have);
  if (have < count) std::memset(out + have, 0, count - have);
  out += count;
  if (pad != 0) *out++ = 0;
  return {in + have, out};
}

// The one walk: encodes [in, inEnd) into [out, outEnd); the end of the bytes
// written, or null when they would pass outEnd. Fields of an unknown type
// take nothing on either side.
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

[[gnu::always_inline]] inline const std::uint8_t* EncodeValues(
    const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
    std::int32_t formatVersion, std::uint8_t* out, std::uint8_t* outEnd) {
  const std::uint8_t* values = record.m_data.data();
  const std::uint8_t* valuesEnd = values + record.m_data.size();
  return formatVersion == 0 ? EncodeFields<true>(fields, values, valuesEnd, out, outEnd)
                            : EncodeFields<false>(fields, values, valuesEnd, out, outEnd);
}

}  // namespace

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
