// Status values of the conduit and of the synchronization library it tests for.
// Every operation returns a signed 32-bit status, 0 for success; these are the
// only places the numbers are written.
#pragma once

#include <cstdint>

namespace mero {

/// A status the compiler refuses to see dropped: it converts to and from its
/// signed 32-bit number, so the exports, the host's records and every
/// comparison keep their integers, but a call whose status is ignored does not
/// build unless the caller says so (`static_cast<void>(...)`).
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr Status(std::int32_t code) : m_code(code) {}  // NOLINT: implicit on purpose
  constexpr operator std::int32_t() const { return m_code; }

 private:
  std::int32_t m_code = 0;
};

constexpr Status kStatusOk = 0;
constexpr Status kStatusFailed = -1;

// Desktop database load and save.
constexpr Status kStatusFormatError = -3;
constexpr Status kStatusLayoutMismatch = -4;
constexpr Status kStatusMissingRecord = -5;

// The conduit's own statuses.
constexpr Status kStatusSkipDatabase = 4097;        // 0x1001
constexpr Status kStatusHandheldOpenFailed = 4100;  // 0x1004
constexpr Status kStatusDesktopOpenFailed = 4101;   // 0x1005
// Another synchronization holds the user folder; nothing was touched.
constexpr Status kStatusFolderBusy = 4102;          // 0x1006
constexpr Status kStatusAddToDesktopFailed = 4103;  // 0x1007
constexpr Status kStatusSortFailed = 4107;          // 0x100B
constexpr Status kStatusDeleteAllFailed = 4113;     // 0x1011
constexpr Status kStatusNotImplemented = 4126;      // 0x101E

// Configuration entry points.
constexpr Status kStatusUnknownInfoType = 4208;
constexpr Status kStatusNullAnswerBuffer = 4209;
constexpr Status kStatusBadAnswerSize = 4211;
constexpr Status kStatusNullRequest = 4212;
constexpr Status kStatusBadRequest = 4213;
constexpr Status kStatusNameNotLoaded = 4214;
constexpr Status kStatusNullSizePointer = 4215;
constexpr Status kStatusNullCfgSizePointer = 4216;
constexpr Status kStatusBadRequestKind = 4217;
constexpr Status kStatusBadRecordSize = 4218;
constexpr Status kStatusBadRecordVersion = 4219;

// Synchronization library statuses the conduit tests for.
constexpr Status kSyncErrNotFound = 16387;       // 0x4003: no such database, no further record
constexpr Status kSyncErrRecordBusy = 16403;     // 0x4013: tolerated when modifying a record
constexpr Status kSyncErrRecordDeleted = 16404;  // 0x4014: tolerated when modifying a record
constexpr Status kSyncCommsErrorBit = 0x2000;    // with any status but -1: the link is gone

// Statuses our own library returns beyond those above.
constexpr Status kSyncErrGeneric = 16385;        // 0x4001: the operation failed
constexpr Status kSyncErrBadArgument = 16386;    // 0x4002: a block or argument is malformed
constexpr Status kSyncErrNoSpace = 16389;        // 0x4005: the handheld is full
constexpr Status kSyncErrAlreadyExists = 16390;  // 0x4006: a database of that name exists
constexpr Status kSyncErrNotOpen = 16391;        // 0x4007: the handle names no open database
constexpr Status kSyncErrCommsLost = 0x2001;     // a communications error, for fault injection

/// True when `status` is a communications error of the library: bit 0x2000
/// set. The conduit's own failures are negative (-1, and the load's -3 to -5,
/// whose two's complement has that bit set too): they never are one, so a
/// damaged .bak does not leave the handheld database open as a lost link would.
inline bool IsCommsError(Status status) { return status > 0 && (status & kSyncCommsErrorBit) != 0; }

/// True for the two statuses a failed record modification may return without
/// failing the pass that sends desktop changes to the handheld.
inline bool IsToleratedWriteStatus(Status status) {
  return status == kSyncErrRecordBusy || status == kSyncErrRecordDeleted;
}

}  // namespace mero
