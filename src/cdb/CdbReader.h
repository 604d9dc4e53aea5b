// The reading side of the .cdb text format (also .cdi and .bak files): header
// lines, field lines and record lines. ReadCdb puts them together; the pieces
// are here for the tools and tests that read single lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cdb/LineFile.h"
#include "database/DesktopDatabase.h"

namespace mero {

/// Capacities of the reader's line buffers (a line, its LF and a NUL).
constexpr std::size_t kHeaderLineCapacity = 512;
constexpr std::size_t kRecordLineCapacity = 98301;
/// A number column's text, its NUL included.
constexpr std::size_t kNumberTextCapacity = 100;
/// The widest record ID: the handheld's IDs are 24 bits.
constexpr std::uint32_t kMaxRecordId = 0xFFFFFF;

/// Why a file could not be read: the line of the file at fault (counting
/// from 1) and what is wrong with it, in words for the log.
struct LoadProblem {
  std::uint32_t line = 0;
  std::string what;
};

/// Fills the newly constructed file-backed `db` from `file`, read from its
/// start. `expectedFieldCount` 0 takes the file's count; `expectedFields` (may
/// be null) must then match the file's field lines. Returns 0; -3 for a
/// malformed file; -4 for a field layout other than the expected one; 4101
/// when the file cannot be read. After -3 or -4 *problem (when given) says
/// where and why. A failed read leaves the database partly filled: the caller
/// destroys it.
Status ReadCdb(LineFile& file, DesktopDatabase& db, std::uint16_t expectedFieldCount,
               const FieldDescriptor* expectedFields, LoadProblem* problem = nullptr);

/// The values of a file's header lines.
struct CdbHeader {
  std::uint16_t majorRevision = 0;
  std::uint16_t minorRevision = 0;
  std::uint16_t fieldCount = 0;
  std::uint32_t recordCount = 0;
  bool hasSyncMode = false;
  std::uint32_t syncMode = kSyncModeNotSpecified;
  bool hasDsn = false;
  std::string dsn;
};

/// Reads the header lines from the start of `file`. Lines are compared in
/// upper case. An absent sync mode or DSN line leaves the file at the line
/// found in its place. Returns 0; -3 when a required line is missing,
/// malformed or too long, or when no line follows the record count (or a
/// present sync mode line); 4101 when the file cannot be read. On failure
/// *problem (when given) names the line and what is wrong.
Status ParseHeader(LineFile& file, CdbHeader* header, LoadProblem* problem = nullptr);

/// Matches one field line ("#FLDNUM:%u TYPE:%s SIZE:%u", case as written).
/// False when a value is missing or does not fit 16 bits.
bool ParseFieldLine(const char* line, std::uint16_t* number, FieldDescriptor* field);

/// Parses one record line (NUL-terminated, as ReadLine gives it) into
/// `record`, collecting the values in `values` (`capacity` bytes, normally
/// kMaxRecordValues). Returns 0, or -3 when the ID and status do not match,
/// the ID is wider than 24 bits, a field has a type the format cannot carry,
/// a number column is longer than 99 characters or holds anything but one
/// number (an empty one is 0), a quoted text does not end on the line, a
/// byte-array column is short of digits or holds a character that is not
/// one, or the values do not fit `capacity`. On failure the record may hold
/// its ID and status but never values.
Status ParseRecordLine(const char* line, const std::vector<FieldDescriptor>& fields,
                       std::uint8_t* values, std::size_t capacity, DesktopRecord* record);

/// How the runtime library reads numbers under the current locale: the
/// decimal point NormalizeNumberText puts in, and whether plain decimal texts
/// may be converted without strtod (the locale's point is that one
/// character, a full stop or a comma).
struct NumberConventions {
  char point = '.';
  bool plainFastPath = false;
};
NumberConventions CurrentNumberConventions();

/// As ParseRecordLine, with the number conventions looked up once by the
/// caller for many lines.
Status ParseRecordLineWith(const char* line, const std::vector<FieldDescriptor>& fields,
                           const NumberConventions& conventions, std::uint8_t* values,
                           std::size_t capacity, DesktopRecord* record);

/// What is wrong with a record line that cannot be read.
enum class RecordFault {
  kNone,
  kNoIdOrStatus,  // the line does not start with an ID, a comma and a status
  kWideId,        // the ID is wider than 24 bits
  kUnknownType,   // a field of a type no column can carry
  kTooLarge,      // the values do not fit their buffer
  kLongNumber,    // a number column of more than 99 characters
  kNotANumber,    // a number column that holds more than one number
  kOpenQuote,     // a quoted text that the line ends inside
  kShortBytes,    // a byte-array column short of its hexadecimal digits
};

/// What ReadRecordLine found wrong with a line, and the column it lies in,
/// counting from 1 (the ID is column 1, the status 2).
struct RecordLineResult {
  RecordFault fault = RecordFault::kNone;
  std::size_t column = 0;
};

/// As ParseRecordLineWith, for a line whose bytes up to `limit` (its NUL or
/// any byte before it) may all be read, telling what it found in *result.
Status ReadRecordLine(const char* line, const char* limit,
                      const std::vector<FieldDescriptor>& fields,
                      const NumberConventions& conventions, std::uint8_t* values,
                      std::size_t capacity, DesktopRecord* record, RecordLineResult* result);

/// The first column (counting as RecordLineResult does) that `line` does not
/// hold for `fields`, 0 when it holds them all: one past its end, or an empty
/// column at its end where the writer never leaves one empty (a number, a
/// text, a byte array of some bytes). A line that lost its end lacks one.
std::size_t FirstMissingColumn(const char* line, const std::vector<FieldDescriptor>& fields);

/// Converts a normalised number text exactly as strtod does under the
/// current locale (the longest leading number, 0 when there is none).
/// Plain texts ([-]digits[point digits][e[+-]digits]) take a faster
/// conversion that gives the same double.
double ConvertNumberText(const char* text, const NumberConventions& conventions);

/// Reads the column at `position`: removes its quotes, turns "" into " and
/// \n into CR LF, and stores the value and a NUL in `destination`, which
/// holds `capacity` bytes; *written becomes the bytes stored, the NUL
/// included. Returns the position after the column and its comma (or the
/// line's end), or nullptr when the value does not fit or the line ends
/// inside a quoted stretch.
const char* UnescapeColumn(const char* position, char* destination, std::size_t capacity,
                           std::size_t* written);

/// The position after the next comma outside quotes, or of the LF or NUL
/// that ends the line.
const char* SkipColumn(const char* position);

/// Prepares a number's text for the locale's string-to-double conversion: a
/// leading double quote becomes a blank, and, unless the text holds the
/// locale's decimal point already, the first full stop (else the first
/// comma) becomes it.
void NormalizeNumberText(char* text);

}  // namespace mero
