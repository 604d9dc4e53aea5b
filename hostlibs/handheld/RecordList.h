// The records of one handheld database in index order, with a lookup by
// record ID. Reading by index, finding, adding and deleting one record cost
// O(log n) or less, so a conduit that deletes thousands of records one by one
// stays linear-logarithmic overall.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace mero::handheld {

/// One record: a 24-bit unique ID (never 0), the attribute byte (kRecAttr...
/// bits and the category) and the record's bytes in the handheld's layout.
struct Record {
  std::uint32_t id = 0;
  std::uint8_t attributes = 0;
  std::vector<std::uint8_t> bytes;
};

class RecordList {
 public:
  std::size_t size() const { return m_live; }
  bool empty() const { return m_live == 0; }

  /// The record at `index`. REQUIRES: index < size().
  const Record& At(std::size_t index) const;
  /// The record with `id`, or null.
  const Record* Find(std::uint32_t id) const;
  bool Contains(std::uint32_t id) const { return m_slotOfId.count(id) != 0; }

  /// Appends `record`. REQUIRES: its ID is not in the list.
  void Append(Record record);
  /// Makes room for `count` records in all, so that appending them
  /// reallocates nothing.
  void Reserve(std::size_t count);
  /// Replaces the attributes and bytes of the record with `id`; false when absent.
  bool Replace(std::uint32_t id, std::uint8_t attributes, std::vector<std::uint8_t> bytes);
  /// Removes the record with `id`; false when absent.
  bool Erase(std::uint32_t id);
  /// Removes every record for which `remove` is true; returns how many went.
  std::size_t RemoveIf(const std::function<bool(const Record&)>& remove);
  /// Applies `change` to every record's attribute byte; returns how many changed.
  std::size_t UpdateAttributes(const std::function<std::uint8_t(std::uint8_t)>& change);
  void Clear();

  /// Calls `visit` for up to `limit` records from `first` on, in index order.
  void Visit(std::size_t first, std::size_t limit,
             const std::function<void(const Record&)>& visit) const;

  // A cursor walking the list in index order. It stays on its record while
  // other records are added or deleted, so a walk sees every record once.
  void ResetCursor() { m_cursor = 0; }
  /// Moves the cursor forward to the first record at or after it for which
  /// `wanted` is true and returns it; null (cursor at the end) when none is.
  const Record* SeekCursor(const std::function<bool(const Record&)>& wanted);
  /// Steps the cursor past the record it stands on.
  void AdvanceCursor();

 private:
  std::size_t SlotOfIndex(std::size_t index) const;
  std::size_t LiveBefore(std::size_t slot) const;
  void TreeAdd(std::size_t slot, int delta);
  void CompactIfSparse();
  void Compact();

  // Deleted records leave a dead slot behind until the list is compacted; a
  // Fenwick tree over the slots counts the live ones, which maps an index to
  // its slot in O(log n).
  std::vector<Record> m_slots;
  std::vector<bool> m_alive;
  std::vector<std::int32_t> m_tree;  // 1-based Fenwick tree of m_alive
  std::unordered_map<std::uint32_t, std::size_t> m_slotOfId;
  std::size_t m_live = 0;
  std::size_t m_cursor = 0;  // a slot
};

}  // namespace mero::handheld
