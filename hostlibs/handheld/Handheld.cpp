/*
 * Carries out the synchronization operations on databases held in memory. A handle is an index
 * into m_open, whose entries point at databases owned by m_databases; slot 0 stays null, so handle
 * 0 is refused like a closed one. OpenDb and CreateDb fill a slot, the record and block operations
 * reach the database through it, and CloseDb frees it after telling the observers. Changes to an
 * open database's contents end in Touch, which sets the `changed` flag that MarkSaved later
 * clears.
 */
#include "handheld/Handheld.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mero::handheld {
namespace {

// Takes a name that must end with a NUL within `capacity` bytes. Reads no
// byte past the NUL, so a short string in a small buffer is fine.
bool TakeName(const char* field, std::size_t capacity, std::string* name) {
  if (field == nullptr) return false;
  // With a capacity of 32, a name of 31 characters and its NUL passes and one of 32 characters is
  // refused. An empty name passes too, so CreateDb tests for that itself.
  for (std::size_t length = 0; length < capacity; ++length) {
    if (field[length] == '\0') {
      name->assign(field, length);
      return true;
    }
  }
  return false;
}

void FillListEntry(const Database& database, std::uint32_t position, DbListEntry* entry) {
  std::memset(entry, 0, sizeof(*entry));
  entry->attributes = database.attributes;
  entry->version = database.version;
  entry->card = database.card;
  entry->type = database.type;
  // At most kDbNameSize - 1 bytes are copied over the zeroed entry, so the name always ends with a
  // NUL.
  std::memcpy(entry->name, database.name.data(),
              std::min(database.name.size(), static_cast<std::size_t>(kDbNameSize - 1)));
  entry->creator = database.creator;
  entry->modNumber = database.modNumber;
  entry->listPosition = position;
  entry->recordCount = static_cast<std::uint32_t>(database.records().size());
  entry->created = database.created;
  entry->modified = database.modified;
  entry->backedUp = database.backedUp;
}

// Copies a record into the caller's block, never past bufferSize.
Status FillRead(const Record& source, HandheldRecord* record) {
  const std::size_t size = source.bytes.size();
  // The size goes back to the caller so that it can return with a larger buffer; the ID and
  // attributes stay unset.
  if (size > record->bufferSize) {
    record->recordSize = static_cast<std::uint32_t>(size);
    return kSyncErrBadArgument;
  }
  // An empty record needs no buffer, so null is refused only when there are bytes to copy.
  if (size != 0 && record->buffer == nullptr) return kSyncErrBadArgument;
  if (size != 0) std::memcpy(record->buffer, source.bytes.data(), size);
  record->recordId = source.id;
  record->attributes = source.attributes;
  record->recordSize = static_cast<std::uint32_t>(size);
  return kStatusOk;
}

}  // namespace

// ---- The image.

Database* Handheld::FindDatabase(const std::string& name) {
  for (auto& database : m_databases) {
    if (database->name == name) return database.get();
  }
  return nullptr;
}

const Database* Handheld::FindDatabase(const std::string& name) const {
  // The cast only shares the search: the other overload modifies nothing, and the result is const
  // again on return.
  return const_cast<Handheld*>(this)->FindDatabase(name);
}

Status Handheld::AddDatabase(Database database, Database** added) {
  if (!IsValidDatabaseName(database.name)) return kSyncErrBadArgument;
  if (FindDatabase(database.name) != nullptr) return kSyncErrAlreadyExists;
  // Each database has its own allocation, so the pointers in m_open and *added stay valid when the
  // list grows.
  m_databases.push_back(std::make_unique<Database>(std::move(database)));
  if (added != nullptr) *added = m_databases.back().get();
  return kStatusOk;
}

void Handheld::MarkSaved() {
  for (auto& database : m_databases) database->changed = false;
  m_deletedNames.clear();
}

void Handheld::Reset() {
  m_databases.clear();
  // The slots point into the list just emptied and must be nulled with it. The observers, the
  // clock and m_nextRegistration survive a reset, and the close observer is not told.
  m_open.fill(nullptr);
  m_deletedNames.clear();
  m_registrations.clear();
}

std::size_t Handheld::OpenDatabaseCount() const {
  return static_cast<std::size_t>(std::count_if(m_open.begin(), m_open.end(),
                                                [](const Database* db) { return db != nullptr; }));
}

bool Handheld::IsOpen(const std::string& name) const {
  const Database* database = FindDatabase(name);
  // The null test has to come first: free slots hold null, so a search for null would find one and
  // report an absent database as open.
  return database != nullptr && IsOpen(database);
}

bool Handheld::IsOpen(const Database* database) const {
  return std::find(m_open.begin(), m_open.end(), database) != m_open.end();
}

Database* Handheld::OpenDatabase(std::uint8_t handle) {
  // m_open has 256 slots, so every 8-bit handle is a valid index; a closed one yields null.
  return handle == 0 ? nullptr : m_open[handle];
}

int Handheld::FreeHandle() const {
  for (int handle = 1; handle <= kMaxOpenDatabases; ++handle) {
    if (m_open[handle] == nullptr) return handle;
  }
  return 0;
}

// ---- Registration and the database list.

Status Handheld::RegisterConduit(std::uint32_t* registration) {
  if (registration == nullptr) return kSyncErrBadArgument;
  do {
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped, as is any value still registered
    // from before the wrap.
    ++m_nextRegistration;
  } while (m_nextRegistration == 0 || m_registrations.count(m_nextRegistration) != 0);
  m_registrations.insert(m_nextRegistration);
  *registration = m_nextRegistration;
  return kStatusOk;
}

Status Handheld::UnregisterConduit(std::uint32_t registration) {
  return m_registrations.erase(registration) != 0 ? kStatusOk : kSyncErrBadArgument;
}

Status Handheld::ReadDbList(std::int32_t start, DbListEntry* entries, std::int32_t* count) {
  if (count == nullptr || *count < 0 || start < 0) return kSyncErrBadArgument;
  if (*count > 0 && entries == nullptr) return kSyncErrBadArgument;
  std::int32_t filled = 0;
  // With 5 databases, a start of 3 and a *count of 4, positions 3 and 4 are filled and *count
  // becomes 2. A start past the end fills nothing and still succeeds.
  for (std::size_t position = static_cast<std::size_t>(start);
       position < m_databases.size() && filled < *count; ++position, ++filled) {
    FillListEntry(*m_databases[position], static_cast<std::uint32_t>(position), &entries[filled]);
  }
  *count = filled;
  return kStatusOk;
}

// ---- Opening, creating, closing and deleting databases.

Status Handheld::OpenDb(const char* name, std::uint8_t* handle) {
  std::string wanted;
  if (handle == nullptr || !TakeName(name, kDbNameSize, &wanted)) return kSyncErrBadArgument;
  Database* database = FindDatabase(wanted);
  if (database == nullptr) return kSyncErrNotFound;
  const int free = FreeHandle();
  // A database sits in one slot at most, so its single cursor over changed records serves one
  // handle at a time.
  if (IsOpen(database) || free == 0) return kSyncErrGeneric;
  m_open[free] = database;
  database->RestartModifiedWalk();
  Opened(free);
  *handle = static_cast<std::uint8_t>(free);
  return kStatusOk;
}

// Must run after the slot is filled, as it reads the record count through it. That count stays
// fixed until the next open, so the operations made can exceed it.
void Handheld::Opened(int handle) {
  m_operations[handle] = 0;
  m_recordsAtOpen[handle] = m_open[handle]->records().size();
}

void Handheld::NoteRecordOperation(std::uint8_t handle) {
  Database* database = OpenDatabase(handle);
  if (!database || !m_progress) return;
  // Operations that fail inside the database or while copying count too; those refused earlier
  // never get here. Without an observer nothing is counted.
  ++m_operations[handle];
  m_progress(*database, m_operations[handle], m_recordsAtOpen[handle], false);
}

Status Handheld::CreateDb(CreateDbBlock* block) {
  if (block == nullptr) return kSyncErrBadArgument;
  Database database;
  if (!TakeName(block->name, kDbNameSize, &database.name) || database.name.empty()) {
    return kSyncErrBadArgument;
  }
  if (FindDatabase(database.name) != nullptr) return kSyncErrAlreadyExists;
  // The last check before anything changes: a refusal leaves the list, the slots and the deleted
  // names as they were.
  const int free = FreeHandle();
  if (free == 0) return kSyncErrGeneric;
  database.type = block->type;
  database.creator = block->creator;
  database.card = block->card;
  database.created = m_clock;
  database.modified = m_clock;
  // Set directly instead of through Touch, so a new database is marked for saving with its
  // modNumber still 0.
  database.changed = true;
  // A new file replaces the one of a database deleted under the same name.
  m_deletedNames.erase(std::remove(m_deletedNames.begin(), m_deletedNames.end(), database.name),
                       m_deletedNames.end());
  m_databases.push_back(std::make_unique<Database>(std::move(database)));
  m_open[free] = m_databases.back().get();
  Opened(free);
  block->handle = static_cast<std::uint8_t>(free);
  return kStatusOk;
}

Status Handheld::CloseDb(std::uint8_t handle) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (m_progress) m_progress(*database, m_operations[handle], m_recordsAtOpen[handle], true);
  // Both observers run while the slot is still filled, so IsOpen holds for the database during the
  // calls. With no close observer the changes count as kept.
  const bool kept = !m_closed || m_closed(*database);
  m_open[handle] = nullptr;
  // The database is closed either way; a conduit told that its changes were
  // not kept must not take them for done.
  return kept ? kStatusOk : kSyncErrGeneric;
}

Status Handheld::DeleteDb(const char* name, std::int32_t /*card*/) {
  std::string wanted;
  if (!TakeName(name, kDbNameSize, &wanted)) return kSyncErrBadArgument;
  auto found = std::find_if(m_databases.begin(), m_databases.end(),
                            [&wanted](const auto& database) { return database->name == wanted; });
  if (found == m_databases.end()) return kSyncErrNotFound;
  // Erasing destroys the database, so a slot still pointing at it would be left dangling.
  if (IsOpen(found->get())) return kSyncErrGeneric;
  m_deletedNames.push_back(wanted);
  m_databases.erase(found);
  return kStatusOk;
}

// ---- Whole-database operations.

Status Handheld::ResetSyncFlags(std::uint8_t handle) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  // A count of 0 means no record was altered, so the database is neither dated nor marked for
  // saving. The purge and the delete-all below follow the same rule.
  if (database->ResetSyncFlags() != 0) Touch(database);
  return kStatusOk;
}

Status Handheld::PurgeDeletedRecords(std::uint8_t handle) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (database->PurgeDeletedRecords() != 0) Touch(database);
  return kStatusOk;
}

Status Handheld::DeleteAllRecords(std::uint8_t handle) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  // uniqueIdSeed is not reset, so records added afterwards carry on from the last ID handed out.
  if (database->DeleteAllRecords() != 0) Touch(database);
  return kStatusOk;
}

Status Handheld::GetRecordCount(std::uint8_t handle, std::int32_t* count) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (count == nullptr) return kSyncErrBadArgument;
  *count = static_cast<std::int32_t>(database->records().size());
  return kStatusOk;
}

// ---- Records.

Status Handheld::WriteRecord(HandheldRecord* record) {
  if (record == nullptr) return kSyncErrBadArgument;
  Database* database = OpenDatabase(record->handle);
  if (database == nullptr) return kSyncErrNotOpen;
  // Unlike a read, a write refuses a null buffer even for an empty record.
  if (record->buffer == nullptr || record->recordSize > record->bufferSize) {
    return kSyncErrBadArgument;
  }
  std::vector<std::uint8_t> bytes(record->buffer, record->buffer + record->recordSize);
  Status status;
  if (record->recordId == 0) {
    std::uint32_t id = 0;
    status = database->AddRecord(record->attributes, std::move(bytes), &id);
    // Stored only on success: after a failed add recordId is still 0, and a retry is again an add.
    if (status == kStatusOk) record->recordId = id;
  } else {
    status = database->ReplaceRecord(record->recordId, record->attributes, std::move(bytes));
  }
  if (status == kStatusOk) Touch(database);
  NoteRecordOperation(record->handle);
  return status;
}

Status Handheld::DeleteRecord(HandheldRecord* record) {
  if (record == nullptr) return kSyncErrBadArgument;
  Database* database = OpenDatabase(record->handle);
  if (database == nullptr) return kSyncErrNotOpen;
  // The record vanishes instead of gaining the deleted bit, so the walk over changed records will
  // not report it. An ID of 0 matches no record and gives kSyncErrNotFound.
  const Status status = database->DeleteRecord(record->recordId);
  if (status == kStatusOk) Touch(database);
  NoteRecordOperation(record->handle);
  return status;
}

Status Handheld::ReadRecordByIndex(HandheldRecord* record) {
  if (record == nullptr) return kSyncErrBadArgument;
  Database* database = OpenDatabase(record->handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (record->index >= database->records().size()) return kSyncErrNotFound;
  const Status status = FillRead(database->records().At(record->index), record);
  NoteRecordOperation(record->handle);
  return status;
}

Status Handheld::ReadNextModifiedRecord(HandheldRecord* record) {
  if (record == nullptr) return kSyncErrBadArgument;
  Database* database = OpenDatabase(record->handle);
  if (database == nullptr) return kSyncErrNotOpen;
  const Record* next = database->PeekNextModified();
  if (next == nullptr) return kSyncErrNotFound;
  const Status status = FillRead(*next, record);
  // The walk moves on only after a full copy. A 100-byte record offered a 64-byte buffer fails
  // with recordSize 100, and the next call, given room, returns that same record.
  if (status == kStatusOk) database->PassModified();
  NoteRecordOperation(record->handle);
  return status;
}

Status Handheld::ReadPositionMap(PositionMapBlock* block) {
  if (block == nullptr) return kSyncErrBadArgument;
  Database* database = OpenDatabase(block->handle);
  if (database == nullptr) return kSyncErrNotOpen;
  // Only whole IDs are written: a bufferSize of 10 with maxIds 5 gives a limit of 2, and the last
  // two bytes stay untouched.
  const std::size_t limit = std::min<std::size_t>(block->maxIds, block->bufferSize / 4);
  if (limit != 0 && block->buffer == nullptr) return kSyncErrBadArgument;
  std::uint8_t* out = block->buffer;
  // Sixteen bits are enough, as a database holds at most 65535 records.
  std::uint16_t reported = 0;
  database->records().Visit(block->firstPosition, limit, [&out, &reported](const Record& record) {
    // IDs are 24 bits wide, so the first byte is always 0: ID 0xA01001 is written as 00 A0 10 01.
    out[0] = static_cast<std::uint8_t>(record.id >> 24);
    out[1] = static_cast<std::uint8_t>(record.id >> 16);
    out[2] = static_cast<std::uint8_t>(record.id >> 8);
    out[3] = static_cast<std::uint8_t>(record.id);
    out += 4;
    ++reported;
  });
  block->idsReported = reported;
  return kStatusOk;
}

// ---- The application-info block.

Status Handheld::ReadHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (block == nullptr) return kSyncErrBadArgument;
  if (!database->hasAppInfo) return kSyncErrNotFound;
  // A short buffer is no error: a 300-byte block read with size 100 succeeds with bytesRead 100,
  // and the full length is not reported.
  const std::size_t count = std::min<std::size_t>(block->size, database->appInfo.size());
  if (count != 0 && block->buffer == nullptr) return kSyncErrBadArgument;
  if (count != 0) std::memcpy(block->buffer, database->appInfo.data(), count);
  block->bytesRead = static_cast<std::uint16_t>(count);
  return kStatusOk;
}

Status Handheld::WriteHeaderBlock(std::uint8_t handle, HeaderTransferBlock* block) {
  Database* database = OpenDatabase(handle);
  if (database == nullptr) return kSyncErrNotOpen;
  if (block == nullptr || (block->size != 0 && block->buffer == nullptr)) {
    return kSyncErrBadArgument;
  }
  // Writing the block it already holds changes nothing: the database is not
  // counted as modified, and its file is not written again for it.
  if (database->hasAppInfo && database->appInfo.size() == block->size &&
      (block->size == 0 ||
       std::memcmp(database->appInfo.data(), block->buffer, block->size) == 0)) {
    return kStatusOk;
  }
  // A size of 0 leaves an empty block, not an absent one: hasAppInfo becomes true, and
  // ReadHeaderBlock then succeeds with 0 bytes.
  database->appInfo.assign(block->buffer, block->buffer + block->size);
  database->hasAppInfo = true;
  Touch(database);
  return kStatusOk;
}

}  // namespace mero::handheld
