/*
 * Collects measurements of render runs and prints them as text. Device timestamps become a
 * RunTiming and the pixels a digest; both are held in the run records that render_report
 * summarises, taking the first record as the cold run and the rest as warm. Separately, cut_render
 * brings a render down to a smaller rectangle, so that compare_roi can measure two equally sized
 * images against each other, channel by channel.
 */
#include "render_cli/render_report.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::render_cli {

// Polls the stamps for at most the given wait. On a timeout the result is empty, which the report
// shows as "-" and leaves out of its device line.
std::optional<RunTiming> collect_run_timing(film_simulation::FrameTimestamps& stamps,
                                            std::chrono::steady_clock::duration wait) {
  const auto summary = poll_for([&] { return stamps.read(); }, wait);
  if (!summary) {
    logging::logger("talvane::render_cli")->warn("the device never delivered its timestamps");
    return std::nullopt;
  }
  // Filled by position: busy and span are both floats, so swapping them would still compile.
  RunTiming timing{summary->passes, summary->busy_ms, summary->span_ms, {}, {}};
  for (const auto& k : stamps.per_label) timing.kernels.push_back({k.label, k.count, k.total_ms});
  for (const auto& p : stamps.per_pass) timing.pass_list.push_back({p.label, p.ms});
  return timing;
}

std::uint64_t render_digest(std::span<const std::uint8_t> rgba) {
  // FNV-1a, 64-bit offset basis and prime.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Samples about 100000 bytes however large the image is: 1920 x 1080 RGBA is 8294400 bytes,
  // giving a step of 82. The lower bound of 1 keeps the loop moving for small images, where every
  // byte is hashed. Digests are comparable only between images of the same size, as the step
  // depends on it.
  const std::size_t step = std::max<std::size_t>(rgba.size() / 100000, 1);
  for (std::size_t i = 0; i < rgba.size(); i += step) {
    hash ^= rgba[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

namespace {

// Rounds each value to a whole number for display: 12.4 and 9.6 become "12 10". The value callback
// must return a floating-point number to suit the format.
std::string joined_whole(std::span<const RunRecord> runs, auto value) {
  std::string out;
  for (const auto& r : runs) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:.0f}", value(r));
  }
  return out;
}

// The member pointer picks the column, so one function serves both busy and span.
std::string timing_cell(const std::optional<RunTiming>& t, float RunTiming::*field) {
  return t ? fmt::format("{:.1f}", (*t).*field) : std::string("-");
}

std::string_view redo_word(Redo redo) {
  switch (redo) {
    case Redo::None: return "";
    case Redo::Redeveloped: return "develop";
    case Redo::Redecoded: return "decode";
  }
  return "";
}

}  // namespace

void render_report(std::ostream& err, std::span<const RunRecord> records, const std::optional<Sweep>& sweep) {
  const std::size_t n = records.size();
  // With a single record there are no warm runs to summarise, so nothing is printed. This also
  // keeps the divisor n - 1 below from being zero.
  if (n < 2) return;
  const auto warm = records.subspan(1);
  double lo = DBL_MAX, hi = 0.0, sum = 0.0;
  for (const auto& r : warm) {
    sum += r.ms;
    if (std::isnan(r.ms)) continue;
    lo = std::min(lo, r.ms);
    hi = std::max(hi, r.ms);
  }
  const double mean = sum / static_cast<double>(n - 1);

  if (sweep) {
    err << fmt::format("\n=== SWEEP {} {} .. {}, {} runs ===\n", sweep->control, sweep->from, sweep->to, n);
    err << "  run       value       ms     busy     span   digest    redo\n";
    // The table includes the cold run as run 1. Its digest column shows the low 32 bits only, to
    // fit eight hex digits, while the comparison further down uses all 64.
    for (std::size_t i = 0; i < n; ++i) {
      const auto& r = records[i];
      err << fmt::format("  {:>3}  {:>10.4f}  {:>7.0f}  {:>7}  {:>7}  {:08x}  {}\n", i + 1, r.sweep_value.value_or(0.0f),
                         r.ms, timing_cell(r.timing, &RunTiming::busy), timing_cell(r.timing, &RunTiming::span),
                         r.digest & 0xffffffffull, redo_word(r.redo));
    }
    if (n > 2) {
      std::size_t same = 0;
      // Starts at the second warm run, so the cold run is never one of the pair. Five records give
      // three comparisons, which is the n - 2 printed as the total.
      for (std::size_t k = 2; k < n; ++k) same += records[k].digest == records[k - 1].digest;
      if (same > 0) err << fmt::format("  {} of {} warm steps rendered the same image as the step before\n", same, n - 2);
    }
  } else {
    err << fmt::format("\n=== RENDER, {} runs ===\n", n);
  }
  err << fmt::format("cold  {:.0f} ms\nwarm  {:.0f} - {:.0f} ms, mean {:.0f}  ({})\n", records[0].ms, lo, hi, mean,
                     joined_whole(warm, [](const RunRecord& r) { return r.ms; }));

  // Warm runs without device timing are dropped here, so the list in the device line can be
  // shorter than the one in the warm line.
  std::vector<RunRecord> timed;
  for (const auto& r : warm)
    if (r.timing) timed.push_back(r);
  if (!timed.empty()) {
    float busy_lo = FLT_MAX, busy_hi = 0.0f, span_lo = FLT_MAX, span_hi = 0.0f;
    for (const auto& r : timed) {
      busy_lo = std::min(busy_lo, r.timing->busy);
      busy_hi = std::max(busy_hi, r.timing->busy);
      span_lo = std::min(span_lo, r.timing->span);
      span_hi = std::max(span_hi, r.timing->span);
    }
    err << fmt::format("device  busy {:.1f} - {:.1f} ms, span {:.1f} - {:.1f}, {} passes  ({})\n", busy_lo, busy_hi,
                       span_lo, span_hi, timed.front().timing->passes,
                       joined_whole(timed, [](const RunRecord& r) { return r.timing->busy; }));
  }
  // Kernel and pass tables come from the last run alone; if that run has no timing they are left
  // out, even when earlier runs have one.
  const auto& last = records.back().timing;
  if (last && !last->kernels.empty()) {
    // Percentages are shares of the kernels' summed time, not of busy or span. The tiny floor in
    // the division covers kernels that all measured zero.
    float total = 0.0f;
    for (const auto& k : last->kernels) total += k.ms;
    err << "  kernel                       ms  calls     %\n";
    for (const auto& k : last->kernels)
      err << fmt::format("  {:<24} {:>6.2f}  {:>5}  {:>4.0f}\n", k.label, k.ms, k.calls,
                         k.ms * 100.0f / std::max(total, 0.000001f));
    err << "  #  pass                         ms   cumulative\n";
    float running = 0.0f;
    for (std::size_t i = 0; i < last->pass_list.size(); ++i) {
      running += last->pass_list[i].ms;
      err << fmt::format("  {:>2}  {:<24} {:>6.2f}  {:>7.2f}\n", i + 1, last->pass_list[i].label,
                         last->pass_list[i].ms, running);
    }
  }
}

// Both extents are in the same coordinates, and the render's first pixel lies at outer's x and y.
// A shape mismatch or an inner rectangle that sticks out is treated as a programming error, not
// returned to the caller.
image_processing::Rgba8Image cut_render(const image_processing::Rgba8Image& render, const Extent& outer,
                                        const Extent& inner) {
  TALVANE_ASSERT(render.width == outer.width && render.height == outer.height,
                 "a render is the shape of the extent it was asked for");
  // The far edges are added in 64 bits: in 32 bits, x 4294967290 plus width 10 would wrap to 4 and
  // appear to fit.
  const bool inside = inner.x >= outer.x && inner.y >= outer.y &&
                      std::uint64_t{inner.x} + inner.width <= std::uint64_t{outer.x} + outer.width &&
                      std::uint64_t{inner.y} + inner.height <= std::uint64_t{outer.y} + outer.height;
  if (!inside) fatal(fmt::format("{} is not inside {}", debug_text(inner), debug_text(outer)));
  image_processing::Rgba8Image out{inner.width, inner.height, {}};
  out.bytes.reserve(std::size_t{inner.width} * inner.height * 4);
  for (std::uint32_t row = 0; row < inner.height; ++row) {
    // Byte offset of the row's first pixel. With outer at 10,20 and 100 wide, and inner at 15,22,
    // row 0 starts at (2 * 100 + 5) * 4 = 820. The unsigned subtractions rely on the containment
    // check above.
    const std::size_t start = (std::size_t{inner.y - outer.y + row} * outer.width + (inner.x - outer.x)) * 4;
    out.bytes.insert(out.bytes.end(), render.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     render.bytes.begin() + static_cast<std::ptrdiff_t>(start + std::size_t{inner.width} * 4));
  }
  return out;
}

std::string isolate_note(std::optional<IsolateKind> kind) {
  if (!kind) return "      everything at once, nothing pinned";
  return fmt::format("      isolating {}, the others pinned to identity", isolate_name(*kind));
}

// Sorts each pixel by its distance from the nearest edge, so differences that gather along the
// border can be told from ones spread through the interior.
void compare_roi(std::ostream& err, const image_processing::Rgba8Image& a, const image_processing::Rgba8Image& b) {
  TALVANE_ASSERT(a.width == b.width && a.height == b.height, "two cuts of the same rectangle");
  struct Band {
    std::uint32_t upper;  // 0: no bound
    const char* label;
    std::uint8_t largest = 0;
    std::uint64_t moved = 0, past_one = 0, compared = 0;
  };
  // The first match wins, so the bounds must rise and the unbounded band must stay last. Distance
  // 8 is not below 8 and falls into "8-32".
  Band bands[] = {{8, "0-8"}, {32, "8-32"}, {128, "32-128"}, {0, "128+"}};
  const std::uint32_t w = a.width, h = a.height;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // In a 100 x 50 image, the pixel at 10,45 has distances 10, 89, 45 and 4, so d is 4 and it
      // counts in "0-8".
      const std::uint32_t d = std::min({x, w - 1 - x, y, h - 1 - y});
      Band* band = nullptr;
      for (auto& candidate : bands)
        if (candidate.upper == 0 || d < candidate.upper) {
          band = &candidate;
          break;
        }
      TALVANE_ASSERT(band != nullptr, "the bins cover every distance");
      const std::size_t at = (std::size_t{y} * w + x) * 4;
      // Red, green and blue only; alpha is not compared. The counts are therefore channels, three
      // per pixel.
      for (int c = 0; c < 3; ++c) {
        const auto diff = static_cast<std::uint8_t>(std::abs(int{a.bytes[at + c]} - int{b.bytes[at + c]}));
        band->largest = std::max(band->largest, diff);
        band->moved += diff != 0;
        band->past_one += diff > 1;
        ++band->compared;
      }
    }
  // Each pixel went into exactly one band, so adding the bands up gives the whole image without a
  // second pass.
  std::uint8_t largest = 0;
  std::uint64_t moved = 0, past = 0, compared = 0;
  for (const auto& band : bands) {
    largest = std::max(largest, band.largest);
    moved += band.moved;
    past += band.past_one;
    compared += band.compared;
  }
  const double total = compared == 0 ? 1.0 : static_cast<double>(compared);
  err << fmt::format("      whole ROI:  max {} levels, {:.4f}% of channels moved, {:.4f}% past 1\n", largest,
                     static_cast<double>(moved) * 100.0 / total, static_cast<double>(past) * 100.0 / total);
  err << "      by distance from the ROI edge (px):\n";
  for (const auto& band : bands) {
    // Small images leave the inner bands empty: at 20 x 20 the largest distance is 9. Dividing by
    // at least 1 prints those bands as 0%.
    const double n = static_cast<double>(std::max<std::uint64_t>(band.compared, 1));
    err << fmt::format("        {:<9} max {}   moved {:>8.4f}%   past 1 {:>8.4f}%   ({} channels)\n", band.label,
                       band.largest, static_cast<double>(band.moved) * 100.0 / n,
                       static_cast<double>(band.past_one) * 100.0 / n, band.compared);
  }
}

}  // namespace talvane::render_cli
