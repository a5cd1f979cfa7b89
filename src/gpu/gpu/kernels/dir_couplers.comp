#version 450
// The DIR coupler passes of the film density stage, one entry point each:
//   RELEASE        the inhibitor the layers release at a frame of densities;
//   RECEIVE        the receiving layers' Langmuir saturation of an arrived field;
//   RELEASE_FUSED  the release straight from an exposure: the film's curves read at
//                  log10 of it (density never below 0), then the release.
#include "common.glsl"
#include "film_math.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  float silver_sign;
  uint pad;
  vec4 silver_offset;
  vec4 donor_knee;
  vec4 donor_reference;
  vec4 receiver_knee;
  vec4 receiver_reference;
  vec4 matrix[3];
  uvec4 curve_offset;
  uvec4 curve_count;
  vec4 curve_first;
  vec4 curve_inv_step;
} p;
#ifdef RELEASE_FUSED
layout(std430, binding = 3) readonly buffer Xs { float xs[]; };
layout(std430, binding = 4) readonly buffer Ys { float ys[]; };

#define CURVE_AT curve_at
#define CURVE_PARAM
#define CURVE_X(j) xs[j]
#define CURVE_Y(j) ys[j]
#include "curve_read.glsl"
#endif

vec3 load(uint i) { return vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u])); }

void store(uint i, vec3 v) {
  dst[3u * i] = texel(v.x);
  dst[3u * i + 1u] = texel(v.y);
  dst[3u * i + 2u] = texel(v.z);
}

vec3 released(vec3 density) {
  return dir_release(density, vec4(p.silver_offset.xyz, p.silver_sign), p.donor_knee.xyz, p.donor_reference.xyz,
                     p.matrix[0], p.matrix[1], p.matrix[2]);
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  vec3 v = load(i);
#if defined(RELEASE)
  store(i, released(v));
#elif defined(RECEIVE)
  store(i, langmuir(v, p.receiver_knee.xyz, p.receiver_reference.xyz));
#elif defined(RELEASE_FUSED)
  vec3 density = vec3(nonneg(curve_at(log10_query(v.x), p.curve_offset.x, p.curve_count.x, p.curve_first.x,
                                      p.curve_inv_step.x)),
                      nonneg(curve_at(log10_query(v.y), p.curve_offset.y, p.curve_count.y, p.curve_first.y,
                                      p.curve_inv_step.y)),
                      nonneg(curve_at(log10_query(v.z), p.curve_offset.z, p.curve_count.z, p.curve_first.z,
                                      p.curve_inv_step.z)));
  store(i, released(density));
#else
#error choose RELEASE, RECEIVE or RELEASE_FUSED
#endif
}
