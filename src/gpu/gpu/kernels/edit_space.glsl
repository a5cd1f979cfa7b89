// The edit space of the selective and colorize steps, as the host's gamut::oklab and
// band-field code compute it, from the constants they read too: scene-linear values
// rolled into a display range (a Reinhard shoulder with asymptote 0.184 x 8 and a gain
// that keeps mid-grey 0.184 at 0.18, then the sRGB transfer), OkLab with the edit
// space's own inverse matrices, and the trilinear read of a 64 x 64 x 64 field over
// OkLab. The cube root is sign(x) |x|^(1/3), which differs from the host's exact cube
// root in the last bits.
#include "gamut/edit_space_constants.h"

const float kLastCell = float(EDIT_FIELD_CELLS - 1);
const uint kLastCellIndex = uint(EDIT_FIELD_CELLS - 1);

float srgb_encode(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055; }
float srgb_decode(float e) { return e <= 0.04045 ? e / 12.92 : pow((e + 0.055) / 1.055, 2.4); }

float edit_encode(float linear) {
  float v = linear > 0.0 ? linear : 0.0;
  precise float rolled = v / (v / EDIT_ASYMPTOTE + 1.0);
  precise float y = rolled * EDIT_ROLL_GAIN / EDIT_MIDGRAY * EDIT_DISPLAY_MIDGRAY;
  return srgb_encode(y);
}

float edit_decode(float encoded) {
  float y = srgb_decode(encoded > 0.0 ? encoded : 0.0);
  precise float u = y / EDIT_DISPLAY_MIDGRAY * EDIT_MIDGRAY / EDIT_ROLL_GAIN;
  float w = u < EDIT_DECODE_CAP ? u : EDIT_DECODE_CAP;  // NaN gives the cap
  precise float out_ = w / (1.0 - w / EDIT_ASYMPTOTE);
  return out_;
}

// Rows r0, r1, r2 times v, each row summed left to right.
vec3 mul_rows(vec3 r0, vec3 r1, vec3 r2, vec3 v) {
  precise float x = r0.x * v.x + r0.y * v.y + r0.z * v.z;
  precise float y = r1.x * v.x + r1.y * v.y + r1.z * v.z;
  precise float z = r2.x * v.x + r2.y * v.y + r2.z * v.z;
  return vec3(x, y, z);
}

float cube_root(float x) { return x == 0.0 ? 0.0 : sign(x) * pow(abs(x), 1.0 / 3.0); }

// OkLab (L, a, b) of the edit-encoded colour.
vec3 edit_to_oklab(vec3 rgb) {
  vec3 lms = mul_rows(vec3(EDIT_SRGB_TO_LMS_0), vec3(EDIT_SRGB_TO_LMS_1), vec3(EDIT_SRGB_TO_LMS_2),
                      vec3(edit_encode(rgb.x), edit_encode(rgb.y), edit_encode(rgb.z)));
  return mul_rows(vec3(EDIT_LMS_TO_LAB_0), vec3(EDIT_LMS_TO_LAB_1), vec3(EDIT_LMS_TO_LAB_2),
                  vec3(cube_root(lms.x), cube_root(lms.y), cube_root(lms.z)));
}

// Scene-linear RGB of an OkLab colour, through the edit space's inverse.
vec3 edit_from_oklab(vec3 lab) {
  vec3 p = mul_rows(vec3(EDIT_LAB_TO_LMS_0), vec3(EDIT_LAB_TO_LMS_1), vec3(EDIT_LAB_TO_LMS_2), lab);
  precise vec3 lms = p * p * p;
  vec3 rgb = mul_rows(vec3(EDIT_LMS_TO_SRGB_0), vec3(EDIT_LMS_TO_SRGB_1), vec3(EDIT_LMS_TO_SRGB_2), lms);
  return vec3(edit_decode(rgb.x), edit_decode(rgb.y), edit_decode(rgb.z));
}

// A grid coordinate clamped to the field's cells: lower cell, upper cell, fraction.
struct GridTap {
  uint lo;
  uint hi;
  float t;
};

GridTap grid_tap(float f) {
  float c = f < 0.0 ? 0.0 : (f > kLastCell ? kLastCell : f);
  uint i = uint(c);
  return GridTap(i, min(i + 1u, kLastCellIndex), c - float(i));
}

bool finite(float v) { return !isnan(v) && !isinf(v); }

// The field's coordinates of an OkLab point (a, b over -0.36 … 0.31, L over -0.01 …
// 1.08), or false when one is not finite.
bool field_taps(vec3 lab, out GridTap ta, out GridTap tb, out GridTap tl) {
  precise float fa = (lab.y + EDIT_FIELD_AB_OFFSET) / EDIT_FIELD_AB_SPAN * kLastCell;
  precise float fb = (lab.z + EDIT_FIELD_AB_OFFSET) / EDIT_FIELD_AB_SPAN * kLastCell;
  precise float fl = (lab.x + EDIT_FIELD_L_OFFSET) / EDIT_FIELD_L_SPAN * kLastCell;
  if (!finite(fa) || !finite(fb) || !finite(fl)) return false;
  ta = grid_tap(fa);
  tb = grid_tap(fb);
  tl = grid_tap(fl);
  return true;
}

// Corner k of the eight (bit 0 the a axis, bit 1 b, bit 2 L): its cell index and weight.
uint corner(uint k, GridTap ta, GridTap tb, GridTap tl, out float weight) {
  bool ua = (k & 1u) != 0u, ub = (k & 2u) != 0u, ul = (k & 4u) != 0u;
  precise float w = (ua ? ta.t : 1.0 - ta.t) * (ub ? tb.t : 1.0 - tb.t) * (ul ? tl.t : 1.0 - tl.t);
  weight = w;
  const uint cells = uint(EDIT_FIELD_CELLS);
  return ((ul ? tl.hi : tl.lo) * cells + (ub ? tb.hi : tb.lo)) * cells + (ua ? ta.hi : ta.lo);
}

// The degrees of the hue angle of (a, b) in 0 … 360; 0 at the neutral point.
float hue_degrees(float a, float b) {
  if (a == 0.0 && b == 0.0) return 0.0;
  precise float h = atan(b, a) * 57.29578;
  return h < 0.0 ? h + 360.0 : h;
}

// The truncated remainder of x by 360, made non-negative; exact within two turns.
float wrap_degrees(float x) {
  float r = x;
  if (abs(r) >= 720.0) r = r - 360.0 * trunc(r / 360.0);
  if (r >= 360.0) r -= 360.0;
  else if (r <= -360.0) r += 360.0;
  return r < 0.0 ? r + 360.0 : r;
}
