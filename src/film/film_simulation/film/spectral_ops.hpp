#pragma once
// The three per-pixel steps that carry developed film through the 81-band grid: dye
// densities to spectral density, spectral density to transmitted light, and spectra to
// three numbers against three response curves. The enlarger chains all three to expose
// the paper, the scanner against the colour-matching functions.
//
// Blocks are height x width x channels f32, rows one after the other, channels
// interleaved, no gaps. The operations run rows on the thread pool; each sum has a fixed
// order, so results do not depend on the thread count or on which compiled variant runs.
// Shape violations are the caller's contract and stop the process.
#include <cstddef>
#include <span>
#include <vector>

namespace talvane::film_data {
struct Array2D;
struct Profile;
}  // namespace talvane::film_data

namespace talvane::film_simulation {

template <class T>
struct Block {
  std::size_t height = 0;
  std::size_t width = 0;
  std::size_t channels = 0;
  std::span<T> values;  // height x width x channels
};
using ConstBlock = Block<const float>;
using MutBlock = Block<float>;

// rows x cols, row-major (one row per band).
struct MatrixView {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::span<const float> values;
};
MatrixView matrix_view(const film_data::Array2D& array);

// The dyes of a stock: `channel_density` 81 x 3 (cyan, magenta, yellow columns), the
// 81-band base density and the weight it enters with (0.4 for a print stock, 1.0 for a
// camera stock).
struct DyeModel {
  MatrixView channel_density;
  std::span<const float> base_density;
  float base_factor = 1.0f;
};

// 0.4 for a profile printed on (`info.stage` printing), 1.0 otherwise.
float base_factor(const film_data::Profile& profile);

// out[y, x, j] = ((CD[j,0]·c + CD[j,1]·m) + CD[j,2]·ye) + base_factor·base[j]. The dyes
// need at least three channels; out must be height x width x 81.
void cmy_to_spectral(ConstBlock dyes, const DyeModel& model, MutBlock out);

// out[y, x, j] = transmittance(density[y, x, j]) · light[j]; a product that is not a
// number is stored as 0. `out` may be `density` itself.
void density_to_light(ConstBlock density, std::span<const float> light, MutBlock out);

// out[y, x, k] = scale · Σ_l spectra[y, x, l] · responses[l, k], summed from zero over
// ascending band in single precision; responses are n x 3 for n-band spectra.
std::vector<float> integrate_spectra(ConstBlock spectra, MatrixView responses, float scale);

// The same sum into a caller's height x width x 3 block.
void integrate_spectra_into(ConstBlock spectra, MatrixView responses, float scale, MutBlock out);

}  // namespace talvane::film_simulation
