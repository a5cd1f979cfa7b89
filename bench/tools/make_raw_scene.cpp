// Writes the benchmarks' synthetic 24-megapixel RGGB DNG to the path given, for
// whole-process measurements of the render command and of other raw developers.
#include <cstdio>

#include "raw_scene.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.dng>\n", argv[0]);
    return 2;
  }
  if (!talvane::bench::write_raw_scene(argv[1])) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
