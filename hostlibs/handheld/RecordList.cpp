/*
 * Stores records in append order and numbers them by their position among the live ones. Deletion
 * marks a slot dead instead of shifting what follows, and the Fenwick tree turns an index into a
 * slot past such gaps. Append, Erase and RemoveIf keep the slots, live flags, tree, ID map and
 * live count in step, and Compact rebuilds them without the dead slots. The cursor is a slot
 * number, so it needs translating only when Compact moves records.
 */
#include "handheld/RecordList.h"

#include <utility>

namespace mero::handheld {
namespace {

// A list this sparse is compacted: dead slots never outnumber live ones by
// much, so walks over slots stay linear in the records.
constexpr std::size_t kMinDeadSlotsToCompact = 32;

// Isolates the lowest set bit, which is the number of slots a tree node covers: 12 (binary 1100)
// gives 4.
std::size_t LowBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

const Record& RecordList::At(std::size_t index) const { return m_slots[SlotOfIndex(index)]; }

// The pointer leads into m_slots, so an Append that reallocates or a deletion that compacts leaves
// it dangling.
const Record* RecordList::Find(std::uint32_t id) const {
  auto found = m_slotOfId.find(id);
  return found == m_slotOfId.end() ? nullptr : &m_slots[found->second];
}

void RecordList::Append(Record record) {
  const std::size_t slot = m_slots.size();
  const std::size_t node = slot + 1;
  // The new Fenwick node covers the slots (node - LowBit(node), node]: the
  // live ones before it plus the new record itself.
  const std::size_t live = LiveBefore(slot) - LiveBefore(node - LowBit(node)) + 1;
  m_slotOfId[record.id] = slot;
  m_slots.push_back(std::move(record));
  m_alive.push_back(true);
  // Node 0 covers no slot; it only makes the node numbers start at 1.
  if (m_tree.empty()) m_tree.push_back(0);
  m_tree.push_back(static_cast<std::int32_t>(live));
  ++m_live;
}

void RecordList::Reserve(std::size_t count) {
  m_slots.reserve(count);
  m_alive.reserve(count);
  m_tree.reserve(count + 1);
  m_slotOfId.reserve(count);
}

bool RecordList::Replace(std::uint32_t id, std::uint8_t attributes,
                         std::vector<std::uint8_t> bytes) {
  auto found = m_slotOfId.find(id);
  if (found == m_slotOfId.end()) return false;
  Record& record = m_slots[found->second];
  record.attributes = attributes;
  record.bytes = std::move(bytes);
  return true;
}

bool RecordList::Erase(std::uint32_t id) {
  auto found = m_slotOfId.find(id);
  if (found == m_slotOfId.end()) return false;
  const std::size_t slot = found->second;
  m_slotOfId.erase(found);
  m_alive[slot] = false;
  // Swapping with an empty vector gives the memory back at once, while the dead slot itself stays
  // until compaction.
  std::vector<std::uint8_t>().swap(m_slots[slot].bytes);
  TreeAdd(slot, -1);
  --m_live;
  // Comes after --m_live, because the number of dead slots is derived from it.
  CompactIfSparse();
  return true;
}

// The tree and m_live lag behind until the loop ends, so `remove` must not read the list by index.
std::size_t RecordList::RemoveIf(const std::function<bool(const Record&)>& remove) {
  std::size_t removed = 0;
  for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
    if (!m_alive[slot] || !remove(m_slots[slot])) continue;
    m_alive[slot] = false;
    m_slotOfId.erase(m_slots[slot].id);
    ++removed;
  }
  if (removed != 0) {
    m_live -= removed;
    Compact();  // rebuilds the tree from m_alive as well
  }
  return removed;
}

std::size_t RecordList::UpdateAttributes(const std::function<std::uint8_t(std::uint8_t)>& change) {
  std::size_t changed = 0;
  for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
    if (!m_alive[slot]) continue;
    const std::uint8_t after = change(m_slots[slot].attributes);
    if (after != m_slots[slot].attributes) ++changed;
    m_slots[slot].attributes = after;
  }
  return changed;
}

void RecordList::Clear() {
  m_slots.clear();
  m_alive.clear();
  m_tree.clear();
  m_slotOfId.clear();
  m_live = 0;
  m_cursor = 0;
}

void RecordList::Visit(std::size_t first, std::size_t limit,
                       const std::function<void(const Record&)>& visit) const {
  // Also keeps the largest possible `first` from wrapping to 0 in SlotOfIndex, which would start
  // the walk at slot 0.
  if (first >= m_live) return;
  std::size_t visited = 0;
  for (std::size_t slot = SlotOfIndex(first); slot < m_slots.size() && visited < limit; ++slot) {
    if (!m_alive[slot]) continue;
    visit(m_slots[slot]);
    ++visited;
  }
}

// Leaves the cursor on the match, so a repeated call looks at the same record again until
// AdvanceCursor. At the end the cursor equals m_slots.size(), the slot the next Append fills, so a
// record added later is still found.
const Record* RecordList::SeekCursor(const std::function<bool(const Record&)>& wanted) {
  for (; m_cursor < m_slots.size(); ++m_cursor) {
    if (m_alive[m_cursor] && wanted(m_slots[m_cursor])) return &m_slots[m_cursor];
  }
  return nullptr;
}

void RecordList::AdvanceCursor() {
  if (m_cursor < m_slots.size()) ++m_cursor;
}

std::size_t RecordList::SlotOfIndex(std::size_t index) const {
  // Descends the Fenwick tree to the slot holding the (index + 1)-th live record.
  std::size_t node = 0;
  std::size_t remaining = index + 1;
  std::size_t step = 1;
  while (step * 2 < m_tree.size()) step *= 2;
  // Skips a node's whole range while it holds fewer live records than remain. With slots live,
  // dead, live the tree is {0, 1, 1, 1}; index 1 asks for the 2nd live record, node 2 leaves 1
  // remaining, node 3 is not passed, and the result is slot 2.
  for (; step != 0; step /= 2) {
    const std::size_t next = node + step;
    if (next < m_tree.size() && static_cast<std::size_t>(m_tree[next]) < remaining) {
      node = next;
      remaining -= static_cast<std::size_t>(m_tree[next]);
    }
  }
  return node;  // the 1-based node after `node`, as a 0-based slot
}

std::size_t RecordList::LiveBefore(std::size_t slot) const {
  std::size_t live = 0;
  // For slot 6 this adds node 6 (slots 4 and 5) and node 4 (slots 0 to 3).
  for (std::size_t node = slot; node != 0; node -= LowBit(node)) {
    live += static_cast<std::size_t>(m_tree[node]);
  }
  return live;
}

void RecordList::TreeAdd(std::size_t slot, int delta) {
  for (std::size_t node = slot + 1; node < m_tree.size(); node += LowBit(node)) {
    m_tree[node] += delta;
  }
}

void RecordList::CompactIfSparse() {
  const std::size_t dead = m_slots.size() - m_live;
  // 32 dead slots beside 31 live ones compact, 32 beside 32 do not. Compaction therefore walks
  // fewer than twice as many slots as have died, which spreads its cost over the deletions.
  if (dead >= kMinDeadSlotsToCompact && dead > m_live) Compact();
}

void RecordList::Compact() {
  std::size_t cursor = 0;
  std::vector<Record> slots;
  slots.reserve(m_live);
  m_slotOfId.clear();
  for (std::size_t slot = 0; slot < m_slots.size(); ++slot) {
    // Stands before the check for dead slots so that a cursor on a deleted record moves to the
    // next live one, or to the end.
    if (slot == m_cursor) cursor = slots.size();
    if (!m_alive[slot]) continue;
    m_slotOfId[m_slots[slot].id] = slots.size();
    slots.push_back(std::move(m_slots[slot]));
  }
  m_cursor = m_cursor >= m_slots.size() ? slots.size() : cursor;
  m_slots = std::move(slots);
  m_alive.assign(m_slots.size(), true);
  m_tree.assign(m_slots.size() + 1, 1);
  m_tree[0] = 0;
  // Each node passes its finished sum to its parent, so one ascending pass suffices: four records
  // turn {0, 1, 1, 1, 1} into {0, 1, 2, 1, 4}.
  for (std::size_t node = 1; node < m_tree.size(); ++node) {
    const std::size_t parent = node + LowBit(node);
    if (parent < m_tree.size()) m_tree[parent] += m_tree[node];
  }
}

}  // namespace mero::handheld
