#pragma once
// The 2 x 2 colour-filter layout of a Bayer mosaic, the per-colour black and white levels
// that normalise its photosites, and the camera white balance derived from LibRaw's
// colour data.
//
// Colours are numbered 0 red, 1 green, 2 blue throughout.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace talvane::cfa {

// A layout packed two bits per site, site = (row & 1) * 2 + (col & 1).
struct Pattern {
  // Packed bytes of RGGB, BGGR, GRBG and GBRG, by layout index.
  static constexpr std::array<std::uint8_t, 4> kPacked = {148, 22, 97, 73};
  static constexpr std::uint8_t kNotBayer = 255;

  static constexpr unsigned colour_at(std::uint8_t index, std::uint64_t row, std::uint64_t col) {
    const unsigned site = static_cast<unsigned>((row & 1) * 2 + (col & 1));
    return (kPacked[index] >> (site * 2)) & 3u;
  }
};

// Per-colour levels: a photosite s of colour c normalises to
// (s - black[c]) / (white[c] - black[c]).
struct Cfa {
  std::array<float, 3> black{};
  std::array<float, 3> white{};
};

// LibRaw's black-level description (color.black, color.cblack, filters, color.maximum)
// as per-colour levels; none when the greens disagree, when a black pattern larger than
// 2 x 2 has structure, or when no range is left above black.
std::optional<Cfa> cfa_from_libraw(std::uint32_t black, std::span<const std::uint32_t> cblack, std::uint32_t filters,
                                   std::uint32_t maximum);

// The camera's colour data as LibRaw reports it: cam_mul, pre_mul (4 each) and rgb_cam
// (3 rows of 4).
struct CameraColour {
  std::array<float, 4> cam_mul{};
  std::array<float, 4> pre_mul{};
  std::array<std::array<float, 4>, 3> rgb_cam{};

  // Usable when the first three cam_mul and pre_mul entries are finite and above 1e-5.
  bool usable() const;
};

// The as-shot white-balance multipliers (red, green, blue) of the working RGB that the
// development writes: the gains that make a grey under the as-shot light neutral after
// the development's daylight balance and camera matrix. Normalised by the largest channel
// (`by_largest`) or the smallest.
std::array<float, 3> camera_multipliers(const CameraColour& colour, std::uint32_t colours, bool by_largest);

}  // namespace talvane::cfa
