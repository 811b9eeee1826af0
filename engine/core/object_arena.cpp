/*
 * Serves small blocks from 2 MiB chunks, rounding sizes up to 16-byte classes and keeping a free
 * list per class. Freed blocks go back to their list and are reused before new space is cut from
 * the current chunk. Blocks that start a cache line have lists of their own, and a single mutex
 * guards all of it. Sizes of zero or above the largest class go to operator new.
 */
#include "engine/core/object_arena.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizer builds use plain operator new, so the tools can track each block separately.
#define CONCH_OBJECT_ARENA 0
#else
#define CONCH_OBJECT_ARENA 1
#endif

namespace engine {

#if CONCH_OBJECT_ARENA
namespace {

constexpr size_t kChunk = size_t{2} << 20;
constexpr size_t kGrain = 16;  // the alignment of every block
// Must be a power of two, because Allocate rounds up with a mask.
constexpr size_t kLine = ObjectArena::kLineSize;
constexpr size_t kLargest = 4096;
constexpr size_t kClasses = kLargest / kGrain + 1;

size_t ClassOf(size_t size) {
  // A size of 40 gives class 3, a block of 48 bytes.
  return (size + kGrain - 1) / kGrain;
}

class Arena {
 public:
  // `line`: the block starts a cache line (its blocks are kept apart from the others).
  void* Allocate(size_t size, bool line) {
    size_t c = ClassOf(size);
    auto& free = line ? free_lines_ : free_;
    std::lock_guard lock(mutex_);
    if (FreeBlock* b = free[c]) {
      free[c] = b->next;
      return b;
    }
    size_t bytes = c * kGrain;
    if (line)
      next_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(next_) + kLine - 1) & ~(kLine - 1));
    // Also true for the first request, when both pointers are null. Whatever is left of the old
    // chunk is abandoned.
    if (next_ + bytes > end_) NewChunk();  // chunks start on a line
    void* p = next_;
    next_ += bytes;
    return p;
  }
  // Blocks carry no header, so size and line must match the allocation or the block lands in the
  // wrong list.
  void Free(void* p, size_t size, bool line) {
    size_t c = ClassOf(size);
    auto& free = line ? free_lines_ : free_;
    std::lock_guard lock(mutex_);
    auto* b = static_cast<FreeBlock*>(p);
    b->next = free[c];
    free[c] = b;
  }

 private:
  struct FreeBlock {
    // Stored inside the freed block itself; the smallest block, 16 bytes, has room for it.
    FreeBlock* next;
  };
  void NewChunk() {
    // Twice the size, trimmed to a 2 MiB boundary: the kernel backs aligned ranges with huge pages.
    void* raw = mmap(nullptr, 2 * kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(raw);
    // A mapping at 3 MiB spans 3 to 7: aligned is 4, so 3 to 4 and 6 to 7 are unmapped and 4 to 6
    // is kept.
    uintptr_t aligned = (start + kChunk - 1) & ~(kChunk - 1);
    if (aligned > start) munmap(raw, aligned - start);
    uintptr_t tail = aligned + kChunk;
    if (tail < start + 2 * kChunk) munmap(reinterpret_cast<void*>(tail), start + 2 * kChunk - tail);
    // Only a hint, so its result is ignored; the chunk works with normal pages too.
    madvise(reinterpret_cast<void*>(aligned), kChunk, MADV_HUGEPAGE);
    next_ = reinterpret_cast<char*>(aligned);
    end_ = next_ + kChunk;
  }

  std::mutex mutex_;
  std::array<FreeBlock*, kClasses> free_{};
  std::array<FreeBlock*, kClasses> free_lines_{};
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Never destroyed: records may be freed by handles dropped during static destruction.
Arena& TheArena() {
  static Arena* arena = new Arena;
  return *arena;
}

}  // namespace

void* ObjectArena::Allocate(size_t size) {
  if (size == 0 || size > kLargest) return ::operator new(size);
  return TheArena().Allocate(size, false);
}

void ObjectArena::Free(void* p, size_t size) noexcept {
  if (!p) return;
  // Must be the same test as in Allocate, so that each block returns to the allocator it came
  // from.
  if (size == 0 || size > kLargest) {
    ::operator delete(p);
    return;
  }
  TheArena().Free(p, size, false);
}

void* ObjectArena::AllocateLine(size_t size) {
  if (size == 0 || size > kLargest) return ::operator new (size, std::align_val_t{kLine});
  return TheArena().Allocate(size, true);
}

void ObjectArena::FreeLine(void* p, size_t size) noexcept {
  if (!p) return;
  if (size == 0 || size > kLargest) {
    ::operator delete (p, std::align_val_t{kLine});
    return;
  }
  TheArena().Free(p, size, true);
}

#else

void* ObjectArena::Allocate(size_t size) {
  return ::operator new(size);
}
void ObjectArena::Free(void* p, size_t size) noexcept {
  ::operator delete(p, size);
}
// Aligned new has to be paired with the aligned delete in FreeLine.
void* ObjectArena::AllocateLine(size_t size) {
  return ::operator new (size, std::align_val_t{kLineSize});
}
void ObjectArena::FreeLine(void* p, size_t size) noexcept {
  ::operator delete (p, size, std::align_val_t{kLineSize});
}

#endif

}  // namespace engine
