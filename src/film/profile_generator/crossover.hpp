#pragma once
// A print material's or reversal film's channel crossover, taken out of its density
// curves: where equal exposures of the three layers should give a neutral but the
// measured curves put one channel's toe or shoulder ahead of the others, the red and
// blue curves are moved along log exposure by a smooth function of their density (green
// is the reference and stays), so that a neutral series of exposures reads neutral under
// the stock's viewing light.
//
// Works on the curves as dye amounts (after the crosstalk unmixing), in double precision.
#include <array>
#include <ostream>

#include "profile_generator/dye_mix.hpp"
#include "profile_generator/measured_profile.hpp"

namespace talvane::profile_generator {

// The largest shift of a curve, in log exposure.
inline constexpr double kMaxCrossoverShift = 0.1;

// The neutral series: equal log exposures of the three layers from `from` to `to`. A
// print material's series is anchored: its shifts are zero at log exposure 0, where the
// enlarger's filtration already makes mid grey neutral, so only the crossover moves. A
// reversal film's is not: nothing filters a slide, so its mid grey is made neutral too.
struct CrossoverSeries {
  double from = -1.0;
  double to = 1.0;
  double step = 0.01;
  bool anchored = true;
};

struct CrossoverOutcome {
  std::array<double, 3> largest_shift{};  // per channel, signed, log exposure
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

}  // namespace talvane::profile_generator
