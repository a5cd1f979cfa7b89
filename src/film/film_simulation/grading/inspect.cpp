/*
 * Reduces a frame's colours to two measurements: the median OkLab colour inside a circle, and
 * histograms with a hue and chroma grid counted from OkLab samples. MaskSink::fill folds
 * fixed-size chunks in parallel, merges them one after another, smooths the counts, scales them by
 * their peak and only then takes the lock to store the result. Smoothing has to come before
 * scaling, since averaging afterwards could pull the peak below 1. Both sinks return copies made
 * under their mutex, so a reader's value is unaffected by a later store.
 */
#include "film_simulation/grading/inspect.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/grading/qualifier.hpp"
#include "gamut/oklab.hpp"

namespace talvane::film_simulation {

using spectral::Vec3;

namespace {

// Chunk boundaries follow from the sample count alone, not from how the pool splits the work.
constexpr std::size_t CHUNK = 4096;
constexpr float HUE_FADE_CHROMA = 0.03f;  // the qualifier's chroma fade of the hue weight

// A whole-number pixel index from a floor or ceiling: negative and NaN give 0.
std::size_t pixel_index(float v, std::size_t last) {
  // The negated test also catches NaN, which fails the comparison and must not reach the cast.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(last)) return last;
  return static_cast<std::size_t>(v);
}

// ⌊clamp(v n, 0, n − 1)⌋, NaN giving 0.
std::size_t bin_of(float v, std::size_t n) {
  const float x = v * static_cast<float>(n);
  if (!(x > 0.0f)) return 0;
  // With n = 256, v = 0.5 gives bin 128, while v = 1 gives 256 and is held at 255.
  return static_cast<std::size_t>(std::min(x, static_cast<float>(n - 1)));
}

// Scales by the largest bin before applying the shape; bins that are all zero stay as they are
// instead of being divided by 0.
template <std::size_t N>
void normalise(std::array<float, N>& bins, float (*shape)(float)) {
  float m = 0.0f;
  for (float v : bins) m = std::fmax(m, v);
  if (m > 0.0f)
    for (float& v : bins) v = shape(v / m);
}

}  // namespace

std::optional<Vec3> sample_pick(const PickRequest& request, const HostFrame& frame) {
  const std::size_t rows = frame.height(), columns = frame.width();
  if (rows == 0 || columns == 0) return std::nullopt;
  const float h = static_cast<float>(rows), w = static_cast<float>(columns);
  // The scanned rectangle is slightly larger than the circle so that rounding does not cut off
  // pixels on its rim; the test in the loop decides.
  const float search = 1.001f * request.radius;
  // The radius is a share of the height, so x needs a rescale: in a 400 x 200 frame, 0.1 is 20
  // pixels, or 0.05 of the width.
  const float reach_x = search * h / w;
  const std::size_t i0 = pixel_index(std::floor((request.y - search) * h), rows - 1);
  const std::size_t i1 = pixel_index(std::ceil((request.y + search) * h), rows - 1);
  const std::size_t j0 = pixel_index(std::floor((request.x - reach_x) * w), columns - 1);
  const std::size_t j1 = pixel_index(std::ceil((request.x + reach_x) * w), columns - 1);

  const float aspect = w / h;
  const float r2 = request.radius * request.radius;
  std::array<std::vector<float>, 3> channels;
  for (std::size_t i = i0; i <= i1; ++i)
    for (std::size_t j = j0; j <= j1; ++j) {
      const float dx = (static_cast<float>(j) + 0.5f) / w - request.x;
      const float dy = (static_cast<float>(i) + 0.5f) / h - request.y;
      // The aspect brings dx into units of the height; a NaN distance fails the test and skips the
      // pixel.
      if (!(dx * dx * (aspect * aspect) + dy * dy <= r2)) continue;
      for (std::size_t c = 0; c < 3; ++c) channels[c].push_back(frame.at(i, j, c));
    }
  if (channels[0].empty()) return std::nullopt;

  Vec3 median{};
  for (std::size_t c = 0; c < 3; ++c) {
    auto& v = channels[c];
    // A NaN has no rank: there is no median to pick.
    if (std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); })) return std::nullopt;
    // An even count takes the upper middle value, index 2 of 4. Channels are ranked separately, so
    // the result need not be the colour of any one pixel.
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    median[c] = *mid;
  }
  const Vec3 lab = gamut::linear_srgb_to_oklab(median);
  if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2])) return std::nullopt;
  return lab;
}

void PickSink::put(const Vec3& lab) {
  std::lock_guard lock(mutex_);
  value_ = lab;
}

std::optional<Vec3> PickSink::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

MaskStatistics mask_fold_chunk(std::span<const Vec3> samples) {
  MaskStatistics s;
  for (const Vec3& lab : samples) {
    const float c = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    const float h = hue_degrees(lab[1], lab[2]) / 360.0f;
    s.lightness[bin_of(lab[0], MASK_BINS)] += 1.0f;
    s.chroma[bin_of(c / CHROMA_SCALE_TOP, MASK_BINS)] += 1.0f;
    // At C = 0.015 a sample counts smoothstep(0.5) = 0.5; from 0.03 on it counts in full.
    s.hue[bin_of(h, MASK_BINS)] += smoothstep(std::fmin(c / HUE_FADE_CHROMA, 1.0f));
    // The grid's columns follow the warped chroma axis, unlike the chroma histogram above, whose
    // bins are linear in C.
    const std::size_t cell =
        bin_of(h, MASK_HUE_ROWS) * MASK_CHROMA_COLUMNS + bin_of(axis_to_unit(Axis::Chroma, c), MASK_CHROMA_COLUMNS);
    s.grid[cell] += 1.0f;
  }
  return s;
}

void mask_merge(MaskStatistics& into, const MaskStatistics& chunk) {
  for (std::size_t i = 0; i < MASK_BINS; ++i) {
    into.lightness[i] += chunk.lightness[i];
    into.chroma[i] += chunk.chroma[i];
    into.hue[i] += chunk.hue[i];
  }
  for (std::size_t i = 0; i < into.grid.size(); ++i) into.grid[i] += chunk.grid[i];
}

void box_smooth(std::span<float> values, bool wrap) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(values.size());
  // Each pass reads from this copy, so values already written in a pass do not feed into their
  // neighbours.
  std::vector<float> previous(values.begin(), values.end());
  for (int pass = 0; pass < 3; ++pass) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      int taps = 0;
      for (std::ptrdiff_t o = -4; o <= 4; ++o) {
        std::ptrdiff_t j = i + o;
        // The remainder of a negative index is negative or zero, hence the second step: with n =
        // 144, −4 becomes 140.
        if (wrap)
          j = ((j % n) + n) % n;
        else if (j < 0 || j >= n)
          continue;
        sum += previous[static_cast<std::size_t>(j)];
        ++taps;
      }
      // Dividing by the taps actually used keeps the ends from sinking: without wrap-around, the
      // first of 256 values averages five.
      values[static_cast<std::size_t>(i)] = sum / static_cast<float>(taps);
    }
    std::copy(values.begin(), values.end(), previous.begin());
  }
}

void MaskSink::fill(std::vector<Vec3> samples, std::size_t columns, std::size_t rows) {
  // Rounds up: 5000 samples make chunks of 4096 and 904, and no samples make no chunk.
  const std::size_t chunks = (samples.size() + CHUNK - 1) / CHUNK;
  // One slot for each chunk lets the tasks write without a lock.
  std::vector<MaskStatistics> folded(chunks);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t k = r.begin(); k != r.end(); ++k) {
      const std::size_t begin = k * CHUNK;
      folded[k] = mask_fold_chunk(std::span<const Vec3>(samples).subspan(begin, std::min(CHUNK, samples.size() - begin)));
    }
  });
  MaskStatistics s;
  // Merged in index order, because the hue weights are fractions and the rounding of their sums
  // depends on the order.
  for (const auto& chunk : folded) mask_merge(s, chunk);

  box_smooth(s.lightness, false);
  box_smooth(s.chroma, false);
  box_smooth(s.hue, true);
  // A hue column is not contiguous in the row-major grid, so it is copied out, smoothed around the
  // circle and copied back.
  std::array<float, MASK_HUE_ROWS> along_hue{};
  for (std::size_t c = 0; c < MASK_CHROMA_COLUMNS; ++c) {
    for (std::size_t h = 0; h < MASK_HUE_ROWS; ++h) along_hue[h] = s.grid[h * MASK_CHROMA_COLUMNS + c];
    box_smooth(along_hue, true);
    for (std::size_t h = 0; h < MASK_HUE_ROWS; ++h) s.grid[h * MASK_CHROMA_COLUMNS + c] = along_hue[h];
  }
  for (std::size_t h = 0; h < MASK_HUE_ROWS; ++h)
    box_smooth(std::span<float>(s.grid).subspan(h * MASK_CHROMA_COLUMNS, MASK_CHROMA_COLUMNS), false);

  // The roots lift sparse bins: 1/8 of the peak becomes 0.5 here, and 1/4 becomes 0.5 under the
  // grid's square root.
  const auto cube_root = [](float v) { return std::cbrt(v); };
  normalise(s.lightness, cube_root);
  normalise(s.chroma, cube_root);
  normalise(s.hue, cube_root);
  normalise(s.grid, [](float v) { return std::sqrt(v); });

  // Moved only now, because the chunk spans above view this vector.
  s.samples = std::move(samples);
  s.columns = columns;
  s.rows = rows;
  std::lock_guard lock(mutex_);
  value_ = std::move(s);
}

std::optional<MaskStatistics> MaskSink::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

MaskSampleGrid mask_sample_grid(std::size_t height, std::size_t width, std::size_t grid_size) {
  const std::size_t n = std::max<std::size_t>(grid_size, 1);
  // A frame without pixels still gets a stride of 1 (and an empty grid).
  const std::size_t step = std::max<std::size_t>((std::max(height, width) + n - 1) / n, 1);
  // A 6000 x 4000 frame with N = 512 gets a stride of 12, hence 334 rows and 500 columns.
  return {step, (height + step - 1) / step, (width + step - 1) / step};
}

}  // namespace talvane::film_simulation
