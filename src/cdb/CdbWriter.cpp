#include "cdb/CdbWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cdb/CdbReader.h"
#include "cdb/LineFile.h"
#include "cdb/NumberText.h"
#include "database/ByteScan.h"
#include "database/DesktopDatabase.h"
#include "database/ValueBytes.h"

namespace mero {
namespace {

// The longest record line, its LF not counted, that the reader takes back
// whole.
constexpr std::size_t kLongestRecordLine = kRecordLineCapacity - 2;

// Record lines are handed to the file in chunks of about this many bytes.
constexpr std::size_t kWriteChunk = 64 * 1024;

// The two upper-case hex digits of every byte.
struct HexPairs {
  char text[512];
  constexpr HexPairs() : text() {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      text[2 * i] = digits[i >> 4];
      text[2 * i + 1] = digits[i & 0xF];
    }
  }
};
constexpr HexPairs kHexPairs;

char* WriteHexByte(std::uint8_t value, char* out) {
  std::memcpy(out, kHexPairs.text + 2 * value, 2);
  return out + 2;
}

// Text written through a pointer into the storage of a string: room is made
// before each piece, and the string is cut to what was written when the sink
// goes.
class TextSink {
 public:
  explicit TextSink(std::string* text) : m_text(text), m_used(text->size()) {}
  ~TextSink() { m_text->resize(m_used); }
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  /// Where the next characters go, with room for at least `bytes` of them.
  char* Room(std::size_t bytes) {
    if (m_text->size() - m_used < bytes) m_text->resize(std::max(m_used + bytes, 2 * m_used));
    return m_text->data() + m_used;
  }
  /// Notes that the characters up to `end` (from Room) are written.
  void Wrote(const char* end) { m_used = static_cast<std::size_t>(end - m_text->data()); }
  std::size_t size() const { return m_used; }
  const char* data() const { return m_text->data(); }
  /// Forgets everything written after the first `size` characters.
  void Cut(std::size_t size) { m_used = size; }

 private:
  std::string* m_text;
  std::size_t m_used;
};

// The characters of a text that its escaped form does not copy as they are.
// A record's text also ends at its NUL.
struct EscapeStops {
  bool file[256];
  bool sql[256];
  bool record[256];
  constexpr EscapeStops() : file(), sql(), record() {
    file[static_cast<unsigned char>('"')] = true;
    file[static_cast<unsigned char>('\r')] = true;
    file[static_cast<unsigned char>('\n')] = true;
    sql[static_cast<unsigned char>('\'')] = true;
    record[0] = record[static_cast<unsigned char>('"')] = true;
    record[static_cast<unsigned char>('\r')] = record[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr EscapeStops kEscapeStops;

void AppendEscaped(const char* text, std::size_t length, EscapeForm form, std::string* out) {
  const char quote = form == EscapeForm::kFile ? '"' : '\'';
  const bool* stops = form == EscapeForm::kFile ? kEscapeStops.file : kEscapeStops.sql;
  out->push_back(quote);
  const char* end = text + length;
  while (text < end) {
    // Plain stretches are copied whole.
    const char* run = text;
    while (text < end && !stops[static_cast<unsigned char>(*text)]) ++text;
    out->append(run, static_cast<std::size_t>(text - run));
    if (text == end) break;
    const char c = *text++;
    if (c == quote) {
      out->push_back(quote);
      out->push_back(quote);
    } else if (c == '\n') {
      out->append("\\n", 2);
    }
    // A CR is dropped: the LF of the pair carries the line break.
  }
  out->push_back(quote);
}

// How many of the kScanWidth bytes at `p` come before the first NUL, double
// quote, CR or LF (the stops of a record's text); kScanWidth when none does.
#if defined(__SSE2__)
constexpr std::ptrdiff_t kScanWidth = 16;
int PlainBytes(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stops = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  const int mask = _mm_movemask_epi8(stops);
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
}
#else
// Eight bytes at a time where SSE2 is not there.
constexpr std::ptrdiff_t kScanWidth = 8;
int PlainBytes(const std::uint8_t* p) {
  const std::uint64_t word = LoadWordLittleEndian(p);
  const std::uint64_t stops =
      MatchByte(word, 0) | MatchByte(word, '"') | MatchByte(word, '\r') | MatchByte(word, '\n');
  return stops == 0 ? 8 : static_cast<int>(FirstMatch(stops));
}
#endif

// What the file form writes for each stop but the NUL: two characters, of
// which `length` count (a CR is dropped: the LF of the pair carries the line
// break).
struct StopForm {
  char text[2];
  int length;
};
constexpr StopForm StopFormOf(std::uint8_t c) {
  return c == '"'    ? StopForm{{'"', '"'}, 2}
         : c == '\n' ? StopForm{{'\\', 'n'}, 2}
                     : StopForm{{}, 0};
}

// The text at `p` (up to its NUL or `end`) in its file form at `out`, which
// has room for 2 + 2 * (end - p) characters. Moves `p` past the NUL.
char* WriteRecordText(const std::uint8_t*& p, const std::uint8_t* end, char* out) {
  *out++ = '"';
  for (;;) {
    // Plain stretches are copied kScanWidth bytes at a time, up to the next
    // stop.
    if (end - p >= kScanWidth) {
      std::memcpy(out, p, kScanWidth);
      const int plain = PlainBytes(p);
      p += plain;
      out += plain;
      if (plain == kScanWidth) continue;
    } else {
      while (p < end && !kEscapeStops.record[*p]) *out++ = static_cast<char>(*p++);
      if (p == end) break;
    }
    const std::uint8_t c = *p++;
    if (c == '\0') break;
    const StopForm form = StopFormOf(c);
    std::memcpy(out, form.text, 2);
    out += form.length;
  }
  *out++ = '"';
  return out;
}

// The values of one record, read field by field. A record shorter than its
// layout gives zeros and empty texts for what it lacks.
struct ValueCursor {
  const std::uint8_t* p;
  const std::uint8_t* end;

  double Number() {
    const double value = LoadDesktopNumber(p, end);
    p += std::min<std::ptrdiff_t>(kNumberBytes, end - p);
    return value;
  }
  std::uint8_t Byte() { return p < end ? *p++ : 0; }
};

// One record line being written into a sink: the columns after its start.
class RecordLineWriter {
 public:
  RecordLineWriter(const NumberStyle& style, TextSink* sink)
      : m_style(style), m_numberRoom(1 + NumberTextCapacity(style)), m_sink(sink) {}

  /// Writes the record's line, its LF included. False, with the line partly
  /// written, when it is too long for the reader to take back whole.
  bool Write(const std::vector<FieldDescriptor>& fields, const DesktopRecord& record);

 private:
  void Number(double value) {
    char* out = m_sink->Room(m_numberRoom);
    *out++ = ',';
    m_sink->Wrote(WriteNumberText(value, m_style, out));
  }
  void Text(ValueCursor* values) {
    char* out = m_sink->Room(3 + 2 * static_cast<std::size_t>(values->end - values->p));
    *out++ = ',';
    m_sink->Wrote(WriteRecordText(values->p, values->end, out));
  }
  bool Bytes(ValueCursor* values, std::uint16_t count);
  void Put(char c) {
    char* out = m_sink->Room(1);
    *out = c;
    m_sink->Wrote(out + 1);
  }
  bool Fits() const { return m_sink->size() - m_start <= kLongestRecordLine; }

  const NumberStyle& m_style;
  const std::size_t m_numberRoom;
  TextSink* m_sink;
  std::size_t m_start = 0;
};

bool RecordLineWriter::Bytes(ValueCursor* values, std::uint16_t count) {
  const std::size_t length = 1 + 2 * std::size_t{count};
  // Known in advance: a line it would make too long is not built.
  if (m_sink->size() - m_start + length > kLongestRecordLine) return false;
  char* out = m_sink->Room(length);
  *out++ = ',';
  for (std::uint16_t i = 0; i < count; ++i) out = WriteHexByte(values->Byte(), out);
  m_sink->Wrote(out);
  return true;
}

bool RecordLineWriter::Write(const std::vector<FieldDescriptor>& fields,
                             const DesktopRecord& record) {
  m_start = m_sink->size();
  // "0x", the ID in 8 digits, ",0x" and the status byte in 4 digits.
  char* out = m_sink->Room(17);
  std::memcpy(out, "0x", 2);
  out += 2;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out = WriteHexByte(static_cast<std::uint8_t>(record.m_id >> shift), out);
  }
  std::memcpy(out, ",0x00", 5);
  m_sink->Wrote(WriteHexByte(record.m_status, out + 5));
  ValueCursor values{record.m_data.data(), record.m_data.data() + record.m_data.size()};
  for (const FieldDescriptor& field : fields) {
    if (field.m_type == kFieldNumber) {
      Number(values.Number());
    } else if (field.m_type == kFieldString) {
      Text(&values);
    } else if (field.m_type == kFieldNumberArray) {
      for (std::uint16_t i = 0; i < field.m_size && Fits(); ++i) Number(values.Number());
    } else if (field.m_type == kFieldByteArray) {
      if (!Bytes(&values, field.m_size)) return false;
    } else {
      Put(',');
    }
    if (!Fits()) return false;
  }
  out = m_sink->Room(2);
  std::memcpy(out, "\r\n", 2);
  m_sink->Wrote(out + 2);
  return true;
}

// The header and field lines, each ending with CR LF.
void WriteHeaderLines(const DesktopDatabase& db, TextSink* sink) {
  char* out = sink->Room(kHeaderLineCapacity);
  int length = std::snprintf(out, kHeaderLineCapacity,
                             "#CDBID: MERO\r\n#MAJREV: 2\r\n#MINREV: 0\r\n#FLDCNT: %u\r\n#RECCNT: "
                             "%lu\r\n#SYNCMODE: %s\r\n",
                             static_cast<unsigned>(db.FieldCount()),
                             static_cast<unsigned long>(db.RecordCount()),
                             SyncModeName(db.m_syncMode).c_str());
  sink->Wrote(out + std::min<std::size_t>(length > 0 ? length : 0, kHeaderLineCapacity - 1));
  for (std::size_t i = 0; i < db.Fields().size(); ++i) {
    out = sink->Room(kHeaderLineCapacity);
    length = std::snprintf(out, kHeaderLineCapacity, "#FLDNUM:%u TYPE:%s SIZE:%u\r\n",
                           static_cast<unsigned>(i + 1), FieldTypeName(db.Fields()[i].m_type),
                           static_cast<unsigned>(db.Fields()[i].m_size));
    sink->Wrote(out + std::min<std::size_t>(length > 0 ? length : 0, kHeaderLineCapacity - 1));
  }
}

}  // namespace

std::string FormatNumberColumn(double value) {
  const NumberStyle style = CurrentNumberStyle();
  std::string column(1 + NumberTextCapacity(style), ',');
  const char* end = WriteNumberText(value, style, &column[1]);
  column.resize(static_cast<std::size_t>(end - column.data()));
  return column;
}

std::string EscapeText(const std::string& text, EscapeForm form) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendEscaped(text.data(), text.size(), form, &out);
  return out;
}

Status FormatDesktopFile(const DesktopDatabase& db, const FilePieceSink& put) {
  // Every record is checked before anything is given out, so a save that
  // cannot be whole writes nothing.
  if (db.Records().size() != db.RecordCount()) return kStatusMissingRecord;
  std::string storage(kWriteChunk + kRecordLineCapacity + kHeaderLineCapacity, '\0');
  TextSink chunk(&storage);
  chunk.Cut(0);
  WriteHeaderLines(db, &chunk);
  // The locale cannot change during the save: its point is looked up once.
  const NumberStyle style = CurrentNumberStyle();
  RecordLineWriter lines(style, &chunk);
  for (const DesktopRecord& record : db.Records()) {
    const std::size_t lineStart = chunk.size();
    if (!lines.Write(db.Fields(), record)) {
      // The lines before it are given out, as they would have been one by one.
      static_cast<void>(put(chunk.data(), lineStart));  // the result is the format error
      return kStatusFormatError;
    }
    if (chunk.size() >= kWriteChunk) {
      const Status status = put(chunk.data(), chunk.size());
      if (status != kStatusOk) return status;
      chunk.Cut(0);
    }
  }
  return chunk.size() != 0 ? put(chunk.data(), chunk.size()) : kStatusOk;
}

Status WriteCdb(const DesktopDatabase& db, LineFile& file) {
  if (!db.m_modified) return kStatusOk;
  if (db.Records().size() != db.RecordCount()) return kStatusMissingRecord;
  if (file.Seek(0) != kStatusOk) return kStatusDesktopOpenFailed;
  const Status status = FormatDesktopFile(
      db, [&file](const char* bytes, std::size_t size) { return file.WriteBytes(bytes, size); });
  if (status == kStatusFormatError) return status;
  return file.Error() != kStatusOk || status != kStatusOk ? kStatusDesktopOpenFailed : kStatusOk;
}

}  // namespace mero
