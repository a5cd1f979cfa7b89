#pragma once
// A print material's or reversal film's channel crossover, and a print material's dark
// end, taken out of its density curves. The crossover: where equal exposures of the three
// layers should give a neutral but the measured curves put one channel's toe or shoulder
// ahead of the others, the curves are moved along log exposure by a smooth function of
// their density, so that a neutral series of exposures reads neutral under the stock's
// viewing light. The dark end: see neutralise_dark_end.
//
// Works on the curves as dye amounts (after the crosstalk unmixing), in double precision.
#include <array>
#include <ostream>

#include "profile_generator/dye_mix.hpp"
#include "profile_generator/measured_profile.hpp"

namespace talvane::profile_generator {

// The largest shift of a curve, in log exposure; a reversal film's may be what its data
// asks for, up to kMaxReversalShift.
inline constexpr double kMaxCrossoverShift = 0.1;
inline constexpr double kMaxReversalShift = 0.25;

// The neutral series: equal log exposures of the three layers from `from` to `to`. A
// print material's series is anchored: its shifts are zero at log exposure 0, where the
// enlarger's filtration already makes mid grey neutral, so only the crossover moves. A
// reversal film's is not: nothing filters a slide, so its mid grey is made neutral too.
struct CrossoverSeries {
  double from = -1.0;
  double to = 1.0;
  double step = 0.01;
  bool anchored = true;
  // Without `bound_by_data`, no curve moves by more than `bound`; with it, the bound is the
  // largest shift the smoothed series asks for, within [bound, kMaxReversalShift].
  double bound = kMaxCrossoverShift;
  bool bound_by_data = false;
};

struct CrossoverOutcome {
  std::array<double, 3> largest_shift{};  // per channel, signed, log exposure
  double bound = 0.0;                     // the bound the shifts were held to
  // The largest channel spread of the series, in 8-bit sRGB levels, over the steps where
  // a neutral can be had at all (none beyond the lowest channel's maximum density).
  double spread_before = 0.0;
  double spread_after = 0.0;
  bool applied = false;  // false when not even the series' middle step could be made neutral
};

// Moves the red and blue curves of `p` (rising for a print material, falling for a
// reversal film) and prints what it did.
CrossoverOutcome neutralise_crossover(MeasuredProfile& p, const DyeMixColour& colour, const CrossoverSeries& series,
                                      std::ostream& out);

// The largest channel spread, in 8-bit sRGB levels, of the series printed through the
// curves of `p` as they stand (an anchored series with the red and blue exposures moved
// so that its middle step is neutral, as the filtration moves them).
double crossover_spread(const MeasuredProfile& p, const DyeMixColour& colour, const CrossoverSeries& series);

// A print material's dark end. Where one channel's maximum density outruns what the
// other two can reach, the paper's densest greys cannot be neutral. Along the anchored
// series from mid grey up, each step has a darkest neutral its three densities can form
// (the smallest of the greens whose neutrals hold each channel's density, rounded over
// kDarkEndRounding where two of them meet). From the step where a channel first holds
// more than kDarkEndTolerance over that neutral, every curve gives it; over the
// kDarkEndBlend log E before that step the curves are blended into it with a smooth step,
// and below that nothing moves. So the paper's maximum exposure prints the darkest
// neutral its dyes can form, no channel gains more than the tolerance, and the curves
// stay monotone. A maximum density whose channels print within kDarkEndSpread levels of
// each other is left as it is.
inline constexpr double kDarkEndTolerance = 0.01;
inline constexpr double kDarkEndRounding = 0.02;
inline constexpr double kDarkEndBlend = 0.05;
inline constexpr double kDarkEndSpread = 0.5;

struct DarkEndOutcome {
  std::array<double, 3> top_before{};  // each channel's largest density (dye amount)
  std::array<double, 3> top_after{};
  double start = 0.0;                  // green's density where the blend starts
  double black_before = 0.0;           // the channel spread of the maximum density, 8-bit levels
  double black_after = 0.0;
  bool applied = false;  // false where the maximum density is a neutral already, or none can be found
};

DarkEndOutcome neutralise_dark_end(MeasuredProfile& p, const DyeMixColour& colour, std::ostream& out);

// The channel spread, in 8-bit sRGB levels, of each curve's largest density as it stands.
double dark_end_spread(const MeasuredProfile& p, const DyeMixColour& colour);

}  // namespace talvane::profile_generator
