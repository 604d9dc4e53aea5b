// Loading a whole .cdb, .cdi or .bak file: the header, the field lines and
// the record lines in turn, each refusal with the line it met and why.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cdb/CdbReader.h"
#include "cdb/LineFile.h"
#include "database/DesktopDatabase.h"

namespace mero {
namespace {

// The record IDs met so far. The first few are kept in a list; past them,
// a bit for each of the 2^24 IDs a record may have, so that every file costs
// one bit test per record whatever its IDs. The 2 MiB come zeroed from the
// system and are only touched where IDs fall.
class IdSet {
 public:
  enum class Seen { kNew, kAgain, kNoMemory };

  IdSet() = default;
  ~IdSet() { std::free(m_bits); }
  IdSet(const IdSet&) = delete;
  IdSet& operator=(const IdSet&) = delete;

  /// Notes `id` (at most kMaxRecordId).
  Seen Insert(std::uint32_t id) {
    if (m_bits == nullptr) {
      for (std::uint32_t seen : m_few) {
        if (seen == id) return Seen::kAgain;
      }
      if (m_few.size() < kFew) {
        m_few.push_back(id);
        return Seen::kNew;
      }
      m_bits = static_cast<std::uint64_t*>(std::calloc(kWords, sizeof(std::uint64_t)));
      if (m_bits == nullptr) return Seen::kNoMemory;
      for (std::uint32_t seen : m_few) Mark(seen);
    }
    return Mark(id) ? Seen::kNew : Seen::kAgain;
  }

 private:
  static constexpr std::size_t kFew = 32;
  static constexpr std::size_t kWords = (std::size_t{kMaxRecordId} + 1) / 64;

  // False when the bit of `id` was set already.
  bool Mark(std::uint32_t id) {
    std::uint64_t& word = m_bits[id >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (id & 63);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  }

  std::vector<std::uint32_t> m_few;
  std::uint64_t* m_bits = nullptr;
};

std::string Format(const char* format, unsigned long a, unsigned long b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string RecordFaultText(const RecordLineResult& result, std::uint32_t id) {
  const unsigned long column = static_cast<unsigned long>(result.column);
  switch (result.fault) {
    case RecordFault::kNoIdOrStatus:
      return "the line does not start with a record ID and a status";
    case RecordFault::kWideId:
      return Format("record ID 0x%lX is wider than the handheld's 24 bits", id);
    case RecordFault::kUnknownType:
      return Format("column %lu is of a field type no record line can hold", column);
    case RecordFault::kTooLarge:
      return Format("the values are larger than %lu bytes (at column %lu)", kMaxRecordValues,
                    column);
    case RecordFault::kLongNumber:
      return Format("column %lu is a number of more than 99 characters", column);
    case RecordFault::kNotANumber:
      return Format("column %lu is not a number", column);
    case RecordFault::kOpenQuote:
      return Format("column %lu opens a quoted text that does not end", column);
    case RecordFault::kShortBytes:
      return Format("column %lu does not hold its bytes as hexadecimal pairs", column);
    case RecordFault::kNone:
      break;
  }
  return "the line cannot be read";
}

// The record ID a record line starts with, for a message.
std::uint32_t LeadingId(const char* line) {
  return static_cast<std::uint32_t>(std::strtoul(line, nullptr, 16));
}

// The place in the list of the first record of `id`.
unsigned long PlaceOf(const DesktopDatabase& db, std::uint32_t id) {
  unsigned long place = 0;
  for (const DesktopRecord& record : db.Records()) {
    if (record.m_id == id) break;
    ++place;
  }
  return place;
}

// The length of the line just read. A file cut between the CR and the LF of
// its last line lost only its LF: the CR goes too.
std::size_t TrimLostLineFeed(const LineFile& file, char* line) {
  std::size_t length = file.LastLineLength();
  if (!file.LastLineEnded() && length >= 2 && line[length - 2] == '\r') {
    line[length - 2] = '\n';
    line[--length] = '\0';
  }
  return length;
}

// What is wrong with the record line just read, empty when nothing is; only
// asked of a line that failed or lacks its CR LF.
std::string RecordLineFault(const LineFile& file, Status parsed, const RecordLineResult& result,
                            const char* line, const std::vector<FieldDescriptor>& fields) {
  // A line may leave out the columns at its end, and they read as empty;
  // but the writer ends every line with CR LF, so a last line without it
  // that lacks columns is a file cut inside its last record.
  if (!file.LastLineEnded()) {
    const std::size_t missing = FirstMissingColumn(line, fields);
    if (missing != 0 && (parsed == kStatusOk || missing <= result.column)) {
      return Format("the file ends inside this record, before its column %lu",
                    static_cast<unsigned long>(missing));
    }
  }
  if (parsed != kStatusOk) return RecordFaultText(result, LeadingId(line));
  return "";
}

// Two records of one ID would be one record to the handheld; ID 0 is every
// new record's. Checks the last record of `records`, read from line `at`.
Status CheckRecordId(IdSet* ids, const DesktopDatabase& db, std::uint32_t at,
                     std::uint32_t firstLine, LoadProblem* problem) {
  const std::uint32_t id = db.Records().back().m_id;
  const IdSet::Seen seen = id == 0 ? IdSet::Seen::kNew : ids->Insert(id);
  if (seen == IdSet::Seen::kAgain) {
    *problem = {at,
                Format("record ID 0x%08lX is on line %lu too", id, firstLine + PlaceOf(db, id))};
    return kStatusFormatError;
  }
  if (seen == IdSet::Seen::kNoMemory) {
    *problem = {at, "there is no memory to check its record IDs"};
    return kStatusDesktopOpenFailed;
  }
  return kStatusOk;
}

// The `count` field lines, from line `firstLine`, as the layout of `db`;
// `expected` (when given) is the layout they must have.
Status ReadFieldLines(LineFile& file, DesktopDatabase& db, std::uint16_t count,
                      const FieldDescriptor* expected, std::uint32_t firstLine,
                      LoadProblem* problem) {
  std::vector<FieldDescriptor> fields(count);
  char line[kHeaderLineCapacity];
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint32_t at = firstLine + i;
    const unsigned long number = i + 1ul;
    std::uint16_t found = 0;
    FieldDescriptor field;
    if (!file.ReadLine(line, sizeof line)) {
      if (file.Error() != kStatusOk) return kStatusDesktopOpenFailed;
      *problem = {at, Format("the file ends before the line of field %lu", number)};
      return kStatusLayoutMismatch;
    }
    if (file.LastLineCut() || !ParseFieldLine(line, &found, &field)) {
      *problem = {at, Format("expected \"#FLDNUM:%lu TYPE:<type> SIZE:<size>\"", number)};
      return kStatusLayoutMismatch;
    }
    if (found != number) {
      *problem = {at, Format("expected field %lu, not field %lu", number, found)};
      return kStatusLayoutMismatch;
    }
    if (expected != nullptr && field != expected[i]) {
      *problem = {at, "field " + std::to_string(number) + " is " + FieldTypeName(field.m_type) +
                          " of size " + std::to_string(field.m_size) + ", the handheld's " +
                          FieldTypeName(expected[i].m_type) + " of size " +
                          std::to_string(expected[i].m_size)};
      return kStatusLayoutMismatch;
    }
    fields[i] = field;
  }
  db.SetFields(std::move(fields));
  return kStatusOk;
}

// The record lines, from line `firstLine` to the end: exactly `announced` of
// them.
Status ReadRecordLines(LineFile& file, DesktopDatabase& db, std::uint32_t announced,
                       std::uint32_t firstLine, LoadProblem* problem) {
  // One line buffer and one value buffer for the whole file; each record then
  // takes exactly the bytes it needs.
  std::vector<char> copied(kRecordLineCapacity);
  std::vector<std::uint8_t> values(kMaxRecordValues);
  const NumberConventions conventions = CurrentNumberConventions();
  IdSet ids;
  std::uint32_t read = 0;
  // Most lines are read where they stand in the file's buffer.
  while (char* line = file.ReadLineInPlace(copied.data(), copied.size())) {
    const std::uint32_t at = firstLine + read;
    // More lines than the header announced can only end in failure: stop
    // before holding them all.
    if (read == announced) {
      *problem = {at, Format("#RECCNT: announces %lu records, the file holds more", announced)};
      return kStatusFormatError;
    }
    if (file.LastLineCut()) {
      *problem = {at, "the line is longer than 98,300 characters"};
      return kStatusFormatError;
    }
    const std::size_t length = TrimLostLineFeed(file, line);
    // The record is read in place, in its own list node.
    DesktopRecord& record = db.AppendForReading();
    RecordLineResult result;
    const Status parsed = ReadRecordLine(line, line + length, db.Fields(), conventions,
                                         values.data(), values.size(), &record, &result);
    if (parsed != kStatusOk || !file.LastLineEnded()) {
      std::string fault = RecordLineFault(file, parsed, result, line, db.Fields());
      if (!fault.empty()) {
        db.DropLastRead();
        *problem = {at, std::move(fault)};
        return kStatusFormatError;
      }
    }
    const Status unique = CheckRecordId(&ids, db, at, firstLine, problem);
    if (unique != kStatusOk) return unique;
    ++read;
  }
  if (file.Error() != kStatusOk) return kStatusDesktopOpenFailed;
  if (read != announced) {
    *problem = {5, Format("#RECCNT: announces %lu records, the file holds %lu", announced, read)};
    return kStatusFormatError;
  }
  return kStatusOk;
}

}  // namespace

Status ReadCdb(LineFile& file, DesktopDatabase& db, std::uint16_t expectedFieldCount,
               const FieldDescriptor* expectedFields, LoadProblem* problem) {
  LoadProblem ignored;
  if (problem == nullptr) problem = &ignored;
  *problem = LoadProblem{};
  if (file.Seek(0) != kStatusOk) return kStatusDesktopOpenFailed;
  CdbHeader header;
  const Status status = ParseHeader(file, &header, problem);
  if (status != kStatusOk) return status;
  if (header.hasDsn) db.m_dsn = header.dsn;
  if (!header.hasSyncMode) db.m_modified = true;
  if ((header.majorRevision != 1 && header.majorRevision != 2) || header.minorRevision != 0) {
    *problem = {2, Format("revision %lu.%lu is not one this conduit reads", header.majorRevision,
                          header.minorRevision)};
    return kStatusFormatError;
  }
  if (expectedFieldCount != 0 && expectedFieldCount != header.fieldCount) {
    *problem = {4, Format("the file has %lu fields, the handheld database %lu", header.fieldCount,
                          expectedFieldCount)};
    return kStatusLayoutMismatch;
  }
  db.m_syncMode = header.syncMode;
  // The expected layout is only known when the caller gave its count.
  const FieldDescriptor* expected = expectedFieldCount != 0 ? expectedFields : nullptr;
  const std::uint32_t firstFieldLine = 6 + (header.hasSyncMode ? 1 : 0) + (header.hasDsn ? 1 : 0);
  const Status fields =
      ReadFieldLines(file, db, header.fieldCount, expected, firstFieldLine, problem);
  if (fields != kStatusOk) return fields;
  return ReadRecordLines(file, db, header.recordCount, firstFieldLine + db.FieldCount(), problem);
}

}  // namespace mero
