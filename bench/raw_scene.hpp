#pragma once
// The synthetic raw file of the raw and whole-process benchmarks: a 6000 x 4000 RGGB
// mosaic of smooth light with fine detail, 14-bit photosites and a clipped patch,
// written as a DNG by the tests' writer.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "support/dng_writer.hpp"

namespace talvane::bench {

inline testing::DngSpec raw_scene() {
  testing::DngSpec s;
  s.width = 6000;
  s.height = 4000;
  s.black_level = {512};
  s.white_level = 16383;
  s.rows_per_strip = 64;
  s.samples = testing::mosaic_samples(s.width, s.height, s.cfa, [](std::uint32_t r, std::uint32_t c, unsigned k) {
    const bool clipped = r > 1800 && r < 2200 && c > 2800 && c < 3200;
    if (clipped) return std::uint16_t{16383};
    const double light = 0.1 + 0.4 * c / 6000.0 + 0.2 * r / 4000.0;
    const double detail = 0.05 * std::sin(0.9 * c) * std::sin(0.7 * r);
    const double tint[3] = {0.55, 1.0, 0.7};
    return static_cast<std::uint16_t>(512 + std::lround((light + detail) * tint[k] * 15000));
  });
  return s;
}

// Writes the scene to `file`; false when the file cannot be written whole.
inline bool write_raw_scene(const std::filesystem::path& file) {
  const auto bytes = testing::write_dng(raw_scene());
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && whole;
}

}  // namespace talvane::bench
