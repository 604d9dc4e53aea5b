#include "database/NodePool.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace mero {
namespace {

// The first slab is small so that a database of a few records stays small;
// each next one doubles, up to a size that keeps a slab well inside what the
// heap hands out without fuss.
constexpr std::size_t kFirstSlabBlocks = 32;
constexpr std::size_t kLargestSlabBlocks = 8192;

// Set once the cache is destroyed (at exit, or when the module is unloaded),
// so that a pool that goes after it frees its slabs itself. A plain bool stays
// readable while statics are destroyed.
bool g_cacheClosed = false;

// Slabs given up by pools, for the next pools to take.
class SlabCache {
 public:
  SlabCache() = default;
  ~SlabCache() {
    Release();
    g_cacheClosed = true;
  }
  SlabCache(const SlabCache&) = delete;
  SlabCache& operator=(const SlabCache&) = delete;

  // A slab of exactly `bytes`, or null.
  void* Take(std::size_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::size_t i = m_slabs.size(); i-- > 0;) {
      if (m_slabs[i].second != bytes) continue;
      void* slab = m_slabs[i].first;
      m_slabs[i] = m_slabs.back();
      m_slabs.pop_back();
      m_bytes -= bytes;
      return slab;
    }
    return nullptr;
  }
  // False when the cache is full: the caller then frees the slab.
  bool Keep(void* slab, std::size_t bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bytes + bytes > NodePool::kSlabCacheBytes) return false;
    try {
      m_slabs.emplace_back(slab, bytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
    m_bytes += bytes;
    return true;
  }
  void Release() {
    std::vector<std::pair<void*, std::size_t>> slabs;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      slabs.swap(m_slabs);
      m_bytes = 0;
    }
    for (const auto& slab : slabs) ::operator delete(slab.first);
  }
  std::size_t Bytes() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bytes;
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<void*, std::size_t>> m_slabs;
  std::size_t m_bytes = 0;
};

SlabCache& Cache() {
  static SlabCache cache;
  return cache;
}

void* TakeCachedSlab(std::size_t bytes) { return g_cacheClosed ? nullptr : Cache().Take(bytes); }

}  // namespace

NodePool::~NodePool() {
  for (const Slab& slab : m_slabs) {
    if (g_cacheClosed || !Cache().Keep(slab.memory, slab.bytes)) ::operator delete(slab.memory);
  }
}

void NodePool::ReleaseCachedSlabs() {
  if (!g_cacheClosed) Cache().Release();
}

std::size_t NodePool::CachedSlabBytes() { return g_cacheClosed ? 0 : Cache().Bytes(); }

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
  const std::size_t bytes = m_blockSize * m_nextSlabBlocks;
  void* slab = TakeCachedSlab(bytes);
  if (slab == nullptr) slab = ::operator new(bytes);
  m_slabs.push_back(Slab{slab, bytes});
  m_bump = static_cast<unsigned char*>(slab);
  m_bumpLeft = m_nextSlabBlocks;
  m_nextSlabBlocks = std::min(m_nextSlabBlocks * 2, kLargestSlabBlocks);
}

}  // namespace mero
