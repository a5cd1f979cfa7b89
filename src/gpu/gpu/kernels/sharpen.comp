#version 450
// The unsharp mask's two ends around the Gaussian blur: DECODE takes display-encoded
// values into linear light (inputs clamped into 0..1, NaN read as 0, as the host reads
// them); otherwise each pixel is pulled away from its blur, per channel and on its
// luminance, the two mixed by the luma share and encoded again.
#include "common.glsl"

layout(local_size_x = 64) in;
#ifdef DECODE
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;
#else
layout(std430, binding = 0) readonly buffer Lin { texel lin[]; };
layout(std430, binding = 1) readonly buffer Blur { texel blurred[]; };
layout(std430, binding = 2) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 3) uniform Params {
  uint n;
  uint row_stride;
  float amount;
  float luma_mix;
} p;
#endif

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

float eotf(float v) { return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4); }

float oetf(float v) {
  float x = v > 0.0 ? v : 0.0;
  float y = x <= 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;
  return unit(y);
}

float sharpened1(float orig, float blur, float amount) { return unit(orig + amount * (orig - blur)); }

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
#ifdef DECODE
  for (uint c = 0u; c < 3u; ++c) dst[s + c] = texel(eotf(unit(float(src[s + c]))));
#else
  vec3 v = vec3(float(lin[s]), float(lin[s + 1u]), float(lin[s + 2u]));
  vec3 b = vec3(float(blurred[s]), float(blurred[s + 1u]), float(blurred[s + 2u]));
  float orig_luma = dot(v, LUMA);
  float sharp = sharpened1(orig_luma, dot(b, LUMA), p.amount);
  for (uint c = 0u; c < 3u; ++c) {
    float lum = unit(orig_luma > 1e-8 ? v[c] * (sharp / max(orig_luma, 1e-30)) : v[c] + (sharp - orig_luma));
    float rgb = sharpened1(v[c], b[c], p.amount);
    dst[s + c] = texel(oetf(rgb * (1.0 - p.luma_mix) + lum * p.luma_mix));
  }
#endif
}
