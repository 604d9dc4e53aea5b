// The header of a .cdb file (its five required lines, then #SYNCMODE and
// #DSN when they stand there) and its field lines.
#include <cstdio>
#include <cstring>
#include <string>

#include "cdb/CdbReader.h"
#include "cdb/LineFile.h"

namespace mero {
namespace {

constexpr unsigned long kMax16 = 0xFFFF;
constexpr unsigned long kMax32 = 0xFFFFFFFF;

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Upper-cases the ASCII letters only: bytes above 127 are text in whatever
// character set the user has, and are kept as they are.
void UpperCaseAscii(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
  }
}

// The header lines in the order they stand, counting from 1.
constexpr std::uint32_t kRequiredHeaderLines = 5;

// Notes where and why the header cannot be read; returns `status`.
Status HeaderFault(LoadProblem* problem, std::uint32_t line, const char* what, Status status) {
  if (problem != nullptr) *problem = LoadProblem{line, what};
  return status;
}

// Reads header line `number` in upper case. A line too long for the buffer is
// refused rather than read as two.
Status ReadHeaderLine(LineFile& file, char* line, std::uint32_t number, LoadProblem* problem) {
  if (!file.ReadLine(line, kHeaderLineCapacity)) {
    if (file.Error() != kStatusOk) {
      return HeaderFault(problem, number, "the file cannot be read", kStatusDesktopOpenFailed);
    }
    return HeaderFault(problem, number, "the file ends inside its header", kStatusFormatError);
  }
  if (file.LastLineCut()) {
    return HeaderFault(problem, number, "the line is longer than 511 characters",
                       kStatusFormatError);
  }
  UpperCaseAscii(line);
  return kStatusOk;
}

// `pattern` holds one %lu; the value must be there and fit `max`.
bool MatchNumber(const char* line, const char* pattern, unsigned long max, unsigned long* value) {
  return std::sscanf(line, pattern, value) == 1 && *value <= max;
}

Status ParseRequiredLines(LineFile& file, CdbHeader* header, LoadProblem* problem) {
  char line[kHeaderLineCapacity];
  char word[kHeaderLineCapacity];
  unsigned long value = 0;
  Status status = ReadHeaderLine(file, line, 1, problem);
  if (status != kStatusOk) return status;
  if (std::sscanf(line, "#CDBID: %511s", word) != 1 || std::strcmp(word, "MERO") != 0) {
    return HeaderFault(problem, 1, "the first line is not \"#CDBID: MERO\"", kStatusFormatError);
  }
  struct NumberLine {
    const char* pattern;
    unsigned long max;
    const char* expected;
  };
  const NumberLine lines[] = {
      {"#MAJREV: %lu", kMax16, "expected \"#MAJREV:\" and a number up to 65535"},
      {"#MINREV: %lu", kMax16, "expected \"#MINREV:\" and a number up to 65535"},
      {"#FLDCNT: %lu", kMax16, "expected \"#FLDCNT:\" and a number up to 65535"},
      {"#RECCNT: %lu", kMax32, "expected \"#RECCNT:\" and a number up to 4294967295"}};
  unsigned long values[4] = {};
  for (std::uint32_t i = 0; i < 4; ++i) {
    status = ReadHeaderLine(file, line, i + 2, problem);
    if (status != kStatusOk) return status;
    if (!MatchNumber(line, lines[i].pattern, lines[i].max, &value)) {
      return HeaderFault(problem, i + 2, lines[i].expected, kStatusFormatError);
    }
    values[i] = value;
  }
  header->majorRevision = static_cast<std::uint16_t>(values[0]);
  header->minorRevision = static_cast<std::uint16_t>(values[1]);
  header->fieldCount = static_cast<std::uint16_t>(values[2]);
  header->recordCount = static_cast<std::uint32_t>(values[3]);
  return kStatusOk;
}

std::string TrimBlanks(const char* text) {
  const char* end = text + std::strlen(text);
  while (text < end && IsBlank(*text)) ++text;
  while (end > text && IsBlank(end[-1])) --end;
  return std::string(text, end);
}

// Reads the line where an optional header line may stand, noting where it
// starts so that the parser can return to it when it is something else. A
// line too long for a header line is left for the field or record reader.
Status ReadOptionalLine(LineFile& file, char* line, std::uint32_t number, std::uint64_t* start,
                        bool* usable, LoadProblem* problem) {
  *start = file.Position();
  if (!file.ReadLine(line, kHeaderLineCapacity)) {
    if (file.Error() != kStatusOk) {
      return HeaderFault(problem, number, "the file cannot be read", kStatusDesktopOpenFailed);
    }
    return HeaderFault(problem, number, "the file ends after its header", kStatusFormatError);
  }
  *usable = !file.LastLineCut();
  UpperCaseAscii(line);
  return kStatusOk;
}

Status ParseOptionalLines(LineFile& file, CdbHeader* header, LoadProblem* problem) {
  char line[kHeaderLineCapacity];
  char word[kHeaderLineCapacity];
  std::uint64_t start = 0;
  bool usable = false;
  std::uint32_t number = kRequiredHeaderLines + 1;
  Status status = ReadOptionalLine(file, line, number, &start, &usable, problem);
  if (status != kStatusOk) return status;
  if (usable && std::sscanf(line, "#SYNCMODE: %511s", word) == 1) {
    header->hasSyncMode = true;
    header->syncMode = SyncModeFromName(word);
    ++number;
  } else if (file.Seek(start) != kStatusOk) {
    return HeaderFault(problem, number, "the file cannot be read", kStatusDesktopOpenFailed);
  }
  status = ReadOptionalLine(file, line, number, &start, &usable, problem);
  if (status != kStatusOk) return status;
  if (usable && std::strstr(line, "#DSN:") != nullptr) {
    // The name starts at the sixth character, after "#DSN:" as written.
    header->hasDsn = true;
    header->dsn = TrimBlanks(line + 5);
  } else if (file.Seek(start) != kStatusOk) {
    return HeaderFault(problem, number, "the file cannot be read", kStatusDesktopOpenFailed);
  }
  return kStatusOk;
}

}  // namespace

Status ParseHeader(LineFile& file, CdbHeader* header, LoadProblem* problem) {
  *header = CdbHeader{};
  const Status status = ParseRequiredLines(file, header, problem);
  if (status != kStatusOk) return status;
  return ParseOptionalLines(file, header, problem);
}

bool ParseFieldLine(const char* line, std::uint16_t* number, FieldDescriptor* field) {
  unsigned long fieldNumber = 0;
  unsigned long size = 0;
  char type[kHeaderLineCapacity];
  if (std::strlen(line) >= kHeaderLineCapacity) return false;
  if (std::sscanf(line, "#FLDNUM:%lu TYPE:%511s SIZE:%lu", &fieldNumber, type, &size) != 3) {
    return false;
  }
  if (fieldNumber > kMax16 || size > kMax16) return false;
  *number = static_cast<std::uint16_t>(fieldNumber);
  field->m_type = FieldTypeFromName(type);
  field->m_size = static_cast<std::uint16_t>(size);
  return true;
}

}  // namespace mero
