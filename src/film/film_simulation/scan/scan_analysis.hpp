#pragma once
// Scan analysis: what the scanner stage measures of what it reads when a run asks for
// it: a luminance histogram of the scan in linear light (before tone curve, gamut
// compression and encoding) and the luminance and channel histograms of its finished
// output, counted on stride-sampled copies of the frames (about 512 x 512 samples).
//
// Luminance is Rec. 709 luma of linear values. Bin k of a luminance histogram holds the
// linear luminances whose sRGB encoding lies in [k/256, (k+1)/256); bin k of a channel
// histogram the encoded values v (clamped to 0..1) with min(⌊256 v⌋, 255) = k.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "film_simulation/core/frame.hpp"
#include "image_processing/host_frame.hpp"
#include "util/lru_cache.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

inline constexpr std::size_t SCAN_BINS = 256;
using Histogram = std::array<std::uint32_t, SCAN_BINS>;
// Luminance, red, green, blue of the output.
using OutputBlock = std::array<std::uint32_t, 4 * SCAN_BINS>;
using RgbHistograms = std::array<Histogram, 3>;

// Counts a device is writing: a luminance histogram, and the channel histograms when
// they were asked for.
class DeviceHistogram {
 public:
  virtual ~DeviceHistogram() = default;
  // Takes the counts once the device has written them; never blocks. True once taken.
  virtual bool poll() = 0;
  virtual const std::optional<Histogram>& luma() const = 0;
  virtual const std::optional<RgbHistograms>& channels() const = 0;
};

// The device variant's two read-backs: the linear histogram and the output's luminance
// and channel histograms.
struct PendingScan {
  std::shared_ptr<DeviceHistogram> linear;
  std::shared_ptr<DeviceHistogram> output;
};

// The latest published measurements; while the device variant's counts are on their way
// back, `pending` holds them.
struct ScanAnalysis {
  std::shared_ptr<const Histogram> linear;
  std::shared_ptr<const Histogram> output_luminance;
  std::shared_ptr<const RgbHistograms> output_channels;
  std::optional<PendingScan> pending;
};

// The measurements of a device variant once both read-backs have come back (never
// blocks); none before.
std::optional<ScanAnalysis> collect_scan(const PendingScan& pending);

// The run's slot, shared with the sender and replaced whole under its lock.
struct ScanAnalysisRequest {
  std::mutex mutex;
  std::optional<ScanAnalysis> value;
};

struct Lut3D;
struct NegativeInversion;

// Every s-th row and column of a frame of `pixels` pixels, s = max(1, ⌈√(pixels / 2^18)⌉).
std::size_t scan_stride(std::size_t pixels);

// The bin of a linear luminance on the encoded scale (0 … 1; 0 below, 255 from 1 on).
std::size_t luminance_bin(float luminance);

// Linear histogram of sampled densities: each visited pixel read through the linear-scan
// table (tetrahedral), the inversion's transfer when there is one, its luma scaled by
// 2^exposure_ev, clamped to 0 … 1 and binned.
Histogram count_linear(const HostFrame& densities, const Lut3D& table, const NegativeInversion* inversion,
                       float exposure_ev);

// Output block of a sampled encoded frame: the luma of the decoded channels (each
// clamped to 0 … 1 first) and each clamped encoded channel.
OutputBlock count_output(const HostFrame& encoded);

// The key of a linear histogram: the inversion (present, and its fingerprint), the
// upstream key, the linear-scan table key and the slide exposure.
std::uint64_t scan_analysis_key(const NegativeInversion* inversion, std::uint64_t upstream,
                                std::uint64_t linear_table_key, float slide_exposure_ev);

// What the host variant measures with: the stage's two result caches, the linear-scan
// table key and the table itself (fetched or baked only on a miss; none when it cannot
// be had).
struct ScanAnalysisSources {
  LruCache<std::uint64_t, Histogram>& linear_cache;
  LruCache<std::uint64_t, OutputBlock>& output_cache;
  std::uint64_t linear_table_key = 0;
  std::function<std::shared_ptr<const Lut3D>()> linear_table;
};

// The host variant: publishes both measurements into `slot`, or leaves it as it was when
// either cannot be had.
void analyse_scan_on_host(ScanAnalysisRequest& slot, const NegativeInversion* inversion, float exposure_ev,
                          float slide_exposure_ev, const ImagePtr& input, const ImagePtr& output,
                          std::uint64_t upstream, std::uint64_t output_key, const ScanAnalysisSources& sources);

class GpuContext;
class GpuImage;
struct DeviceLut;

// What a device back end offers the analysis besides its GpuContext: sampling that stays
// on the device and histograms counted there. A back end without it leaves the analysis
// to the host.
class DeviceCounting {
 public:
  virtual ~DeviceCounting() = default;
  // Every n-th pixel of both directions, sampled on the device.
  virtual Result<std::shared_ptr<const GpuImage>> stride_sample_on_device(const GpuImage& image, std::size_t n) = 0;
  // The Rec. 709 luma of every pixel (of its sRGB decoding with `decode`) times `scale`,
  // clamped to 0 … 1 and binned on the encoded axis, with `rgb` also each channel clamped
  // to 0 … 1; counted on the device and read back later.
  virtual Result<std::shared_ptr<DeviceHistogram>> histogram(const GpuImage& image, bool decode, bool rgb,
                                                             float scale) = 0;
};

// The device variant: the input sampled, read through the uploaded linear-scan table
// (tetrahedral) and counted at 2^exposure_ev, the output sampled, decoded and counted
// with its channels; both read-backs stored in `slot`. False, with the slot untouched,
// when any step fails.
bool analyse_scan_on_device(ScanAnalysisRequest& slot, GpuContext& gpu, DeviceCounting& counting,
                            const GpuImage& input, const GpuImage& output, const DeviceLut& linear_table,
                            float exposure_ev);

// The scopes' curves: for each colour, channel first + i of the block smoothed by the
// binomial 1-4-6-4-1 over bins, indices clamped to 0 … 255.
template <class Colour>
struct HistogramCurve {
  std::array<float, SCAN_BINS> values{};
  Colour colour{};
};
std::array<float, SCAN_BINS> smooth_histogram(const Histogram& counts);
// Bins start..end of `counts` (not empty) smoothed by the binomial 1-4-6-4-1 with every
// index clamped into the list, each divided by `divisor` (16 keeps a flat histogram's
// height).
std::vector<float> smooth_bins(std::span<const std::uint32_t> counts, float divisor, std::size_t start,
                               std::size_t end);

template <class Colour>
std::vector<HistogramCurve<Colour>> histogram_curves(std::span<const Colour> colours, const RgbHistograms& block,
                                                     std::size_t first) {
  std::vector<HistogramCurve<Colour>> curves;
  for (std::size_t i = 0; i < colours.size(); ++i)
    curves.push_back({smooth_histogram(block.at(first + i)), colours[i]});
  return curves;
}

}  // namespace talvane::film_simulation
