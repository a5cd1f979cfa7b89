// Writes the benchmarks' synthetic 24-megapixel RGGB DNG to the path given, for
// whole-process measurements of the render command and of other raw developers; with
// --grey-ramp tungsten|daylight, the grey ramp of a real camera's matrix shot under that
// light instead.
#include <cstdio>
#include <cstring>

#include "raw_scene.hpp"
#include "support/grey_ramp_dng.hpp"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--grey-ramp") == 0) {
    const bool tungsten = std::strcmp(argv[2], "tungsten") == 0;
    if (!tungsten && std::strcmp(argv[2], "daylight") != 0) {
      std::fprintf(stderr, "unknown light %s: tungsten or daylight\n", argv[2]);
      return 2;
    }
    const auto neutral =
        tungsten ? talvane::testing::kTungstenNeutral : talvane::testing::real_camera_daylight_neutral();
    const auto bytes = talvane::testing::write_dng(talvane::testing::grey_ramp_dng(neutral));
    std::FILE* f = std::fopen(argv[3], "wb");
    const bool whole = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f == nullptr || std::fclose(f) != 0 || !whole) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.dng> | --grey-ramp tungsten|daylight <out.dng>\n", argv[0]);
    return 2;
  }
  if (!talvane::bench::write_raw_scene(argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
