#version 450
// Every channel through its own curve of a curve set: the value itself, its log10, or
// its log10 less a per-pixel field is the curve's abscissa; the density read is never
// below 0.
#include "common.glsl"
#include "film_math.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std430, binding = 2) readonly buffer Xs { float xs[]; };
layout(std430, binding = 3) readonly buffer Ys { float ys[]; };
layout(std140, binding = 4) uniform Params {
  uint n;
  uint row_stride;
  uint input_mode;  // 0 the value, 1 log10 of it, 2 log10 of it less `other`
  uint pad1;
  uvec4 offset;
  uvec4 count;
  vec4 first;
  vec4 inv_step;
} p;
layout(std430, binding = 5) readonly buffer Other { texel other[]; };

#define CURVE_AT curve_at
#define CURVE_PARAM
#define CURVE_X(j) xs[j]
#define CURVE_Y(j) ys[j]
#include "curve_read.glsl"

float query(float v, uint s) {
  if (p.input_mode == 0u) return v;
  float e = log10_query(v);
  if (p.input_mode != 2u) return e;
  precise float less = e - float(other[s]);
  return less;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
  dst[s] = texel(nonneg(curve_at(query(float(src[s]), s), p.offset.x, p.count.x, p.first.x, p.inv_step.x)));
  dst[s + 1u] =
      texel(nonneg(curve_at(query(float(src[s + 1u]), s + 1u), p.offset.y, p.count.y, p.first.y, p.inv_step.y)));
  dst[s + 2u] =
      texel(nonneg(curve_at(query(float(src[s + 2u]), s + 2u), p.offset.z, p.count.z, p.first.z, p.inv_step.z)));
}
