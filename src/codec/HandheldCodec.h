// Conversion of records between the desktop value layout and the handheld's:
// fields in descriptor order, each at an even offset, big-endian numbers
// (8-byte doubles, or 4-byte singles in format version 0), texts with LF line
// breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/DesktopDatabase.h"
#include "platform/SyncRecords.h"

namespace mero {

/// Reverse the byte order of a 16-bit or 32-bit value.
std::uint16_t Swap16(std::uint16_t value);
std::uint32_t Swap32(std::uint32_t value);

/// Every CR LF pair as a single LF; a CR not followed by LF stays.
std::string ToHandheldText(const std::string& text);
/// A CR before every LF that does not already follow one.
std::string ToDesktopText(const std::string& text);

/// Fills `record` from `handheld` as the library has just read it: the ID,
/// the status flag from the attributes (Deleted for 0x80, else Modified for
/// 0x40; bits 4 to 7 kept) and, unless deleted, the values of its
/// min(recordSize, bufferSize) bytes. Nothing past those bytes is read; the
/// fields they lack are zeros (empty texts), so the desktop layout stays
/// whole. Returns 0, or -3 (record untouched) when the values would pass
/// kMaxRecordValues bytes in the desktop layout.
Status DecodeHandheldRecord(const HandheldRecord& handheld,
                            const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                            DesktopRecord* record);

/// The values part of DecodeHandheldRecord, from `size` bytes at `bytes`.
Status DecodeRecordValues(const std::uint8_t* bytes, std::size_t size,
                          const std::vector<FieldDescriptor>& fields, std::int32_t formatVersion,
                          DesktopRecord* record);

/// Fills the buffer of `handheld`, which must hold kRecordBufferSize bytes,
/// from `record`, sets the changed attribute (0x40), the record size and the
/// byte count. A record shorter than its layout is encoded with zeros for
/// what it lacks. Returns 0, or -3 (sizes 0) when the encoded record would
/// not fit the buffer: the caller refuses to send it.
Status EncodeHandheldRecord(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                            std::int32_t formatVersion, HandheldRecord* handheld);

/// The bytes part of EncodeHandheldRecord, into `capacity` bytes at `out`.
Status EncodeRecordValues(const DesktopRecord& record, const std::vector<FieldDescriptor>& fields,
                          std::int32_t formatVersion, std::uint8_t* out, std::size_t capacity,
                          std::size_t* size);

}  // namespace mero
