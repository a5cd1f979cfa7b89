#pragma once
// Enlarger projection: the lamp's spectrum through the dichroic head, through the film's
// spectral density, integrated against the paper's spectral sensitivities, normalised so
// that a mid-grey patch reaches the paper at unit exposure, plus an optional preflash,
// scaled by the print exposure and taken to log10.
//
// Filter values are in Kodak CC (a value v stands for a density of v / 100). Sums over
// bands run from 380 nm to 780 nm in single precision.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image_processing/host_frame.hpp"
#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

class BufferPool;
struct FilterSpectra;

// The channel rule of the mid-grey normalisation; the print uses GeometricMean.
enum class MidgrayReference : std::uint8_t { Green, GeometricMean };

// One render's print: what the enlarger stage hands the projection, the table bake and
// the neutral-filter solve. The print exposure travels beside it.
struct EnlargerConfig {
  std::optional<std::string> scene_light;  // the light the film was exposed under; else its reference
  std::string enlarger_illuminant = "TH-KG3-L";
  std::shared_ptr<const FilterSpectra> filter_spectra;  // none: the measured head curves
  std::shared_ptr<const film_data::Profile> film;
  std::shared_ptr<const film_data::Profile> paper;
  std::array<float, 3> filters{};  // Y, M, C, each in [0, 200]
  float film_offset_ev = 0.0f;     // read only by the mid-grey normalisation
  bool preflash = false;
  float preflash_exposure = 0.0f;
  std::array<float, 3> preflash_filters{};  // Y', M', C'
  bool normalize = true;
  bool compensate = true;
};
using ProjectionParams = EnlargerConfig;

// The print state of the device path and the table bake.
struct Enlarger {
  spectral::BandArray light{};        // the lamp after the filters
  std::vector<float> sensitivity;     // 81 x 3, the paper's red, green, blue layers
  std::array<float, 3> preflash{};    // zeros without preflash
  float exposure = 1.0f;
  float midgray_factor = 1.0f;

  static Result<Enlarger> make(const EnlargerConfig& config, float print_exposure);
};

// light · (T_C · (T_M · T_Y)) per band, T_k = 1 − (1 − F_k) · (1 − 10^(−v_k / 100)); the
// filter columns are yellow, magenta, cyan.
spectral::BandArray filter_transmittance(const spectral::BandArray& light, const std::array<float, 3>& values,
                                         const spectral::BandTable& filters);

// 10^log_sensitivity of the paper, 0 where unmeasured, 81 x 3; kept per paper name for
// the life of the process.
std::vector<float> paper_sensitivity(const film_data::Profile& paper);

// The factor that brings a mid-grey patch of 0.184 · 2^offset_ev to a geometric mean of
// 1 over the three paper exposures.
Result<float> normalize_midgray(const EnlargerConfig& config, float offset_ev);

// The print's mid-grey factor by the normalize and compensate switches.
Result<float> midgray_factor(const EnlargerConfig& config);

// The preflash exposure of the three paper layers (without the print exposure).
Result<std::array<float, 3>> compute_preflash(const EnlargerConfig& config);

// The paper's log10 exposure of every pixel of a frame of film dye densities. Spectral
// work runs strip by strip with the pool's buffers (a pool fitted to another frame size
// is not used).
Result<HostFrame> project_print(const HostFrame& dyes, const EnlargerConfig& config, BufferPool& pool,
                                float print_exposure);

}  // namespace talvane::film_simulation

namespace talvane::film_simulation {

struct Lut3D;

// The projection baked over an N³ lattice of dye densities from 0 to `max_density` on
// each axis (PQ-warped nodes): each node holds project_print's log exposure there.
Result<Lut3D> bake_enlarger_lut(std::uint64_t nodes, const EnlargerConfig& config, float max_density,
                                float print_exposure);
// The bake's plan: its lattice and axis.
struct BakePlan;
BakePlan enlarger_bake_plan(std::uint64_t nodes, float max_density);

}  // namespace talvane::film_simulation
