#pragma once
// One band at one colour: the weighted hue rotation, chroma gain and lightness offset of
// a selective band, the weighted (a, b) vector of a colorize band; whether a selective
// adjustment folds its own axis; the band-list hashes; and the 64 x 64 x 64 OkLab grid
// that both stages bake their bands into.
//
// None of these look at a band's `enabled` flag: the callers skip disabled bands.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "image_processing/host_frame.hpp"
#include "spectral/matrix.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation {

// (hue rotation in degrees, chroma gain, lightness offset), already multiplied by the
// band's weight at the OkLCh colour; zero where the weight is not positive.
spectral::Vec3 selective_band_adjustment(const stages::SelectiveBand& band, float lightness, float chroma,
                                         float hue);

// (Δa, Δb) of a band at an OkLab colour, already weighted.
std::array<float, 2> colorize_band_vector(const stages::ColorizeBand& band, float l, float a, float b);

// Whether the band's adjustment of `axis`, driven by that same axis, makes the axis run
// backwards somewhere: only a hue-driven rotation and a lightness-driven offset can.
// The axis is sampled at 65 points over the band's own window (or the whole axis) with
// the other coordinates held at the middle of their windows.
bool selective_band_folds(const stages::SelectiveBand& band, Axis axis);

// The list's length (8 bytes), then each band's fields with floats as bit patterns; the
// selective ramps in the order lightness, chroma, hue.
void selective_bands_hash(std::span<const stages::SelectiveBand> bands, SipHasher13& hasher);
void colorize_bands_hash(std::span<const stages::ColorizeBand> bands, SipHasher13& hasher);

// The OkLab point of grid cell (ia, ib, iL): a, b = i x 0.67/63 − 0.36, L = i x 1.09/63 − 0.01.
spectral::Vec3 band_field_point(std::size_t ia, std::size_t ib, std::size_t il);

// Fills a field of 64³ cells of `channels` values, from zeros, with the sum of `bands`
// bands in list order, one L slice per task on the thread pool, band after band within
// the slice: `add(i, p, out)` adds band i's value at the cell's point p to the cell's
// values, where p is `point` of the cell's OkLab point, taken once per cell. A raised
// `cancel` is noticed between bands, and the fill then gives none.
using BandFieldAdd = std::function<void(std::size_t band, const spectral::Vec3& point, std::span<float> out)>;
std::optional<std::vector<float>> fill_band_field(std::size_t channels, std::size_t bands,
                                                  const std::function<spectral::Vec3(const spectral::Vec3& lab)>& point,
                                                  const BandFieldAdd& add, const std::atomic<bool>* cancel = nullptr);

// The trilinear read of a field of N values a cell at an OkLab point; zeros when a
// coordinate is not finite. Coordinates beyond the grid read its border cells.
template <std::size_t N>
std::array<float, N> read_band_field(std::span<const float> cells, const spectral::Vec3& lab);
extern template std::array<float, 2> read_band_field<2>(std::span<const float>, const spectral::Vec3&);
extern template std::array<float, 3> read_band_field<3>(std::span<const float>, const spectral::Vec3&);

// The baked field of a band stage's current settings, built once per fingerprint; the
// slot keeps the last one asked for. Built under the slot's lock, so that two runs asking
// for the same new field build it once.
template <class FieldT>
class FieldSlot {
 public:
  struct Keyed {
    std::uint64_t key = 0;
    std::shared_ptr<const FieldT> field;
  };

  // An empty field (a build that was cancelled) is not kept.
  template <class Build>
  Keyed get(std::uint64_t key, Build&& build) {
    std::lock_guard lock(mutex_);
    if (slot_ && slot_->key == key) return *slot_;
    Keyed built{key, build()};
    if (built.field) slot_ = built;
    return built;
  }

 private:
  std::mutex mutex_;
  std::optional<Keyed> slot_;
};

// A copy of `input` with `per_row` applied to every row in place, rows on the thread pool.
HostFrame map_rows(const HostFrame& input, const std::function<void(std::span<float> row)>& per_row);

// A copy of `input` with every pixel replaced by `per_pixel` of it, rows on the thread pool.
template <class F>
HostFrame map_pixels(const HostFrame& input, const F& per_pixel) {
  return map_rows(input, [&](std::span<float> row) {
    for (std::size_t i = 0; i + 2 < row.size(); i += 3) {
      const spectral::Vec3 v = per_pixel(spectral::Vec3{row[i], row[i + 1], row[i + 2]});
      row[i] = v[0], row[i + 1] = v[1], row[i + 2] = v[2];
    }
  });
}

}  // namespace talvane::film_simulation
