#version 450
// Luminance histogram on the encoded axis and, with rgb, the three channel histograms,
// counted as the host's scan analysis counts them.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) buffer Hist { uint hist[]; };
layout(std430, binding = 2) readonly buffer Edges { float edges[]; };      // lower bin edges
layout(std430, binding = 3) readonly buffer Decoded { float decoded[]; };  // sRGB decoding table
layout(std140, binding = 4) uniform Params {
  uint n;
  uint row_stride;
  uint decode;
  uint rgb;
  float scale;
  uint bins;
  uint pad2;
  uint pad3;
} p;

// The table's decoding of an encoded value, blended between its two nearest entries.
float decode_value(float c) {
  uint last = uint(decoded.length()) - 1u;
  float t = unit(c) * float(last);
  uint j = uint(t);
  uint k = min(j + 1u, last);
  precise float v = decoded[j] + (decoded[k] - decoded[j]) * (t - float(j));
  return v;
}

// The largest bin whose lower edge the value reaches.
uint bin_of(float v) {
  uint lo = 0u;
  uint hi = uint(edges.length()) - 1u;
  while (lo < hi) {
    uint mid = (lo + hi + 1u) >> 1;
    if (v >= edges[mid]) lo = mid; else hi = mid - 1u;
  }
  return lo;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  vec3 v = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
  vec3 l = p.decode == 1u ? vec3(decode_value(v.r), decode_value(v.g), decode_value(v.b)) : v;
  precise float luma = (0.2126 * l.r + 0.7152 * l.g + 0.0722 * l.b) * p.scale;
  atomicAdd(hist[bin_of(unit(luma))], 1u);
  if (p.rgb == 1u) {
    for (uint c = 0u; c < 3u; ++c) {
      uint b = min(uint(unit(v[c]) * float(p.bins)), p.bins - 1u);
      atomicAdd(hist[p.bins * (1u + c) + b], 1u);
    }
  }
}
