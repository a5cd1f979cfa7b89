#pragma once
// The 24-megapixel raw file the benchmarks open: the raw scene written once per process
// into a fresh temporary folder, removed at exit.
#include <cstdlib>
#include <filesystem>

#include "raw_scene.hpp"
#include "temp_folder.hpp"

namespace talvane::bench {

inline const std::filesystem::path& scene_dng() {
  static const TempFolder folder;
  static const std::filesystem::path file = folder.path / "scene.dng";
  static const bool written = write_raw_scene(file);
  if (!written) std::abort();
  return file;
}

}  // namespace talvane::bench
