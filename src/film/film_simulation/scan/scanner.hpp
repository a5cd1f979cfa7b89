#pragma once
// The scanner's read-out on the host: dye densities to a spectral density, the scan light
// through it, the CIE 1931 observer, then print black and white levels, adaptation to
// D65 and sRGB primaries, negative inversion, channel gains, exposure push and tone curve,
// gamut compression and sRGB encoding.
//
// The 81-band work runs in strips of rows (BufferPool::kSpectralStripBytes at most), so a
// large frame never holds a full-frame spectral buffer.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "film_simulation/core/run_context.hpp"
#include "image_processing/host_frame.hpp"
#include "spectral/matrix.hpp"
#include "util/result.hpp"

namespace talvane::film_data {
struct Profile;
}

namespace talvane::film_simulation {

class BufferPool;
struct DyeModel;
struct Lut3D;
struct NegativeInversion;

// The tone curve: a straight segment of `slope` through the pivot (pivot_x, pivot_y),
// with a power toe below and a power shoulder above, mirrored about (1, 1).
struct ToneCurve {
  float pivot_x = 0.0f;
  float pivot_y = 0.0f;
  float slope = 1.0f;
  float shoulder = 1.0f;
  float toe = 1.0f;

  float at(float x) const;
};

// The scanner's parameters of one run.
struct ScanParams {
  std::shared_ptr<const film_data::Profile> profile;  // the scanned stock
  std::string illuminant;                             // the scan light
  std::string output_space = "sRGB";
  std::shared_ptr<const NegativeInversion> inversion;
  std::optional<std::array<float, 3>> gains;
  std::optional<PrintLevels> levels;
  bool tone_enabled = false;  // pivot_y ≠ pivot_x or slope ≠ 1
  ToneCurve tone;
  float exposure_ev = 0.0f;
  std::uint32_t gamut = 0;  // GamutCompression::flags
};

// The scanned stock: the film when the run reads the film itself, else the paper.
const std::shared_ptr<const film_data::Profile>& scanned_profile(const RunContext& run);

// The scanned stock's viewing illuminant when it parses, else "D50".
std::string scan_illuminant_name(const RunContext& run);

// The dyes the scanner reads of a stock.
DyeModel scanner_dyes(const film_data::Profile& profile);

// XYZ of every pixel, Y = 1 where the spectral density is zero; or the illuminant's
// parse error.
Result<HostFrame> densities_to_xyz(const HostFrame& densities, const DyeModel& dyes, std::string_view illuminant,
                                   BufferPool& pool);

// (X / Y, 1, Z / Y) of a light, cached per name; or its parse error.
Result<spectral::Vec3> illuminant_white_xyz(std::string_view illuminant);

// Luminance moved to clamp(a·Y + b, 0, 1), chromaticity kept; in place.
void apply_print_levels(HostFrame& xyz, const PrintLevels& levels);

// Linear RGB with sRGB primaries: CAT02 adaptation from `white` to D65, no clamping.
HostFrame xyz_to_linear_srgb(const HostFrame& xyz, const spectral::Vec3& white);

// Steps up to and including the inversion; the linear frame.
Result<HostFrame> scan_frame(const HostFrame& densities, const film_data::Profile& profile,
                             std::string_view illuminant, const std::optional<PrintLevels>& levels,
                             const NegativeInversion* inversion, BufferPool& pool);

// The whole exact conversion; the display frame, sRGB-encoded, 0 … 1.
Result<HostFrame> scan_convert(const HostFrame& densities, const film_data::Profile& profile, const ScanParams& params,
                               BufferPool& pool);

// In place: channel c times gains[c].
void apply_channel_gains(HostFrame& frame, const std::array<float, 3>& gains);

// Whether the exposure push or the tone curve changes anything (an exposure that is not a
// number counts as a push).
bool exposure_tone_applies(const ScanParams& params);

// In place: every value v becomes tone(v · factor), or v · factor without a curve.
void apply_exposure_tone(HostFrame& frame, float factor, const ToneCurve* tone);

// In place, only when bit 0 of `flags` is set: CAM16-UCS with bit 8, Oklab without;
// highlight roll-off with bit 16.
void compress_gamut(HostFrame& frame, std::uint32_t flags);

// The sRGB transfer of max(v, 0) (NaN counts as 0), clamped to 0 … 1.
HostFrame encode_srgb(const HostFrame& frame);

// The scanner's read-out of the lattice of densities from 0 to 4 (PQ axis): scan_frame
// with the parameters' illuminant and levels, no inversion, then the channel gains; unless
// `linear`, also the exposure push and tone curve, gamut compression and sRGB encoding.
// A linear table has a uniform grid and holds linear scanner values. The scan light's
// parse error is returned.
Result<Lut3D> bake_scanner_lut(std::uint64_t nodes, const film_data::Profile& profile, const ScanParams& params,
                               bool linear);
// The bake's plan: its lattice and axis.
struct BakePlan;
BakePlan scanner_bake_plan(std::uint64_t nodes, bool linear);

}  // namespace talvane::film_simulation
