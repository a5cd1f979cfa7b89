#pragma once
// Grey-ramp correction of a negative for its target paper. A small print road (camera
// exposure of a grey patch, negative densities, the enlarger lamp through the dichroic
// head, paper exposure and densities, viewing, sRGB) first fits the yellow and magenta
// filters and a print exposure that print mid grey as display-encoded 0.184 (cyan fixed
// at 18.7 CC), then fits a scale for each of the negative's density curves and a
// log-exposure shift for its red and blue curves so that a grey exposed from 2 stops
// under to 6 over prints as linear 0.184 at every step. All in single precision;
// progress goes to `out`, restart failures to `err`.
#include <array>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "film_data/profile.hpp"
#include "spectral/matrix.hpp"
#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

using Rgb = std::array<float, 3>;

inline constexpr float CORRECTION_GREY = 0.184f;
inline constexpr float CORRECTION_CYAN_CC = 18.7f;

// The fixed part of one print road for one paper and one filter setting.
struct PrintChain {
  spectral::BandTable filter_curves{};  // yellow, magenta, cyan
  spectral::BandArray enlarger_light{};
  Rgb filter_values{};                  // Y, M, C in CC
  spectral::BandTable paper_sensitivity{};
  spectral::BandArray viewing_light{};
  spectral::BandTable cmfs{};
  float white_y = 0.0f;
  float exposure = 1.0f;
  spectral::Mat3 adaptation{};  // XYZ under the viewing light to XYZ under D65
  bool adapt = false;           // the viewing light's white is not D65
};

Result<PrintChain> build_print_chain(const film_data::Profile& paper, float y, float m, float c);

// The film's layer exposures of a patch (sRGB, D55); zeros when the exposure fails.
Rgb film_exposure(const Rgb& patch, const film_data::Profile& film);

// Per channel, the curve's value at the log exposure, held flat beyond the axis.
Rgb curve_densities(const Rgb& log_exposures, const film_data::Profile& profile);

// The print of `patch` exposed `stops` off, normalised by mid grey printed at the same
// offset; sRGB-encoded when `encode`, else linear.
Rgb simulate_print(const Rgb& patch, const film_data::Profile& film, const film_data::Profile& paper,
                   const PrintChain& chain, float stops, bool encode);

// The print of negative densities `d` (the last step of simulate_print).
Rgb print_of_densities(const Rgb& d, const film_data::Profile& film, const film_data::Profile& paper,
                       const PrintChain& chain, float stops, bool encode);

// The largest shift neutralise_ramp_crossover gives a curve, in log exposure.
inline constexpr float kMaxRampShift = 0.1f;

// What the scales and two shifts leave of the negative's crossover, taken out: for every
// step of the ramp (and half a stop beyond its ends) the red and blue densities that
// print it neutral with green's held, in the print normalised at the step; the shifts
// that move the curves there, smoothed along the ramp, bounded by kMaxRampShift and read
// as a function of density, move the red and blue curves.
void neutralise_ramp_crossover(film_data::Profile& film, const film_data::Profile& paper, const PrintChain& chain,
                               std::ostream& out);

// Scales every density curve column and moves it along the log-exposure axis by its
// shift (a curve moved by t > 0 reaches a density t later); shifts up to 1e-8 move nothing.
void apply_curve_correction(film_data::Profile& profile, const Rgb& scales, const Rgb& shifts);

// The print-filter fit alone: the yellow and magenta filters and the print exposure that
// print mid grey as display-encoded 0.184, with the cost reached.
struct FilterFit {
  float y = 100.0f, m = 30.0f, exposure = 1.0f;
  float cost = std::numeric_limits<float>::max();
};
FilterFit fit_print_filters(const film_data::Profile& film, const film_data::Profile& paper, std::ostream& out,
                            std::ostream& err);

// The corrected copy of `film` for the paper named `paper`, or the error text.
Result<film_data::Profile> correct_with_gray_ramp(const film_data::Profile& film, std::string_view paper,
                                                  float trustability, std::ostream& out, std::ostream& err);

// The same with the paper given.
Result<film_data::Profile> correct_with_gray_ramp(const film_data::Profile& film, const film_data::Profile& paper,
                                                  float trustability, std::ostream& out, std::ostream& err);

}  // namespace talvane::profile_generator
