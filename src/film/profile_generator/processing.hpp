#pragma once
// The processing steps between loading a stock and writing its profile. Each works in
// place on the record, in double precision, and prints its progress lines to `out`.
// `kind` is the manifest's type: "negative", "positive" or "paper".
#include <array>
#include <ostream>
#include <string_view>

#include "profile_generator/measured_profile.hpp"

namespace talvane::profile_generator {

// M[i][j]: the density densitometer channel i (r, g, b) reads for dye j (c, m, y)
// alone, -log10 of the transmitted over the total responsivity, NaN bands skipped; 0
// where the channel has no responsivity. `dyes` holds the three dye spectra in its first
// three columns; both tables have 81 rows.
using Matrix3 = std::array<std::array<double, 3>, 3>;
Matrix3 densitometer_crosstalk(const Table& densitometer, const Table& dyes);

// Makes every density curve start at 0; papers and positives get a base density built
// from the three minima (blue at 445 nm, green at 530, red at 610, smoothed over 20 nm).
void subtract_density_minimum(MeasuredProfile& p, std::string_view kind, std::ostream& out);

// Shifts the log-exposure axis so that the green curve reaches the kind's reference
// density over its minimum at -log10(2^stops): 0.2 at 3 stops under for negatives, mid
// grey at 0 for papers and (on a falling curve) positives.
void set_log_exposure_reference(MeasuredProfile& p, std::string_view kind, std::ostream& out);

// Unmixes the densitometer's channel curves into dye amounts per layer through the
// inverse crosstalk matrix; negative amounts become 0, a step with any NaN stays NaN.
void crosstalk_matrix(MeasuredProfile& p, const Table& densitometer, std::ostream& out);

// Reports the log exposure at which the sensitivities hold (density_over_min over the
// minimum of each re-mixed channel); changes nothing.
void unmix_sensitivity(const MeasuredProfile& p, const Table& densitometer, std::string_view kind,
                       double density_over_min, std::ostream& out);

// Scales the red and blue sensitivities to collect green's exposure under the light
// (81 relative powers; the driver gives the light a grey under the reference illuminant
// sends to the film in the simulation, grey_exposure_light). The density curves stay: they were measured with grey
// light of the reference illuminant, one log exposure for all three layers, so a grey
// under that light must reach each layer at the same exposure. (Balanced under the
// named illuminant instead, with each curve moved by its log correction so that the
// stock answers that light as measured, the library's slides printed their grey 20 to
// 40 levels off neutral, and balanced under it alone, up to 8.)
void balance_sensitivity(MeasuredProfile& p, const std::array<double, 81>& illuminant, std::ostream& out);

// For papers: finds the dye amounts that print neutral grey (linear sRGB 0.184, adapted
// to D65) under the viewing illuminant, stores that mix as the mid-scale neutral
// density, and rescales cyan and yellow so that the neutral is equal amounts of the
// three dyes. `cmfs` are the CIE 1931 functions per band.
void balance_metameric_neutral(MeasuredProfile& p, const std::array<double, 81>& illuminant,
                               const std::array<std::array<double, 3>, 81>& cmfs, std::ostream& out);

}  // namespace talvane::profile_generator
