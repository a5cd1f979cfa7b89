// Every way into the working space takes linear Rec.709 through the matrix built from the
// primaries: Rec.709 to XYZ, Bradford's adaptation from D65 to D50, XYZ to ProPhoto RGB
// as the spectral stage reads it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "cfa/cfa.hpp"
#include "colour_check/colour_check.hpp"
#include "gamut/oklab.hpp"
#include "imageload/stills.hpp"
#include "lut_export/lut_export.hpp"
#include "raw_decode/mosaic.hpp"
#include "raw_processing/raw_processing.hpp"
#include "spectral/camera_encoding.hpp"
#include "spectral/color_space.hpp"

namespace talvane {
namespace {

using settings::Gamut;
using settings::InputGamma;
using spectral::Vec3;

// Bradford's D65 to D50 adaptation as it is usually published.
constexpr spectral::Mat3 BRADFORD_D65_TO_D50{{{1.0478112f, 0.0228866f, -0.0501270f},
                                               {0.0295424f, 0.9904844f, -0.0170491f},
                                               {-0.0092345f, 0.0150436f, 0.7521316f}}};

// What a path makes of linear Rec.709 (r, g, b), in working RGB.
using Path = std::function<Vec3(const Vec3&)>;

// A Rec.709 code triple that decodes to `linear`.
std::array<float, 3> davinci_codes(const Vec3& linear) {
  std::array<float, 3> code{};
  for (int c = 0; c < 3; ++c)
    code[c] = static_cast<float>(colour_check::davinci_intermediate_encode(static_cast<double>(linear[c])));
  return code;
}

Vec3 through_still_decoding(const Vec3& linear) {
  return imageload::still_to_linear(Gamut::Rec709, InputGamma::DaVinciIntermediate, davinci_codes(linear));
}

Vec3 through_lut_export(const Vec3& linear) {
  const Vec3 w = lut_export::to_working_rgb(Gamut::Rec709, InputGamma::DaVinciIntermediate, davinci_codes(linear));
  return {w[0] / lut_export::kGreyScale, w[1] / lut_export::kGreyScale, w[2] / lut_export::kGreyScale};
}

// A flat mosaic of the colour (camera RGB equal to Rec.709), developed without a turn.
Vec3 through_raw_development(const Vec3& linear) {
  raw_decode::BayerMosaic m;
  m.width = 16;
  m.height = 16;
  m.pattern = 0;
  m.cfa = {{0, 0, 0}, {1000, 1000, 1000}};
  m.samples.resize(m.width * m.height);
  for (std::uint64_t r = 0; r < m.height; ++r)
    for (std::uint64_t c = 0; c < m.width; ++c) {
      const unsigned k = cfa::Pattern::colour_at(0, r, c);
      m.samples[r * m.width + c] = static_cast<std::uint16_t>(std::lround(1000.0f * linear[k == 3 ? 1 : k]));
    }
  raw_processing::WhiteBalanceFacts wb;
  wb.pre_mul = {1.0f, 1.0f, 1.0f, 1.0f};
  wb.rgb_cam = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const auto f = raw_processing::develop_raw_on_host(m, wb, raw_processing::DevelopMode::Full, 0, 0, 1.0f);
  return {f.pixels.at(8, 8, 0), f.pixels.at(8, 8, 1), f.pixels.at(8, 8, 2)};
}

TEST(WorkingMatrix, EveryPathEqualsTheMatrixOfThePrimariesAndBradfordsAdaptation) {
  // ProPhoto RGB's XYZ as the spectral stage reads it, adapted nowhere.
  const auto working_xyz = [](const Vec3& rgb) {
    const Vec3 in[] = {rgb};
    return spectral::rgb_to_xyz(in, "ProPhoto RGB", {0.3457f, 0.3585f}).at(0);
  };
  const struct {
    std::string name;
    Path path;
  } paths[] = {
      {"matrix", [](const Vec3& v) {
         Vec3 out{};
         for (int r = 0; r < 3; ++r)
           for (int c = 0; c < 3; ++c) out[r] += static_cast<float>(spectral::REC709_TO_WORKING[r][c]) * v[c];
         return out;
       }},
      {"still decoding", through_still_decoding},
      {"LUT export", through_lut_export},
      {"raw development", through_raw_development},
  };
  const Vec3 colours[] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f}, {0.2f, 0.3f, 0.6f}};
  for (const auto& p : paths)
    for (const Vec3& colour : colours) {
      const Vec3 expected = spectral::mul(BRADFORD_D65_TO_D50, gamut::linear_srgb_to_xyz(colour));
      const Vec3 got = working_xyz(p.path(colour));
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], expected[k], 3e-4f) << p.name << " colour " << colour[0] << "," << colour[1] << ","
                                                << colour[2] << " XYZ " << k;
    }
  // The published digits of Rec.709 to ProPhoto RGB under Bradford's adaptation.
  const double published[3][3] = {
      {0.529280, 0.330153, 0.140567}, {0.098366, 0.873464, 0.028170}, {0.016875, 0.117659, 0.865465}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(spectral::REC709_TO_WORKING[r][c], published[r][c], 1e-6);
}

// A camera unlike sRGB, with daylight and as-shot multipliers apart: a grey under the
// as-shot light (the camera records it as 1 / cam_mul), developed on the host, comes out
// neutral once multiplied by the camera multipliers, in either highlight mode.
TEST(WorkingMatrix, TheAsShotGainsNeutraliseTheShotGreyInTheDevelopedSpace) {
  cfa::CameraColour colour;
  colour.pre_mul = {2.1f, 1.0f, 1.45f, 1.0f};
  colour.rgb_cam = {{{1.82f, -0.61f, -0.21f, 0}, {-0.19f, 1.52f, -0.33f, 0}, {0.04f, -0.56f, 1.52f, 0}}};
  raw_processing::WhiteBalanceFacts wb{colour.pre_mul, colour.rgb_cam, 3};
  const std::array<float, 4> lights[] = {{1.6f, 1.0f, 2.3f, 1.0f}, {2.6f, 1.0f, 1.2f, 1.0f}, {2.1f, 1.0f, 1.45f, 1.0f}};
  for (const auto& cam : lights)
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{2}}) {
      colour.cam_mul = cam;
      raw_decode::BayerMosaic m;
      m.width = m.height = 16;
      m.pattern = 0;
      m.cfa = {{0, 0, 0}, {4000, 4000, 4000}};
      m.samples.resize(m.width * m.height);
      for (std::uint64_t r = 0; r < m.height; ++r)
        for (std::uint64_t c = 0; c < m.width; ++c)
          m.samples[r * m.width + c] = static_cast<std::uint16_t>(std::lround(1000.0f / cam[cfa::Pattern::colour_at(0, r, c)]));
      const auto f = raw_processing::develop_raw_on_host(m, wb, raw_processing::DevelopMode::Full, mode, 0,
                                                         mode ? 2.05f : 1.0f);
      const auto g = cfa::camera_multipliers(colour, 3, mode != 0);
      std::array<float, 3> grey{};
      for (int k = 0; k < 3; ++k) grey[k] = f.pixels.at(8, 8, k) * g[k];
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(grey[k] / grey[1], 1.0f, 0.002f) << "cam_mul " << cam[0] << "," << cam[2] << " mode " << int(mode)
                                                    << " channel " << k;
    }
}

}  // namespace
}  // namespace talvane
