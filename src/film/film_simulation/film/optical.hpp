#pragma once
// Optical effects on the film's linear exposure (one value per layer, mid grey 0.184):
// the highlight boost, which lifts values above a protected level before the spatial
// effects see them, and the lens blur, one Gaussian per channel whose sigma is given in
// micrometres on the film.
#include <optional>

#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/step.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation {

// e^t - t - 1, by its series below t = 0.5 (no cancellation), directly from there on.
float lift_term(float t);

// The boost curve of the settings, in stops: none (an identity) unless boost_ev > 0 and
// the ceiling 0.184 x 2^boost_ceiling_ev is above the protected level 0.184 x 2^protect_ev
// (a NaN fails both tests). A value at the ceiling is multiplied by 2^boost_ev.
std::optional<BoostCurve> boost_curve(float boost_ev, float boost_range, float protect_ev, float boost_ceiling_ev);

// Scales the pixel by (lift x L(t) + m) / m, m its largest value (NaN passed over) and
// t = min((m - protected level) x rate, t_max), when m exceeds the protected level: the
// level changes, hue and saturation do not.
void at_pixel(const BoostCurve& curve, float* pixel);

// The boost over the whole frame, in place.
void apply_highlight_boost(HostFrame& frame, float boost_ev, float boost_range, float protect_ev,
                           float boost_ceiling_ev);

// Each channel blurred by sigma = lens_blur_um / um_per_pixel pixels with two planes of
// `pool` (fitted to the frame's size); a copy when sigma is not above 0.
HostFrame apply_lens_blur(const HostFrame& frame, BufferPool& pool, float lens_blur_um, float um_per_pixel);

}  // namespace talvane::film_simulation
