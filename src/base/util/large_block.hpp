#pragma once
// Blocks for frames and planes. A block of 4 MiB or more is rounded up to whole 2 MiB
// pages and mapped on its own, aligned to them and advised onto huge pages: the first
// touch of a fresh frame in 4 KiB pages costs several times a copy of it (a fault a page:
// the window's drag-sized frames of 4.5 MB, allocated at every render, spent a fifth of
// the render in them), and the walk down a plane's columns misses the TLB on every row.
// So do blocks from 1 MiB that their rounding grows by at most a third (the drag-sized
// planes of 1.5 MB); other smaller blocks come from malloc (rounded, the many of 2 to
// 4 MiB would take up to twice their size). Either kind is given back with
// free_large_block; neither is zeroed.
#include <cstddef>
#include <new>
#include <utility>

namespace talvane {

// Throws std::bad_alloc when the memory is not there.
void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block) noexcept;
// The same, except that the block goes back at once even while reuse is on: the scratch
// of one step, whose size no later request takes again.
void give_back_large_block(void* block) noexcept;

// For a block of 4 MiB or more allocated elsewhere, before its first touch: the whole
// huge pages inside it advised onto huge pages, as allocate_large_block advises its own.
void advise_huge_pages(void* block, std::size_t bytes) noexcept;

// While on, a huge-page block given back is kept and given out again, as it is, for the
// next request of its rounded size: a process that renders once and exits then pays the
// first touch of fresh pages only for the sizes it has not freed before, and a window's
// renders take again the frames of the renders before them. At most `keep_at_most` bytes
// are kept, the oldest going back first. A request no kept block fits gives back the
// oldest until what is out and kept, with the new block, fits under the most they have
// held together since reuse came on (or none is kept): what is resident never exceeds
// the most that was out at once. Off (the default) gives every block back at once, and
// switching it off gives back what is kept.
void reuse_large_blocks(bool on, std::size_t keep_at_most = std::size_t(-1));

// A vector allocator over these blocks whose value-initialisation (vector(n), resize)
// leaves the elements as they are; copies still copy. Every user writes each element
// before reading it.
template <class T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large_block(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { free_large_block(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const LargeBlockAllocator&, const LargeBlockAllocator&) { return true; }
};

// LargeBlockAllocator whose blocks go back at once (give_back_large_block).
template <class T>
struct ScratchBlockAllocator : LargeBlockAllocator<T> {
  using value_type = T;
  ScratchBlockAllocator() = default;
  template <class U>
  ScratchBlockAllocator(const ScratchBlockAllocator<U>&) {}
  void deallocate(T* p, std::size_t) noexcept { give_back_large_block(p); }
  friend bool operator==(const ScratchBlockAllocator&, const ScratchBlockAllocator&) { return true; }
};

}  // namespace talvane
