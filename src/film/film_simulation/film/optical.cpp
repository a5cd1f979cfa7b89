/*
 * Builds a highlight curve from settings in stops and applies it to a frame in place, and blurs a
 * frame channel by channel into a new one. The curve is built once per frame and then read by all
 * the pixel tasks. Its scaling divides by the same lift function that the pixels later multiply
 * by, so the two uses have to stay in step.
 */
#include "film_simulation/film/optical.hpp"

#include <cmath>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "film_simulation/film/blur.hpp"

namespace talvane::film_simulation {

namespace {

constexpr float kMidGrey = 0.184f;  // the reference exposure

}  // namespace

float lift_term(float t) {
  if (t >= 0.5f) return std::exp(t) - t - 1.0f;
  // Nested form, from the highest coefficient down to 1/2. The first term left out, t^8/40320, is
  // below 1e-7 at t = 0.5, where the result is near 0.149.
  float s = 0.0001984127f;  // 1/5040
  s = s * t + 0.0013888889f;
  s = s * t + 0.008333334f;
  s = s * t + 0.041666668f;
  s = s * t + 0.16666667f;
  s = s * t + 0.5f;
  return s * t * t;
}

std::optional<BoostCurve> boost_curve(float boost_ev, float boost_range, float protect_ev, float boost_ceiling_ev) {
  if (!(boost_ev > 0.0f)) return std::nullopt;  // NaN boosts nothing too
  const float ceiling = kMidGrey * std::exp2(boost_ceiling_ev);
  const float protected_level = kMidGrey * std::exp2(protect_ev);
  if (!(ceiling > protected_level)) return std::nullopt;
  const float k = std::pow(28.0f, 1.0f - boost_range);
  const float t_max = (1.0f - protected_level / ceiling) * k;
  const float rate = k / ceiling;
  // Makes the amount added at the ceiling (2^boost_ev − 1) x ceiling: one stop at a ceiling of
  // 47.1 adds 47.1.
  const float lift = (std::exp2(boost_ev) - 1.0f) * ceiling / lift_term(t_max);
  return BoostCurve{protected_level, rate, t_max, lift};
}

void at_pixel(const BoostCurve& curve, float* pixel) {
  const float m = std::fmax(std::fmax(pixel[0], pixel[1]), pixel[2]);
  if (curve.protected_level >= m) return;
  // Past the ceiling the added amount stays constant, so the factor sinks towards 1: one stop
  // gives 2 at the ceiling and 1.5 at twice that level.
  const float t = std::fmin((m - curve.protected_level) * curve.rate, curve.t_max);
  const float factor = (curve.lift * lift_term(t) + m) / m;
  for (int c = 0; c < 3; ++c) pixel[c] *= factor;
}

void apply_highlight_boost(HostFrame& frame, float boost_ev, float boost_range, float protect_ev,
                           float boost_ceiling_ev) {
  const std::optional<BoostCurve> curve = boost_curve(boost_ev, boost_range, protect_ev, boost_ceiling_ev);
  if (!curve) return;
  float* values = frame.values().data();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, frame.pixel_count(), 4096),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) at_pixel(*curve, values + 3 * i);
                    });
}

HostFrame apply_lens_blur(const HostFrame& frame, BufferPool& pool, float lens_blur_um, float um_per_pixel) {
  const float sigma = lens_blur_um / um_per_pixel;
  if (!(sigma > 0.0f)) return frame.clone();
  HostFrame out = HostFrame::uninitialised(frame.width(), frame.height());
  Plane temp = pool.take_temp_2d();
  Plane blurred = pool.take_temp_2d();
  // All channels share the plane `blurred`, so each copy into the interleaved output must end
  // before the next blur; parallel_for returns only then.
  for (std::size_t c = 0; c < 3; ++c) {
    blur_into(PlaneView::channel(frame, c), temp, blurred, sigma, 4.0f);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, frame.height()), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t y = r.begin(); y != r.end(); ++y) {
        const float* src = blurred.values.data() + y * blurred.width;
        const auto row = out.row(y);
        for (std::size_t x = 0; x < frame.width(); ++x) row[3 * x + c] = src[x];
      }
    });
  }
  pool.give_temp_2d(std::move(temp));
  pool.give_temp_2d(std::move(blurred));
  return out;
}

}  // namespace talvane::film_simulation
