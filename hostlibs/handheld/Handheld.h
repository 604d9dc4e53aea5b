// An in-memory handheld: its databases in list order, the databases the
// current synchronization has open, and every synchronization-library
// operation on them with the library's statuses.
//
// Common to the operations: a null block or output pointer is
// kSyncErrBadArgument; a handle that names no open database is kSyncErrNotOpen;
// a failed operation changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "handheld/Database.h"
#include "platform/Status.h"
#include "platform/SyncRecords.h"

namespace mero::handheld {

constexpr int kMaxOpenDatabases = 255;  // handles 1 to 255

class Handheld {
 public:
  Handheld() = default;
  Handheld(const Handheld&) = delete;
  Handheld& operator=(const Handheld&) = delete;

  // ---- The image, for loaders, savers, hosts and tests.

  std::size_t DatabaseCount() const { return m_databases.size(); }
  /// REQUIRES: index < DatabaseCount(). A caller may change the header
  /// fields, but must not give a database a name another one carries.
  Database& DatabaseAt(std::size_t index) { return *m_databases[index]; }
  const Database& DatabaseAt(std::size_t index) const { return *m_databases[index]; }
  /// The database named exactly `name`, or null.
  Database* FindDatabase(const std::string& name);
  const Database* FindDatabase(const std::string& name) const;
  /// Appends `database` to the list as it is (`changed` untouched):
  /// kSyncErrBadArgument for a name IsValidDatabaseName refuses,
  /// kSyncErrAlreadyExists when the name is taken. *added, when given, points
  /// at the stored database on success.
  Status AddDatabase(Database database, Database** added = nullptr);
  /// Names of the databases deleted through the library since MarkSaved.
  const std::vector<std::string>& DeletedDatabaseNames() const { return m_deletedNames; }
  /// Clears every `changed` flag and the deleted names, once an image was saved.
  void MarkSaved();
  /// Empties the handheld: no databases, none open, no registrations.
  void Reset();

  /// Seconds since 1904-01-01 used to date creations and changes; 0 (the
  /// default) leaves the dates of changed databases alone and creates
  /// databases with date 0.
  void SetClock(std::uint32_t palmSeconds) { m_clock = palmSeconds; }
  std::uint32_t Clock() const { return m_clock; }

  /// Told after each record operation on an open database: the database, the
  /// record operations made on it since it was opened, and its record count
  /// when it was opened; once more with `closed` true when it is closed. For a
  /// host's progress display; null (the default) tells nobody.
  using ProgressObserver = std::function<void(const Database& database, std::size_t done,
                                              std::size_t total, bool closed)>;
  void SetProgressObserver(ProgressObserver observer) { m_progress = std::move(observer); }
  /// Told when a database is closed, before its handle is freed: a host that
  /// keeps the handheld in files makes the database's changes lasting there
  /// and then, as a real handheld has them, and returns false when it could
  /// not: CloseDb then still closes the database but fails with
  /// kSyncErrGeneric. Null tells nobody.
  using CloseObserver = std::function<bool(Database& database)>;
  void SetCloseObserver(CloseObserver observer) { m_closed = std::move(observer); }

  std::size_t OpenDatabaseCount() const;
  bool IsOpen(const std::string& name) const;
  /// Registrations not yet unregistered.
  std::size_t RegistrationCount() const { return m_registrations.size(); }

  // ---- The synchronization library's operations.

  /// Stores a new nonzero registration value.
  Status RegisterConduit(std::uint32_t* registration);
  /// kSyncErrBadArgument for a value that is not registered.
  Status UnregisterConduit(std::uint32_t registration);
  /// Fills up to *count entries from list position `start` (entries are
  /// zeroed, then type, name, creator, attributes, version, card, dates,
  /// modification number, record count and listPosition = index in the list
  /// are set); *count becomes the number filled, 0 at or past the end.
  /// kSyncErrBadArgument for a negative start or count.
  Status ReadDbList(std::int32_t start, DbListEntry* entries, std::int32_t* count);
  /// Opens by exact name into the lowest free handle: kSyncErrNotFound when
  /// absent, kSyncErrBadArgument for a name without a NUL in its first 32
  /// bytes, kSyncErrGeneric when it is open already or no handle is free.
  /// Restarts the database's walk over changed records.
  Status OpenDb(const char* name, std::uint8_t* handle);
  /// Creates an empty database at the end of the list and opens it, the handle
  /// going to block->handle: kSyncErrBadArgument for an empty name or one
  /// without a NUL in the 32-byte field, kSyncErrAlreadyExists when taken,
  /// kSyncErrGeneric when no handle is free.
  Status CreateDb(CreateDbBlock* block);
  /// kSyncErrGeneric (the database closed all the same) when the close
  /// observer could not keep its changes.
  Status CloseDb(std::uint8_t handle);
  /// Removes a database by name (the card is not checked): kSyncErrNotFound
  /// when absent, kSyncErrGeneric while it is open.
  Status DeleteDb(const char* name, std::int32_t card);
  /// Clears the dirty bit of every record; removes nothing.
  Status ResetSyncFlags(std::uint8_t handle);
  /// recordId 0 adds a record under a new ID, stored back into recordId;
  /// otherwise replaces that record (kSyncErrNotFound when absent). The record
  /// is stored with the attributes passed. kSyncErrBadArgument when the buffer
  /// is null or recordSize exceeds bufferSize; kSyncErrNoSpace when full.
  Status WriteRecord(HandheldRecord* record);
  /// Removes the record with recordId entirely; kSyncErrNotFound when absent.
  Status DeleteRecord(HandheldRecord* record);
  /// The record at `index`: kSyncErrNotFound past the last. Sets recordId,
  /// attributes and recordSize and copies the bytes. A record larger than
  /// bufferSize is kSyncErrBadArgument with only recordSize set to its size.
  Status ReadRecordByIndex(HandheldRecord* record);
  /// The next record with the dirty or deleted bit, in index order, read as by
  /// ReadRecordByIndex; kSyncErrNotFound when none is left. A failed read does
  /// not move the walk on.
  Status ReadNextModifiedRecord(HandheldRecord* record);
  /// Copies min(size, block length) bytes of the application-info block and
  /// sets bytesRead to that count; kSyncErrNotFound when there is no block.
  Status ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block);
  /// Replaces the application-info block with `size` bytes of the buffer.
  Status WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block);
  /// Removes the records carrying the deleted bit.
  Status PurgeDeletedRecords(std::uint8_t handle);
  Status DeleteAllRecords(std::uint8_t handle);
  /// Every record, deleted ones included.
  Status GetRecordCount(std::uint8_t handle, std::int32_t* count);
  /// Fills the buffer with the big-endian IDs of up to min(maxIds, bufferSize
  /// / 4) records from index firstPosition on and sets idsReported.
  Status ReadPositionMap(PositionMapBlock* block);

 private:
  Database* OpenDatabase(std::uint8_t handle);
  int FreeHandle() const;
  bool IsOpen(const Database* database) const;
  void Touch(Database* database) { database->Touch(m_clock); }
  void Opened(int handle);
  void NoteRecordOperation(std::uint8_t handle);

  std::vector<std::unique_ptr<Database>> m_databases;     // list order; stable addresses
  std::array<Database*, kMaxOpenDatabases + 1> m_open{};  // by handle; [0] unused
  ProgressObserver m_progress;
  CloseObserver m_closed;
  std::array<std::size_t, kMaxOpenDatabases + 1> m_operations{};  // by handle, since opened
  std::array<std::size_t, kMaxOpenDatabases + 1> m_recordsAtOpen{};
  std::vector<std::string> m_deletedNames;
  std::set<std::uint32_t> m_registrations;
  std::uint32_t m_nextRegistration = 0;
  std::uint32_t m_clock = 0;
};

}  // namespace mero::handheld
