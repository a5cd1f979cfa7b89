#version 450
// The print-exposure table over a resolution³ lattice of film dye amounts, in one pass:
// per point the film's spectral density (three dyes and the weighted base, added in that
// order), its transmittance as the host reads it, the filtered lamp through it, summed
// against the paper's sensitivity over the 81 bands in order, scaled to mid-grey; then
// the preflash added, the exposure applied and log10 taken (-10 where nothing is lit).
// The inputs carry no NaN: the host silences a band that holds one.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Grid { float grid[]; };
layout(binding = 1, rgba32f) writeonly uniform image3D dst;
layout(std430, binding = 2) readonly buffer Channel { float channel[]; };
layout(std430, binding = 3) readonly buffer Base { float base[]; };
layout(std430, binding = 4) readonly buffer Light { float light[]; };
layout(std430, binding = 5) readonly buffer Response { float response[]; };
layout(std430, binding = 6) readonly buffer Trans { float trans[]; };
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

// As the host: 1 at or below 0, 10^-d from 4 on (and for NaN, which never indexes the
// table), the table in between.
float transmittance(float d) {
  if (d <= 0.0) return 1.0;
  if (!(d < 4.0)) return pow(10.0, -d);
  float idx = d * 1024.0;
  uint k = uint(idx);
  return trans[k] + (idx - float(k)) * (trans[k + 1u] - trans[k]);
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint res = p.resolution;
  uint r = i % res;
  uint g = (i / res) % res;
  uint b = i / (res * res);
  float c = grid[r];
  float m = grid[g];
  float y = grid[b];
  vec3 sum = vec3(0.0);
  for (uint wl = 0u; wl < 81u; ++wl) {
    precise float d = c * channel[3u * wl] + m * channel[3u * wl + 1u] + y * channel[3u * wl + 2u] +
                      base[wl] * p.base_factor;
    precise float lit = transmittance(d) * light[wl];
    sum += lit * vec3(response[3u * wl], response[3u * wl + 1u], response[3u * wl + 2u]);
  }
  vec3 out_value = (sum * p.scale + p.preflash.xyz) * p.exposure;
  vec3 logged;
  for (uint k = 0u; k < 3u; ++k) logged[k] = out_value[k] > 0.0 ? log(out_value[k]) * 0.4342944819032518 : -10.0;
  imageStore(dst, ivec3(r, g, b), vec4(logged, 0.0));
}
