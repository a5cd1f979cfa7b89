#pragma once
// The spectral upsampling table: the embedded NumPy file "irradiance_xy_tc.npy" (half
// precision, 192 x 192 nodes over the tc square, 81 bands from 380 to 780 nm), widened to
// single precision once per process.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spectral/lut_read.hpp"
#include "util/lazy.hpp"
#include "util/result.hpp"

namespace talvane::spectral {

inline constexpr std::string_view SPECTRAL_LUT_FILE = "irradiance_xy_tc.npy";
inline constexpr std::size_t SPECTRAL_LUT_NODES = 192;
inline constexpr std::size_t SPECTRAL_LUT_BANDS = 81;

// A NumPy array file (.npy, format versions 1 to 3): the header's fields and a view of the
// data that follows it.
struct NpyArray {
  std::string descr;
  bool fortran_order = false;
  std::vector<std::size_t> shape;
  std::span<const std::uint8_t> data;
};

// Reads the magic string, version and header dictionary of `bytes`; the result's data view
// points into `bytes`.
Result<NpyArray> parse_npy(std::span<const std::uint8_t> bytes);

// The table held by the NPY file `bytes`, which must be 192 x 192 x 81 of '<f2'.
Result<SpectralLut> spectral_lut_from_npy(std::span<const std::uint8_t> bytes);

// The table of the embedded file `name`; only SPECTRAL_LUT_FILE is embedded.
Result<SpectralLut> load_embedded_lut(std::string_view name);

// The embedded table.
Result<SpectralLut> load_spectral_lut();

// The process-wide table, loaded on first use and read-only afterwards; a table that does
// not load ends the program.
extern const Lazy<SpectralLut> SPECTRAL_LUT;

}  // namespace talvane::spectral
