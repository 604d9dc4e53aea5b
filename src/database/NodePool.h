// Storage for the nodes of one record list. A list of 65,535 records would
// otherwise take one heap block per node from the general allocator on load
// and give each back on destruction; the pool carves the nodes out of a few
// large slabs instead, reuses the nodes the list gives back, and drops the
// slabs together when it goes.
//
// Dropped slabs go to a cache shared by all pools, up to a bound, so that the
// databases opened one after another during a synchronization reuse memory
// already in use instead of having the system hand out (and clear) fresh
// pages for each. ReleaseCachedSlabs empties the cache; the conduit calls it
// when a synchronization ends.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace mero {

/// Blocks of one size, taken from slabs that grow geometrically. Not shared
/// between threads: it serves the one list that owns its nodes.
class NodePool {
 public:
  NodePool() = default;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  /// A block of `bytes` bytes aligned to `alignment`, or null when the pool
  /// does not serve that shape (the caller then uses the heap). The first
  /// request fixes the pool's block size. Throws std::bad_alloc as new does.
  void* Allocate(std::size_t bytes, std::size_t alignment) {
    if (m_free == nullptr || !Serves(bytes, alignment)) return AllocateSlow(bytes, alignment);
    FreeBlock* block = m_free;
    m_free = block->next;
    return block;
  }
  /// Takes back a block that Allocate gave for the same shape; false (and
  /// nothing done) for a shape the pool does not serve.
  bool Release(void* block, std::size_t bytes, std::size_t alignment) {
    if (m_blockSize == 0 || !Serves(bytes, alignment)) return false;
    m_free = ::new (block) FreeBlock{m_free};
    return true;
  }

  /// Slabs held, for tests of the growth.
  std::size_t SlabCount() const { return m_slabs.size(); }

  /// Gives every cached slab back to the heap. Safe from any thread.
  static void ReleaseCachedSlabs();
  /// The bytes of the slabs in the cache.
  static std::size_t CachedSlabBytes();
  /// The most the cache keeps.
  static constexpr std::size_t kSlabCacheBytes = std::size_t{32} << 20;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  // Before the first request every shape the slabs can align is served.
  bool Serves(std::size_t bytes, std::size_t alignment) const {
    if (m_blockSize == 0) return alignment <= alignof(std::max_align_t);
    return bytes <= m_blockSize && alignment <= m_blockAlignment;
  }
  struct Slab {
    void* memory;
    std::size_t bytes;
  };
  void* AllocateSlow(std::size_t bytes, std::size_t alignment);
  void AddSlab();

  std::vector<Slab> m_slabs;
  FreeBlock* m_free = nullptr;
  unsigned char* m_bump = nullptr;   // the unused end of the newest slab
  std::size_t m_bumpLeft = 0;        // blocks left there
  std::size_t m_blockSize = 0;       // 0 until the first request
  std::size_t m_blockAlignment = 0;  // what every block's address is a multiple of
  std::size_t m_nextSlabBlocks = 0;
};

/// A standard allocator over a NodePool; without a pool (default constructed)
/// it is the plain heap. Two allocators are equal when they share a pool, so
/// nodes move only between lists that hold the same pool (splice within one
/// list is always fine).
template <typename T>
class PoolAllocator {
 public:
  using value_type = T;

  PoolAllocator() noexcept = default;
  explicit PoolAllocator(NodePool* pool) noexcept : m_pool(pool) {}
  template <typename U>
  PoolAllocator(const PoolAllocator<U>& other) noexcept : m_pool(other.Pool()) {}

  T* allocate(std::size_t n) {
    if (n == 1 && m_pool != nullptr) {
      if (void* block = m_pool->Allocate(sizeof(T), alignof(T))) return static_cast<T*>(block);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && m_pool != nullptr && m_pool->Release(p, sizeof(T), alignof(T))) return;
    std::allocator<T>().deallocate(p, n);
  }

  NodePool* Pool() const noexcept { return m_pool; }

 private:
  NodePool* m_pool = nullptr;
};

template <typename T, typename U>
bool operator==(const PoolAllocator<T>& a, const PoolAllocator<U>& b) noexcept {
  return a.Pool() == b.Pool();
}
template <typename T, typename U>
bool operator!=(const PoolAllocator<T>& a, const PoolAllocator<U>& b) noexcept {
  return a.Pool() != b.Pool();
}

}  // namespace mero
