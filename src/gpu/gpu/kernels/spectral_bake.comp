#version 450
// The print-exposure table over a resolution³ lattice of film dye amounts, in one pass:
// per point the spectral integral (spectral.glsl), then the preflash added, the exposure
// applied and log10 taken (-10 where nothing is lit).
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Grid { float grid[]; };
layout(binding = 1, rgba32f) writeonly uniform image3D dst;
#include "spectral.glsl"
layout(std140, binding = 7) uniform Params {
  uint n;
  uint row_stride;
  float base_factor;
  float scale;
  uint resolution;
  float exposure;
  uint pad0;
  uint pad1;
  vec4 preflash;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint res = p.resolution;
  uint r = i % res;
  uint g = (i / res) % res;
  uint b = i / (res * res);
  vec3 out_value = (integrate(grid[r], grid[g], grid[b], p.base_factor, p.scale) + p.preflash.xyz) * p.exposure;
  vec3 logged;
  for (uint k = 0u; k < 3u; ++k) logged[k] = out_value[k] > 0.0 ? log(out_value[k]) * 0.4342944819032518 : -10.0;
  imageStore(dst, ivec3(r, g, b), vec4(logged, 0.0));
}
