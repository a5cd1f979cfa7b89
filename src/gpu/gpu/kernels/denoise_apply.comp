#version 450
// Chroma denoise per pixel: chroma predicted from the stabilised luma by the bilinear
// model of the cells around, clamped into the cell's widened range, taken back to linear
// light with its luminance held and mixed with the source by the wet amount.
#include "common.glsl"
#include "denoise_records.h"
#if DENOISE_HULL != 4 || DENOISE_MODEL != 4
#error "a widened hull and a model are read as one vec4"
#endif
#define DENOISE_FRAME_BINDING 4
#include "denoise.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(std430, binding = 1) readonly buffer Model { vec4 model[]; };
layout(std430, binding = 2) readonly buffer Widened { vec4 widened[]; };
layout(std430, binding = 3) writeonly buffer Dst { float dst[]; };

struct Lerp {
  uint i0;
  uint i1;
  float f;
};

// The centre of cell k sits at (k + 0.5) s; edges clamp.
Lerp lerp_index(uint at, uint s, uint extent) {
  precise float q = (float(at) + 0.5) / float(s) - 0.5;
  float pos = q > 0.0 ? q : 0.0;
  Lerp l;
  l.i0 = min(uint(floor(pos)), extent - 1u);
  l.i1 = min(l.i0 + 1u, extent - 1u);
  precise float f = pos - float(l.i0);
  l.f = unit(f);
  return l;
}

// v held between lo and hi; NaN passes, as the host's clamp lets it.
float between(float v, float lo, float hi) {
  float r = v < lo ? lo : v;
  return r > hi ? hi : r;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint x = i % p.full_w, y = i / p.full_w, s = p.subsample;
  vec3 rgb = vec3(src[3u * i], src[3u * i + 1u], src[3u * i + 2u]);
  vec3 ycc = rgb_to_ycocg(stabilise(rgb));
  Lerp ax = lerp_index(x, s, p.lo_w);
  Lerp ay = lerp_index(y, s, p.lo_h);
  uint r0 = ay.i0 * p.lo_w, r1 = ay.i1 * p.lo_w;
  vec4 a00 = model[r0 + ax.i0], a10 = model[r0 + ax.i1], a01 = model[r1 + ax.i0], a11 = model[r1 + ax.i1];
  precise vec4 top = a00 + ax.f * (a10 - a00);
  precise vec4 bottom = a01 + ax.f * (a11 - a01);
  precise vec4 ab = top + ay.f * (bottom - top);
  vec4 h = widened[min(y / s, p.lo_h - 1u) * p.lo_w + min(x / s, p.lo_w - 1u)];
  precise float co_p = ab.x * ycc.x + ab.y;
  precise float cg_p = ab.z * ycc.x + ab.w;
  float co = between(co_p, h.x, h.y);
  float cg = between(cg_p, h.z, h.w);
  vec3 back = ycocg_to_rgb(ycc.x, co, cg);
  vec3 filtered = hold_luminance(rgb, vec3(inv_gat(back.r), inv_gat(back.g), inv_gat(back.b)));
  precise vec3 out_rgb = rgb + p.wet * (filtered - rgb);
  dst[3u * i] = out_rgb.r;
  dst[3u * i + 1u] = out_rgb.g;
  dst[3u * i + 2u] = out_rgb.b;
}
