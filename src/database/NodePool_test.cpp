#include "database/NodePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <set>
#include <vector>

namespace mero {
namespace {

struct Node {
  void* links[2];
  std::uint64_t value;
};

TEST(NodePoolTest, BlocksAreDistinctAlignedAndReused) {
  NodePool pool;
  std::vector<void*> blocks;
  for (int i = 0; i < 5000; ++i) {
    void* block = pool.Allocate(sizeof(Node), alignof(Node));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(Node), 0u);
    // Every byte of the block is the caller's: a neighbour must not overlap it.
    static_cast<Node*>(block)->value = static_cast<std::uint64_t>(i);
    blocks.push_back(block);
  }
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), blocks.size());
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(static_cast<Node*>(blocks[i])->value, std::uint64_t(i));
  const std::size_t slabs = pool.SlabCount();
  EXPECT_LT(slabs, 20u);  // slabs grow: far fewer than one per block
  for (void* block : blocks) EXPECT_TRUE(pool.Release(block, sizeof(Node), alignof(Node)));
  // Given back, the blocks serve again before any new slab is taken.
  std::set<void*> again;
  for (int i = 0; i < 5000; ++i) again.insert(pool.Allocate(sizeof(Node), alignof(Node)));
  EXPECT_EQ(again, std::set<void*>(blocks.begin(), blocks.end()));
  EXPECT_EQ(pool.SlabCount(), slabs);
  for (void* block : again) pool.Release(block, sizeof(Node), alignof(Node));
}

// Filling and destroying pools one after another, as a synchronization opens
// one database after another.
std::set<void*> FillAndDrop(std::size_t blocks) {
  NodePool pool;
  std::set<void*> seen;
  for (std::size_t i = 0; i < blocks; ++i) {
    auto* node = static_cast<Node*>(pool.Allocate(sizeof(Node), alignof(Node)));
    node->value = i;  // the whole block is usable, reused or not
    seen.insert(node);
  }
  return seen;
}

TEST(NodePoolTest, DroppedSlabsServeTheNextPoolUntilReleased) {
  NodePool::ReleaseCachedSlabs();
  const std::set<void*> first = FillAndDrop(20000);
  const std::size_t cached = NodePool::CachedSlabBytes();
  EXPECT_GE(cached, 20000 * sizeof(Node));
  EXPECT_EQ(FillAndDrop(20000), first);  // the same memory, block for block
  EXPECT_EQ(NodePool::CachedSlabBytes(), cached);
  NodePool::ReleaseCachedSlabs();
  EXPECT_EQ(NodePool::CachedSlabBytes(), 0u);
  // Past its bound the cache keeps no more, and the rest goes to the heap.
  FillAndDrop(2 * NodePool::kSlabCacheBytes / sizeof(Node));
  EXPECT_LE(NodePool::CachedSlabBytes(), NodePool::kSlabCacheBytes);
  EXPECT_GT(NodePool::CachedSlabBytes(), NodePool::kSlabCacheBytes / 2);
  NodePool::ReleaseCachedSlabs();
}

TEST(NodePoolTest, OtherShapesAreLeftToTheHeap) {
  NodePool pool;
  Node unserved{};
  EXPECT_FALSE(pool.Release(&unserved, sizeof(Node), alignof(Node)));  // nothing served yet
  void* block = pool.Allocate(sizeof(Node), alignof(Node));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool.Allocate(sizeof(Node) + 1, alignof(Node)), nullptr);
  EXPECT_EQ(pool.Allocate(8, 2 * alignof(std::max_align_t)), nullptr);
  Node outside{};
  EXPECT_FALSE(pool.Release(&outside, sizeof(Node) + 1, alignof(Node)));
  EXPECT_EQ(outside.value, 0u);
  EXPECT_TRUE(pool.Release(block, sizeof(Node), alignof(Node)));
}

TEST(NodePoolTest, ListOverThePoolBehavesAsAList) {
  NodePool pool;
  std::list<int, PoolAllocator<int>> list{PoolAllocator<int>(&pool)};
  for (int i = 0; i < 1000; ++i) list.push_back(i);
  // Remove the odd ones, move the first to the end, then refill the holes.
  for (auto it = list.begin(); it != list.end();) it = (*it % 2 != 0) ? list.erase(it) : ++it;
  list.splice(list.end(), list, list.begin());
  const std::size_t slabs = pool.SlabCount();
  for (int i = 0; i < 500; ++i) list.push_front(-i);
  EXPECT_EQ(pool.SlabCount(), slabs);
  ASSERT_EQ(list.size(), 1000u);
  std::vector<int> expected;
  for (int i = 499; i >= 0; --i) expected.push_back(-i);
  for (int i = 2; i < 1000; i += 2) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), expected);
  // Without a pool the allocator is the heap's.
  std::list<int, PoolAllocator<int>> plain;
  plain.assign({1, 2, 3});
  EXPECT_EQ(std::vector<int>(plain.begin(), plain.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_NE(plain.get_allocator(), list.get_allocator());
}

}  // namespace
}  // namespace mero
