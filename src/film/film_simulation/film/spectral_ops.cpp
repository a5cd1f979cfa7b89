/*
 * Computes the spectral steps between dye densities and three-channel values, row by row on the
 * thread pool. Each public operation first checks the shapes of its blocks, then gives every task
 * one row through raw pointers, so those checks are what keeps the pointer arithmetic inside the
 * buffers. Tasks share only read-only inputs and write separate rows of the output. The 81-band
 * size is fixed for the density and light steps, while the integration takes its band count from
 * the spectra.
 */
#include "film_simulation/film/spectral_ops.hpp"

#include <cmath>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "spectral/transmittance.hpp"
#include "util/assert.hpp"
#include "util/for_rows.hpp"

namespace talvane::film_simulation {

namespace {

constexpr std::size_t kBands = 81;

// Compares the span's length as well as the three stated dimensions, because the row functions
// index the raw pointer and would run past a span shorter than its dimensions claim.
void check_spectral_out(std::size_t height, std::size_t width, const MutBlock& out) {
  if (out.height != height || out.width != width || out.channels != kBands ||
      out.values.size() != height * width * kBands)
    fatal(fmt::format("Output buffer size mismatch: expected {}×{}×81, got [{}, {}, {}]", height, width, out.height,
                      out.width, out.channels));
}

// Two compiled variants of the same arithmetic (contraction is off, so neither fuses);
// the loader picks one per process from the processor's features.
__attribute__((target_clones("avx2", "default"))) void cmy_row(const float* dyes, std::size_t dye_channels,
                                                               std::size_t width, const float* cd,
                                                               const float* base, float base_factor, float* out) {
  for (std::size_t x = 0; x < width; ++x) {
    // The stride is dye_channels, not 3, so further channels are stepped over: with four channels,
    // pixel 2 starts at value 8.
    const float c = dyes[x * dye_channels];
    const float m = dyes[x * dye_channels + 1];
    const float ye = dyes[x * dye_channels + 2];
    float* o = out + x * kBands;
    for (std::size_t j = 0; j < kBands; ++j) {
      // The additions keep this order so that both variants round alike; regrouping them could
      // change the last bits.
      float s = 0.0f;
      s += cd[3 * j] * c;
      s += cd[3 * j + 1] * m;
      s += cd[3 * j + 2] * ye;
      o[j] = s + base_factor * base[j];
    }
  }
}

__attribute__((target_clones("avx2", "default"))) void light_row(const float* density, std::size_t count,
                                                                 const float* light, float* out) {
  const spectral::TransmittanceReader transmittance;
  // count is a whole number of pixels times 81, so the inner loop ends exactly at the row's end.
  // Each value is read before its own slot is written, which lets out be the density block.
  for (std::size_t i = 0; i < count; i += kBands) {
    for (std::size_t j = 0; j < kBands; ++j) {
      const float v = transmittance(density[i + j]) * light[j];
      out[i + j] = std::isnan(v) ? 0.0f : v;
    }
  }
}

using util::for_rows;

}  // namespace

// The view holds a span and copies nothing, so the array's values have to outlive it.
MatrixView matrix_view(const film_data::Array2D& array) { return {array.rows, array.cols, array.values}; }

float base_factor(const film_data::Profile& profile) {
  return profile.info.stage == film_data::ProfileStage::Printing ? 0.4f : 1.0f;
}

void cmy_to_spectral(ConstBlock dyes, const DyeModel& model, MutBlock out) {
  TALVANE_ASSERT(model.channel_density.rows == kBands && model.channel_density.cols == 3 &&
                     model.channel_density.values.size() == kBands * 3,
                 "Channel density must be 81 wavelengths by CMY");
  TALVANE_ASSERT(model.base_density.size() == kBands, "Base density must have 81 wavelengths");
  check_spectral_out(dyes.height, dyes.width, out);
  TALVANE_ASSERT(dyes.channels >= 3 && dyes.values.size() == dyes.height * dyes.width * dyes.channels,
                 "dye densities have at least three channels per pixel");
  const float* cd = model.channel_density.values.data();
  const float* base = model.base_density.data();
  // out must not overlap dyes: a pixel writes 81 values where it read only a few, which would
  // overwrite dyes still to be read.
  for_rows(dyes.height, [&](std::size_t y) {
    cmy_row(dyes.values.data() + y * dyes.width * dyes.channels, dyes.channels, dyes.width, cd, base,
            model.base_factor, out.values.data() + y * dyes.width * kBands);
  });
}

void density_to_light(ConstBlock density, std::span<const float> light, MutBlock out) {
  TALVANE_ASSERT(density.channels == kBands && density.values.size() == density.height * density.width * kBands,
                 "a spectral density has 81 bands per pixel");
  TALVANE_ASSERT(light.size() == kBands, "a light spectrum has 81 bands");
  check_spectral_out(density.height, density.width, out);
  const std::size_t row = density.width * kBands;
  for_rows(density.height, [&](std::size_t y) {
    light_row(density.values.data() + y * row, row, light.data(), out.values.data() + y * row);
  });
}

void integrate_spectra_into(ConstBlock spectra, MatrixView responses, float scale, MutBlock out) {
  TALVANE_ASSERT(spectra.channels == responses.rows, "CMFs must have same number of wavelengths as light");
  TALVANE_ASSERT(responses.cols == 3 && responses.values.size() == responses.rows * 3,
                 "CMFs must have 3 columns (X/Y/Z or R/G/B)");
  TALVANE_ASSERT(spectra.values.size() == spectra.height * spectra.width * spectra.channels,
                 "a spectral block holds height x width x bands values");
  TALVANE_ASSERT(out.height == spectra.height && out.width == spectra.width && out.channels == 3 &&
                     out.values.size() == spectra.height * spectra.width * 3,
                 "the integrated block has the spectra's height and width and three channels");
  // Rows of the responses are bands, so band l of the three curves sits at r[3l], r[3l + 1] and
  // r[3l + 2], and one pass over the spectrum feeds all three sums.
  const std::size_t n = spectra.channels;
  const float* r = responses.values.data();
  // out must not share storage with spectra. With 81 bands, row 1 would write from value 3 x width
  // on, inside the spectra of row 0, which another task may still be reading.
  for_rows(spectra.height, [&](std::size_t y) {
    for (std::size_t x = 0; x < spectra.width; ++x) {
      const float* s = spectra.values.data() + (y * spectra.width + x) * n;
      float a0 = 0.0f;
      float a1 = 0.0f;
      float a2 = 0.0f;
      for (std::size_t l = 0; l < n; ++l) {
        a0 += s[l] * r[3 * l];
        a1 += s[l] * r[3 * l + 1];
        a2 += s[l] * r[3 * l + 2];
      }
      float* o = out.values.data() + (y * spectra.width + x) * 3;
      // The scale is applied once, after the sum. Bands {1, 2} against a column {0.5, 0.25} sum to
      // 1, and a scale of 10 stores 10.
      o[0] = scale * a0;
      o[1] = scale * a1;
      o[2] = scale * a2;
    }
  });
}

std::vector<float> integrate_spectra(ConstBlock spectra, MatrixView responses, float scale) {
  std::vector<float> out(spectra.height * spectra.width * 3);
  integrate_spectra_into(spectra, responses, scale, MutBlock{spectra.height, spectra.width, 3, out});
  return out;
}

}  // namespace talvane::film_simulation
