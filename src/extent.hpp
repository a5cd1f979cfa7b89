#pragma once
#include <cstdint>

namespace talvane {

// A rectangle of the working picture, in whole pixels.
struct Extent {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const Extent&, const Extent&) = default;
};

}  // namespace talvane
