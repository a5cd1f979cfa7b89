#pragma once
// Negative inversion: turns the scanned values of a negative back into a positive.
//
// The calibration exposes a grey ramp through the film and the scanner's exact host path,
// records per scanner channel how the scanned value (log10) depends on the layer's log
// exposure relative to mid-grey, and keeps that relation inverted as an InversionCurve.
// The per-pixel transfer reads each channel's exposure back from its scanned value (the
// reference channel first; its exposure picks the branch where another channel's curve
// folds back) and maps it through a print-like positive curve with a soft toe at the
// base exposure and a shoulder towards 1.
//
// The transfer runs on the host, per pixel, and is never baked into a table: the exposure
// read back from a scan jumps where a channel's response folds back on itself. A built
// NegativeInversion is read-only and is read by many threads at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

struct DirModel;

enum class InputCompression : std::uint8_t;

// x: log10 of one scanned channel value; y: the layer's log10 exposure relative to its
// mid-grey log exposure (0 is mid-grey).
struct CalibrationPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Contiguous calibration points along which x moves one way; at least two points, ordered
// by ascending x once calibrated, y strictly monotone.
using InversionRun = std::vector<CalibrationPoint>;

// A flat stretch of the ramp, where consecutive samples barely change their scan value.
struct InversionSpan {
  float x_lo = 0.0f;
  float x_hi = 0.0f;
  float y_lo = 0.0f;
  float y_hi = 0.0f;
};

// One scanner channel's calibrated curve: at least one run, at least four points in its
// runs together.
struct InversionCurve {
  std::vector<InversionRun> runs;
  std::vector<InversionSpan> spans;

  // Exactly one run and no spans.
  bool is_single_valued() const { return runs.size() == 1 && spans.empty(); }

  // The exposure at log scan value x. A single-valued curve reads its run; otherwise each
  // run and each span covering x offers an exposure, and the one nearest the hint wins
  // (ties keep the earlier, runs before spans); when nothing covers x, the nearest run end
  // wins. Stops the program when nothing is offered at all.
  float at(float x, float hint) const;
};

// The piecewise-linear y at x over points sorted by ascending x (non-empty): an exact hit
// gives that point's y, beyond the ends the end values. A NaN in a comparison stops the
// program.
float interp_sorted(std::span<const CalibrationPoint> points, float x);

// The negative block of the scanner settings.
struct NegativeInversionSettings {
  float negative_contrast = 1.5f;    // slope of the positive curve in log exposure
  float negative_exposure_ev = 0.0f;
  bool negative_shadow_ramp = true;
  float negative_flare = 0.0f;       // a fraction of full scale
};

// The calibration of one render.
struct NegativeInversion {
  std::array<InversionCurve, 3> curves;  // scanner channels R, G, B
  std::uint64_t fingerprint = 0;         // of the calibration's inputs
  std::uint32_t reference = 0;           // the single-valued channel read first
  float contrast = 1.5f;
  float shadow = 0.0f;                   // weight of the shadow ramp: 0.35 or 0
  float exposure = 0.0f;                 // log10 units
  float midgray_level = 0.184f;          // M, the positive level of mid-grey
  std::array<float, 3> base_level{};     // B, the positive level of each base exposure
  std::array<float, 3> toe_width{};      // 0.37 B
  std::array<float, 3> gain{};           // keeps mid-grey at M
  float flare = 0.0f;                    // in [0, 0.01]

  // The three relative log exposures read back from one pixel of linear scanner values.
  std::array<float, 3> log_exposures(const std::array<float, 3>& scanned) const;

  // The whole transfer, in place, on interleaved R, G, B triples.
  void apply(std::span<float> pixels) const;
};

// The positive curve's pieces, exposed for tests.
// A ramp in log10 units whose slope falls linearly from 1 at -log10 8 to 0 at log10 4.
float shadow_ramp_curve(float x);
// Identity up to 0.8, then towards 1 without reaching it.
float soft_shoulder(float v);
// P(d) = 0.184 x 10^(contrast d + shadow r(d)).
float positive_curve(float contrast, float shadow, float d);

// A 1 x 65 ramp of log exposures relative to each layer's mid-grey: sample j is start +
// step j, reaching from 0.3 below the lowest start of the film's curves to their highest
// end.
struct CalibrationRamp {
  static constexpr std::size_t SAMPLES = 65;
  float start = 0.0f;
  float step = 0.0f;
};
CalibrationRamp calibration_ramp(std::span<const float> log_exposure_axis, const std::array<float, 3>& midgray);

// A height x width frame whose value at column j, channel c is (base[c] + offset) +
// slope j.
HostFrame ramp_frame(std::size_t height, std::size_t width, const std::array<float, 3>& base, float offset,
                     float slope);
// A height x width frame holding value c in channel c of every pixel.
HostFrame channel_frame(std::size_t height, std::size_t width, const std::array<float, 3>& values);

// The DIR couplers of a calibration, with their fingerprint.
struct CalibrationCouplers {
  const DirModel* model = nullptr;
  std::uint64_t fingerprint = 0;
};

// What the calibration's result depends on, besides the scan itself.
struct InversionInputs {
  std::uint64_t film_fingerprint = 0;  // profile_fingerprint of the film
  std::string_view scan_illuminant;
  std::optional<std::string_view> exposure_illuminant;
  bool adaptation = false;
  std::uint8_t input_mode = 0;
  std::optional<std::uint64_t> couplers_fingerprint;
  NegativeInversionSettings settings;
};
std::uint64_t inversion_fingerprint(const InversionInputs& inputs);

// Steps after the ramp has been scanned: `scan` is the 1 x 65 frame of linear scanner
// values of `ramp`. Fails, naming `stock`, when a channel does not respond as a negative,
// when no channel is single-valued, or when a channel's toe reaches mid-grey.
Result<NegativeInversion> invert_scanned_ramp(std::string_view stock, const CalibrationRamp& ramp,
                                              const HostFrame& scan, const NegativeInversionSettings& settings,
                                              std::uint64_t fingerprint);

// The calibration of one render: the log exposures of a mid-grey patch under the exposure
// illuminant (the film's own when none), a ramp around them developed by the film (with
// the couplers' inhibition when given) and read by the scanner's exact host path under
// `scan_illuminant`, inverted. The errors of the mid-grey exposure and of the scan are
// returned unchanged.
Result<NegativeInversion> calibrate_negative_inversion(const film_data::Profile& film,
                                                       std::string_view scan_illuminant,
                                                       std::optional<std::string_view> exposure_illuminant,
                                                       bool adaptation_surface, InputCompression input_mode,
                                                       std::optional<CalibrationCouplers> couplers,
                                                       const NegativeInversionSettings& settings);

}  // namespace talvane::film_simulation
