#pragma once
// The 24-megapixel raw file the benchmarks open: a generated 6000 x 4000 DNG, written
// once per process into a fresh temporary folder and removed at exit. Smooth light with
// fine detail, 14-bit photosites and a clipped patch.
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/dng_writer.hpp"

namespace talvane::bench {

inline const std::filesystem::path& scene_dng() {
  struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    ~Fixture() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  };
  static const Fixture made = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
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
    const auto bytes = testing::write_dng(s);
    const std::filesystem::path file = std::filesystem::path(folder) / "scene.dng";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return Fixture{folder, file};
  }();
  return made.file;
}

}  // namespace talvane::bench
