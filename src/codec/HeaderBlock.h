// The header block of a MERO handheld database, kept as its application-info
// block: category information, flags, sync mode, format version, the field
// layout and, for a database mirrored into a data source, its name. All
// multi-byte values are big-endian. These functions only build and read the
// bytes; the conduit sends and receives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "platform/SyncRecords.h"

namespace mero {

constexpr std::size_t kHeaderFlagsOffset = 278;
constexpr std::size_t kHeaderSyncModeOffset = 280;
constexpr std::size_t kHeaderVersionOffset = 282;
constexpr std::size_t kHeaderFieldCountOffset = 294;
constexpr std::size_t kHeaderDsnOffset = 296;
constexpr std::size_t kHeaderDsnSize = 32;
constexpr std::uint16_t kHeaderFlagSynchronized = 0x0001;
constexpr std::uint16_t kHeaderFlagMirrored = 0x0002;
constexpr std::int32_t kHeaderFormatVersion = 2;
/// Field entry lengths of format versions 2 and 0.
constexpr std::size_t kFieldEntrySize = 6;
constexpr std::size_t kOldFieldEntrySize = 87;

/// Why a header block cannot be built.
enum class HeaderBlockProblem {
  kNone,
  kDsnTooLong,     // the data source name has 32 characters or more
  kTooManyFields,  // the field entries would not end within the block
};

/// Builds the kHeaderBlockSize-byte block of a database created from `db`:
/// the three standard categories, flags (1, or 3 with a DSN), the low 16 bits
/// of m_syncMode, format version 2, the field count, the DSN when there is
/// one and an entry per field; zeros elsewhere. Returns kNone, or the problem
/// that makes the database impossible to describe whole (nothing is cut; the
/// block is then all zeros).
HeaderBlockProblem BuildHeaderBlock(const DesktopDatabase& db, std::uint8_t* block);

/// The values of a header block as the opening of a database reads them.
struct HeaderBlockInfo {
  std::uint16_t flags = 0;
  std::uint16_t syncMode = 0;
  std::int32_t formatVersion = 0;
  std::uint16_t fieldCount = 0;
  bool mirrored = false;  // flags bit 1: `dsn` names the data source
  std::string dsn;
  std::vector<FieldDescriptor> fields;
};

/// Reads the `size` bytes of a header block (as many as the library
/// returned; nothing past them is read). Returns 0; 4097 when the block is
/// too short to be a header block; 4100 when the format version is neither
/// 0 nor 2 (info->formatVersion holds it, for the log line); 4101 when the
/// field entries would end past the block. Only a return of 0 fills
/// `fields` and `dsn`.
Status ReadHeaderBlock(const std::uint8_t* block, std::size_t size, HeaderBlockInfo* info);

/// Sets the synchronized flag (bit 0 at offset 278) of a block that was read,
/// as the opening does before writing it back. `size` bytes at `block`.
void MarkHeaderBlockSynchronized(std::uint8_t* block, std::size_t size);

/// Copies `name` into a handheld name field of kDbNameSize bytes, NUL-padded.
/// False, leaving the field empty, when the name does not fit with its NUL.
bool CopyDatabaseName(const std::string& name, char (&field)[kDbNameSize]);

}  // namespace mero
