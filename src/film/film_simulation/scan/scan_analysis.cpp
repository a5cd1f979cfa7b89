/*
 * Measures a scan for the scopes: a luminance histogram in linear light, and a block of luminance
 * and channel histograms of the encoded output. The host path samples both frames down, counts
 * rows in parallel and keeps the two results in separate caches, so a new output key alone
 * recounts only the output. The device path starts the same counts on the device and leaves the
 * outstanding read-backs in the slot, from which collect_scan builds the histograms once both have
 * arrived. Both paths finish their work before taking the slot's lock, and publish only after
 * every step has succeeded.
 */
#include "film_simulation/scan/scan_analysis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "film_simulation/core/device.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "gamut/srgb_transfer.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation {

namespace {

constexpr std::array<float, 3> LUMA{0.2126f, 0.7152f, 0.0722f};  // Rec. 709
constexpr std::size_t SAMPLES = 262144;                          // 2^18, about 512 x 512

float luma(float r, float g, float b) { return LUMA[0] * r + LUMA[1] * g + LUMA[2] * b; }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The table decoding of an encoded value in 0 … 1, blended between entries.
float decode_fast(float v) {
  const auto& table = *gamut::SRGB_DECODE_TABLE;
  // The input must already be clamped, since t indexes the table directly. At v = 1 both i and j
  // are 4095, so nothing past the end is read; v = 0.5 gives t = 2047.5, halfway between entries
  // 2047 and 2048.
  const float t = v * 4095.0f;
  const std::size_t i = static_cast<std::size_t>(t);
  const std::size_t j = std::min<std::size_t>(i + 1, 4095);
  return table[i] + (table[j] - table[i]) * (t - static_cast<float>(i));
}

// Counts of the visited pixels of every s-th row (s from the frame's own size), rows in
// parallel into partial arrays that are summed.
template <class Counts, class Visit>
Counts count_rows(const HostFrame& frame, Visit visit) {
  const std::size_t s = scan_stride(frame.pixel_count());
  // Rounded up so that a last partial step still contributes its first row: 1001 rows at s = 2
  // make 501 visits, the last at row 1000.
  const std::size_t rows = (frame.height() + s - 1) / s;
  // Each partial array starts at zero, and integer sums do not depend on how the rows were split,
  // so the counts are the same on every run.
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, rows), Counts{},
      [&](const tbb::blocked_range<std::size_t>& r, Counts counts) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
          const auto row = frame.row(k * s);
          for (std::size_t x = 0; x < frame.width(); x += s) visit(counts, row.data() + 3 * x);
        }
        return counts;
      },
      [](Counts a, const Counts& b) {
        for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
        return a;
      });
}

}  // namespace

std::size_t scan_stride(std::size_t pixels) {
  // Rounding up makes the sample coarser rather than finer: 6000 x 4000 pixels give √91.6 ≈ 9.57,
  // so s = 10 and 600 x 400 samples. Zero pixels would give 0, which is raised to 1 because
  // count_rows divides by s.
  const double s = std::ceil(std::sqrt(static_cast<double>(pixels) / static_cast<double>(SAMPLES)));
  return std::max<std::size_t>(1, static_cast<std::size_t>(s));
}

std::size_t luminance_bin(float luminance) {
  const auto& axis = *gamut::SRGB_ENCODE_TABLE;
  const float l = clamp01(luminance);
  // The square root spreads the 4096 entries towards the dark end, where the encoding is steepest.
  // The entry is only a starting bin; the loop then climbs to the last bin whose threshold l
  // reaches. It cannot step down, so the table must never start above the right bin.
  std::size_t bin = axis.codes[std::min<std::size_t>(static_cast<std::size_t>(std::sqrt(l) * 4095.0f), 4095)];
  while (bin < SCAN_BINS - 1 && l >= axis.thresholds[bin + 1]) ++bin;
  return bin;
}

Histogram count_linear(const HostFrame& densities, const Lut3D& table, const NegativeInversion* inversion,
                       float exposure_ev) {
  const float scale = std::exp2(exposure_ev);
  return count_rows<Histogram>(densities, [&](Histogram& counts, const float* px) {
    spectral::Vec3 rgb = table.apply_pixel({px[0], px[1], px[2]}, true);
    std::array<float, 3> v{rgb[0], rgb[1], rgb[2]};
    // The inversion is not linear, so it has to see the table's values before luma and exposure
    // are applied.
    if (inversion) inversion->apply(v);
    ++counts[luminance_bin(clamp01(luma(v[0], v[1], v[2]) * scale))];
  });
}

OutputBlock count_output(const HostFrame& encoded) {
  return count_rows<OutputBlock>(encoded, [](OutputBlock& counts, const float* px) {
    const float r = clamp01(px[0]), g = clamp01(px[1]), b = clamp01(px[2]);
    ++counts[luminance_bin(clamp01(luma(decode_fast(r), decode_fast(g), decode_fast(b))))];
    const float channels[3] = {r, g, b};
    // Channels are binned as encoded, without decoding, behind the 256 luminance bins: green at
    // 0.5 lands in 2 x 256 + 128 = 640. The cap at 255 takes in the value 1.0, which would
    // otherwise spill into the next channel's bins.
    for (std::size_t c = 0; c < 3; ++c)
      ++counts[(c + 1) * SCAN_BINS + std::min<std::size_t>(static_cast<std::size_t>(channels[c] * 256.0f), 255)];
  });
}

std::uint64_t scan_analysis_key(const NegativeInversion* inversion, std::uint64_t upstream,
                                std::uint64_t linear_table_key, float slide_exposure_ev) {
  SipHasher13 h;
  // Hashing the presence byte first keeps a scan without inversion distinct from one whose
  // fingerprint happens to be 0.
  const std::uint8_t present = inversion ? 1 : 0;
  h.write_u8(present);
  if (inversion) h.write_u64(inversion->fingerprint);
  h.write_u64(upstream);
  h.write_u64(linear_table_key);
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(slide_exposure_ev);
  h.write(&bits, sizeof bits);
  return h.finish();
}

void analyse_scan_on_host(ScanAnalysisRequest& slot, const NegativeInversion* inversion, float exposure_ev,
                          float slide_exposure_ev, const ImagePtr& input, const ImagePtr& output,
                          std::uint64_t upstream, std::uint64_t output_key, const ScanAnalysisSources& sources) {
  const std::uint64_t key = scan_analysis_key(inversion, upstream, sources.linear_table_key, slide_exposure_ev);
  std::shared_ptr<const Histogram> linear;
  if (auto hit = sources.linear_cache.get(key)) {
    linear = *hit;
  } else {
    const auto table = sources.linear_table ? sources.linear_table() : nullptr;
    // Returning here or below leaves the slot's last measurements in place; a linear histogram
    // already cached stays available to the next attempt.
    if (!table) return;
    auto sampled = sample_to_host(input, scan_stride(input->width() * input->height()));
    if (!sampled || sampled->pixel_count() == 0) return;
    linear = std::make_shared<const Histogram>(count_linear(*sampled, *table, inversion, exposure_ev));
    sources.linear_cache.put(key, linear);
  }

  std::shared_ptr<const OutputBlock> block;
  if (auto hit = sources.output_cache.get(output_key)) {
    block = *hit;
  } else {
    auto sampled = sample_to_host(output, scan_stride(output->width() * output->height()));
    if (!sampled) return;
    block = std::make_shared<const OutputBlock>(count_output(*sampled));
    sources.output_cache.put(output_key, block);
  }

  auto luminance = std::make_shared<Histogram>();
  auto channels = std::make_shared<RgbHistograms>();
  std::copy_n(block->begin(), SCAN_BINS, luminance->begin());
  for (std::size_t c = 0; c < 3; ++c)
    std::copy_n(block->begin() + static_cast<std::ptrdiff_t>((c + 1) * SCAN_BINS), SCAN_BINS, (*channels)[c].begin());
  std::lock_guard lock(slot.mutex);
  // The new value carries no pending read-back, so it also replaces one a device run may have left
  // there.
  slot.value = ScanAnalysis{std::move(linear), std::move(luminance), std::move(channels)};
}

bool analyse_scan_on_device(ScanAnalysisRequest& slot, GpuContext& gpu, DeviceCounting& counting,
                            const GpuImage& input, const GpuImage& output, const DeviceLut& linear_table,
                            float exposure_ev) {
  auto sampled_input = counting.stride_sample_on_device(input, scan_stride(input.width() * input.height()));
  if (!sampled_input) return false;
  auto linear_rgb = gpu.apply_lut3d(**sampled_input, linear_table, true);
  if (!linear_rgb) return false;
  auto linear = counting.histogram(**linear_rgb, false, false, std::exp2(exposure_ev));
  if (!linear) return false;
  auto sampled_output = counting.stride_sample_on_device(output, scan_stride(output.width() * output.height()));
  if (!sampled_output) return false;
  auto encoded = counting.histogram(**sampled_output, true, true, 1.0f);
  if (!encoded) return false;
  std::lock_guard lock(slot.mutex);
  // Only the read-backs are replaced: histograms published earlier stay readable while the new
  // counts are on their way. In an empty slot the three histogram pointers are null until then.
  ScanAnalysis& published = slot.value ? *slot.value : slot.value.emplace();
  published.pending = PendingScan{std::move(*linear), std::move(*encoded)};
  return true;
}

std::optional<ScanAnalysis> collect_scan(const PendingScan& pending) {
  if (!pending.linear || !pending.output) return std::nullopt;
  // Both are polled before either result is tested, so a slow read-back does not keep the other
  // from being taken.
  const bool linear = pending.linear->poll();
  const bool output = pending.output->poll();
  if (!linear || !output) return std::nullopt;
  const auto& luma = pending.linear->luma();
  const auto& output_luma = pending.output->luma();
  const auto& channels = pending.output->channels();
  if (!luma || !output_luma || !channels) return std::nullopt;
  return ScanAnalysis{std::make_shared<const Histogram>(*luma), std::make_shared<const Histogram>(*output_luma),
                      std::make_shared<const RgbHistograms>(*channels), std::nullopt};
}

std::vector<float> smooth_bins(std::span<const std::uint32_t> counts, float divisor, std::size_t start,
                               std::size_t end) {
  constexpr float weights[5] = {1.0f, 4.0f, 6.0f, 4.0f, 1.0f};
  const auto last = static_cast<std::ptrdiff_t>(counts.size()) - 1;
  std::vector<float> out;
  for (std::size_t k = start; k < end; ++k) {
    float sum = 0.0f;
    for (int d = -2; d <= 2; ++d) {
      // Signed arithmetic lets k - 2 go below 0 before it is clamped. At k = 0 the first bin
      // therefore gets weight 1 + 4 + 6 = 11, the next two 4 and 1, which still add up to 16.
      const std::ptrdiff_t i = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(k) + d, 0, last);
      sum += weights[d + 2] * static_cast<float>(counts[static_cast<std::size_t>(i)]);
    }
    out.push_back(sum / divisor);
  }
  return out;
}

std::array<float, SCAN_BINS> smooth_histogram(const Histogram& counts) {
  const std::vector<float> smoothed = smooth_bins(counts, 16.0f, 0, SCAN_BINS);
  std::array<float, SCAN_BINS> out{};
  std::copy(smoothed.begin(), smoothed.end(), out.begin());
  return out;
}

}  // namespace talvane::film_simulation
