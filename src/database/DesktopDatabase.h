// The in-memory desktop copy of one handheld database: header values, field
// layout and records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/NodePool.h"
#include "database/RecordBytes.h"
#include "platform/Status.h"

namespace mero {

class DesktopDatabase;
class DesktopDatabaseTestAccess;

/// Field type codes as stored in files, header blocks and descriptors.
enum FieldType : std::uint16_t {
  kFieldNumber = 0,
  kFieldString = 1,
  kFieldNumberArray = 2,
  kFieldByteArray = 4,
};

/// Sync preference codes (bits 0 to 14 of a sync mode).
enum SyncMode : std::uint32_t {
  kSyncModeNotSpecified = 0,
  kSyncModePdaToPc = 1,
  kSyncModePcToPda = 2,
  kSyncModeMerge = 3,
  kSyncModeNoSync = 4,
};
/// May be combined with any sync mode: the desktop's preference wins over the
/// handheld header block's.
constexpr std::uint32_t kDesktopOverride = 0x8000;

/// The synchronization flags of a record's status byte (bits 0 to 3); bits 4
/// to 7 are carried unchanged.
enum RecordStatus : std::uint8_t {
  kRecordOrphan = 0x01,
  kRecordDeleted = 0x02,
  kRecordModified = 0x04,
  kRecordNew = 0x08,
};
constexpr std::uint8_t kRecordFlagsMask = 0x0F;

/// The most bytes the values of one record may take in the desktop layout.
constexpr std::uint32_t kMaxRecordValues = 32767;

struct FieldDescriptor {
  std::uint16_t m_type = 0;  // a FieldType code
  std::uint16_t m_size = 0;  // elements of a NumberArray, bytes of a ByteArray

  bool operator==(const FieldDescriptor& other) const {
    return m_type == other.m_type && m_size == other.m_size;
  }
  bool operator!=(const FieldDescriptor& other) const { return !(*this == other); }
};

/// One record. `m_data` holds the values in the desktop layout: the fields in
/// descriptor order, unpadded; a Number is an 8-byte little-endian double, a
/// String its text (CR LF line breaks) and a NUL, a NumberArray m_size
/// doubles, a ByteArray m_size raw bytes, any other type nothing.
/// `m_size` is always m_data.size().
struct DesktopRecord {
  RecordBytes m_data;
  std::uint32_t m_id = 0;  // 0 until the handheld has assigned one
  std::uint16_t m_size = 0;
  std::uint8_t m_status = 0;  // RecordStatus flags and four carried bits

  /// Becomes a copy of `other`: its values, m_size, m_status and m_id.
  DesktopRecord& CopyFrom(const DesktopRecord& other);
  /// Takes over the values and m_size of `other`; m_id and m_status stay.
  /// Returns 0.
  Status CopyData(const DesktopRecord& other);
  /// True when both hold the same m_size and the same value bytes.
  bool SameData(const DesktopRecord& other) const;

 private:
  friend class DesktopDatabase;
  // Kept by the index of the database whose list holds the record, and
  // meaningless elsewhere: the ID it is filed under, and its rank, which
  // grows with its place in the list.
  std::uint32_t m_indexedId = 0;
  std::uint32_t m_rank = 0;
};

/// The status order of the sorted walk: negative when `a` goes before `b`,
/// 0 when they rank the same, positive when `a` goes after `b`. Records with
/// flags come first, by their whole status byte; records without flags follow
/// as one group.
int CompareStatus(const DesktopRecord& a, const DesktopRecord& b);

/// The records of a database mirrored into a data source live in a table; the
/// table side of loading, saving and creating is done by an implementation of
/// this interface that the mirrored opening attaches as `m_mirror`. (A
/// file-backed database is read and written by the functions of cdb/.) The
/// database owns it, and with it the connection and any open record set.
class TableMirror {
 public:
  virtual ~TableMirror() = default;
  /// Fills the records (and whatever else the table gives) of `db`, whose
  /// Fields() already hold the expected layout. 0, -3 or -4.
  virtual Status LoadRecords(DesktopDatabase& db) = 0;
  /// Writes the records of `db` to the table. 0 or -5.
  virtual Status SaveRecords(DesktopDatabase& db) = 0;
  /// Creates the table for the layout of `db`.
  virtual Status CreateTable(DesktopDatabase& db) = 0;
};

/// Code of `type` as the files name it: "N", "S", "NA", "BA", else "Unknown".
const char* FieldTypeName(std::uint16_t type);
/// "N", "S", "NA", "BA" (exact, case-sensitive) give 0, 1, 2, 4; any other
/// text gives kFieldString.
std::uint16_t FieldTypeFromName(const std::string& name);
/// "*" when kDesktopOverride is set, then "PDA_TO_PC", "PC_TO_PDA", "MERGE",
/// "NO_SYNC" for codes 1 to 4, else "NOT_SPECIFIED".
std::string SyncModeName(std::uint32_t mode);
/// A leading "*" sets kDesktopOverride; the rest is compared exactly with the
/// four names; any other text gives code 0 (the flag stays).
std::uint32_t SyncModeFromName(const std::string& name);

/// A stretch of records to walk with a range for: begin and end, the count
/// and the records at both ends.
template <typename Iterator>
class RecordRange {
 public:
  RecordRange(Iterator begin, Iterator end, std::size_t size)
      : m_begin(begin), m_end(end), m_size(size) {}
  Iterator begin() const { return m_begin; }
  Iterator end() const { return m_end; }
  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  decltype(*std::declval<Iterator>()) front() const { return *m_begin; }
  decltype(*std::declval<Iterator>()) back() const { return *std::prev(m_end); }

 private:
  Iterator m_begin;
  Iterator m_end;
  std::size_t m_size;
};

class DesktopDatabase {
 public:
  /// The record list. Each record lives in its list node, and the nodes come
  /// from the database's own pool: a record costs no allocation of its own.
  using RecordList = std::list<DesktopRecord, PoolAllocator<DesktopRecord>>;

  DesktopDatabase() = default;
  ~DesktopDatabase();
  DesktopDatabase(const DesktopDatabase&) = delete;
  DesktopDatabase& operator=(const DesktopDatabase&) = delete;

  /// Fills a newly constructed mirrored database from its table: the layout
  /// is the expected one (-3 without it) and the records come from m_mirror.
  /// Returns 0; -3; -4 for a table of another layout; 4101 when no table side
  /// is attached. A failed load leaves the database partly filled: the caller
  /// destroys it.
  Status LoadFromTable(std::uint16_t expectedFieldCount, const FieldDescriptor* expectedFields);

  /// Writes the records of a mirrored database to its table. Returns 0; -5
  /// when the table side cannot write them whole; 4101 when no table side is
  /// attached.
  Status SaveToTable();

  /// Makes the database empty with the given layout and marks it modified so
  /// that the next save creates its file (or, mirrored, its table, which is
  /// created here through m_mirror). Returns 0 or the table's status.
  Status InitialiseEmpty(std::uint16_t fieldCount, const FieldDescriptor* fields);

  /// Number of records whose status lacks Deleted.
  std::uint32_t CountLiveRecords() const;
  /// Removes every record; sets m_modified. Returns 0.
  Status Clear();

  // ---- The record list. Records are found by ID through an index kept in
  // step with the list by the operations below. Code that changes a listed
  // record's m_id in place calls SetRecordId (or ReindexRecords before the
  // next lookup).

  /// The record at `index` (0-based), or null outside the list. Stepping
  /// through the indexes in order costs O(1) each.
  DesktopRecord* RecordAt(std::int32_t index);
  /// The first record from the head whose m_id is `id`.
  bool FindById(std::uint32_t id, DesktopRecord** record);
  /// Appends a copy of `record`; sets m_modified. False (nothing changed)
  /// when the copy cannot be stored.
  bool AddRecord(const DesktopRecord& record);
  /// Clears the flags of `record` itself, then appends a copy of it.
  bool AddAsSynchronized(DesktopRecord& record);
  /// Moves the first record with `id` to the end; false when there is none.
  bool MoveToEnd(std::uint32_t id);
  /// MoveToEnd of every ID of `ids` in turn: the records in that order.
  void ArrangeByIds(const std::vector<std::uint32_t>& ids);
  /// Removes every record with Deleted; sets m_modified. Returns 0.
  Status PurgeDeleted();
  /// Removes and destroys one listed record (a walk stays on its next record);
  /// false when `record` is not in the list.
  bool RemoveRecord(const DesktopRecord* record);
  /// Gives a record its new m_id, keeping the index in step.
  void SetRecordId(DesktopRecord& record, std::uint32_t id);
  /// Rebuilds the index from the list.
  void ReindexRecords();

  /// The walk in list order: 0 with *record set, or -1 (and null) at the end.
  /// With `skipDeleted` records with Deleted are passed over. The walk already
  /// stands on the following record, so the caller may remove the one it got.
  Status FirstRecord(DesktopRecord** record, bool skipDeleted);
  Status NextRecord(DesktopRecord** record, bool skipDeleted);

  /// Takes a snapshot of the records in CompareStatus order for the sorted
  /// walk. Removing records drops the snapshot. True.
  bool SortByStatus();
  Status FirstSorted(DesktopRecord** record, bool skipDeleted);
  Status NextSorted(DesktopRecord** record, bool skipDeleted);

  /// The field layout: a descriptor for each field, in the order of the
  /// values in a record.
  const std::vector<FieldDescriptor>& Fields() const { return m_fields; }
  std::uint16_t FieldCount() const { return static_cast<std::uint16_t>(m_fields.size()); }
  /// Takes `fields` (at most 65,535) as the layout; the records are left as
  /// they are.
  void SetFields(std::vector<FieldDescriptor> fields) { m_fields = std::move(fields); }

  /// The records in list order. Their values and flags may be changed in
  /// place; the list itself changes only through the operations above (a
  /// record's m_id through SetRecordId).
  RecordRange<RecordList::iterator> Records() {
    return {m_records.begin(), m_records.end(), m_records.size()};
  }
  RecordRange<RecordList::const_iterator> Records() const {
    return {m_records.cbegin(), m_records.cend(), m_records.size()};
  }
  /// The records the database holds: the list's length, kept in step by
  /// every operation that adds or removes records.
  std::uint32_t RecordCount() const { return m_recordCount; }

  /// For a reader that fills records in place: appends an empty record and
  /// counts it, without marking the database modified. Its m_id must be set
  /// before the next lookup. Throws std::bad_alloc when there is no memory.
  DesktopRecord& AppendForReading() {
    DesktopRecord& record = m_records.emplace_back();
    m_atValid = false;
    ++m_recordCount;
    return record;
  }
  /// Takes back the record AppendForReading just gave.
  void DropLastRead();

  std::string m_sourceName;
  std::string m_dsn;
  std::unique_ptr<TableMirror> m_mirror;  // the table side of a mirrored database
  std::string m_dbmsName;
  std::uint32_t m_syncMode = kSyncModeNotSpecified;
  bool m_modified = false;
  bool m_odbcMirrored = false;

 private:
  friend class DesktopDatabaseTestAccess;  // breaks the count on purpose

  using RecordPos = RecordList::iterator;
  /// The index's entry for one ID: the record of it nearest the head, and
  /// how many records are filed under it (0: an empty place of the table).
  struct IdEntry {
    std::uint32_t id = 0;
    std::uint32_t count = 0;
    RecordPos first;
  };
  bool IndexCurrent() const;
  void EnsureIndex();
  void IndexAppended(RecordPos pos);
  /// Files the record at `pos` under its m_indexedId / takes it out again.
  void FileUnderId(RecordPos pos);
  void UnfileFromId(RecordPos pos);
  /// The entry of `id` in the table, or null.
  IdEntry* FindEntry(std::uint32_t id);
  /// The entry of `id`, made (with count 0) when there is none.
  IdEntry* EntryFor(std::uint32_t id);
  void EraseEntry(IdEntry* entry);
  /// Room for `records` IDs; the entries move.
  void SizeTable(std::size_t records);
  /// The index entry of the first record from the head with `id`, or null.
  IdEntry* FirstWithId(std::uint32_t id);
  /// Where the listed `record` stands; false when it is not in the list.
  bool PositionOf(const DesktopRecord* record, RecordPos* pos);
  /// Takes `pos` out of the list, the index and the walks; returns the next.
  RecordPos EraseAt(RecordPos pos);
  void ForgetWalks();
  Status WalkFrom(RecordPos start, DesktopRecord** record, bool skipDeleted);

  std::vector<FieldDescriptor> m_fields;
  NodePool m_nodePool;  // before m_records, which it outlives
  RecordList m_records{RecordList::allocator_type(&m_nodePool)};
  std::uint32_t m_recordCount = 0;
  /// The record after the one the list walk returned last; end() for none.
  RecordList::iterator m_walkPos = m_records.end();
  std::vector<DesktopRecord*> m_sorted;  // the status-sorted snapshot; not owning
  std::uint32_t m_sortedPos = 0;
  std::uint32_t m_sortedCount = 0;

  // The table of IDs: open addressing, linear probing (empty until the first
  // lookup).
  std::vector<IdEntry> m_ids;
  std::size_t m_idsUsed = 0;
  std::size_t m_indexed = 0;  // records filed
  // Every record of an ID that several records share, by (ID, rank). IDs are
  // nearly always unique, so this stays empty or small.
  std::map<std::pair<std::uint32_t, std::uint32_t>, RecordPos> m_shared;
  std::uint32_t m_nextRank = 0;
  bool m_indexBuilt = false;
  // RecordAt's place, for stepping through the indexes in order.
  bool m_atValid = false;
  std::int32_t m_atIndex = 0;
  RecordPos m_atPos;
};

}  // namespace mero
