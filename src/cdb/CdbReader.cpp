// The record lines of a .cdb file: columns, texts and numbers read in place.
// The number scan and conversion stay in this one unit with the line parser
// that calls them once per value, so that the compiler can inline them there.
#include "cdb/CdbReader.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "cdb/NumberLocale.h"
#include "database/ByteScan.h"
#include "database/ValueBytes.h"

namespace mero {
namespace {

constexpr unsigned long kMax32 = 0xFFFFFFFF;

// The characters that end a run of plain text inside a column.
struct ColumnStops {
  bool stops[256];
  constexpr explicit ColumnStops(bool comma) : stops() {
    stops[0] = true;
    stops[static_cast<unsigned char>('\n')] = true;
    stops[static_cast<unsigned char>(',')] = comma;
    stops[static_cast<unsigned char>('"')] = true;
    stops[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr ColumnStops kColumnStops(true);
constexpr ColumnStops kQuotedStops(false);

// The first character at or after `p` that ends a run of plain text in a
// column: a NUL, an LF, a quote, a backslash or, outside quotes, a comma.
// Whole blocks are only read while they end at or before `limit`; past it
// the text's NUL ends the scan.
const char* FindColumnStop(const char* p, const char* limit, bool quoted) {
  constexpr auto kStops = AnyOf('\0', '\n', '"', '\\', ',');
  constexpr auto kQuoted = AnyOf('\0', '\n', '"', '\\');
  if (limit > p) {
    const std::size_t size = static_cast<std::size_t>(limit - p);
    const std::size_t stop = quoted ? ScanFor(p, size, kQuoted) : ScanFor(p, size, kStops);
    if (stop < size) return p + stop;
    p = limit;
  }
  const bool* table = quoted ? kQuotedStops.stops : kColumnStops.stops;
  while (!table[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Why a column could not be read.
enum class ColumnFault { kNone, kTooLong, kOpenQuote };

// As UnescapeColumn, for a text whose bytes up to `limit` (its NUL or any
// byte before it) may all be read. On failure *fault says why.
const char* UnescapeBounded(const char* position, const char* limit, char* destination,
                            std::size_t capacity, std::size_t* written, ColumnFault* fault) {
  const char* p = position;
  std::size_t n = 0;
  *fault = ColumnFault::kTooLong;
  if (capacity == 0) return nullptr;
  if (p[0] == '"' && p[1] == '"' && (p[2] == ',' || p[2] == '\n' || p[2] == '\0')) {
    destination[0] = '\0';
    *written = 1;
    return p[2] == ',' ? p + 3 : p + 2;
  }
  // A quote that opens the column always opens a quoted stretch, so a text
  // that starts with a doubled quote reads back as the writer wrote it.
  bool quoted = *p == '"';
  if (quoted) ++p;
  for (;;) {
    // Plain characters are copied a run at a time, keeping room for the NUL;
    // inside quotes a comma is a plain character.
    const char* run = p;
    p = FindColumnStop(p, limit, quoted);
    const std::size_t length = static_cast<std::size_t>(p - run);
    if (length > 0) {
      if (capacity - n <= length) return nullptr;
      std::memcpy(destination + n, run, length);
      n += length;
    }
    const char c = *p;
    if (c == '\0' || c == '\n') {
      // The writer closes every quote it opens: a line that ends inside one
      // was cut, or holds a text that goes on past it.
      if (quoted) {
        *fault = ColumnFault::kOpenQuote;
        return nullptr;
      }
      break;
    }
    if (c == ',') {
      ++p;
      break;
    }
    if (c == '"' && p[1] != '"') {
      quoted = !quoted;
      ++p;
      continue;
    }
    const bool lineBreak = c == '\\' && p[1] == 'n';
    const std::size_t need = lineBreak ? 2 : 1;
    if (capacity - n <= need) return nullptr;
    if (lineBreak) {
      destination[n++] = '\r';
      destination[n++] = '\n';
    } else {
      destination[n++] = c;
    }
    p += (lineBreak || c == '"') ? 2 : 1;
  }
  destination[n] = '\0';
  *written = n + 1;
  *fault = ColumnFault::kNone;
  return p;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of every hexadecimal digit, -1 for any other character.
struct HexDigits {
  signed char values[256];
  constexpr HexDigits() : values() {
    for (int c = 0; c < 256; ++c) values[c] = -1;
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
  }
};
constexpr HexDigits kHexDigits;

int HexDigitValue(char c) { return kHexDigits.values[static_cast<unsigned char>(c)]; }

// A hexadecimal number as the writer emits it ("0x" and digits); leading
// blanks and a missing "0x" are accepted, a value past 32 bits is not.
bool ParseHexValue(const char** position, std::uint32_t* value) {
  const char* p = *position;
  while (IsBlank(*p)) ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0) p += 2;
  std::uint64_t result = 0;
  const char* digits = p;
  for (int digit; (digit = HexDigitValue(*p)) >= 0; ++p) {
    result = result * 16 + static_cast<std::uint64_t>(digit);
    if (result > kMax32) return false;
  }
  if (p == digits) return false;
  *value = static_cast<std::uint32_t>(result);
  *position = p;
  return true;
}

// The `count` hexadecimal digits at `p` as one value; negative when one of
// them is not a digit.
std::int64_t FixedHexDigits(const char* p, int count) {
  std::int64_t value = 0;
  int digits = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = HexDigitValue(p[i]);
    digits |= digit;
    value = value * 16 + (digit & 0xF);
  }
  return digits < 0 ? -1 : value;
}

// The ID and the status as the writer writes them ("0x", 8 digits, ",0x", 4
// digits, a comma), read without a loop per character. False, reading
// nothing, for a line that starts any other way; ParseHexValue reads those.
bool ParseWrittenIdAndStatus(const char* line, const char* limit, std::uint32_t* id,
                             std::uint32_t* status, const char** next) {
  if (limit - line < 18 || line[0] != '0' || line[1] != 'x' || line[10] != ',' || line[11] != '0' ||
      line[12] != 'x' || line[17] != ',') {
    return false;
  }
  const std::int64_t idValue = FixedHexDigits(line + 2, 8);
  const std::int64_t statusValue = FixedHexDigits(line + 13, 4);
  if (idValue < 0 || statusValue < 0) return false;
  *id = static_cast<std::uint32_t>(idValue);
  *status = static_cast<std::uint32_t>(statusValue);
  *next = line + 17;
  return true;
}

// The values collected for one record, never more than their buffer holds.
struct ValueSink {
  std::uint8_t* values;
  std::size_t capacity;
  std::size_t used;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits a plain number may hold for its exact conversion from integers.
constexpr int kExactDigits = 18;
constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;

// A plain number: [-]digits[<point>digits][e[+-]digits].
struct PlainNumber {
  const char* end = nullptr;  // after its last character
  bool negative = false;
  bool exponent = false;
  int digits = 0;  // all of them, the fraction's included
  int fractionDigits = 0;
  std::uint64_t mantissa = 0;  // the digits as one integer, when there are few
};

// Adds the digits at `p` to `number`; returns the position after them. Works
// on locals: stores through the text's char pointers would otherwise make
// the compiler reload the counts after every character.
const char* ScanDigits(const char* p, bool fraction, PlainNumber* number) {
  const char* start = p;
  std::uint64_t mantissa = number->mantissa;
  int digits = number->digits;
  for (; IsDigit(*p); ++p) {
    if (digits++ < kExactDigits) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  number->mantissa = mantissa;
  number->digits = digits;
  if (fraction) number->fractionDigits += static_cast<int>(p - start);
  return p;
}

// False when the text at `p` does not start with a plain number.
bool ScanPlainNumber(const char* p, char point, PlainNumber* number) {
  number->negative = *p == '-';
  if (number->negative) ++p;
  if (!IsDigit(*p)) return false;
  p = ScanDigits(p, false, number);
  if (*p == point) p = ScanDigits(p + 1, true, number);
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
    number->exponent = true;
  }
  number->end = p;
  return true;
}

// Powers the short conversions below take from a table: 5^k and 2^-k, both
// exact, for k up to kExactDigits, and 10^k, exact as doubles, up to 10^22.
struct PowerTables {
  std::uint64_t fives[kExactDigits + 1];
  double halves[kExactDigits + 1];
  double tens[23];
  constexpr PowerTables() : fives(), halves(), tens() {
    fives[0] = 1;
    halves[0] = 1.0;
    for (int k = 1; k <= kExactDigits; ++k) {
      fives[k] = fives[k - 1] * 5;
      halves[k] = halves[k - 1] / 2;
    }
    tens[0] = 1.0;
    for (int k = 1; k < 23; ++k) tens[k] = tens[k - 1] * 10;
  }
};
constexpr PowerTables kPowers;

// With no exponent, all digits in `mantissa` and both the mantissa and 10^k
// exact as doubles, one division gives the correctly rounded quotient, which
// is what every correct conversion gives. That needs the division done in
// double precision itself: where the compiler evaluates doubles in a wider
// format (x87) the result would be rounded twice, and only exact values are
// taken there.
constexpr bool kDoubleArithmetic = FLT_EVAL_METHOD == 0;

// A number whose value is a binary fraction, digits / 10^k = (digits / 5^k)
// / 2^k, is built from integers with no rounding at all, so every correct
// conversion gives the same double.
bool ConvertExactly(const PlainNumber& number, double* value) {
  if (number.exponent || number.digits > kExactDigits) return false;
  double magnitude = 0;
  if (kDoubleArithmetic) {
    if (number.mantissa > kExactLimit) return false;
    magnitude = static_cast<double>(number.mantissa);
    if (number.fractionDigits != 0) magnitude /= kPowers.tens[number.fractionDigits];
  } else {
    const std::uint64_t fives = kPowers.fives[number.fractionDigits];
    if (number.mantissa % fives != 0 || number.mantissa / fives >= kExactLimit) return false;
    magnitude =
        static_cast<double>(number.mantissa / fives) * kPowers.halves[number.fractionDigits];
  }
  // The sign is set as a bit: its branch would be taken at random.
  const std::uint64_t sign = static_cast<std::uint64_t>(number.negative) << 63;
  *value = DoubleFromBits(DoubleBits(magnitude) | sign);
  return true;
}

// Converts [begin, number.end), a whole plain number with a full stop for its
// point, as the "C" locale reads it. False when the value is out of range,
// which is left to strtod and its rules for huge and tiny values.
bool ConvertPlainNumber(const char* begin, const PlainNumber& number, double* value) {
  if (ConvertExactly(number, value)) return true;
  const std::from_chars_result result = std::from_chars(begin, number.end, *value);
  return result.ec == std::errc() && result.ptr == number.end;
}

// A number column that is a plain number with nothing to unescape, read
// straight from the line. Under a locale whose point is one character that
// NormalizeNumberText puts in place of the full stop, strtod reads such a text
// exactly as the "C" locale reads the original, so the two give the same
// double. False, reading nothing, for any other column.
bool ReadPlainColumn(const char* position, const NumberConventions& conventions, double* value,
                     const char** next) {
  if (!conventions.plainFastPath) return false;
  PlainNumber number;
  if (!ScanPlainNumber(position, '.', &number)) return false;
  const char* end = number.end;
  if (*end != ',' && *end != '\n' && *end != '\0') return false;
  if (static_cast<std::size_t>(end - position) >= kNumberTextCapacity) return false;
  if (!ConvertPlainNumber(position, number, value)) return false;
  *next = *end == ',' ? end + 1 : end;
  return true;
}

// The number at the start of `text`, as strtod reads it under the current
// locale; *end becomes the first character after it (`text` when there is
// none). Plain texts take the faster conversion that gives the same double.
double ConvertNumberPrefix(const char* text, const NumberConventions& conventions,
                           const char** end) {
  PlainNumber number;
  if (conventions.plainFastPath && ScanPlainNumber(text, conventions.point, &number) &&
      *number.end == '\0') {
    const std::size_t length = static_cast<std::size_t>(number.end - text);
    if (length < kNumberTextCapacity) {
      char plain[kNumberTextCapacity];
      std::memcpy(plain, text, length);
      if (conventions.point != '.') {
        char* point = static_cast<char*>(std::memchr(plain, conventions.point, length));
        if (point != nullptr) *point = '.';
      }
      const char* textEnd = number.end;
      number.end = plain + length;
      double value = 0;
      if (ConvertPlainNumber(plain, number, &value)) {
        *end = textEnd;
        return value;
      }
    }
  }
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  *end = stop;
  return value;
}

bool IsBlankText(const char* text) {
  while (IsBlank(*text)) ++text;
  return *text == '\0';
}

bool ParseNumberColumn(const char** position, const char* limit,
                       const NumberConventions& conventions, ValueSink* sink, RecordFault* fault) {
  if (sink->capacity - sink->used < kNumberBytes) return *fault = RecordFault::kTooLarge, false;
  double value = 0;
  const char* next = nullptr;
  if (!ReadPlainColumn(*position, conventions, &value, &next)) {
    char text[kNumberTextCapacity];
    std::size_t written = 0;
    ColumnFault columnFault = ColumnFault::kNone;
    next = UnescapeBounded(*position, limit, text, sizeof text, &written, &columnFault);
    if (next == nullptr) {
      *fault = columnFault == ColumnFault::kOpenQuote ? RecordFault::kOpenQuote
                                                      : RecordFault::kLongNumber;
      return false;
    }
    NormalizeNumberText(text);
    // An empty column is 0, as a missing one is; anything but one number
    // (and blanks around it) is not a number at all.
    if (!IsBlankText(text)) {
      const char* end = text;
      value = ConvertNumberPrefix(text, conventions, &end);
      if (end == text || !IsBlankText(end)) return *fault = RecordFault::kNotANumber, false;
    }
  }
  StoreDesktopNumber(value, sink->values + sink->used);
  sink->used += kNumberBytes;
  *position = next;
  return true;
}

bool ParseStringColumn(const char** position, const char* limit, ValueSink* sink,
                       RecordFault* fault) {
  std::size_t written = 0;
  ColumnFault columnFault = ColumnFault::kNone;
  const char* next =
      UnescapeBounded(*position, limit, reinterpret_cast<char*>(sink->values + sink->used),
                      sink->capacity - sink->used, &written, &columnFault);
  if (next == nullptr) {
    *fault =
        columnFault == ColumnFault::kOpenQuote ? RecordFault::kOpenQuote : RecordFault::kTooLarge;
    return false;
  }
  sink->used += written;
  *position = next;
  return true;
}

bool ParseByteColumn(const char** position, std::uint16_t size, ValueSink* sink,
                     RecordFault* fault) {
  if (sink->capacity - sink->used < size) return *fault = RecordFault::kTooLarge, false;
  const char* p = *position;
  for (std::uint16_t i = 0; i < size; ++i, p += 2) {
    // The digits stop at the line's end or the column's comma, so a short
    // column is seen before anything past it is read.
    const int high = HexDigitValue(p[0]);
    const int low = high < 0 ? -1 : HexDigitValue(p[1]);
    if (low < 0) return *fault = RecordFault::kShortBytes, false;
    sink->values[sink->used++] = static_cast<std::uint8_t>(high * 16 + low);
  }
  *position = SkipColumn(p);
  return true;
}

bool ParseField(const FieldDescriptor& field, const NumberConventions& conventions,
                const char** position, const char* limit, ValueSink* sink, RecordFault* fault) {
  switch (field.m_type) {
    case kFieldNumber:
      return ParseNumberColumn(position, limit, conventions, sink, fault);
    case kFieldString:
      return ParseStringColumn(position, limit, sink, fault);
    case kFieldNumberArray:
      for (std::uint16_t i = 0; i < field.m_size; ++i) {
        if (!ParseNumberColumn(position, limit, conventions, sink, fault)) return false;
      }
      return true;
    case kFieldByteArray:
      return ParseByteColumn(position, field.m_size, sink, fault);
    default:
      *fault = RecordFault::kUnknownType;
      return false;
  }
}

// The first column of the values: after the ID and the status, which hold no
// quote, so two column skips find it.
const char* FirstValueColumn(const char* line) { return SkipColumn(SkipColumn(line)); }

// The number of the column that starts at `target`, counting the columns from
// `start` (column 3). Column ends are those SkipColumn finds: the readers of
// every column end theirs at the same place.
std::size_t ColumnAt(const char* start, const char* target) {
  std::size_t column = 3;
  for (const char* p = start; p < target; ++column) {
    const char* next = SkipColumn(p);
    if (next == p) break;
    p = next;
  }
  return column;
}

}  // namespace

NumberConventions CurrentNumberConventions() {
  const char point = DecimalPoint();
  const std::lconv* locale = std::localeconv();
  const bool onePoint = locale != nullptr && locale->decimal_point != nullptr &&
                        locale->decimal_point[0] == point && locale->decimal_point[1] == '\0';
  return NumberConventions{point, onePoint && (point == '.' || point == ',')};
}

double ConvertNumberText(const char* text, const NumberConventions& conventions) {
  const char* end = text;
  return ConvertNumberPrefix(text, conventions, &end);
}

Status ReadRecordLine(const char* line, const char* limit,
                      const std::vector<FieldDescriptor>& fields,
                      const NumberConventions& conventions, std::uint8_t* values,
                      std::size_t capacity, DesktopRecord* record, RecordLineResult* result) {
  const char* p = line;
  std::uint32_t id = 0;
  std::uint32_t status = 0;
  if (!ParseWrittenIdAndStatus(line, limit, &id, &status, &p) &&
      (!ParseHexValue(&p, &id) || *p++ != ',' || !ParseHexValue(&p, &status))) {
    *result = RecordLineResult{RecordFault::kNoIdOrStatus, 1};
    return kStatusFormatError;
  }
  // The handheld's record IDs are 24 bits: a wider one names no record.
  if (id > kMaxRecordId) {
    *result = RecordLineResult{RecordFault::kWideId, 1};
    return kStatusFormatError;
  }
  record->m_id = id;
  record->m_status = static_cast<std::uint8_t>(status & 0xFF);
  // No quote stands before `p` on the line, so the rest of the status column
  // ends where two column skips from the line's start would end.
  const char* const start = SkipColumn(p);
  const char* position = start;
  ValueSink sink{values, capacity, 0};
  RecordFault fault = RecordFault::kNone;
  for (const FieldDescriptor& field : fields) {
    if (!ParseField(field, conventions, &position, limit, &sink, &fault)) {
      // Where the failing column stands is only worked out now: counting
      // columns on the way would slow every good line.
      *result = RecordLineResult{fault, ColumnAt(start, position)};
      return kStatusFormatError;
    }
  }
  *result = RecordLineResult{};
  record->m_data.assign(values, values + sink.used);
  record->m_size = static_cast<std::uint16_t>(sink.used);
  return kStatusOk;
}

std::size_t FirstMissingColumn(const char* line, const std::vector<FieldDescriptor>& fields) {
  const char* p = FirstValueColumn(line);
  std::size_t column = 3;
  for (const FieldDescriptor& field : fields) {
    const bool arrayOfNumbers = field.m_type == kFieldNumberArray;
    const std::size_t columns = arrayOfNumbers ? field.m_size : 1;
    // The writer leaves a column empty only for a byte array of no bytes (and
    // a type it cannot write).
    const bool neverEmpty = field.m_type == kFieldNumber || field.m_type == kFieldString ||
                            arrayOfNumbers || (field.m_type == kFieldByteArray && field.m_size > 0);
    for (std::size_t i = 0; i < columns; ++i, ++column) {
      if (*p == '\n' || *p == '\0') {
        if (neverEmpty || p[-1] != ',') return column;
        continue;
      }
      p = SkipColumn(p);
    }
  }
  return 0;
}

Status ParseRecordLine(const char* line, const std::vector<FieldDescriptor>& fields,
                       std::uint8_t* values, std::size_t capacity, DesktopRecord* record) {
  return ParseRecordLineWith(line, fields, CurrentNumberConventions(), values, capacity, record);
}

Status ParseRecordLineWith(const char* line, const std::vector<FieldDescriptor>& fields,
                           const NumberConventions& conventions, std::uint8_t* values,
                           std::size_t capacity, DesktopRecord* record) {
  RecordLineResult result;
  return ReadRecordLine(line, line + std::strlen(line), fields, conventions, values, capacity,
                        record, &result);
}

const char* UnescapeColumn(const char* position, char* destination, std::size_t capacity,
                           std::size_t* written) {
  ColumnFault fault = ColumnFault::kNone;
  return UnescapeBounded(position, position + std::strlen(position), destination, capacity, written,
                         &fault);
}

const char* SkipColumn(const char* position) {
  bool quoted = false;
  for (const char* p = position;; ++p) {
    if (*p == '\0' || *p == '\n') return p;
    if (*p == '"') quoted = !quoted;
    if (*p == ',' && !quoted) return p + 1;
  }
}

void NormalizeNumberText(char* text) {
  if (text[0] == '\0') return;
  if (text[0] == '"') text[0] = ' ';
  const char point = DecimalPoint();
  if (std::strchr(text, point) != nullptr) return;
  char* separator = std::strchr(text, '.');
  if (separator == nullptr) separator = std::strchr(text, ',');
  if (separator != nullptr) *separator = point;
}

}  // namespace mero
