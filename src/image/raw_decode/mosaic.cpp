/*
 * Turns a borrowed mosaic into one that owns its photosites, empties one of either kind, and words
 * the reason a file gave none.
 */
#include "raw_decode/mosaic.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace talvane::raw_decode {

void BayerMosaic::own() {
  if (!is_borrowed()) return;
  decltype(samples) copy(width * height);
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, height), [&](const tbb::blocked_range<std::uint64_t>& rows) {
    // Borrowed rows lie stride apart, copied ones width apart: with width 4000 and stride 4096,
    // row 2 moves from offset 8192 to 8000.
    for (std::uint64_t r = rows.begin(); r != rows.end(); ++r)
      std::copy_n(row(r), width, copy.begin() + static_cast<std::ptrdiff_t>(r * width));
  });
  samples.swap(copy);
  // The lender may go only now, since row() read its frame during the copy.
  lender.reset();
  borrowed = nullptr;
  stride = 0;
}

void BayerMosaic::let_go() {
  decltype(samples)().swap(samples);  // `= {}` would keep the capacity
  lender.reset();
  borrowed = nullptr;
  stride = 0;
}

std::string MosaicError::shown() const {
  switch (kind) {
    case Kind::NoDecoder: return fmt::format("LibRaw has no decoder for this file: {}", text);
    case Kind::NotBayer: return names_layout ? fmt::format("{} is not a 2x2 Bayer mosaic", text) : text;
    case Kind::NotMosaic: return "the file is not a mosaic";
  }
  return text;
}

}  // namespace talvane::raw_decode
