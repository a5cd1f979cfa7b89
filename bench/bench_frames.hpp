#pragma once
// What the stage benchmarks share: the 24-megapixel frame of a 36 mm negative, a thread
// limit, and a smooth field that differs in every channel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <tbb/global_control.h>

#include "image_processing/host_frame.hpp"

namespace talvane::bench {

inline constexpr std::size_t kWidth = 6000;
inline constexpr std::size_t kHeight = 4000;
inline constexpr float kUmPerPixel = 36000.0f / 6000.0f;

// At most `threads` workers while the result lives; 0 leaves the machine's count.
inline std::optional<tbb::global_control> limit_threads(std::int64_t threads) {
  std::optional<tbb::global_control> control;
  if (threads > 0) control.emplace(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  return control;
}

// A width x height frame (kWidth x kHeight unless given) whose value in channel c is
// value(w), w = a slow wave in -1 ... 1 that is shifted by 400 columns from one channel to
// the next.
template <class F>
film_simulation::HostFrame wave_frame(F value, std::size_t width = kWidth, std::size_t height = kHeight) {
  auto f = film_simulation::HostFrame::uninitialised(width, height);
  for (std::size_t y = 0; y < height; ++y) {
    const auto row = f.row(y);
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        row[3 * x + c] = value(std::sin(static_cast<float>(x + 400 * c) / 300.0f) * std::cos(static_cast<float>(y) / 210.0f), c);
  }
  return f;
}

}  // namespace talvane::bench
