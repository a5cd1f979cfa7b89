#pragma once
// What the band editors learn of the picture as the selective stage sees it: the colour
// under the eyedropper (`PickSink`) and the distribution of the picture's colours over
// OkLCh (`MaskSink`). A render carrying either request stops before the selective
// stage, which answers from its input frame; the interface thread reads the sinks.
//
// Each sink holds its value behind its own mutex, held only to copy the value in or out.
// Reading does not clear a sink.
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "spectral/matrix.hpp"

namespace talvane::film_simulation {

// The picked point in picture coordinates (0..1 across the width and down the height)
// and the radius as a fraction of the picture height.
struct PickRequest {
  float x = 0.5f;
  float y = 0.5f;
  float radius = 0.0f;
};

// The per-channel median (rank ⌊n/2⌋ in ascending order) of the pixels inside the pick
// circle, as OkLab through the selective stage's edit encode. None when the circle holds
// no pixel, or when the pixels under it give no finite colour (a NaN or infinite pixel).
std::optional<spectral::Vec3> sample_pick(const PickRequest& request, const HostFrame& frame);

struct PickSink {
  explicit PickSink(const PickRequest& request) : request(request) {}

  const PickRequest request;

  // Replaces the stored colour.
  void put(const spectral::Vec3& lab);
  std::optional<spectral::Vec3> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<spectral::Vec3> value_;
};

inline constexpr std::size_t MASK_BINS = 256;
inline constexpr std::size_t MASK_HUE_ROWS = 144;
inline constexpr std::size_t MASK_CHROMA_COLUMNS = 36;

// Histograms by L, by C over 0..0.37 and by hue (each sample weighted by the qualifier's
// chroma fade, so greys do not count), and a hue x chroma density grid over the editor's
// warped chroma axis (cell hue bin x 36 + chroma bin). Once stored each is smoothed and
// normalised so that its largest value is 1.
struct MaskStatistics {
  std::vector<spectral::Vec3> samples;  // OkLab, row-major
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::array<float, MASK_HUE_ROWS * MASK_CHROMA_COLUMNS> grid{};
  std::array<float, MASK_BINS> lightness{};
  std::array<float, MASK_BINS> chroma{};
  std::array<float, MASK_BINS> hue{};
};

struct MaskSink {
  explicit MaskSink(std::size_t grid_size) : grid_size(grid_size) {}

  // The size of the sample grid the selective stage is asked for along the longer side.
  const std::size_t grid_size;

  // Counts the samples in chunks of 4096 on the thread pool, smooths and normalises the
  // counts, and stores them with the samples (computed before the lock is taken).
  void fill(std::vector<spectral::Vec3> samples, std::size_t columns, std::size_t rows);
  std::optional<MaskStatistics> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<MaskStatistics> value_;
};

// The counts of one chunk of samples (the samples themselves are not kept).
MaskStatistics mask_fold_chunk(std::span<const spectral::Vec3> samples);
// Adds the counts of `chunk` into `into`, bin by bin and cell by cell.
void mask_merge(MaskStatistics& into, const MaskStatistics& chunk);
// Three passes of a 9-tap mean; without wrap-around the taps that fall outside are left
// out of the mean.
void box_smooth(std::span<float> values, bool wrap);

// The selective stage's sample grid for a frame: a whole-number stride
// ceil(max(H, W) / N) (N = 0 counts as 1) and the rows and columns it gives.
struct MaskSampleGrid {
  std::size_t step = 1;
  std::size_t rows = 0;
  std::size_t columns = 0;
};
MaskSampleGrid mask_sample_grid(std::size_t height, std::size_t width, std::size_t grid_size);

}  // namespace talvane::film_simulation
