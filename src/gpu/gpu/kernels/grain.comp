#version 450
// The grain passes, one entry per define over one parameter block:
//   DRAW       one normal variate per pixel and channel with the mean and variance of
//              the sub-layers' particle law at the clean density (never below 0); with
//              write_base, also the clean density plus the minimum into `base`
//   LUMA       each channel's normalised noise blended with the part the three share
//   MASK       the acutance mask of the grained field over its local mean, and per
//              workgroup the sums of the clean and the masked values
//   TOTALS     one workgroup: the per-channel scale that keeps each channel's total
//   FINISH     masked x scale - minimum
//   RECOMBINE  grain + amount x (grain - local) + carrier - minimum
//   EXTRACT    grained - base
//   DEFOG      grained - minimum
// The random source is a pure function of (stream, column, row), the column and row
// taken in the full picture: any dispatch shape, and any region of the picture, gives
// the same grain.
#include "common.glsl"

layout(local_size_x = 64) in;

#ifdef TOTALS
layout(std140, binding = 0) uniform Params {
#else
layout(std140, binding = 2) uniform Params {
#endif
  uint n;
  uint row_stride;
  uint width;
  uint points;
  uint sublayers;
  float sign;
  uint write_base;
  float luma;
  uvec4 stream;
  vec4 uniformity;
  vec4 density_min;
  vec4 acutance;  // (radius, amount, 0, 0)
  vec4 floor_of[3];
  vec4 ceiling[3];
  vec4 inv_particles[3];
  uvec4 origin;  // (column, row, 0, 0) of the frame's first pixel in the full picture
} p;

#ifdef TOTALS
layout(std430, binding = 1) buffer Sums { float sums[]; };
#else
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
#endif

#if defined(DRAW) || defined(LUMA)
layout(std430, binding = 3) readonly buffer Xs { float xs[]; };
layout(std430, binding = 4) readonly buffer Ys { float ys[]; };
#if defined(DRAW)
layout(std430, binding = 5) writeonly buffer Base { texel base[]; };
#else
layout(std430, binding = 5) readonly buffer Base { texel base[]; };
layout(std430, binding = 6) readonly buffer Clean { texel clean_src[]; };
#endif

uint mix32(uint x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

uint seed_at(uint stream, uint x, uint y) {
  uint s = mix32(stream ^ 0x9e3779b9u);
  s = mix32(s ^ (x * 0x85ebca6bu));
  return mix32(s ^ (y * 0xc2b2ae35u));
}

float next_uniform(inout uint state) {
  state += 0x9e3779b9u;
  return float(mix32(state) >> 8) * (1.0 / 16777216.0) + (0.5 / 16777216.0);
}

// Box-Muller from exactly two uniforms, so that a variate depends only on its position.
float normal_at(uint stream, uint x, uint y) {
  uint state = seed_at(stream, x, y);
  float u1 = next_uniform(state);
  float u2 = next_uniform(state);
  return sqrt(-2.0 * log(u1)) * cos(6.28318530717958648 * u2);
}

// The law's (mean, variance) of channel c at clean density d0: the density located on
// the channel's curve (below the first sample, NaN included, the first; at or above the
// last, the last), its sub-layers read there and summed in order.
vec2 moments(uint c, float d0) {
  float x = p.sign * d0;
  uint base_x = c * p.points;
  uint last = p.points - 1u;
  uint lo = 0u;
  float t = 0.0;
  if (!(x > xs[base_x])) {
    lo = 0u;
  } else if (x >= xs[base_x + last]) {
    lo = last;
  } else {
    uint hi = last;
    while (hi - lo > 1u) {
      uint mid = (lo + hi) / 2u;
      if (x >= xs[base_x + mid]) lo = mid; else hi = mid;
    }
    t = (x - xs[base_x + lo]) / (xs[base_x + hi] - xs[base_x + lo]);
  }
  float mean = 0.0;
  float variance = 0.0;
  for (uint sl = 0u; sl < p.sublayers; ++sl) {
    uint at = (c * p.sublayers + sl) * p.points + lo;
    float y = ys[at];
    if (t != 0.0) y = y + t * (ys[at + 1u] - y);
    float d = y + p.floor_of[c][sl];
    mean += d;
    variance += d * (p.ceiling[c][sl] - p.uniformity[c] * d) * p.inv_particles[c][sl];
  }
  return vec2(mean, variance);
}

float root_of(float variance) { return variance > 0.0 ? sqrt(variance) : 0.0; }
#endif

#if defined(MASK) || defined(RECOMBINE)
layout(std430, binding = 3) readonly buffer Local { texel local_mean[]; };
#endif
#if defined(MASK)
layout(std430, binding = 4) buffer Sums { float sums[]; };
#elif defined(FINISH)
layout(std430, binding = 3) readonly buffer Sums { float sums[]; };
#elif defined(RECOMBINE)
layout(std430, binding = 4) readonly buffer Carrier { texel carrier[]; };
#elif defined(EXTRACT)
layout(std430, binding = 3) readonly buffer Base { texel base[]; };
#endif

#if defined(MASK) || defined(TOTALS)
shared vec3 clean_part[64];
shared vec3 masked_part[64];

// The tree reduction of the workgroup's parts into lane 0.
void reduce(uint lane) {
  barrier();
  for (uint step = 32u; step > 0u; step >>= 1u) {
    if (lane < step) {
      clean_part[lane] += clean_part[lane + step];
      masked_part[lane] += masked_part[lane + step];
    }
    barrier();
  }
}
#endif

void main() {
#if defined(TOTALS)
  uint lane = gl_LocalInvocationID.x;
  vec3 clean = vec3(0.0);
  vec3 masked = vec3(0.0);
  for (uint w = lane; w < p.n; w += 64u) {
    clean += vec3(sums[6u * w], sums[6u * w + 1u], sums[6u * w + 2u]);
    masked += vec3(sums[6u * w + 3u], sums[6u * w + 4u], sums[6u * w + 5u]);
  }
  clean_part[lane] = clean;
  masked_part[lane] = masked;
  reduce(lane);
  if (lane == 0u)
    for (uint c = 0u; c < 3u; ++c) {
      float m = masked_part[0][c];
      sums[c] = m > 0.0 ? clean_part[0][c] / m : 1.0;
    }
#elif defined(MASK)
  // Every lane reaches every barrier; lanes past n add nothing.
  uint lane = gl_LocalInvocationID.x;
  uint i = flat_index(p.row_stride);
  vec3 clean = vec3(0.0);
  vec3 masked = vec3(0.0);
  if (i < p.n) {
    float a = p.acutance.y;
    for (uint c = 0u; c < 3u; ++c) {
      uint s = 3u * i + c;
      float g = float(src[s]);
      float positive = g > 0.0 ? g : 0.0;
      float l = float(local_mean[s]);
      float m = positive > 0.0
                    ? pow(positive > 1e-6 ? positive : 1e-6, 1.0 + a) / pow(l > 1e-6 ? l : 1e-6, a)
                    : 0.0;
      dst[s] = texel(m);
      clean[c] = positive;
      masked[c] = m;
    }
  }
  clean_part[lane] = clean;
  masked_part[lane] = masked;
  reduce(lane);
  if (lane == 0u) {
    uint w = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    for (uint c = 0u; c < 3u; ++c) {
      sums[6u * w + c] = clean_part[0][c];
      sums[6u * w + 3u + c] = masked_part[0][c];
    }
  }
#else
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint s = 3u * i;
#if defined(DRAW)
  uint x = p.origin.x + i % p.width;
  uint y = p.origin.y + i / p.width;
  for (uint c = 0u; c < 3u; ++c) {
    float d0 = float(src[s + c]);
    vec2 law = moments(c, d0);
    precise float v = law.x + root_of(law.y) * normal_at(p.stream[c], x, y);
    dst[s + c] = texel(v > 0.0 ? v : 0.0);
    if (p.write_base != 0u) base[s + c] = texel(d0 + p.density_min[c]);
  }
#elif defined(LUMA)
  float t = unit(p.luma);
  float k = t / sqrt(3.0);
  float norm = 1.0 / sqrt((1.0 - t) * (1.0 - t) + t * t + 2.0 * t * (1.0 - t) / sqrt(3.0));
  vec3 sigma;
  vec3 noise;
  for (uint c = 0u; c < 3u; ++c) {
    float r = root_of(moments(c, float(clean_src[s + c])).y);
    sigma[c] = r > 1e-6 ? r : 1e-6;
    noise[c] = (float(src[s + c]) - float(base[s + c])) / sigma[c];
  }
  float shared_part = (noise.x + noise.y + noise.z) * k;
  for (uint c = 0u; c < 3u; ++c)
    dst[s + c] = texel(float(base[s + c]) + sigma[c] * ((1.0 - t) * noise[c] + shared_part) * norm);
#elif defined(FINISH)
  for (uint c = 0u; c < 3u; ++c) dst[s + c] = texel(float(src[s + c]) * sums[c] - p.density_min[c]);
#elif defined(RECOMBINE)
  for (uint c = 0u; c < 3u; ++c) {
    float g = float(src[s + c]);
    dst[s + c] = texel(g + p.acutance.y * (g - float(local_mean[s + c])) + float(carrier[s + c]) - p.density_min[c]);
  }
#elif defined(EXTRACT)
  for (uint c = 0u; c < 3u; ++c) dst[s + c] = texel(float(src[s + c]) - float(base[s + c]));
#elif defined(DEFOG)
  for (uint c = 0u; c < 3u; ++c) dst[s + c] = texel(float(src[s + c]) - p.density_min[c]);
#endif
#endif
}
