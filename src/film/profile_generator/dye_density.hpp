#pragma once
// The dye density reconstruction of a negative: its three dye spectra (possibly borrowed
// from another stock) are stretched about their peaks, shifted, scaled and cut by their
// coloured couplers' absorption bands until, together with fog, unconsumed coupler,
// short-wavelength scatter and a neutral offset, they match the stock's own base and
// mid-scale densities with little crosstalk in its densitometer.
#include <array>
#include <ostream>
#include <span>
#include <vector>

#include "profile_generator/measured_profile.hpp"

namespace talvane::profile_generator {

inline constexpr std::size_t DYE_MODEL_PARAMETERS = 32;
using DyeModelParameters = std::array<double, DYE_MODEL_PARAMETERS>;

// The fit's start values.
DyeModelParameters dye_model_start();

struct DyeModel {
  Table dyes;                       // n x 3: the dye spectra H_c
  std::vector<double> base_density;  // n: D_base
};

// The dmid_dmin model at x over the wavelengths, from the donor spectra (n x 3).
DyeModel dmid_dmin_model(const DyeModelParameters& x, std::span<const double> wavelengths, const Table& donor);

// Holds at the ends of the measured range; a bracket by bisection, Catmull-Rom inside.
std::vector<double> interp_catmull_rom(std::span<const double> grid, std::span<const double> x,
                                       std::span<const double> y);

// Fits the model to the record's min and mid spectra and densitometer and replaces the
// three dye columns by the fitted spectra, each scaled to a peak of 1.
void reconstruct_dye_density(MeasuredProfile& p, const Table& densitometer, std::ostream& out);

}  // namespace talvane::profile_generator
