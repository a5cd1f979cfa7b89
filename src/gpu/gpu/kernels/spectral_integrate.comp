#version 450
// The spectral integral (spectral.glsl) of every pixel of a frame of film dye amounts.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Cmy { float cmy[]; };
layout(std430, binding = 1) writeonly buffer Dst { float dst[]; };
#include "spectral.glsl"
layout(std140, binding = 7) uniform Params {
  uint n;
  uint row_stride;
  float base_factor;
  float scale;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  vec3 sums = integrate(cmy[3u * i], cmy[3u * i + 1u], cmy[3u * i + 2u], p.base_factor, p.scale);
  dst[3u * i] = sums.x;
  dst[3u * i + 1u] = sums.y;
  dst[3u * i + 2u] = sums.z;
}
