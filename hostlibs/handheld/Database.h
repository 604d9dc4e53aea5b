// One handheld database: its header values, its optional application-info and
// sort-info blocks and its records in index order. The fields are those of a
// Palm database file, so an image loader and saver map them one to one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handheld/RecordList.h"
#include "platform/Status.h"

namespace mero::handheld {

constexpr std::size_t kMaxRecords = 65535;
constexpr std::uint32_t kMaxRecordId = 0xFFFFFF;
constexpr std::size_t kMaxDatabaseNameLength = 31;
/// The unique-ID seed of a database created by the library; its three bytes
/// differ so that byte-order mistakes in record IDs show.
constexpr std::uint32_t kInitialUniqueIdSeed = 0x00A01001;

/// True for a name a database may carry: 1 to 31 characters, no NUL.
bool IsValidDatabaseName(const std::string& name);

class Database {
 public:
  std::string name;
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  std::uint16_t attributes = 0;  // database attribute bits of the file format
  std::uint16_t version = 0;
  std::uint16_t card = 0;
  std::uint32_t created = 0;  // dates: seconds since 1904-01-01
  std::uint32_t modified = 0;
  std::uint32_t backedUp = 0;
  std::uint32_t modNumber = 0;
  /// Its low three bytes are the next record ID to try.
  std::uint32_t uniqueIdSeed = kInitialUniqueIdSeed;
  bool hasAppInfo = false;
  std::vector<std::uint8_t> appInfo;
  bool hasSortInfo = false;
  std::vector<std::uint8_t> sortInfo;
  /// Set by every change made through the library; an image saver writes back
  /// only the databases that carry it.
  bool changed = false;

  const RecordList& records() const { return m_records; }

  /// Appends a record keeping its ID, for filling an image: kSyncErrBadArgument
  /// when the ID is 0 or wider than 24 bits, kSyncErrAlreadyExists when it is in
  /// use, kSyncErrNoSpace when the database is full. Does not set `changed`.
  Status AppendRecord(Record record);
  /// Makes room for `count` records in all before they are appended.
  void ReserveRecords(std::size_t count) { m_records.Reserve(count); }
  /// Appends a record under a new ID taken from the seed (never 0, never one in
  /// use) and stores the ID in *id; kSyncErrNoSpace when the database is full.
  Status AddRecord(std::uint8_t recordAttributes, std::vector<std::uint8_t> bytes,
                   std::uint32_t* id);
  /// kSyncErrNotFound when no record has `id`.
  Status ReplaceRecord(std::uint32_t id, std::uint8_t recordAttributes,
                       std::vector<std::uint8_t> bytes);
  /// Removes the record entirely; kSyncErrNotFound when no record has `id`.
  Status DeleteRecord(std::uint32_t id);
  /// Each returns how many records it removed or changed.
  std::size_t PurgeDeletedRecords();
  std::size_t DeleteAllRecords();
  std::size_t ResetSyncFlags();

  // The walk over changed records (dirty or deleted) in index order.
  void RestartModifiedWalk() { m_records.ResetCursor(); }
  /// The next changed record, not yet passed; null when none is left.
  const Record* PeekNextModified();
  void PassModified() { m_records.AdvanceCursor(); }

  /// Notes a change: sets `changed`, counts a modification and, when `clock`
  /// is not 0, dates it.
  void Touch(std::uint32_t clock);

 private:
  std::uint32_t TakeUniqueId();

  RecordList m_records;
};

}  // namespace mero::handheld
