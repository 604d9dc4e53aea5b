#include "database/CdbWriter.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "database/CdbReader.h"
#include "database/DesktopDatabase.h"
#include "database/LineFile.h"
#include "database/ValueBytes.h"

namespace mero {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digits of an integral magnitude below 2^53, which "%.16g" prints as
// they are: no point, no exponent. False for any other value.
bool AppendIntegral(double value, std::string* line) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 9007199254740992.0)) return false;
  const auto whole = static_cast<std::uint64_t>(magnitude);
  if (static_cast<double>(whole) != magnitude) return false;
  char text[24];
  char* end = text + sizeof text;
  char* p = end;
  std::uint64_t rest = whole;
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (std::signbit(value)) *--p = '-';
  line->append(p, static_cast<std::size_t>(end - p));
  return true;
}

// "%.16g" under the current locale. For finite values the digits come from
// to_chars, which is defined to give what printf gives in the C locale; the
// locale only changes the decimal point. Infinities and NaNs are left to
// printf itself, whose spelling of them is the runtime library's.
void AppendNumberColumn(double value, const char* decimalPoint, std::string* line) {
  line->push_back(',');
  if (AppendIntegral(value, line)) return;
  char text[64];
  if (!std::isfinite(value)) {
    const int length = std::snprintf(text, sizeof text, "%.16g", value);
    const std::size_t used = std::min<std::size_t>(length > 0 ? length : 0, sizeof text - 1);
    const bool comma = std::memchr(text, ',', used) != nullptr;
    if (comma) line->push_back('"');
    line->append(text, used);
    if (comma) line->push_back('"');
    return;
  }
  const char* end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16).ptr;
  const char* point = static_cast<const char*>(std::memchr(text, '.', end - text));
  const bool keepPoint = point == nullptr || std::strcmp(decimalPoint, ".") == 0;
  const bool quoted = !keepPoint && std::strchr(decimalPoint, ',') != nullptr;
  if (quoted) line->push_back('"');
  if (keepPoint) {
    line->append(text, static_cast<std::size_t>(end - text));
  } else {
    line->append(text, static_cast<std::size_t>(point - text));
    line->append(decimalPoint);
    line->append(point + 1, static_cast<std::size_t>(end - point - 1));
  }
  if (quoted) line->push_back('"');
}

// The characters of a text that its escaped form does not copy as they are.
struct EscapeStops {
  bool file[256];
  bool sql[256];
  constexpr EscapeStops() : file(), sql() {
    file[static_cast<unsigned char>('"')] = true;
    file[static_cast<unsigned char>('\r')] = true;
    file[static_cast<unsigned char>('\n')] = true;
    sql[static_cast<unsigned char>('\'')] = true;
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

const char* CurrentDecimalPoint() {
  const std::lconv* conventions = std::localeconv();
  if (conventions == nullptr || conventions->decimal_point == nullptr ||
      conventions->decimal_point[0] == '\0') {
    return ".";
  }
  return conventions->decimal_point;
}

void AppendHex(std::uint32_t value, int digits, std::string* line) {
  char text[8];
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = kHexDigits[value & 0xF];
  line->append(text, static_cast<std::size_t>(digits));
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
  std::size_t TextLength() const {
    const void* nul = p < end ? std::memchr(p, '\0', end - p) : nullptr;
    return nul ? static_cast<const std::uint8_t*>(nul) - p : end - p;
  }
};

}  // namespace

std::string FormatNumberColumn(double value) {
  std::string column;
  AppendNumberColumn(value, CurrentDecimalPoint(), &column);
  return column;
}

std::string EscapeText(const std::string& text, EscapeForm form) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendEscaped(text.data(), text.size(), form, &out);
  return out;
}

namespace {

// Appends the record's line, its LF included, to `out`. False when the line
// is too long for the reader to take back whole.
bool AppendRecordLine(const std::vector<FieldDescriptor>& fields, const DesktopRecord& record,
                      const char* decimalPoint, std::string* out) {
  const std::size_t start = out->size();
  out->append("0x");
  AppendHex(record.m_id, 8, out);
  out->append(",0x");
  AppendHex(record.m_status, 4, out);
  ValueCursor values{record.m_data.data(), record.m_data.data() + record.m_data.size()};
  for (const FieldDescriptor& field : fields) {
    switch (field.m_type) {
      case kFieldNumber:
        AppendNumberColumn(values.Number(), decimalPoint, out);
        break;
      case kFieldString: {
        const std::size_t length = values.TextLength();
        out->push_back(',');
        AppendEscaped(reinterpret_cast<const char*>(values.p), length, EscapeForm::kFile, out);
        values.p += std::min<std::ptrdiff_t>(length + 1, values.end - values.p);
        break;
      }
      case kFieldNumberArray:
        for (std::uint16_t i = 0; i < field.m_size; ++i) {
          AppendNumberColumn(values.Number(), decimalPoint, out);
        }
        break;
      case kFieldByteArray:
        out->push_back(',');
        for (std::uint16_t i = 0; i < field.m_size; ++i) {
          AppendHex(values.p < values.end ? *values.p++ : 0, 2, out);
        }
        break;
      default:
        out->push_back(',');
        break;
    }
  }
  // A line the reader could not take back whole must not be written.
  const bool fits = out->size() - start + 2 <= kRecordLineCapacity;
  out->push_back('\n');
  return fits;
}

// Record lines are handed to the file in chunks of about this many bytes.
constexpr std::size_t kWriteChunk = 64 * 1024;

}  // namespace

bool DesktopDatabase::WriteRecordLine(const DesktopRecord& record, std::string* line) const {
  line->clear();
  return AppendRecordLine(m_fields, record, CurrentDecimalPoint(), line);
}

Status DesktopDatabase::SaveToFile() {
  if (!m_modified || m_file == nullptr) return kStatusOk;
  // Every record is checked before anything is written, so a save that
  // cannot be whole writes nothing.
  if (m_fields.size() != m_fieldCount) return kStatusLayoutMismatch;
  if (m_records.size() != m_recordCount) return kStatusMissingRecord;
  if (m_file->Seek(0) != kStatusOk) return kStatusDesktopOpenFailed;
  char text[kHeaderLineCapacity];
  std::snprintf(text, sizeof text,
                "#CDBID: MERO\n#MAJREV: 2\n#MINREV: 0\n#FLDCNT: %u\n#RECCNT: %lu\n#SYNCMODE: %s\n",
                static_cast<unsigned>(m_fieldCount), static_cast<unsigned long>(m_recordCount),
                SyncModeName(m_syncMode).c_str());
  m_file->WriteText(text, std::strlen(text));
  for (std::size_t i = 0; i < m_fields.size(); ++i) {
    std::snprintf(text, sizeof text, "#FLDNUM:%u TYPE:%s SIZE:%u\n", static_cast<unsigned>(i + 1),
                  FieldTypeName(m_fields[i].m_type), static_cast<unsigned>(m_fields[i].m_size));
    m_file->WriteText(text, std::strlen(text));
  }
  // The locale cannot change during the save: its point is looked up once.
  const char* decimalPoint = CurrentDecimalPoint();
  std::string chunk;
  chunk.reserve(kWriteChunk + kRecordLineCapacity);
  for (const DesktopRecord& record : m_records) {
    const std::size_t lineStart = chunk.size();
    if (!AppendRecordLine(m_fields, record, decimalPoint, &chunk)) {
      // The lines before it are written, as they would have been one by one.
      chunk.resize(lineStart);
      m_file->WriteText(chunk);
      return kStatusFormatError;
    }
    if (chunk.size() >= kWriteChunk) {
      if (m_file->WriteText(chunk) != kStatusOk) break;
      chunk.clear();
    }
  }
  if (!chunk.empty() && m_file->Error() == kStatusOk) m_file->WriteText(chunk);
  return m_file->Error() != kStatusOk ? kStatusDesktopOpenFailed : kStatusOk;
}

}  // namespace mero
