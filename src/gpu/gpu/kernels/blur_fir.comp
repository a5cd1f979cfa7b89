#version 450
// One separable pass of a Gaussian: each invocation computes four neighbouring outputs
// along a row (axis 0) or a column (axis 1) from one sliding window of samples, whose
// four registers rotate by role, so 2r + 4 loads feed four sums. Lines within reach of
// an edge read their samples through whole-sample symmetric reflection (-1 reads 0, n
// reads n - 1, period 2n); interior lines index directly. An output is the window sum
// times `weight`, added to what the destination holds when accumulating, and then, with
// a fold, to the bilinear upsampling of a coarse image at that pixel.
//
// RGB_TAPS: the tap table holds three interleaved weights a slot, one per channel;
// otherwise one weight serves the three channels.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
layout(std430, binding = 1) buffer Dst { texel dst[]; };
layout(std430, binding = 2) readonly buffer Taps { float taps[]; };
layout(std140, binding = 3) uniform Params {
  uint width;
  uint height;
  int radius;
  uint axis;  // 0 along rows, 1 along columns
  float weight;
  uint accumulate;
  int tap_slots;  // a multiple of 4; the slots past 2r + 1 hold 0
  uint fold;
  uint fold_w;
  uint fold_h;
  uint fold_factor;
  uint pad0;
  uint pad1;
} p;
layout(std430, binding = 4) readonly buffer Coarse { texel coarse[]; };

#define UPSAMPLE_AT folded
#define COARSE(j) float(coarse[j])
#include "upsample.glsl"

#ifdef RGB_TAPS
vec3 tap(int k) {
  uint b = 3u * uint(k);
  return vec3(taps[b], taps[b + 1u], taps[b + 2u]);
}
#else
vec3 tap(int k) { return vec3(taps[uint(k)]); }
#endif

// The index position i of a line of n samples reads; the remainders are taken of
// non-negative operands only, where GLSL defines them.
int reflect_idx(int i, int n) {
  int period = 2 * n;
  int j = i >= 0 ? i % period : period - 1 - ((-i - 1) % period);
  return j >= n ? period - 1 - j : j;
}

vec3 load(uint pixel) {
  uint s = 3u * pixel;
  return vec3(float(src[s]), float(src[s + 1u]), float(src[s + 2u]));
}

#define DIRECT(pos) load(base + uint(pos) * stride)
#define REFLECTED(pos) load(base + uint(reflect_idx(pos, n)) * stride)
// Output o sums taps 0 … tap_slots − 1 in ascending order against positions first + o + k.
#define WINDOW(SAMPLE)                                                  \
  {                                                                     \
    vec3 c0 = SAMPLE(first), c1 = SAMPLE(first + 1);                    \
    vec3 c2 = SAMPLE(first + 2), c3 = SAMPLE(first + 3);                \
    for (int k = 0; k < p.tap_slots; k += 4) {                          \
      vec3 w0 = tap(k), w1 = tap(k + 1), w2 = tap(k + 2), w3 = tap(k + 3); \
      int ahead = first + k + 4;                                        \
      a0 += c0 * w0; a1 += c1 * w0; a2 += c2 * w0; a3 += c3 * w0;       \
      c0 = SAMPLE(ahead);                                               \
      a0 += c1 * w1; a1 += c2 * w1; a2 += c3 * w1; a3 += c0 * w1;       \
      c1 = SAMPLE(ahead + 1);                                           \
      a0 += c2 * w2; a1 += c3 * w2; a2 += c0 * w2; a3 += c1 * w2;       \
      c2 = SAMPLE(ahead + 2);                                           \
      a0 += c3 * w3; a1 += c0 * w3; a2 += c1 * w3; a3 += c2 * w3;       \
      c3 = SAMPLE(ahead + 3);                                           \
    }                                                                   \
  }

void emit(uint x, uint y, vec3 sum_) {
  uint s = 3u * (y * p.width + x);
  precise vec3 out_ = sum_ * p.weight;
  if (p.accumulate == 1u) out_ = vec3(float(dst[s]), float(dst[s + 1u]), float(dst[s + 2u])) + out_;
  if (p.fold == 1u) out_ = out_ + folded(x, y, p.fold_w, p.fold_h, p.fold_factor);
  dst[s] = texel(out_.x);
  dst[s + 1u] = texel(out_.y);
  dst[s + 2u] = texel(out_.z);
}

void main() {
  bool along_rows = p.axis == 0u;
  uint line = along_rows ? gl_GlobalInvocationID.y : gl_GlobalInvocationID.x;
  uint major0 = 4u * (along_rows ? gl_GlobalInvocationID.x : gl_GlobalInvocationID.y);
  int n = int(along_rows ? p.width : p.height);
  if (line >= (along_rows ? p.height : p.width) || major0 >= uint(n)) return;
  uint base = along_rows ? line * p.width : line;
  uint stride = along_rows ? 1u : p.width;
  uint remaining = min(4u, uint(n) - major0);
  int first = int(major0) - p.radius;

  precise vec3 a0 = vec3(0.0), a1 = vec3(0.0), a2 = vec3(0.0), a3 = vec3(0.0);
  if (first >= 0 && first + p.tap_slots + 3 < n)
    WINDOW(DIRECT)
  else
    WINDOW(REFLECTED)

  uint x = along_rows ? major0 : line, y = along_rows ? line : major0;
  uint dx = along_rows ? 1u : 0u, dy = along_rows ? 0u : 1u;
  emit(x, y, a0);
  if (remaining > 1u) emit(x + dx, y + dy, a1);
  if (remaining > 2u) emit(x + 2u * dx, y + 2u * dy, a2);
  if (remaining > 3u) emit(x + 3u * dx, y + 3u * dy, a3);
}
