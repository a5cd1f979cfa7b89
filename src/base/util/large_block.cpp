#include "util/large_block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace talvane {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;

struct Block {
  void* address = nullptr;
  std::size_t bytes = 0;
};

void unmap(const Block& block) { munmap(block.address, block.bytes); }

// The huge-page blocks given out, with their sizes, and those given back while reuse is
// on (the oldest first), with the bytes of each list and the most the two have held
// together since reuse was switched on. Only these blocks are aligned to 2 MiB on
// purpose, so a free of any other address looks here only when it happens to be aligned
// so.
struct Blocks {
  std::mutex mutex;
  std::vector<Block> out;
  std::vector<Block> kept;
  std::size_t out_bytes = 0;
  std::size_t kept_bytes = 0;
  std::size_t high_water = 0;
  std::size_t keep_at_most = 0;
  bool reuse = false;

  void give_back_oldest() {
    unmap(kept.front());
    kept_bytes -= kept.front().bytes;
    kept.erase(kept.begin());
  }
};

Blocks& blocks() {
  static Blocks* b = new Blocks();  // never freed: blocks may be given back during exit
  return *b;
}

bool huge_aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0; }

// A mapping of its own, aligned to 2 MiB and advised onto huge pages: taken from malloc's
// heap, the advice would also cover the small allocations that later share its pages.
void* map_huge(std::size_t rounded) {
  void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + rounded + kHugePage;
  if (end > aligned + rounded) munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
  madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // advice only; refusal is harmless
  return reinterpret_cast<void*>(aligned);
}

void* allocate_huge(std::size_t rounded) {
  Blocks& b = blocks();
  {
    const std::lock_guard lock(b.mutex);
    const auto same = std::ranges::find(b.kept, rounded, &Block::bytes);
    if (same != b.kept.end()) {
      b.out.reserve(b.out.size() + 1);  // may throw, before anything changes
      const Block block = *same;
      b.kept.erase(same);
      b.out.push_back(block);
      b.kept_bytes -= block.bytes;
      b.out_bytes += block.bytes;
      return block.address;
    }
    // No kept block fits: the oldest go back until the new one fits under the most that
    // has been out and kept at once, so that what is resident never exceeds the most that
    // was out at once.
    while (!b.kept.empty() && b.out_bytes + b.kept_bytes + rounded > b.high_water) b.give_back_oldest();
  }
  void* p = map_huge(rounded);
  if (p == nullptr) return nullptr;
  const std::lock_guard lock(b.mutex);
  try {
    b.out.push_back({p, rounded});
  } catch (const std::bad_alloc&) {
    unmap({p, rounded});
    return nullptr;
  }
  b.out_bytes += rounded;
  b.high_water = std::max(b.high_water, b.out_bytes + b.kept_bytes);
  return p;
}

}  // namespace

void* allocate_large_block(std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  void* p = nullptr;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // From 1 MiB, a block that its rounding grows by at most a third also goes on huge pages.
  const bool huge = bytes >= kHugeFrom || (bytes >= kHugeFrom / 4 && rounded / 4 * 3 <= bytes);
  if (huge) p = allocate_huge(rounded);
  else p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

namespace {

void free_block(void* block, bool keep) noexcept {
  if (block != nullptr && huge_aligned(block)) {
    Blocks& b = blocks();
    const std::lock_guard lock(b.mutex);
    const auto given = std::ranges::find(b.out, block, &Block::address);
    if (given != b.out.end()) {
      const Block freed = *given;
      b.out.erase(given);
      b.out_bytes -= freed.bytes;
      if (!b.reuse || !keep || freed.bytes > b.keep_at_most) {
        unmap(freed);
        return;
      }
      while (!b.kept.empty() && b.kept_bytes + freed.bytes > b.keep_at_most) b.give_back_oldest();
      try {
        b.kept.push_back(freed);
        b.kept_bytes += freed.bytes;
      } catch (const std::bad_alloc&) {
        unmap(freed);
      }
      return;
    }
  }
  std::free(block);
}

}  // namespace

void free_large_block(void* block) noexcept { free_block(block, true); }

void give_back_large_block(void* block) noexcept { free_block(block, false); }

void reuse_large_blocks(bool on, std::size_t keep_at_most) {
  Blocks& b = blocks();
  const std::lock_guard lock(b.mutex);
  if (on && !b.reuse) b.high_water = b.out_bytes;
  b.reuse = on;
  b.keep_at_most = on ? keep_at_most : 0;  // off keeps none
  while (!b.kept.empty() && b.kept_bytes > b.keep_at_most) b.give_back_oldest();
}

void advise_huge_pages(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace talvane
