#version 450
// The resampling passes of the blur pyramid, one lane per destination pixel:
// DECIMATE: the mean of a factor x factor box of the source (partial at the right and
//   bottom edges, so a flat field stays flat), rows outer, columns inner, from 0;
// DECIMATE_X: the same across one row only (the down half was done by the band means);
// UPSAMPLE: the bilinear upsampling of a coarse image, written or added to the
//   destination.
#include "common.glsl"

layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) buffer Dst { texel dst[]; };
layout(std140, binding = 2) uniform Params {
  uint n;
  uint row_stride;
  uint dst_w;
  uint dst_h;
  uint src_w;
  uint src_h;
  uint factor;
  uint accumulate;
} p;

#define UPSAMPLE_AT upsampled
#define COARSE(j) float(src[j])
#include "upsample.glsl"

vec3 load(uint x, uint y) {
  uint s = 3u * (y * p.src_w + x);
  return vec3(float(src[s]), float(src[s + 1u]), float(src[s + 2u]));
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint dx = i % p.dst_w, dy = i / p.dst_w;
  precise vec3 v;
#if defined(UPSAMPLE)
  v = upsampled(dx, dy, p.src_w, p.src_h, p.factor);
  if (p.accumulate == 1u) v = vec3(float(dst[3u * i]), float(dst[3u * i + 1u]), float(dst[3u * i + 2u])) + v;
#else
  uint x0 = dx * p.factor, x1 = min(x0 + p.factor, p.src_w);
#if defined(DECIMATE_X)
  uint y0 = dy, y1 = dy + 1u;
#else
  uint y0 = dy * p.factor, y1 = min(y0 + p.factor, p.src_h);
#endif
  precise vec3 sum = vec3(0.0);
  for (uint y = y0; y < y1; ++y)
    for (uint x = x0; x < x1; ++x) sum += load(x, y);
  v = sum / float((x1 - x0) * (y1 - y0));
#endif
  dst[3u * i] = texel(v.x);
  dst[3u * i + 1u] = texel(v.y);
  dst[3u * i + 2u] = texel(v.z);
}
