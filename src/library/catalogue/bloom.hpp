#pragma once
// A bloom filter over the ids of the "frames" table. A negative answer is certain (the
// picture has no record); a positive one only says that the table must be asked. It
// is sized for 16 bits per id (at least 16384 bits) and tests 11 probes: for an id with
// halves (high, low), h1 = low, h2 = high with its lowest bit set, and probe i is bit
// (h1 + i x h2) mod 2^64 AND (bits - 1).
#include <cstdint>
#include <span>
#include <vector>

#include "catalogue/identity.hpp"

namespace talvane::catalogue {

class FrameFilter {
 public:
  static constexpr std::uint64_t MIN_BITS = 16384;
  static constexpr int PROBES = 11;

  FrameFilter() : FrameFilter(MIN_BITS) {}
  // Sized for `count` ids, holding every id of `ids`.
  static FrameFilter with_keys(std::uint64_t count, std::span<const FrameId> ids);

  void insert(FrameId id);
  bool contains(FrameId id) const;

  // How many ids the filter is sized for: its bits / 16.
  std::uint64_t capacity() const { return capacity_; }
  // Bit b is bit b mod 64 of word b / 64, from the least significant bit.
  std::span<const std::uint64_t> words() const { return words_; }

 private:
  explicit FrameFilter(std::uint64_t bits);

  std::vector<std::uint64_t> words_;
  std::uint64_t mask_ = 0;
  std::uint64_t capacity_ = 0;
};

}  // namespace talvane::catalogue
