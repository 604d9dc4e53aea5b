#include "database/NodePool.h"

#include <algorithm>

namespace mero {
namespace {

// The first slab is small so that a database of a few records stays small;
// each next one doubles, up to a size that keeps a slab well inside what the
// heap hands out without fuss.
constexpr std::size_t kFirstSlabBlocks = 32;
constexpr std::size_t kLargestSlabBlocks = 8192;

}  // namespace

NodePool::~NodePool() {
  for (void* slab : m_slabs) ::operator delete(slab);
}

void* NodePool::AllocateSlow(std::size_t bytes, std::size_t alignment) {
  if (!Serves(bytes, alignment)) return nullptr;
  if (m_blockSize == 0) {
    // A block must also hold the link of the free list. Slabs come aligned
    // for any type, so a block is aligned to the largest power of two that
    // divides its size, up to that.
    const std::size_t size = std::max(bytes, sizeof(FreeBlock));
    const std::size_t align = std::max(alignment, alignof(FreeBlock));
    m_blockSize = (size + align - 1) / align * align;
    m_blockAlignment = alignof(std::max_align_t);
    while (m_blockSize % m_blockAlignment != 0) m_blockAlignment /= 2;
    m_nextSlabBlocks = kFirstSlabBlocks;
  }
  if (m_free != nullptr) {
    FreeBlock* block = m_free;
    m_free = block->next;
    return block;
  }
  if (m_bumpLeft == 0) AddSlab();
  void* block = m_bump;
  m_bump += m_blockSize;
  --m_bumpLeft;
  return block;
}

void NodePool::AddSlab() {
  m_slabs.reserve(m_slabs.size() + 1);  // so that the push below cannot fail
  void* slab = ::operator new(m_blockSize* m_nextSlabBlocks);
  m_slabs.push_back(slab);
  m_bump = static_cast<unsigned char*>(slab);
  m_bumpLeft = m_nextSlabBlocks;
  m_nextSlabBlocks = std::min(m_nextSlabBlocks * 2, kLargestSlabBlocks);
}

}  // namespace mero
