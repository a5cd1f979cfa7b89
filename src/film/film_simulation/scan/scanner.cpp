/*
 * Simulates a scanner: dye densities become spectra, the light passing through them is integrated
 * to XYZ, and XYZ becomes linear sRGB relative to the illuminant's white. scan_frame runs this
 * part, with optional print levels on XYZ and an optional negative inversion on the linear result.
 * scan_convert then adds channel gains, exposure and tone, gamut compression and encoding, in that
 * order. bake_scanner_lut sends a reference image through the same functions to fill a table, but
 * without the inversion. Normalisations and white points are kept in process-wide caches by
 * illuminant name, and the large spectral buffers come from the caller's pool when its frame size
 * matches.
 */
#include "film_simulation/scan/scanner.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_data/profile.hpp"
#include "film_simulation/film/spectral_ops.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/scan/negative_inversion.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "film_simulation/tables/lut_bake.hpp"
#include "gamut/c_max.hpp"
#include "gamut/srgb_transfer.hpp"
#include "logging/logging.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/color_space.hpp"
#include "spectral/illuminant.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

using spectral::Vec3;

namespace {

const std::shared_ptr<spdlog::logger>& scanner_logger() {
  static const auto logger = logging::logger("talvane::film_simulation::scanner");
  return logger;
}

using Clock = std::chrono::steady_clock;

std::uint64_t whole_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// max(v, 0) with NaN taken as 0.
float non_negative(float v) { return v > 0.0f ? v : 0.0f; }

// fn(row values) for every row, rows on the thread pool.
template <class F>
void for_rows(HostFrame& frame, F&& fn) {
  util::for_rows(frame.height(), [&](std::size_t y) { fn(frame.row(y)); });
}

// The span points into the caller's table, so that table must outlive the use of the view.
MatrixView cmf_view(const spectral::BandTable& cmfs) {
  return {spectral::BAND_COUNT, 3, std::span<const float>(cmfs[0].data(), 3 * spectral::BAND_COUNT)};
}

// A process-wide map from illuminant name to a value computed on a miss outside the lock.
template <class V>
class NameCache {
 public:
  // Two threads that miss on the same name may both compute it; the later one overwrites an equal
  // value, which is harmless as long as compute depends on the name alone. A failure is returned
  // but not stored, so the next call tries again.
  template <class Compute>
  Result<V> get(std::string_view name, Compute&& compute) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = values_.find(std::string(name)); it != values_.end()) return it->second;
    }
    Result<V> value = compute();
    if (!value) return value;
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(name), *value);
    return value;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, V> values_;
};

NameCache<float>& normalisations() {
  static NameCache<float> cache;
  return cache;
}

NameCache<Vec3>& whites() {
  static NameCache<Vec3> cache;
  return cache;
}

Result<spectral::BandArray> spectrum_of(std::string_view name) {
  auto illuminant = spectral::Illuminant::parse(name);
  if (!illuminant) return fail(illuminant.error());
  return spectral::illuminant_spectrum(*illuminant);
}

// Σ S · ȳ over the bands, a plain sum.
Result<float> normalisation(std::string_view name) {
  return normalisations().get(name, [&]() -> Result<float> {
    auto s = spectrum_of(name);
    if (!s) return fail(s.error());
    const spectral::BandTable cmfs = spectral::cie1931_cmfs();
    float n = 0.0f;
    for (std::size_t i = 0; i < spectral::BAND_COUNT; ++i) n += (*s)[i] * cmfs[i][1];
    return n;
  });
}

// The spectral read-out in strips of rows. Buffers come from the pool when its frame
// size is the frame's (the render's case), else they are the call's own.
class SpectralStrips {
 public:
  SpectralStrips(BufferPool& pool, std::size_t height, std::size_t width)
      : pool_(pool), pooled_(pool.height() == height && pool.width() == width) {
    if (pooled_) {
      strips_ = pool.spectral_strips();
      return;
    }
    const std::uint64_t row_bytes = std::uint64_t{width} * BufferPool::kBands * sizeof(float);
    // As many rows as fit the strip budget, but at least one, even if a single row exceeds it. A
    // zero width would divide by zero and takes the whole height instead; the upper bound of at
    // least 1 keeps the clamp's limits in order for a frame without rows.
    const std::size_t rows =
        std::clamp<std::size_t>(row_bytes == 0 ? height : BufferPool::kSpectralStripBytes / row_bytes, 1,
                                std::max<std::size_t>(height, 1));
    for (std::size_t first = 0; first < height; first += rows) strips_.push_back({first, std::min(rows, height - first)});
  }

  const std::vector<RowRange>& strips() const { return strips_; }

  SpectralBuffer take(std::size_t rows, std::size_t width) {
    SpectralBuffer b = pooled_ ? pool_.take_spectral() : SpectralBuffer{};
    // Buffers only grow, so one from the pool may be longer than the strip needs and hold old
    // values; callers must cut it to the strip's length.
    if (b.values.size() < rows * width * BufferPool::kBands) b.values.resize(rows * width * BufferPool::kBands);
    return b;
  }
  void give(SpectralBuffer b) {
    if (pooled_) pool_.give_spectral(std::move(b));
  }

 private:
  BufferPool& pool_;
  bool pooled_;
  std::vector<RowRange> strips_;
};

}  // namespace

// A straight line of the given slope through the pivot, bent into a toe that ends at 0 and a
// shoulder that ends at 1. Inputs of 0 or less give 0, and with a positive slope inputs of 1 or
// more give 1. The pivot must lie strictly between 0 and 1 on both axes, since its distances to
// those ends are used as divisors.
float ToneCurve::at(float x) const {
  const float px = pivot_x, py = pivot_y, s = slope;
  if (x < px) {
    const float u = non_negative(x);
    // Where the straight line would reach 0. If that is above x = 0, the line needs a toe to avoid
    // cutting off the darkest values.
    const float knee = px - py / s;
    const float p = toe;
    if (knee > 0.0f && p > 1.0f) {
      // The point where a power curve through 0 meets the line with equal value and slope. With
      // pivot (0.5, 0.5), slope 2 and toe 3, knee is 0.25 and xk 0.375: the line gives 0.5 - 0.125
      // x 2 = 0.25 there, and the power curve 0.375 x 2 / 3 = 0.25. The toe is used only if this
      // point lies below the pivot.
      const float xk = knee * p / (p - 1.0f);
      if (px > xk) {
        if (u >= xk) return py + (u - px) * s;
        return std::pow(u, p) * s / (p * std::pow(xk, p - 1.0f));
      }
    }
    // Without a usable tangent point, one power curve runs from 0 to the pivot; its exponent is
    // chosen so that it arrives there with slope s.
    return py * std::pow(u / px, s * px / py);
  }
  // The shoulder is the toe's construction mirrored: u, qx and qy are distances from 1, and the
  // result is subtracted from 1. A NaN fails the test against the pivot, arrives here and is taken
  // as u = 0.
  const float u = non_negative(1.0f - x);
  const float qx = 1.0f - px, qy = 1.0f - py;
  const float knee = qx - qy / s;
  const float p = shoulder;
  if (knee > 0.0f && p > 1.0f) {
    const float xk = knee * p / (p - 1.0f);
    if (qx > xk) {
      if (u >= xk) return 1.0f - (qy + (u - qx) * s);
      return 1.0f - std::pow(u, p) * s / (p * std::pow(xk, p - 1.0f));
    }
  }
  return 1.0f - qy * std::pow(u / qx, s * qx / qy);
}

const std::shared_ptr<const film_data::Profile>& scanned_profile(const RunContext& run) {
  return run.reads_film ? run.film_profile : run.paper_profile;
}

std::string scan_illuminant_name(const RunContext& run) {
  const auto& profile = scanned_profile(run);
  // A profile whose viewing illuminant cannot be parsed falls back to D50 too, so the spectrum
  // lookup that follows gets a name it can resolve.
  if (profile && spectral::Illuminant::parse(profile->info.viewing_illuminant)) return profile->info.viewing_illuminant;
  return "D50";
}

DyeModel scanner_dyes(const film_data::Profile& profile) {
  return {matrix_view(profile.data.channel_density), profile.data.base_density, base_factor(profile)};
}

// Holding every band of every pixel at once would take far more memory than the XYZ result, so
// each strip goes through all three spectral steps before the next begins. The strips must cover
// every row, because the result frame starts uninitialised.
Result<HostFrame> densities_to_xyz(const HostFrame& densities, const DyeModel& dyes, std::string_view illuminant,
                                   BufferPool& pool) {
  const auto& log = scanner_logger();
  auto t = Clock::now();
  auto light = spectrum_of(illuminant);
  if (!light) return fail(light.error());
  log->debug("    [Scanner/XYZ] Get illuminant: {}ms", whole_ms(t));

  t = Clock::now();
  const spectral::BandTable cmfs = spectral::cie1931_cmfs();
  log->debug("    [Scanner/XYZ] Get CMFs: {}ms", whole_ms(t));

  const std::size_t width = densities.width();
  HostFrame xyz = HostFrame::uninitialised(width, densities.height());
  SpectralStrips strips(pool, densities.height(), width);
  Clock::duration spectral_time{}, light_time{}, integrate_time{};
  std::uint64_t normalisation_ms = 0;
  float scale = 1.0f;
  bool have_scale = false;
  for (const RowRange& strip : strips.strips()) {
    const std::size_t values = strip.count * width * BufferPool::kBands;
    SpectralBuffer density = strips.take(strip.count, width);
    SpectralBuffer transmitted = strips.take(strip.count, width);
    const ConstBlock dyes_in{strip.count, width, 3,
                             densities.values().subspan(strip.first * width * 3, strip.count * width * 3)};
    const MutBlock density_out{strip.count, width, BufferPool::kBands, std::span(density.values).first(values)};
    const MutBlock light_out{strip.count, width, BufferPool::kBands, std::span(transmitted.values).first(values)};

    auto s = Clock::now();
    cmy_to_spectral(dyes_in, dyes, density_out);
    spectral_time += Clock::now() - s;

    s = Clock::now();
    density_to_light({strip.count, width, BufferPool::kBands, std::span<const float>(density_out.values)}, *light,
                     light_out);
    light_time += Clock::now() - s;

    // Looked up once, on the first strip, and then reused. Dividing by Σ S · ȳ puts the bare
    // illuminant at Y = 1, the same scale as the white from illuminant_white_xyz.
    if (!have_scale) {
      s = Clock::now();
      auto n = normalisation(illuminant);
      if (!n) return fail(n.error());
      scale = 1.0f / *n;
      have_scale = true;
      normalisation_ms = whole_ms(s);
    }

    s = Clock::now();
    integrate_spectra_into({strip.count, width, BufferPool::kBands, std::span<const float>(light_out.values)},
                           cmf_view(cmfs), scale,
                           {strip.count, width, 3, xyz.values().subspan(strip.first * width * 3, strip.count * width * 3)});
    integrate_time += Clock::now() - s;
    strips.give(std::move(density));
    strips.give(std::move(transmitted));
  }
  const auto ms = [](Clock::duration d) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
  };
  log->debug("    [Scanner/XYZ] CMY→Spectral (SIMD): {}ms", ms(spectral_time));
  log->debug("    [Scanner/XYZ] Density→Light (SIMD): {}ms", ms(light_time));
  log->debug("    [Scanner/XYZ] Get normalization: {}ms", normalisation_ms);
  log->debug("    [Scanner/XYZ] Spectral→XYZ integration (CPU): {}ms", ms(integrate_time));
  return xyz;
}

Result<Vec3> illuminant_white_xyz(std::string_view illuminant) {
  return whites().get(illuminant, [&]() -> Result<Vec3> {
    auto s = spectrum_of(illuminant);
    if (!s) return fail(s.error());
    const spectral::BandTable cmfs = spectral::cie1931_cmfs();
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (std::size_t i = 0; i < spectral::BAND_COUNT; ++i) {
      x += (*s)[i] * cmfs[i][0];
      y += (*s)[i] * cmfs[i][1];
      z += (*s)[i] * cmfs[i][2];
    }
    // Dividing by the Y sum cancels the spectrum's absolute level, so only its colour remains.
    return Vec3{x / y, 1.0f, z / y};
  });
}

void apply_print_levels(HostFrame& xyz, const PrintLevels& levels) {
  for_rows(xyz, [&](std::span<float> row) {
    for (std::size_t i = 0; i < row.size(); i += 3) {
      const float y = row[i + 1];
      const float target = std::clamp(levels.slope * y + levels.offset, 0.0f, 1.0f);
      // All three components are scaled by one factor, which changes the luminance but keeps the
      // chromaticity. With slope 1.25 and offset -0.05, Y = 0.4 has the target 0.45 and the factor
      // 1.125. The small addend avoids dividing by zero; a pixel of exact zeros stays zero
      // whatever the offset.
      const float factor = target / (y + 1e-10f);
      row[i] *= factor;
      row[i + 1] *= factor;
      row[i + 2] *= factor;
    }
  });
}

HostFrame xyz_to_linear_srgb(const HostFrame& xyz, const Vec3& white) {
  // IEC 61966-2-1 XYZ to linear sRGB, D65.
  constexpr spectral::Mat3 XYZ_TO_SRGB{{{3.240455f, -1.5371388f, -0.49853155f},
                                        {-0.9692664f, 1.8760109f, 0.04155608f},
                                        {0.05564342f, -0.20402585f, 1.0572252f}}};
  constexpr Vec3 D65{0.95047f, 1.0000001f, 1.08883f};
  // The white is adapted to D65 before the sRGB matrix applies, so the illuminant itself comes out
  // neutral, with all channels close to 1. Negative or larger results are kept here, for the later
  // steps to deal with.
  const spectral::Mat3 m =
      spectral::mul(XYZ_TO_SRGB, spectral::chromatic_adaptation_matrix(spectral::ConeSpace::Cat02, white, D65));
  HostFrame out = HostFrame::uninitialised(xyz.width(), xyz.height());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, xyz.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      const auto src = xyz.row(y);
      auto dst = out.row(y);
      for (std::size_t i = 0; i < src.size(); i += 3) {
        const Vec3 rgb = spectral::mul(m, Vec3{src[i], src[i + 1], src[i + 2]});
        dst[i] = rgb[0];
        dst[i + 1] = rgb[1];
        dst[i + 2] = rgb[2];
      }
    }
  });
  return out;
}

Result<HostFrame> scan_frame(const HostFrame& densities, const film_data::Profile& profile,
                             std::string_view illuminant, const std::optional<PrintLevels>& levels,
                             const NegativeInversion* inversion, BufferPool& pool) {
  const auto& log = scanner_logger();
  auto t = Clock::now();
  auto xyz = densities_to_xyz(densities, scanner_dyes(profile), illuminant, pool);
  if (!xyz) return fail(xyz.error());
  log->debug("  [Scanner] Density→XYZ: {}ms", whole_ms(t));

  t = Clock::now();
  auto white = illuminant_white_xyz(illuminant);
  if (!white) return fail(white.error());
  log->debug("  [Scanner] Get illuminant XYZ: {}ms", whole_ms(t));

  // The levels work on luminance and so must run while the frame is still XYZ; the inversion
  // expects linear scanner channels and so comes after the matrix.
  if (levels) apply_print_levels(*xyz, *levels);

  t = Clock::now();
  HostFrame rgb = xyz_to_linear_srgb(*xyz, *white);
  log->debug("  [Scanner] XYZ→RGB: {}ms", whole_ms(t));

  if (inversion) for_rows(rgb, [&](std::span<float> row) { inversion->apply(row); });
  return rgb;
}

bool exposure_tone_applies(const ScanParams& params) {
  return params.exposure_ev != 0.0f || params.tone_enabled;  // NaN differs from 0
}

// The factor is a linear multiplier, not a number of stops, and is applied before the curve so
// that exposure moves values along it. Without a curve nothing is limited, and values above 1 pass
// on.
void apply_exposure_tone(HostFrame& frame, float factor, const ToneCurve* tone) {
  for_rows(frame, [&](std::span<float> row) {
    if (tone)
      for (float& v : row) v = tone->at(v * factor);
    else
      for (float& v : row) v *= factor;
  });
}

void apply_channel_gains(HostFrame& frame, const std::array<float, 3>& gains) {
  for_rows(frame, [&](std::span<float> row) {
    for (std::size_t i = 0; i < row.size(); i += 3) {
      row[i] *= gains[0];
      row[i + 1] *= gains[1];
      row[i + 2] *= gains[2];
    }
  });
}

void compress_gamut(HostFrame& frame, std::uint32_t flags) {
  // Bit 0 switches the whole step on; the flags are handed on unchanged for the gamut code to read
  // the rest.
  if ((flags & 1u) == 0) return;
  static_assert(sizeof(Vec3) == 3 * sizeof(float), "a pixel is three packed floats");
  for_rows(frame, [&](std::span<float> row) {
    gamut::compress_gamut_pixels(std::span(reinterpret_cast<Vec3*>(row.data()), row.size() / 3), flags);
  });
}

HostFrame encode_srgb(const HostFrame& frame) {
  HostFrame out = HostFrame::uninitialised(frame.width(), frame.height());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, frame.height()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t y = r.begin(); y != r.end(); ++y) {
      const auto src = frame.row(y);
      auto dst = out.row(y);
      for (std::size_t i = 0; i < src.size(); ++i) {
        const float t = non_negative(src[i]);
        // The sRGB curve: a straight segment near black, then a power segment, so 0.18 encodes to
        // about 0.461. Negative values and NaN have already become 0, and anything above 1 is cut
        // to 1.
        const float e = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(t, 1.0f / 2.4f) - 0.055f;
        dst[i] = std::clamp(e, 0.0f, 1.0f);
      }
    }
  });
  return out;
}

Result<HostFrame> scan_convert(const HostFrame& densities, const film_data::Profile& profile, const ScanParams& params,
                               BufferPool& pool) {
  auto rgb = scan_frame(densities, profile, params.illuminant, params.levels, params.inversion.get(), pool);
  if (!rgb) return fail(rgb.error());
  // Gains and exposure are multiplications of light and need linear values. Gamut compression
  // follows the tone curve so that it sees the final colours, and it must precede the encoding,
  // which simply clips each channel.
  if (params.gains) apply_channel_gains(*rgb, *params.gains);
  if (exposure_tone_applies(params))
    apply_exposure_tone(*rgb, std::exp2(params.exposure_ev), params.tone_enabled ? &params.tone : nullptr);
  if ((params.gamut & 1u) != 0) {
    const auto t = Clock::now();
    compress_gamut(*rgb, params.gamut);
    scanner_logger()->debug("  [Scanner] Gamut compression ({}): {}ms",
                            (params.gamut & (1u << 8)) != 0 ? "Cam16Ucs" : "Oklab", whole_ms(t));
  }
  const auto t = Clock::now();
  HostFrame out = encode_srgb(*rgb);
  scanner_logger()->debug("  [Scanner] sRGB encoding: {}ms", whole_ms(t));
  return out;
}

BakePlan scanner_bake_plan(std::uint64_t nodes, bool linear) {
  return BakePlan{.prefix = "[Stage7 LUT]",
                  .bound_name = "max_density",
                  .image_name = "reference density image",
                  .computation = "scanner conversion",
                  .nodes = nodes,
                  .max_input = LUT_MAX_DENSITY,
                  .linear_axis = linear,
                  .parallel = false};
}

Result<Lut3D> bake_scanner_lut(std::uint64_t nodes, const film_data::Profile& profile, const ScanParams& params,
                               bool linear) {
  return bake_lut(scanner_bake_plan(nodes, linear), [&](const HostFrame& reference) -> Result<HostFrame> {
    auto pool = reference_pool(reference.width());
    // No inversion is passed: its exposure can jump where a channel's curve folds back, and
    // blending between table nodes would smear that jump. It has to run per pixel on what the
    // linear table returns.
    auto rgb = scan_frame(reference, profile, params.illuminant, params.levels, nullptr, *pool);
    if (!rgb) return fail(rgb.error());
    if (params.gains) apply_channel_gains(*rgb, *params.gains);
    // The linear table ends here, still in linear light and unclipped, so exposure, tone, gamut
    // compression and encoding remain to be done after the lookup.
    if (linear) return rgb;
    if (exposure_tone_applies(params))
      apply_exposure_tone(*rgb, std::exp2(params.exposure_ev), params.tone_enabled ? &params.tone : nullptr);
    compress_gamut(*rgb, params.gamut);
    return encode_srgb(*rgb);
  });
}

}  // namespace talvane::film_simulation
