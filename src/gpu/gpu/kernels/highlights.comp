#version 450
// Highlight inpainting of the normalised plane, one pass per define:
// DILATE    the colours blown within reach along each row, as bits in a float;
// VOTES     photosites with nothing blown in their 3 x 3 window but a colour blown within
//           reach vote for that colour's offset on the cube-root scale; each workgroup
//           sums its 64 votes and counts in one fixed tree;
// FINALIZE  one workgroup sums the workgroups' partials in a fixed tree and turns them
//           into offsets (0 for a colour with too few votes);
// APPLY     every blown photosite rebuilt from the two other colours around it plus its
//           colour's offset, never below its own value nor above 1; with SEED also into
//           its own colour of the working image.
// The reach, the dark floor and the vote count come from the host as constants.
#include "raw.glsl"

layout(constant_id = 0) const int HL_REACH = 3;
layout(constant_id = 1) const uint HL_DARK_FLOOR_BITS = 0x3dcccccdu;  // 0.1
layout(constant_id = 2) const uint HL_MIN_CANDIDATES = 50u;

#ifdef FINALIZE
layout(local_size_x = 256) in;
#else
layout(local_size_x = 8, local_size_y = 8) in;
#endif

int W() { return int(p.width); }
int H() { return int(p.height); }

// The cube root of max(x, 0) (a NaN passes).
float compress(float x) { return pow(x < 0.0 ? 0.0 : x, 1.0 / 3.0); }

// compress(a) + compress(b) for the two colours other than k, in colour order.
float others(vec3 rgb, uint k) {
  float a = k == 0u ? rgb.g : rgb.r;
  float b = k == 2u ? rgb.g : rgb.b;
  precise float s = compress(a) + compress(b);
  return s;
}

#if defined(DILATE) || defined(VOTES) || defined(APPLY)
layout(std430, binding = 1) readonly buffer Plane { float plane[]; };

int site(int r, int c) { return mirror(r, H()) * W() + mirror(c, W()); }

uint blown_bit(int r, int c) {
  int rr = mirror(r, H()), cc = mirror(c, W());
  uint k = colour_at(rr, cc);
  return plane[rr * W() + cc] >= p.clip[k] ? (1u << k) : 0u;
}

// Each colour the mean of its sites in the reflected 3 x 3 window, the site's own colour
// its own value; `here` gathers the colours blown in the window.
vec3 crude(int row, int col, out uint here) {
  vec3 sum = vec3(0.0);
  vec3 n = vec3(0.0);
  here = 0u;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      int rr = mirror(row + dr, H()), cc = mirror(col + dc, W());
      uint k = colour_at(rr, cc);
      float v = plane[rr * W() + cc];
      precise float s = sum[k] + v;
      sum[k] = s;
      n[k] += 1.0;
      if (v >= p.clip[k]) here |= 1u << k;
    }
  vec3 rgb;
  for (uint k = 0u; k < 3u; ++k) rgb[k] = n[k] > 0.0 ? sum[k] / n[k] : 0.0;
  rgb[colour_at(row, col)] = plane[row * W() + col];
  return rgb;
}
#endif

#if defined(DILATE)
layout(std430, binding = 2) writeonly buffer Wide { float wide[]; };

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= W() || row >= H()) return;
  uint bits = 0u;
  for (int dc = -HL_REACH; dc <= HL_REACH; ++dc) bits |= blown_bit(row, col + dc);
  wide[row * W() + col] = float(bits);
}

#elif defined(VOTES)
layout(std430, binding = 2) readonly buffer Wide { float wide[]; };
layout(std430, binding = 3) writeonly buffer Partials { float partials[]; };

shared float share[384];

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  uint li = gl_LocalInvocationIndex;
  float sum[3] = float[3](0.0, 0.0, 0.0);
  float cnt[3] = float[3](0.0, 0.0, 0.0);
  if (col < W() && row < H()) {
    uint here;
    vec3 rgb = crude(row, col, here);
    if (here == 0u) {
      uint near = 0u;
      for (int dr = -HL_REACH; dr <= HL_REACH; ++dr) near |= uint(wide[mirror(row + dr, H()) * W() + col]);
      float dark_floor = uintBitsToFloat(HL_DARK_FLOOR_BITS);
      for (uint k = 0u; k < 3u; ++k) {
        if ((near & (1u << k)) == 0u || rgb[k] <= dark_floor * p.clip[k]) continue;
        precise float vote = others(rgb, k) * (-0.5) + compress(rgb[k]);
        sum[k] += vote;
        cnt[k] += 1.0;
      }
    }
  }
  for (uint k = 0u; k < 3u; ++k) {
    share[k * 64u + li] = sum[k];
    share[(k + 3u) * 64u + li] = cnt[k];
  }
  barrier();
  for (uint step = 32u; step >= 1u; step >>= 1u) {
    if (li < step)
      for (uint k = 0u; k < 6u; ++k) {
        precise float s = share[k * 64u + li] + share[k * 64u + li + step];
        share[k * 64u + li] = s;
      }
    barrier();
  }
  if (li == 0u) {
    uint group = gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x;
    for (uint k = 0u; k < 6u; ++k) partials[group * 6u + k] = share[k * 64u];
  }
}

#elif defined(FINALIZE)
layout(std430, binding = 1) readonly buffer Partials { float partials[]; };
layout(std430, binding = 2) buffer Chrom { float chrom[]; };

shared float share[256];

void main() {
  uint li = gl_LocalInvocationIndex;
  for (uint k = 0u; k < 6u; ++k) {
    float s = 0.0;
    for (uint g = li; g < p.vote_groups; g += 256u) {
      precise float t = s + partials[g * 6u + k];
      s = t;
    }
    share[li] = s;
    barrier();
    for (uint step = 128u; step >= 1u; step >>= 1u) {
      if (li < step) {
        precise float t = share[li] + share[li + step];
        share[li] = t;
      }
      barrier();
    }
    if (li == 0u) chrom[k] = share[0];
    barrier();
  }
  if (li == 0u)
    for (uint c = 0u; c < 3u; ++c) {
      float n = chrom[c + 3u];
      chrom[c] = n >= float(HL_MIN_CANDIDATES) ? chrom[c] / n : 0.0;
    }
}

#elif defined(APPLY)
layout(std430, binding = 2) readonly buffer Chrom { float chrom[]; };
layout(std430, binding = 3) writeonly buffer Out { float rebuilt[]; };
#ifdef SEED
layout(std430, binding = 4) buffer Seed { float rgb[]; };
#endif

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= W() || row >= H()) return;
  int i = row * W() + col;
  uint k = colour_at(row, col);
  float v = plane[i];
  float out_v = v;
  if (v >= p.clip[k] || isnan(v)) {
    uint here;
    vec3 rgb = crude(row, col, here);
    precise float e = 0.5 * others(rgb, k) + chrom[k];
    precise float cube = e * e * e;
    float hi = (cube > v || isnan(v)) ? cube : v;  // fmax: a NaN on either side gives way
    out_v = hi < 1.0 ? hi : 1.0;  // fmin: a NaN gives 1
  }
  rebuilt[i] = out_v;
#ifdef SEED
  rgb[3 * i + int(k)] = out_v;
#endif
}
#endif
