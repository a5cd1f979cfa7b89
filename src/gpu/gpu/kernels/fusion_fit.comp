#version 450
// The exposure fusion's fit on the reference grid, one pass per define, each in the
// host's order of operations over f32 fields of 1, 3 (one band per synthetic exposure:
// darker, unshifted, brighter) or 4 bands a cell:
//   EXPOSE         the exposures' lightness and normalised well-exposedness weights;
//   REDUCE         one axis of the binomial 1-4-6-4-1 reduction of both pyramids;
//   COLLAPSE_INIT  the coarsest level's weighted lightness;
//   COLLAPSE       one finer level: the expanded accumulation plus the weighted bands;
//   GAIN           the fused lightness against the unshifted exposure's, in stops;
//   GUIDE          the guided filter's block statistics (mean guide, mean gain, their
//                  square and product);
//   COEFFICIENTS   the locally linear model from the box-meaned statistics.
#include "common.glsl"

layout(local_size_x = 64) in;

const float MIDGRAY_LOG2 = -2.4422224;
const float RANGE_STOPS = 16.0;
const float GAIN_LIMIT = 3.0;
const float MIN_SLOPE = -0.95;
const float WEIGHT_FLOOR = 1e-12;
const float GUIDE_EPS = 0.02;
const float EQUAL_WEIGHT = 0.33333334;
const float BINOMIAL[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);

float clamp_between(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }  // NaN passes

#if defined(EXPOSE)
layout(std430, binding = 0) readonly buffer Lum { float lum[]; };
layout(std430, binding = 1) writeonly buffer Light { float light[]; };
layout(std430, binding = 2) writeonly buffer Weight { float weight[]; };
layout(std140, binding = 3) uniform Expose {
  uint n;
  uint row_stride;
  float denom;
  uint pad0;
  vec4 offsets;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  float l[3], w[3];
  precise float total = 0.0;
  for (uint k = 0u; k < 3u; ++k) {
    precise float v = ((lum[i] + p.offsets[k]) - MIDGRAY_LOG2) / RANGE_STOPS + 0.5;
    l[k] = clamp_between(v, 0.0, 1.0);
    precise float x = l[k] - 0.5;
    precise float e = -(x * x) / p.denom;
    w[k] = exp(e);
  }
  for (uint k = 0u; k < 3u; ++k) total += w[k];
  for (uint k = 0u; k < 3u; ++k) {
    light[3u * i + k] = l[k];
    weight[3u * i + k] = total < WEIGHT_FLOOR ? EQUAL_WEIGHT : w[k] / total;
  }
}

#elif defined(REDUCE)
layout(std430, binding = 0) readonly buffer LSrc { float l_src[]; };
layout(std430, binding = 1) readonly buffer WSrc { float w_src[]; };
layout(std430, binding = 2) writeonly buffer LDst { float l_dst[]; };
layout(std430, binding = 3) writeonly buffer WDst { float w_dst[]; };
layout(std140, binding = 4) uniform Reduce {
  uint n;
  uint row_stride;
  uint dst_w;
  uint src_w;
  uint src_h;
  uint axis;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  int x = int(i % p.dst_w), y = int(i / p.dst_w);
  precise vec3 sl = vec3(0.0), sw = vec3(0.0);
  for (int t = 0; t < 5; ++t) {
    int sx = p.axis == 0u ? clamp(2 * x + t - 2, 0, int(p.src_w) - 1) : x;
    int sy = p.axis == 1u ? clamp(2 * y + t - 2, 0, int(p.src_h) - 1) : y;
    uint s = 3u * uint(sy * int(p.src_w) + sx);
    sl += BINOMIAL[t] * vec3(l_src[s], l_src[s + 1u], l_src[s + 2u]);
    sw += BINOMIAL[t] * vec3(w_src[s], w_src[s + 1u], w_src[s + 2u]);
  }
  for (uint k = 0u; k < 3u; ++k) {
    l_dst[3u * i + k] = sl[k];
    w_dst[3u * i + k] = sw[k];
  }
}

#elif defined(COLLAPSE_INIT)
layout(std430, binding = 0) readonly buffer Light { float light[]; };
layout(std430, binding = 1) readonly buffer Weight { float weight[]; };
layout(std430, binding = 2) writeonly buffer Accum { float accum[]; };
layout(std140, binding = 3) uniform Grid {
  uint n;
  uint row_stride;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  precise float sum = 0.0;
  for (uint k = 0u; k < 3u; ++k) sum += light[3u * i + k] * weight[3u * i + k];
  accum[i] = sum;
}

#elif defined(COLLAPSE)
layout(std430, binding = 0) readonly buffer LFine { float l_fine[]; };
layout(std430, binding = 1) readonly buffer WFine { float w_fine[]; };
layout(std430, binding = 2) readonly buffer LCoarse { float l_coarse[]; };
layout(std430, binding = 3) readonly buffer ACoarse { float a_coarse[]; };
layout(std430, binding = 4) writeonly buffer Accum { float accum[]; };
layout(std140, binding = 5) uniform Collapse {
  uint n;
  uint row_stride;
  uint fine_w;
  uint coarse_w;
  uint coarse_h;
  uint pad0;
  uint pad1;
  uint pad2;
} p;

// The coarse positions and weights of a fine index: an even one takes c - 1, c, c + 1
// with 0.125, 0.75, 0.125, an odd one c, c + 1 with 0.5, 0.5 (c = index / 2, clamped).
struct Taps {
  ivec3 at;
  vec3 weight;
  uint count;
};

Taps taps_for(uint fine, uint size) {
  int c = int(fine / 2u), last = int(size) - 1;
  Taps t;
  if (fine % 2u == 0u) {
    t.at = ivec3(clamp(c - 1, 0, last), clamp(c, 0, last), clamp(c + 1, 0, last));
    t.weight = vec3(0.125, 0.75, 0.125);
    t.count = 3u;
  } else {
    t.at = ivec3(clamp(c, 0, last), clamp(c + 1, 0, last), 0);
    t.weight = vec3(0.5, 0.5, 0.0);
    t.count = 2u;
  }
  return t;
}

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  Taps tx = taps_for(i % p.fine_w, p.coarse_w), ty = taps_for(i / p.fine_w, p.coarse_h);
  // Rows outer, and within each row the columns, as the host expands.
  precise float up_a = 0.0;
  precise vec3 up_l = vec3(0.0);
  for (uint j = 0u; j < ty.count; ++j) {
    precise float across_a = 0.0;
    precise vec3 across_l = vec3(0.0);
    for (uint m = 0u; m < tx.count; ++m) {
      uint cell = uint(ty.at[j]) * p.coarse_w + uint(tx.at[m]);
      across_a += tx.weight[m] * a_coarse[cell];
      across_l += tx.weight[m] * vec3(l_coarse[3u * cell], l_coarse[3u * cell + 1u], l_coarse[3u * cell + 2u]);
    }
    up_a += ty.weight[j] * across_a;
    up_l += ty.weight[j] * across_l;
  }
  precise vec3 band = vec3(l_fine[3u * i], l_fine[3u * i + 1u], l_fine[3u * i + 2u]) - up_l;
  precise float total = 0.0;
  for (uint k = 0u; k < 3u; ++k) total += w_fine[3u * i + k];
  precise float detail = 0.0;
  if (total < WEIGHT_FLOOR) {
    detail = (band[0] + band[1] + band[2]) / 3.0;
  } else {
    for (uint k = 0u; k < 3u; ++k) detail += (w_fine[3u * i + k] / total) * band[k];
  }
  precise float v = up_a + detail;
  accum[i] = v;
}

#elif defined(GAIN)
layout(std430, binding = 0) readonly buffer Accum { float accum[]; };
layout(std430, binding = 1) readonly buffer Light { float light[]; };
layout(std430, binding = 2) writeonly buffer Gain { float gain[]; };
layout(std140, binding = 3) uniform GainParams {
  uint n;
  uint row_stride;
  float offset;
  uint pad0;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  precise float v = (accum[i] + p.offset - light[3u * i + 1u]) * RANGE_STOPS;
  gain[i] = clamp_between(v, -GAIN_LIMIT, GAIN_LIMIT);
}

#elif defined(GUIDE)
layout(std430, binding = 0) readonly buffer Guide { float guide[]; };
layout(std430, binding = 1) readonly buffer Gain { float gain[]; };
layout(std430, binding = 2) writeonly buffer Stats { vec4 stats[]; };
layout(std140, binding = 3) uniform GuideParams {
  uint n;
  uint row_stride;
  uint dst_w;
  uint src_w;
  uint src_h;
  uint scale;
  uint pad0;
  uint pad1;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  uint x0 = (i % p.dst_w) * p.scale, y0 = (i / p.dst_w) * p.scale;
  uint x1 = min(x0 + p.scale, p.src_w), y1 = min(y0 + p.scale, p.src_h);
  precise float si = 0.0, sp = 0.0;
  for (uint y = y0; y < y1; ++y)
    for (uint x = x0; x < x1; ++x) {
      si += guide[y * p.src_w + x];
      sp += gain[y * p.src_w + x];
    }
  float count = float((x1 - x0) * (y1 - y0));
  precise float mi = si / count, mp = sp / count;
  precise float mii = mi * mi, mip = mi * mp;
  stats[i] = vec4(mi, mp, mii, mip);
}

#elif defined(COEFFICIENTS)
layout(std430, binding = 0) readonly buffer Means { vec4 means[]; };
layout(std430, binding = 1) writeonly buffer Model { vec2 model[]; };
layout(std140, binding = 2) uniform Coefficients {
  uint n;
  uint row_stride;
  float keep;
  uint pad0;
} p;

void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  vec4 m = means[i];
  precise float ratio = (m.w - m.x * m.y) / (m.z - m.x * m.x + GUIDE_EPS);
  precise float a = (ratio > MIN_SLOPE ? ratio : MIN_SLOPE) * (1.0 - p.keep);  // a NaN ratio gives the bound
  precise float b = m.y - a * m.x;
  model[i] = vec2(a, b);
}
#endif
