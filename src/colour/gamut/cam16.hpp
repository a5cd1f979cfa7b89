#pragma once
// CAM16 (Li et al. 2017) and its uniform space CAM16-UCS (J', a', b') under the program's
// fixed viewing conditions: D65 white, adapting luminance 64 cd/m², background Y_b 20,
// average surround, illuminant not discounted. XYZ is relative (white Y = 1); J' runs to
// 100 at the white. Powers of signed quantities keep the sign, so negative XYZ and colours
// outside the spectral locus convert without failing.
#include "spectral/matrix.hpp"
#include "util/lazy.hpp"

namespace talvane::gamut {

using spectral::Vec3;

struct Cam16Viewing {
  Vec3 white_xyz{};        // the adopted white, Y = 100
  float adapting_luminance = 0.0f;  // L_A, cd/m²
  float background_y = 0.0f;        // Y_b
  float surround_f = 0.0f;          // F
  float surround_c = 0.0f;          // c
  float surround_nc = 0.0f;         // N_c
  // Derived.
  float d = 0.0f;  // degree of adaptation
  Vec3 d_rgb{};    // per-channel adaptation factors
  float f_l = 0.0f;
  float f_l_quarter = 0.0f;  // F_L^0.25
  float n = 0.0f;
  float n_bb = 0.0f;  // = N_cb
  float z = 0.0f;
  float a_w = 0.0f;
  float chroma_factor = 0.0f;  // (1.64 − 0.29^n)^0.73
};

// Viewing conditions for a white (XYZ, Y = 100), L_A, Y_b and a surround (F, c, N_c).
Cam16Viewing make_cam16_viewing(const Vec3& white_xyz, float adapting_luminance, float background_y,
                                float surround_f, float surround_c, float surround_nc);

// White (0.95045596, 1, 1.0890577) × 100, L_A 64, Y_b 20, F 1, c 0.69, N_c 1.
extern const Lazy<Cam16Viewing> CAM16_VIEWING;

// CAM16 correlates of a colour.
struct Cam16Correlates {
  float lightness = 0.0f;     // J
  float chroma = 0.0f;        // C
  float hue_degrees = 0.0f;   // h in [0, 360)
  float colourfulness = 0.0f;  // M
};

// XYZ on the viewing's scale (white Y = 100).
Cam16Correlates xyz_to_cam16(const Vec3& xyz, const Cam16Viewing& viewing);
Vec3 cam16_to_xyz(const Cam16Correlates& c, const Cam16Viewing& viewing);

// Relative XYZ (white Y = 1) to CAM16-UCS under CAM16_VIEWING, and back.
Vec3 xyz_to_cam16_ucs(const Vec3& xyz);
Vec3 cam16_ucs_to_xyz(const Vec3& ucs);

}  // namespace talvane::gamut
