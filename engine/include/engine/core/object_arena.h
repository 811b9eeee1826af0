#pragma once
// Memory for engine objects (nodes, components) and their liveness records.
//
// A frame visits thousands of small objects through pointers; spread over the general heap they
// cost a page-table walk nearly every visit. The arena hands them out in creation order from
// 2 MiB chunks that the kernel may back with huge pages, so the objects made together (a unit's
// node, its components, their records) lie together, and a freed block is reused by the next
// object of its size class. Chunks are kept for the life of the process.
//
// Any thread may allocate and free (handles may be dropped off the frame loop). Under the
// sanitizers the arena passes everything to the global heap, which they watch.

#include <cstddef>
#include <new>

namespace engine {

class ObjectArena {
 public:
  static void* Allocate(size_t size);
  static void Free(void* p, size_t size) noexcept;
  // A block that starts a cache line, for objects aligned to one (alignas(kLineSize)): an object
  // whose hot fields fit in a line then reads one.
  static constexpr size_t kLineSize = 64;
  static void* AllocateLine(size_t size);
  static void FreeLine(void* p, size_t size) noexcept;
};

// For std::allocate_shared of records and other small engine-owned blocks.
template <class T>
struct ObjectArenaAllocator {
  using value_type = T;
  ObjectArenaAllocator() = default;
  template <class U>
  ObjectArenaAllocator(const ObjectArenaAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(ObjectArena::Allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { ObjectArena::Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ObjectArenaAllocator<U>&) const {
    return true;
  }
};

}  // namespace engine
