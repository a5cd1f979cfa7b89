#pragma once
// Stage 10: reads the densities that reach it into output colour: XYZ under the scan
// illuminant, print black and white, linear sRGB, negative inversion, tone curve, gamut
// compression, sRGB encoding. Never an identity stage; it measures its input when the
// run asks for a scan analysis.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "film_simulation/stages/shared_settings.hpp"
#include "gamut/gamut_compression.hpp"
#include "record/field.hpp"
#include "settings/forms.hpp"
#include "util/lru_cache.hpp"
#include "util/result.hpp"

namespace talvane::image_processing {
class HostFrame;
}  // namespace talvane::image_processing

namespace talvane::film_simulation {
using image_processing::HostFrame;
class Stage;
class StageCache;
class BufferPool;
struct Lut3D;
struct KeyedTable;
struct ScanParams;
struct ToneCurve;
struct RunContext;
}  // namespace talvane::film_simulation

namespace talvane::film_simulation::stages {

using gamut::GamutCompression;
using gamut::GamutSpace;

struct ScannerSettings {
  static constexpr std::string_view stage_name = "Stage 10: Scanner Conversion";

  float slide_exposure_ev = 0.0f;
  float tone_pivot_source = 0.46f;  // sRGB-encoded pivot level
  float tone_pivot_offset_ev = 0.0f;
  float tone_contrast = 1.0f;
  float tone_shoulder = 1.0f;
  float tone_toe = 1.0f;
  bool correct_black = false;
  bool correct_white = false;
  float reference_black = 0.01f;
  float reference_white = 0.98f;
  GamutCompression gamut;
  float negative_contrast = 1.5f;
  float negative_exposure_ev = 0.0f;
  bool negative_shadow_ramp = true;
  float negative_flare = 0.0f;
  LutParams lut{true, LutResolution::Medium, LutInterpolation::Tetrahedral};

  void set_fast(bool fast) { lut.enabled = fast; }

  static constexpr json::Form json_form = settings::lenient_form("ScannerSettings");

  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(slide_exposure_ev, "slide_exposure_ev"));
    v(field(tone_pivot_source, "tone_pivot_source"));
    v(field(tone_pivot_offset_ev, "tone_pivot_offset_ev"));
    v(field(tone_contrast, "tone_contrast"));
    v(field(tone_shoulder, "tone_shoulder"));
    v(field(tone_toe, "tone_toe"));
    v(field(correct_black, "correct_black"));
    v(field(correct_white, "correct_white"));
    v(field(reference_black, "reference_black"));
    v(field(reference_white, "reference_white"));
    v(field(gamut, "gamut"));
    v(field(negative_contrast, "negative_contrast"));
    v(field(negative_exposure_ev, "negative_exposure_ev"));
    v(field(negative_shadow_ramp, "negative_shadow_ramp"));
    v(field(negative_flare, "negative_flare"));
    v(field(lut, "lut"));
  }
};

// The key of a Stage 10 table: the scanned stock, the settings the baked conversion reads
// (with an inversion present the table stops at linear RGB, so the tone, negative and
// gamut settings but the gamut switch enter as zeros), the resolution, the print levels,
// whether an inversion is present and the channel gains. The interpolation does not
// enter: one table serves both reads.
std::uint64_t scanner_lut_key_hash(const ScannerSettings& settings, const ScanParams& params);

// The key of a linear-scan table: the stock, the scan light, the print levels and the
// channel gains.
std::uint64_t linear_scan_lut_key_hash(const ScanParams& params);

// The Stage 10 table from `tables`, or read from the table store, or baked (linear
// exactly when an inversion is present), and put there; the baker's error otherwise. A
// bake goes to the table store with `keep` (the runs that keep no outputs: a window's
// renders would write one at every step of a slider).
Result<KeyedTable> get_or_bake_scanner_table(LruCache<std::uint64_t, Lut3D>& tables, const ScannerSettings& settings,
                                             const ScanParams& params, bool keep = false);

// The 36³ linear table of scan analysis from `tables`, or baked and put there; none when
// the bake fails (after a warning).
std::shared_ptr<const Lut3D> get_or_bake_linear_scan_table(LruCache<std::uint64_t, Lut3D>& tables, std::uint64_t key,
                                                           const ScanParams& params);

// The host conversion: exact with the table off; else the table, followed with an
// inversion present by the inversion, exposure and tone, gamut compression and encoding.
// The table is read into `into` when given, which may be the densities themselves.
Result<HostFrame> convert_on_host(LruCache<std::uint64_t, Lut3D>& tables, const ScannerSettings& settings,
                                  const ScanParams& params, const HostFrame& densities, BufferPool& pool,
                                  HostFrame* into = nullptr, bool keep = false);

// `tables` and `linear_scan_tables` are the process-wide table caches; the stage's two
// device table caches, its histogram cache and its histogram block cache get `capacity`.
std::unique_ptr<Stage> make_scanner_stage(std::shared_ptr<StageCache> output_cache,
                                          std::shared_ptr<LruCache<std::uint64_t, Lut3D>> tables,
                                          std::shared_ptr<LruCache<std::uint64_t, Lut3D>> linear_scan_tables,
                                          std::size_t capacity);

}  // namespace talvane::film_simulation::stages

namespace talvane::film_simulation {

ScanParams build_scan_params(const RunContext& run, const stages::ScannerSettings& settings);

// The settings' tone curve: the pivot source decoded from sRGB, the pivot that value
// moved by the offset in stops and held to 0.002..0.9, the contrast as the slope.
ToneCurve tone_curve_of(const stages::ScannerSettings& settings);

}  // namespace talvane::film_simulation
