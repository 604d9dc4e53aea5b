/*
 * Lays out and reads back the fixed part and the field entries of the header block by byte offset.
 * Building and reading share EntriesOffset, so both agree on where the entries begin once a data
 * source name takes its place in front of them. The builder zeroes the block first and writes only
 * what is not zero, so label padding, name terminators and gaps all rest on that first step. The
 * reader settles version and extent before it touches the name or an entry.
 */
#include "codec/HeaderBlock.h"

#include <algorithm>
#include <cstring>

#include "database/ValueBytes.h"

namespace mero {
namespace {

constexpr std::size_t kCategoryLabelsOffset = 2;
constexpr std::size_t kCategoryLabelSize = 16;
constexpr std::size_t kCategoryIdsOffset = 258;
constexpr std::size_t kCategoryCount = 16;
constexpr std::size_t kLastUniqueIdOffset = 274;
constexpr std::uint16_t kRenamedCategories = 0x0006;
constexpr std::uint16_t kFieldEntryMarker = 0x7FFE;
constexpr const char* kStandardCategories[] = {"Unfiled", "Business", "Personal"};

void Put16(std::uint8_t* block, std::size_t offset, std::uint16_t value) {
  StoreBigEndian(value, 2, block + offset);
}

std::uint16_t Get16(const std::uint8_t* block, std::size_t offset) {
  return static_cast<std::uint16_t>(LoadBigEndian(block + offset, 2));
}

// Needs a block that is already zeroed: labels are copied without their NUL, and the thirteen
// label slots left over are not written.
void PutCategories(std::uint8_t* block) {
  Put16(block, 0, kRenamedCategories);
  std::size_t offset = kCategoryLabelsOffset;
  for (const char* label : kStandardCategories) {
    std::memcpy(block + offset, label, std::strlen(label));
    offset += kCategoryLabelSize;
  }
  // All sixteen slots get an id, named or not; the byte after them, at 258 + 16 = 274, then holds
  // the highest one, 15.
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    block[kCategoryIdsOffset + i] = static_cast<std::uint8_t>(i);
  }
  block[kLastUniqueIdOffset] = kCategoryCount - 1;
}

// With a name the entries start at 296 + 32 = 328, without one at 296, where the name would have
// been.
std::size_t EntriesOffset(bool mirrored) {
  return mirrored ? kHeaderDsnOffset + kHeaderDsnSize : kHeaderDsnOffset;
}

}  // namespace

HeaderBlockProblem BuildHeaderBlock(const DesktopDatabase& db, std::uint8_t* block) {
  // Comes before the checks so that a refused database leaves zeros and not the caller's old
  // bytes.
  std::memset(block, 0, kHeaderBlockSize);
  const bool mirrored = !db.m_dsn.empty();
  // A name of exactly 32 characters is refused too, since the slot must keep one zero byte as
  // terminator.
  if (db.m_dsn.size() >= kHeaderDsnSize) return HeaderBlockProblem::kDsnTooLong;
  const std::size_t entries = EntriesOffset(mirrored);
  if (entries + kFieldEntrySize * db.FieldCount() > kHeaderBlockSize) {
    return HeaderBlockProblem::kTooManyFields;
  }
  PutCategories(block);
  const std::uint16_t flags =
      kHeaderFlagSynchronized | (mirrored ? kHeaderFlagMirrored : std::uint16_t{0});
  Put16(block, kHeaderFlagsOffset, flags);
  Put16(block, kHeaderSyncModeOffset, static_cast<std::uint16_t>(db.m_syncMode & 0xFFFF));
  StoreBigEndian(kHeaderFormatVersion, 4, block + kHeaderVersionOffset);
  Put16(block, kHeaderFieldCountOffset, db.FieldCount());
  // Copies nothing for an empty name; the entries written next then start at this same offset.
  std::memcpy(block + kHeaderDsnOffset, db.m_dsn.data(), db.m_dsn.size());
  for (std::size_t i = 0; i < db.FieldCount(); ++i) {
    const std::size_t offset = entries + kFieldEntrySize * i;
    Put16(block, offset, kFieldEntryMarker);
    Put16(block, offset + 2, db.Fields()[i].m_type);
    Put16(block, offset + 4, db.Fields()[i].m_size);
  }
  return HeaderBlockProblem::kNone;
}

Status ReadHeaderBlock(const std::uint8_t* block, std::size_t size, HeaderBlockInfo* info) {
  *info = HeaderBlockInfo{};
  // From here on the 296 fixed bytes are known to be there, so the reads below need no check of
  // their own.
  if (block == nullptr || size < kHeaderDsnOffset) return kStatusSkipDatabase;
  info->flags = Get16(block, kHeaderFlagsOffset);
  info->syncMode = Get16(block, kHeaderSyncModeOffset);
  info->formatVersion = static_cast<std::int32_t>(LoadBigEndian(block + kHeaderVersionOffset, 4));
  info->fieldCount = Get16(block, kHeaderFieldCountOffset);
  info->mirrored = (info->flags & kHeaderFlagMirrored) != 0;
  if (info->formatVersion != 0 && info->formatVersion != 2) return kStatusHandheldOpenFailed;
  // Version 0 differs only in the stride: type and size sit at bytes 2 and 4 of an entry in both
  // layouts.
  const std::size_t entrySize = info->formatVersion == 0 ? kOldFieldEntrySize : kFieldEntrySize;
  const std::size_t entries = EntriesOffset(info->mirrored);
  const std::size_t limit = std::min<std::size_t>(size, kHeaderBlockSize);
  // Must stay ahead of the name search as well as the entry loop: for a mirrored block it also
  // proves that all 32 name bytes are present, even when the field count is 0.
  if (entries + entrySize * info->fieldCount > limit) {
    return kStatusDesktopOpenFailed;
  }
  if (info->mirrored) {
    // A name that fills its slot without a NUL is taken as 32 characters.
    const void* nul = std::memchr(block + kHeaderDsnOffset, '\0', kHeaderDsnSize);
    const std::size_t length =
        nul ? static_cast<const std::uint8_t*>(nul) - (block + kHeaderDsnOffset) : kHeaderDsnSize;
    info->dsn.assign(reinterpret_cast<const char*>(block + kHeaderDsnOffset), length);
  }
  info->fields.resize(info->fieldCount);
  for (std::size_t i = 0; i < info->fieldCount; ++i) {
    const std::size_t offset = entries + entrySize * i;
    info->fields[i].m_type = Get16(block, offset + 2);
    info->fields[i].m_size = Get16(block, offset + 4);
  }
  return kStatusOk;
}

void MarkHeaderBlockSynchronized(std::uint8_t* block, std::size_t size) {
  // Both flag bytes must be present, so a block under 280 bytes is left unchanged.
  if (size < kHeaderFlagsOffset + 2) return;
  Put16(block, kHeaderFlagsOffset, Get16(block, kHeaderFlagsOffset) | kHeaderFlagSynchronized);
}

bool CopyDatabaseName(const std::string& name, char (&field)[kDbNameSize]) {
  std::memset(field, 0, kDbNameSize);
  // An embedded NUL is refused because a reader of the field would stop there and see a shorter
  // name.
  if (name.size() >= kDbNameSize || name.find('\0') != std::string::npos) return false;
  std::memcpy(field, name.data(), name.size());
  return true;
}

}  // namespace mero
