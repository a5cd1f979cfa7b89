/*
 * Learns from one scanned exposure ramp how a film answers light, then runs that relation
 * backwards to turn scanned negatives into positives. Calibration exposes and scans a ramp placed
 * around the film's midgray, splits each channel's response into monotonic runs and flat spans,
 * chooses a reference channel and derives the tone constants. Applying it takes each pixel through
 * log10, the inverse curves, the contrast curve, a soft toe, a gain, a shoulder and flare, in
 * place. The reference channel is read first because its exposure settles ambiguous readings in
 * the other two.
 */
#include "film_simulation/scan/negative_inversion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "film_data/profile.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "util/assert.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation {

namespace {

// ln(1 + e^0), the softplus value at the base level. Subtracting it makes the film base come out
// as exactly 0.
constexpr float LN_2 = 0.6931472f;
constexpr float SHADOW_WEIGHT = 0.35f;
constexpr float TOE_SHARE = 0.37f;  // toe width as a share of the base level
// log10 2: one stop doubles the exposure.
constexpr float EV_TO_LOG10 = 0.30103f;
constexpr float MAX_FLARE = 0.01f;
constexpr float SOFTPLUS_LIMIT = 20.0f;  // above it ln(1 + e^t) is taken as t
constexpr float SCAN_FLOOR = 1e-6f;

// Shadow ramp: slope 1 below -log10 8, 0 above log10 4, linear in between.
constexpr float RAMP_LOW = -0.90309f;
constexpr float RAMP_HIGH = 0.60206f;
constexpr float RAMP_SPAN = 1.5051501f;   // RAMP_HIGH - RAMP_LOW
constexpr float RAMP_TOP = 0.120412f;     // the ramp's value at RAMP_HIGH
constexpr float RAMP_BOTTOM = 0.632163f;  // minus the ramp's value at RAMP_LOW

constexpr float SHOULDER_KNEE = 0.8f;

// At t = 20 the exact value exceeds t by about 2e-9, less than a float can show there. Skipping
// the exponential also avoids its overflow near t = 88.
float softplus_above_20(float t) { return t <= SOFTPLUS_LIMIT ? std::log(1.0f + std::exp(t)) : t; }

// The value one channel of a scanned pixel gives the curves: log10, floored at 1e-6 (NaN
// included).
float log_scan(float v) { return std::log10(v > SCAN_FLOOR ? v : SCAN_FLOOR); }

// Hashes the bit pattern, low byte first on any host. Values that compare equal but differ in
// bits, such as 0 and -0, therefore hash differently.
void write_f32_bits(SipHasher13& h, float v) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  h.write(bytes, 4);
}

std::string not_a_negative(std::string_view stock, std::size_t channel) {
  return fmt::format("'{}' channel {} does not respond as a negative; nothing to invert", stock, channel);
}

// The channel's (log10 scan, relative exposure) pairs; non-positive and NaN scans are left
// out.
std::vector<CalibrationPoint> scan_points(const CalibrationRamp& ramp, const HostFrame& scan, std::size_t channel) {
  std::vector<CalibrationPoint> points;
  points.reserve(CalibrationRamp::SAMPLES);
  for (std::size_t j = 0; j < CalibrationRamp::SAMPLES; ++j) {
    const float v = scan.at(0, j, channel);
    // y is relative to midgray, so 0 is the grey itself. It is computed from j, so a sample left
    // out does not shift the exposures of the later ones.
    if (v > 0.0f) points.push_back({std::log10(v), ramp.start + ramp.step * static_cast<float>(j)});
  }
  return points;
}

float sign_of(float dx) { return std::isnan(dx) ? dx : std::copysign(1.0f, dx); }

// Both lists are in sample order, that is by rising exposure. On a negative x usually falls along
// a run, and the caller reverses such runs before they are searched.
struct Split {
  std::vector<InversionRun> runs;
  std::vector<InversionSpan> spans;
};

// Runs where x keeps one direction, spans where consecutive samples move less than eps.
Split split_runs(const std::vector<CalibrationPoint>& points, float eps) {
  Split out;
  InversionRun run;
  float direction = 0.0f;
  std::optional<InversionSpan> span;
  // With x = -1.0, -1.2, -1.2, -1.1 the first step opens a falling run, the flat step closes it
  // and opens a span, and the last step closes the span and opens a rising run: two runs and one
  // span.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const CalibrationPoint a = points[i];
    const CalibrationPoint b = points[i + 1];
    const float dx = b.x - a.x;
    if (std::abs(dx) < eps) {
      // The exchange leaves the run empty, which is how the code below knows that no run is open.
      if (!run.empty()) out.runs.push_back(std::exchange(run, {}));
      if (!span) span = InversionSpan{a.x, a.x, a.y, a.y};
      span->x_lo = std::min(span->x_lo, b.x);
      span->x_hi = std::max(span->x_hi, b.x);
      span->y_lo = std::min(span->y_lo, b.y);
      span->y_hi = std::max(span->y_hi, b.y);
      continue;
    }
    if (span) out.spans.push_back(*std::exchange(span, std::nullopt));
    const float sign = sign_of(dx);
    if (run.empty()) {
      run.push_back(a);
      direction = sign;
    } else if (sign != direction) {
      out.runs.push_back(std::exchange(run, {}));
      // The turning sample ends the old run and also starts the new one, so no gap in x opens at a
      // fold.
      run.push_back(a);
      direction = sign;
    }
    run.push_back(b);
  }
  if (span) out.spans.push_back(*span);
  if (!run.empty()) out.runs.push_back(std::move(run));
  return out;
}

// Spans that some run overlaps in x by more than min_overlap, in their order.
std::vector<InversionSpan> keep_overlapping_spans(const std::vector<InversionSpan>& spans,
                                                  const std::vector<InversionRun>& runs, float min_overlap) {
  std::vector<InversionSpan> kept;
  for (const InversionSpan& s : spans) {
    const bool overlaps = std::any_of(runs.begin(), runs.end(), [&](const InversionRun& r) {
      // Front and back are taken as the low and high ends, so the runs must already ascend in x. A
      // plateau that merely continues a run shares one x with it, overlaps by 0 and is dropped;
      // the run's end value then stands for it.
      return std::min(s.x_hi, r.back().x) - std::max(s.x_lo, r.front().x) > min_overlap;
    });
    if (overlaps) kept.push_back(s);
  }
  return kept;
}

// The lowest exposure the curve can return. Exposure rises or falls steadily along a run, so its
// two ends are enough. With a positive contrast this keeps calibrated pixels from landing below
// the base level.
float base_log_exposure(const InversionCurve& curve) {
  float base = std::numeric_limits<float>::infinity();
  for (const InversionRun& r : curve.runs) base = std::min({base, r.front().y, r.back().y});
  for (const InversionSpan& s : curve.spans) base = std::min(base, s.y_lo);
  return base;
}

}  // namespace

// The curve is 0 at x = 0, so the shadow weight leaves midgray where it is. Its slope, (0.602 - x)
// / 1.505 in the middle part, meets the neighbours at 1 and 0, so there is no kink at either
// joint.
float shadow_ramp_curve(float x) {
  if (x >= RAMP_HIGH) return RAMP_TOP;
  if (x >= RAMP_LOW) return (-0.5f * x * x + RAMP_HIGH * x) / RAMP_SPAN;
  return x + -RAMP_LOW - RAMP_BOTTOM;
}

float soft_shoulder(float v) {
  constexpr float headroom = 1.0f - SHOULDER_KNEE;
  if (v <= SHOULDER_KNEE) return v;
  // Slope 1 at the knee makes the joint smooth, and finite results stay at or below 1: v = 1.0
  // gives u = 1 and 0.8 + 0.2 x 0.5 = 0.9.
  const float u = (v - SHOULDER_KNEE) / headroom;
  return SHOULDER_KNEE + headroom * u / (u + 1.0f);
}

// d is log exposure relative to the grey: 0 gives 0.184 at any contrast, and 0.30103 at contrast 1
// without the ramp gives 0.368.
float positive_curve(float contrast, float shadow, float d) {
  return MIDGRAY * std::pow(10.0f, contrast * d + shadow * shadow_ramp_curve(d));
}

float interp_sorted(std::span<const CalibrationPoint> points, float x) {
  TALVANE_ASSERT(!points.empty(), "an interpolated run holds points");
  // The first point whose x is not below the query; every comparison is between finite
  // values.
  std::size_t lo = 0;
  std::size_t hi = points.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const float px = points[mid].x;
    TALVANE_ASSERT(!std::isnan(px) && !std::isnan(x), "scans are finite");
    if (px < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  // An exact hit returns the stored value. Queries beyond either end take that end's value, so
  // nothing is extrapolated.
  if (lo < points.size() && points[lo].x == x) return points[lo].y;
  if (lo == 0) return points.front().y;
  if (lo == points.size()) return points.back().y;
  const CalibrationPoint p0 = points[lo - 1];
  const CalibrationPoint p1 = points[lo];
  // The divisor is not 0, since p0.x is below the query and p1.x above it. Between (-2, 1) and
  // (-1, 0) the query -1.25 gives 1 - 0.75 = 0.25.
  return p0.y + (p1.y - p0.y) * (x - p0.x) / (p1.x - p0.x);
}

// On a folded curve one scan value can stem from several exposures. Every run and span containing
// x offers a candidate, and the one nearest the hint wins; ends of runs that miss x count only
// when nothing contains it.
float InversionCurve::at(float x, float hint) const {
  if (spans.empty() && runs.size() == 1) return interp_sorted(runs.front(), x);
  constexpr float none = std::numeric_limits<float>::infinity();
  float inside = 0.0f;
  float inside_distance = none;
  bool has_inside = false;
  float outside = 0.0f;
  float outside_distance = none;
  bool has_outside = false;
  // The strict comparison keeps the earlier candidate on a tie. Distances inside are measured in
  // exposure from the hint, those outside in x from the run's end, so the two groups are kept
  // apart.
  const auto offer = [](float y, float d, float& best, float& best_distance, bool& has) {
    if (!has || d < best_distance) {
      best = y;
      best_distance = d;
      has = true;
    }
  };
  for (const InversionRun& run : runs) {
    const CalibrationPoint first = run.front();
    const CalibrationPoint last = run.back();
    TALVANE_ASSERT(first.x <= last.x, "min > max, or either was NaN");
    if (x < first.x) {
      offer(first.y, std::abs(x - first.x), outside, outside_distance, has_outside);
    } else if (x > last.x) {
      offer(last.y, std::abs(x - last.x), outside, outside_distance, has_outside);
    } else {
      const float y = interp_sorted(run, x);
      offer(y, std::abs(y - hint), inside, inside_distance, has_inside);
    }
  }
  for (const InversionSpan& s : spans) {
    TALVANE_ASSERT(s.x_lo <= s.x_hi && s.y_lo <= s.y_hi, "min > max, or either was NaN");
    if (s.x_lo <= x && x <= s.x_hi) {
      // Within a flat span the scan cannot tell exposures apart, so the hint itself is used,
      // limited to the span. Hint 0.5 in a span of 0.2 to 0.4 offers 0.4 at distance 0.1; a run
      // offering 0.45 would win.
      const float y = std::clamp(hint, s.y_lo, s.y_hi);
      offer(y, std::abs(y - hint), inside, inside_distance, has_inside);
    }
  }
  if (has_inside) return inside;
  if (!has_outside) fatal("a calibrated channel keeps at least one run");
  return outside;
}

std::array<float, 3> NegativeInversion::log_exposures(const std::array<float, 3>& scanned) const {
  std::array<float, 3> y{};
  // The reference was picked among curves accepted as single-valued, so it is read with a hint of
  // 0. It must come first because the others take its result as their hint.
  y[reference] = curves[reference].at(log_scan(scanned[reference]), 0.0f);
  for (std::uint32_t c = 0; c < 3; ++c)
    if (c != reference) y[c] = curves[c].at(log_scan(scanned[c]), y[reference]);
  return y;
}

void NegativeInversion::apply(std::span<float> pixels) const {
  TALVANE_ASSERT(pixels.size() % 3 == 0, "an inverted pixel group holds whole R, G, B triples");
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    const std::array<float, 3> y = log_exposures({pixels[i], pixels[i + 1], pixels[i + 2]});
    for (std::size_t c = 0; c < 3; ++c) {
      const float h = positive_curve(contrast, shadow, y[c] + exposure);
      // Toe: at the base level t is ln 2 and the next line yields 0. Well above the base the curve
      // is nearly a straight line, shifted down by the toe width times ln 2.
      const float t = softplus_above_20((h - base_level[c]) / toe_width[c]);
      const float w = soft_shoulder(toe_width[c] * (t - LN_2) * gain[c]);
      // Flare lifts black to the flare value and leaves 1 at 1: with 0.005, a 0.184 becomes 0.188.
      pixels[i + c] = w * (1.0f - flare) + flare;
    }
  }
}

// Finds offsets from midgray that cover the whole axis in every channel. With an axis of -3 to 1
// and midgrays -1.0, -1.2 and -0.9, start is -2.1 and end 2.2; the extra 0.3 lowers start to -2.4,
// and the step is 4.6 / 64 = 0.0719. fmin and fmax pass over NaN entries.
CalibrationRamp calibration_ramp(std::span<const float> log_exposure_axis, const std::array<float, 3>& midgray) {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  for (const float x : log_exposure_axis) {
    lo = std::fmin(lo, x);
    hi = std::fmax(hi, x);
  }
  float start = std::numeric_limits<float>::infinity();
  float end = -std::numeric_limits<float>::infinity();
  for (const float m : midgray) {
    start = std::fmin(start, lo - m);
    end = std::fmax(end, hi - m);
  }
  start -= 0.3f;
  return {start, (end - start) / static_cast<float>(CalibrationRamp::SAMPLES - 1)};
}

HostFrame ramp_frame(std::size_t height, std::size_t width, const std::array<float, 3>& base, float offset,
                     float slope) {
  HostFrame frame = HostFrame::uninitialised(width, height);
  // All channels move by the same offset from their own midgray, so the ramp is a scale of greys.
  // Each value is computed from x, not accumulated, and matches the exposure scan_points assigns
  // to that sample.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t c = 0; c < 3; ++c) frame.at(y, x, c) = (base[c] + offset) + slope * static_cast<float>(x);
  return frame;
}

HostFrame channel_frame(std::size_t height, std::size_t width, const std::array<float, 3>& values) {
  HostFrame frame = HostFrame::uninitialised(width, height);
  std::span<float> v = frame.values();
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = values[i % 3];
  return frame;
}

std::uint64_t inversion_fingerprint(const InversionInputs& in) {
  SipHasher13 h;
  h.write_u64(in.film_fingerprint);
  h.write_str(in.scan_illuminant);
  // The byte 0xFF cannot occur in UTF-8 text, so it marks the string's end and adjacent fields
  // cannot run together. Optional inputs are preceded by a flag, which separates an absent coupler
  // fingerprint from one equal to 0.
  h.write_u8(0xFF);
  h.write_u64(in.exposure_illuminant ? 1 : 0);
  if (in.exposure_illuminant) {
    h.write_str(*in.exposure_illuminant);
    h.write_u8(0xFF);
  }
  h.write_u8(in.adaptation ? 1 : 0);
  h.write_u64(in.input_mode);
  h.write_u64(in.couplers_fingerprint ? 1 : 0);
  if (in.couplers_fingerprint) h.write_u64(*in.couplers_fingerprint);
  write_f32_bits(h, in.settings.negative_contrast);
  write_f32_bits(h, in.settings.negative_exposure_ev);
  h.write_u8(in.settings.negative_shadow_ramp ? 1 : 0);
  write_f32_bits(h, in.settings.negative_flare);
  return h.finish();
}

Result<NegativeInversion> invert_scanned_ramp(std::string_view stock, const CalibrationRamp& ramp,
                                              const HostFrame& scan, const NegativeInversionSettings& settings,
                                              std::uint64_t fingerprint) {
  TALVANE_ASSERT(scan.height() == 1 && scan.width() == CalibrationRamp::SAMPLES,
                 "the scanned calibration ramp is 1 x 65");
  NegativeInversion inv;
  std::array<float, 3> base{};
  // A step counts as flat when log10 scan changes by less than 0.04 per unit of log exposure; a
  // ramp step of 0.0719 gives an eps of 0.0029.
  const float eps = 0.04f * ramp.step;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::vector<CalibrationPoint> points = scan_points(ramp, scan, c);
    if (points.size() < 2) return fail(not_a_negative(stock, c));
    Split split = split_runs(points, eps);
    std::size_t point_count = 0;
    for (InversionRun& r : split.runs) {
      // Ascending x is required by the binary search, the overlap test and InversionCurve::at, so
      // this has to precede all three.
      if (r.front().x > r.back().x) std::reverse(r.begin(), r.end());
      point_count += r.size();
    }
    if (split.runs.empty() || point_count < 4) return fail(not_a_negative(stock, c));
    // The spans are filtered while split.runs is still filled; the next line moves the runs away.
    inv.curves[c].spans = keep_overlapping_spans(split.spans, split.runs, eps / 4.0f);
    inv.curves[c].runs = std::move(split.runs);
    base[c] = base_log_exposure(inv.curves[c]);
  }

  std::optional<std::uint32_t> reference;
  float widest = 0.0f;
  for (std::uint32_t c = 0; c < 3; ++c) {
    const InversionCurve& curve = inv.curves[c];
    if (!curve.is_single_valued()) continue;
    const float range = std::abs(curve.runs.front().front().y - curve.runs.front().back().y);
    TALVANE_ASSERT(!std::isnan(range), "spans are finite");
    // The single-valued channel covering the widest exposure range becomes the reference, and a
    // tie goes to the later channel.
    if (!reference || range >= widest) {
      reference = c;
      widest = range;
    }
  }
  if (!reference)
    return fail(fmt::format("'{}' has no single-valued channel under this light; nothing to resolve a fold against",
                            stock));
  inv.reference = *reference;

  inv.fingerprint = fingerprint;
  inv.contrast = settings.negative_contrast;
  inv.shadow = settings.negative_shadow_ramp ? SHADOW_WEIGHT : 0.0f;
  inv.exposure = settings.negative_exposure_ev * EV_TO_LOG10;
  // Limits flare to 0 through 0.01, so 0.5 becomes 0.01. With this argument order a NaN setting
  // ends as 0.
  inv.flare = std::min(MAX_FLARE, std::max(0.0f, settings.negative_flare));
  inv.midgray_level = positive_curve(inv.contrast, inv.shadow, inv.exposure);
  for (std::size_t c = 0; c < 3; ++c) {
    inv.base_level[c] = positive_curve(inv.contrast, inv.shadow, base[c] + inv.exposure);
    inv.toe_width[c] = TOE_SHARE * inv.base_level[c];
    const float t = softplus_above_20((inv.midgray_level - inv.base_level[c]) / inv.toe_width[c]);
    const float den = inv.toe_width[c] * (t - LN_2);
    // Softplus exceeds ln 2 only for a positive argument, so a midgray level at or below the base
    // level fails here, before the division.
    if (den <= 0.0f)
      return fail(fmt::format(
          "'{}' channel {}: the toe reaches midgray; the film's base and midgray scans are not separable", stock, c));
    // Restores midgray to its level after the toe. A base of 0.01 has a toe of 0.0037; midgray
    // 0.184 gives t = 47.03, den = 0.1714 and a gain of about 1.073.
    inv.gain[c] = inv.midgray_level / den;
  }
  return inv;
}

Result<NegativeInversion> calibrate_negative_inversion(const film_data::Profile& film,
                                                       std::string_view scan_illuminant,
                                                       std::optional<std::string_view> exposure_illuminant,
                                                       bool adaptation_surface, InputCompression input_mode,
                                                       std::optional<CalibrationCouplers> couplers,
                                                       const NegativeInversionSettings& settings) {
  // The order is fixed by the data: midgray places the ramp, the ramp sets the exposures, and
  // their scan is inverted. The first error ends the calibration and is returned unchanged.
  const Result<std::array<float, 3>> midgray =
      midgray_log_exposure(film, exposure_illuminant, adaptation_surface, input_mode);
  if (!midgray) return fail(midgray.error());
  const CalibrationRamp ramp = calibration_ramp(film.data.log_exposure, *midgray);
  const HostFrame exposures = ramp_frame(1, CalibrationRamp::SAMPLES, *midgray, ramp.start, ramp.step);
  const Result<HostFrame> scan = scan_patch(film, scan_illuminant, exposures, couplers ? couplers->model : nullptr);
  if (!scan) return fail(scan.error());
  const InversionInputs inputs{profile_fingerprint(film),
                               scan_illuminant,
                               exposure_illuminant,
                               adaptation_surface,
                               static_cast<std::uint8_t>(input_mode),
                               couplers ? std::optional<std::uint64_t>(couplers->fingerprint) : std::nullopt,
                               settings};
  return invert_scanned_ramp(film.info.stock, ramp, *scan, settings, inversion_fingerprint(inputs));
}

}  // namespace talvane::film_simulation
