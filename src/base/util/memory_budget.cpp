#include "util/memory_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace talvane {

std::uint64_t physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t picture_budget_bytes() {
  constexpr std::uint64_t largest_frame = kMaxFramePixels * kDecodedBytesPerPixel;
  const std::uint64_t memory = physical_memory_bytes();
  return memory == 0 ? largest_frame : std::min(memory / 4, largest_frame);
}

std::uint64_t file_limit_bytes(std::uint64_t budget) { return std::min(kMaxFileBytes, budget); }

Status check_file_size(std::uint64_t size, std::uint64_t limit) {
  if (size <= limit) return {};
  return fail(fmt::format("the file holds {} bytes ({}), more than the {} bytes a picture file may have here", size,
                          memory_size_text(size), limit));
}

std::string memory_size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  constexpr std::array<const char*, 3> units{"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < units.size()) value /= 1024.0, ++unit;
  // Three significant digits.
  const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
  return fmt::format("{:.{}f} {}", value, decimals, units[unit]);
}

Status check_decoded_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                          std::uint64_t budget) {
  const std::uint64_t pixels = budget / bytes_per_pixel;
  if (width == 0 || height == 0 || (width <= pixels && height <= pixels / width)) return {};
  // Not above 2^64 bytes: the sides are 32-bit at most.
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(bytes_per_pixel);
  return fail(fmt::format("a {}x{} picture takes {} decoded, more than the {} a picture may take here", width, height,
                          memory_size_text(static_cast<std::uint64_t>(std::min(bytes, 1.8e19))),
                          memory_size_text(budget)));
}

}  // namespace talvane
