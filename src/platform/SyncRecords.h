// Byte layouts exchanged with the synchronization library. They cross a module
// boundary, so each is defined once here, packed, with its offsets checked.
// Multi-byte fields are in the desktop's byte order; the buffers they point to
// hold handheld (big-endian) bytes.
//
// Pointer fields are 32 bits in the shipped 32-bit build and 64 bits in a
// 64-bit Linux build; every offset before the first pointer is the same in both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mero {

constexpr std::uint32_t kUserType = 0x55534552;         // 'USER'
constexpr std::uint32_t kApplicationType = 0x50434F44;  // 'PCOD'
constexpr std::int32_t kOpenModeReadWrite = 0xE0;
constexpr std::uint16_t kRecordBufferSize = 32767;
constexpr std::uint16_t kHeaderBlockSize = 1500;
constexpr int kDbNameSize = 32;  // a handheld database name, NUL included

constexpr std::uint8_t kRecAttrDeleted = 0x80;
constexpr std::uint8_t kRecAttrDirty = 0x40;
constexpr std::uint8_t kRecAttrBusy = 0x20;
constexpr std::uint8_t kRecAttrSecret = 0x10;
constexpr std::uint8_t kRecAttrCategoryMask = 0x0F;

#pragma pack(push, 1)

/// One entry of the handheld's database list, 78 bytes.
struct DbListEntry {
  std::uint16_t attributes;    // 0: database attributes
  std::uint16_t version;       // 2
  std::uint16_t card;          // 4
  std::uint32_t type;          // 6: compared with 'USER'
  char name[kDbNameSize];      // 10: NUL-terminated
  std::uint32_t creator;       // 42
  std::uint32_t modNumber;     // 46
  std::uint16_t reserved;      // 50
  std::uint32_t listPosition;  // 52: index of this entry in the handheld's list
  std::uint32_t recordCount;   // 56
  std::uint32_t created;       // 60
  std::uint32_t modified;      // 64
  std::uint32_t backedUp;      // 68
  std::uint8_t filler[6];      // 72
};

/// Create-database block, 52 bytes.
struct CreateDbBlock {
  std::uint8_t handle;     // 0: filled by the library
  std::uint32_t creator;   // 1
  std::uint32_t flags;     // 5: always 0
  std::uint8_t card;       // 9
  char name[kDbNameSize];  // 10: NUL-terminated
  std::uint32_t type;      // 42
  std::uint8_t zero[6];    // 46
};

/// Header-block (application-info block) transfer block: 44 bytes in the
/// 32-bit build.
struct HeaderTransferBlock {
  char name[kDbNameSize];   // 0
  std::uint16_t size;       // 32: buffer size for a read, bytes to write for a write
  std::uint16_t bytesRead;  // 34: filled by a read
  std::uint8_t* buffer;     // 36
  std::uint8_t zero[4];     // 40 (44 in a 64-bit build)
};

/// A record as the record operations pass it: 28 bytes in the 32-bit build.
struct HandheldRecord {
  std::uint8_t handle;       // 0
  std::uint32_t recordId;    // 1: 0 to add on a write
  std::uint16_t index;       // 5: read by index only
  std::uint8_t attributes;   // 7: kRecAttr... bits and the category
  std::uint8_t reserved[6];  // 8
  std::uint32_t recordSize;  // 14: set for a write
  std::uint16_t bufferSize;  // 18: capacity for a read, byte count for a write
  std::uint8_t* buffer;      // 20
  std::uint8_t zero[4];      // 24 (28 in a 64-bit build)
};

/// The block through which the handheld reports its record order.
struct PositionMapBlock {
  std::uint8_t handle;          // 0
  std::uint16_t firstPosition;  // 1
  std::uint16_t maxIds;         // 3
  std::uint16_t idsReported;    // 5: filled by the library
  std::uint16_t bufferSize;     // 7: in bytes
  std::uint8_t* buffer;         // 9: big-endian 32-bit record IDs
};

#pragma pack(pop)

static_assert(sizeof(DbListEntry) == 78, "database-list entry is 78 bytes");
static_assert(offsetof(DbListEntry, type) == 6, "");
static_assert(offsetof(DbListEntry, name) == 10, "");
static_assert(offsetof(DbListEntry, creator) == 42, "");
static_assert(offsetof(DbListEntry, listPosition) == 52, "");

static_assert(sizeof(CreateDbBlock) == 52, "create block is 52 bytes");
static_assert(offsetof(CreateDbBlock, creator) == 1, "");
static_assert(offsetof(CreateDbBlock, flags) == 5, "");
static_assert(offsetof(CreateDbBlock, card) == 9, "");
static_assert(offsetof(CreateDbBlock, name) == 10, "");
static_assert(offsetof(CreateDbBlock, type) == 42, "");

static_assert(offsetof(HeaderTransferBlock, size) == 32, "");
static_assert(offsetof(HeaderTransferBlock, bytesRead) == 34, "");
static_assert(offsetof(HeaderTransferBlock, buffer) == 36, "");

static_assert(offsetof(HandheldRecord, recordId) == 1, "");
static_assert(offsetof(HandheldRecord, index) == 5, "");
static_assert(offsetof(HandheldRecord, attributes) == 7, "");
static_assert(offsetof(HandheldRecord, recordSize) == 14, "");
static_assert(offsetof(HandheldRecord, bufferSize) == 18, "");
static_assert(offsetof(HandheldRecord, buffer) == 20, "");

static_assert(offsetof(PositionMapBlock, firstPosition) == 1, "");
static_assert(offsetof(PositionMapBlock, maxIds) == 3, "");
static_assert(offsetof(PositionMapBlock, idsReported) == 5, "");
static_assert(offsetof(PositionMapBlock, bufferSize) == 7, "");
static_assert(offsetof(PositionMapBlock, buffer) == 9, "");

static_assert(sizeof(void*) != 4 || sizeof(HeaderTransferBlock) == 44, "");
static_assert(sizeof(void*) != 4 || sizeof(HandheldRecord) == 28, "");
static_assert(sizeof(void*) != 4 || sizeof(PositionMapBlock) == 13, "");

}  // namespace mero
