#include "database/CdbWriter.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "database/CdbReader.h"
#include "database/DesktopDatabase.h"
#include "database/LineFile.h"
#include "database/ValueBytes.h"

namespace mero {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// "%.16g" under the current locale. The digits come from to_chars, which
// gives exactly what printf gives in the C locale, faster; the locale only
// changes the decimal point.
void AppendNumberColumn(double value, const char* decimalPoint, std::string* line) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 16);
  const char* end = result.ptr;
  const char* point = static_cast<const char*>(std::memchr(text, '.', end - text));
  const bool keepPoint = point == nullptr || std::strcmp(decimalPoint, ".") == 0;
  const bool quoted = !keepPoint && std::strchr(decimalPoint, ',') != nullptr;
  line->push_back(',');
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

void AppendEscaped(const char* text, std::size_t length, EscapeForm form, std::string* out) {
  const char quote = form == EscapeForm::kFile ? '"' : '\'';
  out->push_back(quote);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == quote) {
      out->push_back(quote);
      out->push_back(quote);
    } else if (form == EscapeForm::kFile && c == '\r') {
      // Dropped: the LF of the pair carries the line break.
    } else if (form == EscapeForm::kFile && c == '\n') {
      out->append("\\n", 2);
    } else {
      out->push_back(c);
    }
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
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    line->push_back(kHexDigits[(value >> shift) & 0xF]);
  }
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

bool DesktopDatabase::WriteRecordLine(const DesktopRecord& record, std::string* line) const {
  const char* decimalPoint = CurrentDecimalPoint();
  line->assign("0x");
  AppendHex(record.m_id, 8, line);
  line->append(",0x");
  AppendHex(record.m_status, 4, line);
  ValueCursor values{record.m_data.data(), record.m_data.data() + record.m_data.size()};
  for (const FieldDescriptor& field : m_fields) {
    switch (field.m_type) {
      case kFieldNumber:
        AppendNumberColumn(values.Number(), decimalPoint, line);
        break;
      case kFieldString: {
        const std::size_t length = values.TextLength();
        line->push_back(',');
        AppendEscaped(reinterpret_cast<const char*>(values.p), length, EscapeForm::kFile, line);
        values.p += std::min<std::ptrdiff_t>(length + 1, values.end - values.p);
        break;
      }
      case kFieldNumberArray:
        for (std::uint16_t i = 0; i < field.m_size; ++i) {
          AppendNumberColumn(values.Number(), decimalPoint, line);
        }
        break;
      case kFieldByteArray:
        line->push_back(',');
        for (std::uint16_t i = 0; i < field.m_size; ++i) {
          AppendHex(values.p < values.end ? *values.p++ : 0, 2, line);
        }
        break;
      default:
        line->push_back(',');
        break;
    }
  }
  // A line the reader could not take back whole must not be written.
  const bool fits = line->size() + 2 <= kRecordLineCapacity;
  line->push_back('\n');
  return fits;
}

Status DesktopDatabase::SaveToFile() {
  if (!m_modified || m_file == nullptr) return kStatusOk;
  // Every record is checked before anything is written, so a save that
  // cannot be whole writes nothing.
  if (m_fields.size() != m_fieldCount) return kStatusLayoutMismatch;
  if (m_records.size() != m_recordCount) return kStatusMissingRecord;
  for (const auto& record : m_records) {
    if (!record) return kStatusMissingRecord;
  }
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
  std::string line;
  for (const auto& record : m_records) {
    if (!WriteRecordLine(*record, &line)) return kStatusFormatError;
    if (m_file->WriteText(line) != kStatusOk) break;
  }
  return m_file->Error() != kStatusOk ? kStatusDesktopOpenFailed : kStatusOk;
}

}  // namespace mero
