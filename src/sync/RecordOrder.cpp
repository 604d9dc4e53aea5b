// Puts the desktop records in the handheld's record order.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/HandheldCodec.h"
#include "sync/RecordSync.h"

namespace mero {
namespace {

// The map's count and byte-size fields are 16 bits wide: at most this many
// IDs are asked for at once, so 4 bytes each never overflow the size.
constexpr std::uint32_t kIdsPerRead = 0xFFFF / 4;
// Handheld positions are 16-bit: no database has more records than this.
constexpr std::uint32_t kMaxPositions = 0xFFFF;

}  // namespace

Status RecordSync::ApplyRecordOrder(DesktopDatabase& db) {
  if (db.RecordCount() == 0) return kStatusOk;
  // The handheld's deleted records still hold their places until the commit
  // purges them.
  const std::uint32_t wanted =
      std::min(db.RecordCount() + static_cast<std::uint32_t>(m_sent.m_handheldDeleted.size()),
               kMaxPositions);
  std::vector<std::uint8_t> buffer(4 * std::min(wanted, kIdsPerRead));
  std::vector<std::uint32_t> order;
  order.reserve(wanted);
  // Larger databases are read in batches; the order changes only once the
  // whole map is in.
  for (std::uint32_t first = 0; first < wanted;) {
    const std::uint32_t batch = std::min(wanted - first, kIdsPerRead);
    PositionMapBlock block;
    std::memset(&block, 0, sizeof block);
    block.firstPosition = static_cast<std::uint16_t>(first);
    block.maxIds = static_cast<std::uint16_t>(batch);
    block.bufferSize = static_cast<std::uint16_t>(4 * batch);
    block.buffer = buffer.data();
    const Status read = m_handheld.ReadPositionMap(&block);
    if (read != kStatusOk) return read;
    const std::uint32_t reported = std::min<std::uint32_t>(block.idsReported, batch);
    for (std::uint32_t i = 0; i < reported; ++i) {
      std::uint32_t id = 0;
      std::memcpy(&id, buffer.data() + 4 * i, sizeof id);
      order.push_back(Swap32(id));
    }
    if (reported < batch) break;
    first += reported;
  }
  db.ArrangeByIds(order);
  return kStatusOk;
}

}  // namespace mero
