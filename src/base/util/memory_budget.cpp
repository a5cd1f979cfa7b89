/*
 * Works out how many bytes one picture may take on this machine and tests file, decoded and render
 * sizes against such a figure. The two system queries report 0 for an unknown or unset amount, and
 * the budget resolves those zeros. The checks keep no state: the caller passes in the limit, and a
 * failure carries the sizes as text.
 */
#include "util/memory_budget.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace talvane {

std::uint64_t physical_memory_bytes() {
  // sysconf returns -1 when it cannot tell, so the signs are tested before the casts, which would
  // turn -1 into a huge count.
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t address_space_limit_bytes() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t picture_budget_bytes() {
  constexpr std::uint64_t largest_render = kMaxFramePixels * kRenderBytesPerPixel;
  std::uint64_t memory = physical_memory_bytes();
  // Zero memory means unknown, so a limit that is set replaces it. With 16 GiB installed and a
  // limit of 8 GiB, the budget is 2 GiB.
  if (const std::uint64_t space = address_space_limit_bytes(); space != 0 && (memory == 0 || space < memory))
    memory = space;
  return memory == 0 ? largest_render : std::min(memory / 4, largest_render);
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

namespace {

// Divides rather than multiplies, so huge sides cannot overflow. 4 GiB at 12 bytes is 357913941
// pixels, and 23000 columns leave 15561 rows, so 23000x23000 fails. An empty side passes, before
// width could divide by zero.
bool within(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel, std::uint64_t budget) {
  const std::uint64_t pixels = budget / bytes_per_pixel;
  return width == 0 || height == 0 || (width <= pixels && height <= pixels / width);
}

}  // namespace

Status check_render_size(std::uint64_t width, std::uint64_t height, std::uint64_t budget) {
  if (within(width, height, kRenderBytesPerPixel, budget)) return {};
  // The integer product could wrap in 64 bits; the double does not, and the cap at 1.8e19 keeps
  // the cast back below 2^64.
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * kRenderBytesPerPixel;
  return fail(fmt::format("a {}x{} picture takes {} to render, more than the {} a picture may take here", width,
                          height, memory_size_text(static_cast<std::uint64_t>(std::min(bytes, 1.8e19))),
                          memory_size_text(budget)));
}

Status check_decoded_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                          std::uint64_t budget) {
  if (within(width, height, bytes_per_pixel, budget)) return {};
  // Not above 2^64 bytes: the sides are 32-bit at most.
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(bytes_per_pixel);
  return fail(fmt::format("a {}x{} picture takes {} decoded, more than the {} a picture may take here", width, height,
                          memory_size_text(static_cast<std::uint64_t>(std::min(bytes, 1.8e19))),
                          memory_size_text(budget)));
}

}  // namespace talvane
