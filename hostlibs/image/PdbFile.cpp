/*
 * Turns the bytes of a Palm database file into a Database and back, all numbers being big-endian.
 * Parsing goes in stages that rely on each other: the size check makes the fixed header offsets
 * readable, the layout check proves that block offsets are ordered and inside the file, and only
 * then are blocks cut out and records given their IDs. Blocks carry no length, so each end is
 * derived from the next start. Building appends blocks to a zeroed header and fills in each offset
 * as its block is reached.
 */
#include "image/PdbFile.h"

#include <algorithm>
#include <utility>

namespace mero::image {
namespace {

using handheld::Database;
using handheld::Record;

// Four bytes of offset, one of attributes, three of ID.
constexpr std::size_t kRecordEntrySize = 8;
constexpr std::size_t kResourceEntrySize = 10;

// The Get and Put helpers do no bounds check; the caller must already know that the bytes exist.
std::uint32_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}
// Each byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24
// would not fit.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Entry {
  std::uint32_t offset;
  std::uint8_t attributes;
  // Only the low 24 bits are used; 0 means that the file gave none.
  std::uint32_t id;
};

// The blocks in file order, each with where it starts; a block runs to the
// start of the next one, the last to the end of the file.
struct Layout {
  // For both blocks 0 means absent, while a block that is present but empty has a real offset.
  std::uint32_t appInfo = 0;
  std::uint32_t sortInfo = 0;
  std::vector<Entry> entries;
};

// Needs at least kPdbHeaderSize bytes. The returns use the comma operator: the reason is stored,
// then false is returned. The name field has 32 bytes including its NUL, so a name has at most 31
// characters.
bool ReadHeader(const std::vector<std::uint8_t>& bytes, Database* db, std::string* problem) {
  std::size_t nameLength = 0;
  while (nameLength < 32 && bytes[nameLength] != 0) ++nameLength;
  if (nameLength == 32) return *problem = "the database name has no NUL", false;
  if (nameLength == 0) return *problem = "the database name is empty", false;
  db->name.assign(reinterpret_cast<const char*>(bytes.data()), nameLength);
  db->attributes = static_cast<std::uint16_t>(Get16(bytes, 32));
  db->version = static_cast<std::uint16_t>(Get16(bytes, 34));
  db->created = Get32(bytes, 36);
  db->modified = Get32(bytes, 40);
  db->backedUp = Get32(bytes, 44);
  db->modNumber = Get32(bytes, 48);
  db->type = Get32(bytes, 60);
  db->creator = Get32(bytes, 64);
  db->uniqueIdSeed = Get32(bytes, 68);
  if (Get32(bytes, 72) != 0) return *problem = "the next record list ID is not 0", false;
  return true;
}

bool ReadLayout(const std::vector<std::uint8_t>& bytes, Layout* layout, std::string* problem) {
  const std::size_t count = Get16(bytes, 76);
  // Two records give 78 + 2 * 8 = 94, the lowest offset at which a block may start. The count has
  // 16 bits, so the sum cannot overflow.
  const std::size_t entriesEnd = kPdbHeaderSize + count * kRecordEntrySize;
  if (entriesEnd > bytes.size()) return *problem = "the record list is truncated", false;
  layout->appInfo = Get32(bytes, 52);
  layout->sortInfo = Get32(bytes, 56);
  layout->entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kPdbHeaderSize + i * kRecordEntrySize;
    // The second word holds the attributes in its top byte and the ID below: 0x43001001 gives
    // attributes 0x43 and ID 0x001001.
    layout->entries.push_back({Get32(bytes, at), bytes[at + 4], Get32(bytes, at + 4) & 0xFFFFFF});
  }
  // Every block must start after the entries, within the file, and no
  // earlier than the one before it.
  std::uint64_t previous = entriesEnd;
  auto check = [&](std::uint64_t offset, const char* what) {
    // An offset equal to the file size or to the previous start is accepted, because a block may
    // be empty.
    if (offset > bytes.size()) return *problem = std::string(what) + " is past the end", false;
    if (offset < previous) return *problem = std::string(what) + " overlaps another block", false;
    previous = offset;
    return true;
  };
  if (layout->appInfo != 0 && !check(layout->appInfo, "the AppInfo block")) return false;
  if (layout->sortInfo != 0 && !check(layout->sortInfo, "the SortInfo block")) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t offset = layout->entries[i].offset;
    // The same test as in `check`, made inline so that the "record N" text is built only on
    // failure. The call below then always fails and picks the message.
    if (offset <= bytes.size() && offset >= previous) {
      previous = offset;
      continue;
    }
    return check(offset, ("record " + std::to_string(i)).c_str());
  }
  return true;
}

// Where the block starting at `offset` ends: the start of the next block.
std::uint32_t EndOf(const Layout& layout, std::size_t fileSize, int block) {
  // Blocks are numbered -2 AppInfo, -1 SortInfo, then record indexes.
  for (int next = block + 1; next < static_cast<int>(layout.entries.size()); ++next) {
    // With AppInfo at 96, SortInfo at 99 and records at 101 and 104 in a file of 106 bytes, the
    // blocks end at 99, 101, 104 and 106. Without SortInfo, AppInfo runs on to the first record,
    // or to the end of the file when there is none.
    if (next == -1) {
      if (layout.sortInfo != 0) return layout.sortInfo;
      continue;
    }
    if (next >= 0) return layout.entries[next].offset;
  }
  return static_cast<std::uint32_t>(fileSize);
}

// Needs from <= to <= bytes.size(), which holds for offsets that ReadLayout has accepted.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::uint32_t from,
                                std::uint32_t to) {
  return std::vector<std::uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

// The next ID from the seed that no record of the file uses; `used` is sorted.
std::uint32_t AssignId(Database* db, const std::vector<std::uint32_t>& used) {
  // With the seed at 0xB02003 and that ID in `used`, the result is 0xB02004 and the seed moves to
  // 0xB02005. After 0xFFFFFF the search wraps and skips 0. It ends because a file has at most
  // 65535 records, far fewer than there are IDs. The seed's top byte is preserved.
  std::uint32_t id = db->uniqueIdSeed & 0xFFFFFF;
  while (id == 0 || std::binary_search(used.begin(), used.end(), id) ||
         db->records().Contains(id)) {
    id = (id + 1) & 0xFFFFFF;
  }
  db->uniqueIdSeed = (db->uniqueIdSeed & 0xFF000000) | ((id + 1) & 0xFFFFFF);
  return id;
}

bool ReadRecords(const std::vector<std::uint8_t>& bytes, const Layout& layout, Database* db,
                 std::string* problem) {
  // The IDs the file gives, sorted: a duplicate stands beside its twin.
  std::vector<std::uint32_t> used;
  used.reserve(layout.entries.size());
  // The whole file is scanned before an ID is assigned, otherwise an early record could be given
  // an ID that a later one already has. Zeros are left out, so several records without an ID are
  // not taken for duplicates.
  for (const Entry& entry : layout.entries) {
    if (entry.id != 0) used.push_back(entry.id);
  }
  std::sort(used.begin(), used.end());
  const auto twin = std::adjacent_find(used.begin(), used.end());
  if (twin != used.end()) {
    return *problem = "record ID " + std::to_string(*twin) + " appears twice", false;
  }
  db->ReserveRecords(layout.entries.size());
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const Entry& entry = layout.entries[i];
    Record record;
    record.attributes = entry.attributes;
    record.bytes = Slice(bytes, entry.offset, EndOf(layout, bytes.size(), static_cast<int>(i)));
    record.id = entry.id;
    if (record.id == 0) {
      record.id = AssignId(db, used);
      db->changed = true;
    }
    if (db->AppendRecord(std::move(record)) != kStatusOk) {
      return *problem = "record " + std::to_string(i) + " cannot be kept", false;
    }
  }
  return true;
}

}  // namespace

PdbKind ParsePdb(const std::vector<std::uint8_t>& bytes, Database* database, std::string* problem) {
  if (bytes.size() < kPdbHeaderSize) return *problem = "the header is truncated", PdbKind::kInvalid;
  // Filled locally and moved out only at the end, so a refused file leaves the caller's `database`
  // as it was.
  Database db;
  if (!ReadHeader(bytes, &db, problem)) return PdbKind::kInvalid;
  // Decided before ReadLayout, because resource entries are 10 bytes long and would be misread as
  // record entries.
  if (db.attributes & kDbAttrResource) {
    const std::size_t count = Get16(bytes, 76);
    if (kPdbHeaderSize + count * kResourceEntrySize > bytes.size()) {
      return *problem = "the resource list is truncated", PdbKind::kInvalid;
    }
    return PdbKind::kResources;
  }
  Layout layout;
  if (!ReadLayout(bytes, &layout, problem)) return PdbKind::kInvalid;
  if (layout.appInfo != 0) {
    db.hasAppInfo = true;
    db.appInfo = Slice(bytes, layout.appInfo, EndOf(layout, bytes.size(), -2));
  }
  if (layout.sortInfo != 0) {
    db.hasSortInfo = true;
    db.sortInfo = Slice(bytes, layout.sortInfo, EndOf(layout, bytes.size(), -1));
  }
  if (!ReadRecords(bytes, layout, &db, problem)) return PdbKind::kInvalid;
  *database = std::move(db);
  return PdbKind::kRecords;
}

std::vector<std::uint8_t> BuildPdb(const Database& db) {
  const auto& records = db.records();
  // Computed only to reserve the memory once; the 2 is the gap after the entries.
  std::size_t total = kPdbHeaderSize + records.size() * kRecordEntrySize + 2 + db.appInfo.size() +
                      db.sortInfo.size();
  records.Visit(0, records.size(), [&](const Record& r) { total += r.bytes.size(); });
  // The zero fill does real work: it ends and pads the name, makes the gap, and leaves 0 in the
  // next-list field and in the offset of an absent block.
  std::vector<std::uint8_t> out(kPdbHeaderSize + records.size() * kRecordEntrySize + 2, 0);
  out.reserve(total);
  std::copy(db.name.begin(), db.name.end(), out.begin());
  Put16(out, 32, db.attributes);
  Put16(out, 34, db.version);
  Put32(out, 36, db.created);
  Put32(out, 40, db.modified);
  Put32(out, 44, db.backedUp);
  Put32(out, 48, db.modNumber);
  Put32(out, 60, db.type);
  Put32(out, 64, db.creator);
  Put32(out, 68, db.uniqueIdSeed);
  Put16(out, 76, static_cast<std::uint32_t>(records.size()));
  // The flag decides, not the size, so an empty block still gets an offset and is read back as
  // present.
  if (db.hasAppInfo) {
    // The current size is where the block will start, so it must be stored before the bytes are
    // appended.
    Put32(out, 52, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), db.appInfo.begin(), db.appInfo.end());
  }
  if (db.hasSortInfo) {
    Put32(out, 56, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), db.sortInfo.begin(), db.sortInfo.end());
  }
  std::size_t entry = kPdbHeaderSize;
  records.Visit(0, records.size(), [&](const Record& r) {
    Put32(out, entry, static_cast<std::uint32_t>(out.size()));
    // This writes 0 into the attributes byte, the first of the four, so the attributes must be
    // stored after it.
    Put32(out, entry + 4, r.id & 0xFFFFFF);
    out[entry + 4] = r.attributes;
    entry += kRecordEntrySize;
    out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  });
  return out;
}

}  // namespace mero::image
