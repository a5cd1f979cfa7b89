/*
 * Builds a bloom filter over frame ids and sets or tests its bits. Insertion and lookup walk the
 * same probe sequence, so an inserted id is always found.
 */
#include "catalogue/bloom.hpp"

#include <bit>

namespace talvane::catalogue {

FrameFilter::FrameFilter(std::uint64_t bits) : words_(bits / 64, 0), mask_(bits - 1), capacity_(bits / 16) {}

FrameFilter FrameFilter::with_keys(std::uint64_t count, std::span<const FrameId> ids) {
  constexpr std::uint64_t most = std::uint64_t{1} << 63;
  // Capped before the multiplication could overflow. 3000 ids want 48000 bits, which round up to
  // 65536 and give a capacity of 4096; the power of two lets the mask stand in for a modulo.
  const std::uint64_t wanted = count > most / 16 ? most : count * 16;
  const std::uint64_t bits = wanted <= MIN_BITS ? MIN_BITS : std::bit_ceil(wanted);
  FrameFilter f(bits);
  for (const FrameId& id : ids) f.insert(id);
  return f;
}

void FrameFilter::insert(FrameId id) {
  const std::uint64_t h2 = id.high | 1;
  std::uint64_t at = id.low;
  for (int i = 0; i < PROBES; ++i, at += h2) {
    const std::uint64_t bit = at & mask_;
    words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

bool FrameFilter::contains(FrameId id) const {
  const std::uint64_t h2 = id.high | 1;
  std::uint64_t at = id.low;
  for (int i = 0; i < PROBES; ++i, at += h2) {
    const std::uint64_t bit = at & mask_;
    if ((words_[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0) return false;
  }
  return true;
}

}  // namespace talvane::catalogue
