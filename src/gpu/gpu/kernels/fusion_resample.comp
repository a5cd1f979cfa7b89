#version 450
// Between a frame and the exposure fusion's grids, corner-aligned and bilinear, in the
// host's order of operations: REFERENCE samples a frame down to a grid of log2 luminance;
// otherwise the fitted model (slope and offset a cell) is sampled up at every pixel of a
// frame placed in the picture the grid covers, turned into a gain of at most 3 stops
// either way and applied with the mix and the saturation compensation.
#include "common.glsl"

layout(local_size_x = 64) in;
#ifdef REFERENCE
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) writeonly buffer Dst { float dst[]; };
#define RESAMPLE_BINDING 2
#else
layout(std430, binding = 0) readonly buffer Model { float model[]; };
layout(std430, binding = 1) readonly buffer Frame { texel frame[]; };
layout(std430, binding = 2) writeonly buffer Dst { texel dst[]; };
#define RESAMPLE_BINDING 3
#endif
layout(std140, binding = RESAMPLE_BINDING) uniform Resample {
  uint n;
  uint row_stride;
  uint dst_w;
  uint src_w;
  uint src_h;
  float col;
  float row;
  float keep;
  float amount;
  float saturation;
  uint x0;
  uint y0;
} p;

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);
const float LUMINANCE_FLOOR = 1e-6;
const float GAIN_LIMIT = 3.0;

// The lower and upper source sample of a destination position and the fraction between.
struct Tap {
  uint lo;
  uint hi;
  float t;
};

Tap tap(uint position, float scale, uint size) {
  precise float s = float(position) * scale;
  uint last = size - 1u;
  Tap r;
  r.lo = !(s > 0.0) ? 0u : (s >= float(last) ? last : min(uint(s), last));
  r.hi = min(r.lo + 1u, last);
  precise float t = s - float(r.lo);
  r.t = t;
  return r;
}

float lerp2(float v00, float v01, float v10, float v11, Tap x, Tap y) {
  precise float top = v00 + x.t * (v01 - v00);
  precise float bottom = v10 + x.t * (v11 - v10);
  precise float v = top + y.t * (bottom - top);
  return v;
}

float luminance(vec3 c) {
  precise float l = (c.r * LUMA.r + c.g * LUMA.g) + c.b * LUMA.b;
  return l;
}

float floored(float l) { return l > LUMINANCE_FLOOR ? l : LUMINANCE_FLOOR; }

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  Tap x = tap(i % p.dst_w + p.x0, p.col, p.src_w);
  Tap y = tap(i / p.dst_w + p.y0, p.row, p.src_h);
  uint r0 = y.lo * p.src_w, r1 = y.hi * p.src_w;
#ifdef REFERENCE
  vec3 v;
  for (uint c = 0u; c < 3u; ++c)
    v[c] = lerp2(float(src[3u * (r0 + x.lo) + c]), float(src[3u * (r0 + x.hi) + c]), float(src[3u * (r1 + x.lo) + c]),
                 float(src[3u * (r1 + x.hi) + c]), x, y);
  dst[i] = log2(floored(luminance(v)));
#else
  float k[2];
  for (uint c = 0u; c < 2u; ++c)
    k[c] = lerp2(model[2u * (r0 + x.lo) + c], model[2u * (r0 + x.hi) + c], model[2u * (r1 + x.lo) + c],
                 model[2u * (r1 + x.hi) + c], x, y);
  vec3 rgb = vec3(float(frame[3u * i]), float(frame[3u * i + 1u]), float(frame[3u * i + 2u]));
  float log_lum = log2(floored(luminance(rgb)));
  precise float g = k[0] * log_lum + k[1];
  float gain = g < -GAIN_LIMIT ? -GAIN_LIMIT : (g > GAIN_LIMIT ? GAIN_LIMIT : g);  // NaN passes
  precise float factor = p.keep + p.amount * exp2(gain);
  precise vec3 lit = rgb * factor;
  precise float sat = p.amount * (p.saturation - 1.0) + 1.0;
  vec3 outv = lit;
  if (sat != 1.0) {
    float lum = floored(luminance(lit));
    for (uint c = 0u; c < 3u; ++c) {
      precise float t = lit[c] / lum;
      precise float v = lum * (sign(t) * pow(abs(t), sat));
      outv[c] = v;
    }
  }
  for (uint c = 0u; c < 3u; ++c) dst[3u * i + c] = texel(outv[c]);
#endif
}
