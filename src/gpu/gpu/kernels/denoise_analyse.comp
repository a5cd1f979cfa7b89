#version 450
// Chroma denoise's cells: the moments of stabilised YCoCg over each s x s cell (edge
// pixels repeating) and the cell's chroma range.
#include "common.glsl"
#include "denoise_records.h"
#define DENOISE_FRAME_BINDING 3
#include "denoise.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) writeonly buffer Moments { float moments[]; };
layout(std430, binding = 2) writeonly buffer Hull { float hull[]; };

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint cx = i % p.lo_w, cy = i / p.lo_w, s = p.subsample;
  precise float sy = 0.0, sco = 0.0, scg = 0.0;
  float co_lo = 1.0 / 0.0, co_hi = -1.0 / 0.0, cg_lo = 1.0 / 0.0, cg_hi = -1.0 / 0.0;
  for (uint j = 0u; j < s; ++j)
    for (uint k = 0u; k < s; ++k) {
      uint x = min(cx * s + k, p.full_w - 1u);
      uint y = min(cy * s + j, p.full_h - 1u);
      uint at = 3u * (y * p.full_w + x);
      vec3 c = rgb_to_ycocg(stabilise(vec3(src[at], src[at + 1u], src[at + 2u])));
      sy += c.x;
      sco += c.y;
      scg += c.z;
      if (c.y < co_lo) co_lo = c.y;
      if (c.y > co_hi) co_hi = c.y;
      if (c.z < cg_lo) cg_lo = c.z;
      if (c.z > cg_hi) cg_hi = c.z;
    }
  float pixels = float(s * s);
  precise float my = sy / pixels, mco = sco / pixels, mcg = scg / pixels;
  precise float yy = my * my, yco = my * mco, ycg = my * mcg;
  uint m = uint(DENOISE_MOMENTS) * i;
  moments[m] = my;
  moments[m + 1u] = yy;
  moments[m + 2u] = mco;
  moments[m + 3u] = mcg;
  moments[m + 4u] = yco;
  moments[m + 5u] = ycg;
  uint r = uint(DENOISE_HULL) * i;
  hull[r] = co_lo;
  hull[r + 1u] = co_hi;
  hull[r + 2u] = cg_lo;
  hull[r + 3u] = cg_hi;
}
