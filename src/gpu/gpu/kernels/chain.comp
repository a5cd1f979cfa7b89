#version 450
// The pointwise chain: up to five per-pixel steps of consecutive stages in one pass, the
// image read and written once. The program names each slot's step by its code: 1 table
// slot A, 2 curves slot A, 3 table slot B, 4 scale, 5 curves slot B, 6 boost,
// 7 selective, 8 colorize; any other code passes the value on. With a fork the pass also
// releases the DIR inhibitor from its own output into `forked`, reading the film's
// curves through curve slot B.
//
// The program (the slots' codes, the fork, each table's interpolation and each curve
// slot's input) arrives as specialisation constants, so that a pass compiles only the
// code of its own steps; the parameter block carries the same choices beside the steps'
// data.
//
// Variants: the output as texels (the default), as packed 8-bit words (SINK_BYTES) or in
// an 8-bit RGBA storage texture (SINK_TEXTURE); BANDED gives each invocation a band of
// fork.y rows of one column and writes the band's mean release into `reduced`; BAKE
// reads lattice point i of a `width`³ grid from the three axes in `src` (red fastest)
// and stores the result at its grid position of a 3-D table.
#extension GL_EXT_control_flow_attributes : require
#include "common.glsl"
#include "film_math.glsl"
#include "edit_space.glsl"

layout(local_size_x = 64) in;

layout(constant_id = 0) const uint CODE_1 = 0u;
layout(constant_id = 1) const uint CODE_2 = 0u;
layout(constant_id = 2) const uint CODE_3 = 0u;
layout(constant_id = 3) const uint CODE_4 = 0u;
layout(constant_id = 4) const uint CODE_5 = 0u;
layout(constant_id = 5) const uint FORKS = 0u;          // 1: release into `forked`
layout(constant_id = 6) const uint TETRAHEDRAL_A = 1u;  // 0: the sampler's trilinear read
layout(constant_id = 7) const uint TETRAHEDRAL_B = 1u;
layout(constant_id = 8) const uint MODE_A = 0u;  // curve input: 0 the value, 1 log10, 2 log10 less `less`
layout(constant_id = 9) const uint MODE_B = 0u;

struct TableParams {
  float resolution;
  uint uniform_grid;
  uint tetrahedral;
  uint pad;
  vec4 input_min;
  vec4 inv_range;
};

struct CurveParams {
  uvec4 offset;
  uvec4 count;
  vec4 first;
  vec4 inv_step;
  uvec4 mode;  // x: 0 the value, 1 log10 of it, 2 log10 of it less the `less` field
};

#if defined(BAKE)
layout(std430, binding = 0) readonly buffer Src { float src[]; };
layout(binding = 1, rgba32f) writeonly uniform image3D dst;
#else
layout(std430, binding = 0) readonly buffer Src { texel src[]; };
#endif
#if defined(BAKE)
#elif defined(SINK_BYTES)
layout(std430, binding = 1) writeonly buffer Dst { uint dst[]; };
#elif defined(SINK_TEXTURE)
layout(binding = 1, rgba8) writeonly uniform image2D dst;
#else
layout(std430, binding = 1) writeonly buffer Dst { texel dst[]; };
#endif
layout(binding = 2) uniform texture3D table_a;
layout(binding = 3) uniform sampler samp_a;
layout(std430, binding = 4) readonly buffer PqA { float pq_a[]; };
layout(binding = 5) uniform texture3D table_b;
layout(binding = 6) uniform sampler samp_b;
layout(std430, binding = 7) readonly buffer PqB { float pq_b[]; };
layout(std430, binding = 8) readonly buffer Xs { float xs[]; };
layout(std430, binding = 9) readonly buffer Ys { float ys[]; };
layout(std140, binding = 10) uniform Params {
  uint n;
  uint row_stride;
  uint width;
  uint pad1;
  uvec4 program;
  uvec4 program2;
  TableParams a;
  TableParams b;
  CurveParams curves_a;
  CurveParams curves_b;
  vec4 scale;
  vec4 boost;
  uvec4 fork;  // x: release into `forked`; y: rows a band; z: lanes of the banded entry
  vec4 silver_offset;  // w: the silver sign
  vec4 donor_knee;
  vec4 donor_reference;
  vec4 matrix[3];
} p;
layout(std430, binding = 11) readonly buffer XsB { float xs_b[]; };
layout(std430, binding = 12) readonly buffer YsB { float ys_b[]; };
layout(std430, binding = 13) readonly buffer Less { texel less_[]; };
layout(std430, binding = 14) writeonly buffer Forked { texel forked[]; };
layout(std430, binding = 15) readonly buffer SelField { float sel_field[]; };
layout(std430, binding = 16) readonly buffer ColField { float col_field[]; };
#ifdef BANDED
layout(std430, binding = 17) writeonly buffer Reduced { texel reduced[]; };
#endif

#define TABLE_READ table_read_a
#define TABLE_MAP table_map_a
#define TABLE_NODE table_node_a
#define TABLE_TEX table_a
#define TABLE_SAMP samp_a
#define TABLE_PQ pq_a
#include "table_read.glsl"
#undef TABLE_READ
#undef TABLE_MAP
#undef TABLE_NODE
#undef TABLE_TEX
#undef TABLE_SAMP
#undef TABLE_PQ
#define TABLE_READ table_read_b
#define TABLE_MAP table_map_b
#define TABLE_NODE table_node_b
#define TABLE_TEX table_b
#define TABLE_SAMP samp_b
#define TABLE_PQ pq_b
#include "table_read.glsl"

// Both curve slots through one read, so that the read is compiled once.
#define CURVE_AT curve_at
#define CURVE_PARAM uint slot,
#define CURVE_X(j) (slot == 0u ? xs[j] : xs_b[j])
#define CURVE_Y(j) (slot == 0u ? ys[j] : ys_b[j])
#include "curve_read.glsl"

// What a curve reads for channel c of pixel i.
float queried(float v, uint i, uint c, uint mode) {
  if (mode == 0u) return v;
  float e = log10_query(v);
  if (mode != 2u) return e;
  precise float less = e - float(less_[3u * i + c]);
  return less;
}

// Every channel through its curve of slot 0 (A) or 1 (B), never below 0.
vec3 curves(vec3 v, uint i, uint slot) {
  CurveParams k;
  if (slot == 0u) k = p.curves_a;
  else k = p.curves_b;
  uint mode = slot == 0u ? MODE_A : MODE_B;
  vec3 out_;
  [[dont_unroll]] for (uint c = 0u; c < 3u; ++c)
    out_[c] = nonneg(curve_at(slot, queried(v[c], i, c, mode), k.offset[c], k.count[c], k.first[c], k.inv_step[c]));
  return out_;
}

// The selective (tint false) or colorize step: the field summed at the pixel's OkLab
// colour; a zero sum returns the pixel itself (no round trip, which is not exact).
vec3 bands(vec3 v, bool tint) {
  vec3 lab = edit_to_oklab(v);
  GridTap ta, tb, tl;
  precise vec3 d = vec3(0.0);
  if (field_taps(lab, ta, tb, tl)) {
    [[dont_unroll]] for (uint k = 0u; k < 8u; ++k) {
      float w;
      uint cell = corner(k, ta, tb, tl, w);
      vec3 value = tint ? vec3(col_field[2u * cell], col_field[2u * cell + 1u], 0.0)
                        : vec3(sel_field[3u * cell], sel_field[3u * cell + 1u], sel_field[3u * cell + 2u]);
      d += w * value;
    }
  }
  if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return v;
  if (tint) {
    precise vec2 ab = lab.yz + d.xy;
    return edit_from_oklab(vec3(lab.x, ab));
  }
  // Hue rotation in degrees, chroma gain, lightness offset.
  float hue = wrap_degrees(hue_degrees(lab.y, lab.z) + d.x);
  precise float chroma = sqrt(lab.y * lab.y + lab.z * lab.z);
  float lightness = nonneg(lab.x + d.z);
  float gain = nonneg(1.0 + d.y);
  precise float scaled = gain * chroma;
  precise float theta = hue * 0.017453292;
  return edit_from_oklab(vec3(lightness, scaled * cos(theta), scaled * sin(theta)));
}

vec3 step_of(uint code, vec3 v, uint i) {
  switch (code) {
    case 1u: return table_read_a(v, p.a, TETRAHEDRAL_A == 1u);
    case 2u:
    case 5u: return curves(v, i, code == 2u ? 0u : 1u);
    case 3u: return table_read_b(v, p.b, TETRAHEDRAL_B == 1u);
    case 4u: {
      precise vec3 scaled = v * p.scale.xyz;
      return scaled;
    }
    case 6u: return boost_pixel(v, p.boost);
    case 7u:
    case 8u: return bands(v, code == 8u);
    default: return v;
  }
}

// The five slots in order; with the codes constant, each slot compiles to its one step.
vec3 run_program(uint i) {
#if defined(BAKE)
  uint res = p.width;
  vec3 v = vec3(src[i % res], src[res + (i / res) % res], src[2u * res + i / (res * res)]);
#else
  vec3 v = vec3(float(src[3u * i]), float(src[3u * i + 1u]), float(src[3u * i + 2u]));
#endif
  v = step_of(CODE_1, v, i);
  v = step_of(CODE_2, v, i);
  v = step_of(CODE_3, v, i);
  v = step_of(CODE_4, v, i);
  return step_of(CODE_5, v, i);
}

// The inhibitor the run's value releases: the film's curves read at log10 of it, then the
// DIR release; written into `forked` beside the output.
vec3 fork_release(vec3 v, uint i) {
  vec3 released = dir_release(curves(v, i, 1u), p.silver_offset, p.donor_knee.xyz, p.donor_reference.xyz,
                              p.matrix[0], p.matrix[1], p.matrix[2]);
  forked[3u * i] = texel(released.x);
  forked[3u * i + 1u] = texel(released.y);
  forked[3u * i + 2u] = texel(released.z);
  return released;
}

#if defined(SINK_BYTES)
// clamp(v x 255, 0, 255) truncated; NaN gives 0.
uint level(float v) {
  float s = v * 255.0;
  return s > 0.0 ? uint(min(s, 255.0)) : 0u;
}
#endif

void emit(uint i, vec3 v) {
#if defined(BAKE)
  uint res = p.width;
  imageStore(dst, ivec3(i % res, (i / res) % res, i / (res * res)), vec4(v, 0.0));
#elif defined(SINK_BYTES)
  dst[i] = level(v.x) | (level(v.y) << 8) | (level(v.z) << 16) | 0xff000000u;
#elif defined(SINK_TEXTURE)
  imageStore(dst, ivec2(i % p.width, i / p.width), vec4(unit(v.x), unit(v.y), unit(v.z), 1.0));
#else
  dst[3u * i] = texel(v.x);
  dst[3u * i + 1u] = texel(v.y);
  dst[3u * i + 2u] = texel(v.z);
#endif
}

#ifndef BANDED
void main() {
  uint i = flat_index(p.row_stride);
  if (i >= p.n) return;
  vec3 v = run_program(i);
  if (FORKS == 1u) fork_release(v, i);
  emit(i, v);
}
#else
// Lane l sums the release down its band of rows, so that stores stay contiguous across
// lanes; the mean over the rows that exist (fewer in the last band) goes to `reduced`.
void main() {
  uint l = flat_index(p.row_stride);
  if (l >= p.fork.z) return;
  uint w = p.width;
  uint rows = p.fork.y;
  uint y0 = (l / w) * rows;
  uint x = l % w;
  precise vec3 sum = vec3(0.0);
  uint counted = 0u;
  for (uint r = 0u; r < rows; ++r) {
    uint i = (y0 + r) * w + x;
    if (i >= p.n) break;
    vec3 v = run_program(i);
    sum += fork_release(v, i);
    emit(i, v);
    ++counted;
  }
  precise vec3 mean = sum / float(counted);
  reduced[3u * l] = texel(mean.x);
  reduced[3u * l + 1u] = texel(mean.y);
  reduced[3u * l + 2u] = texel(mean.z);
}
#endif
