#version 450
// The raw development's own passes, one per define:
// POPULATE  every photosite normalised into the plane and into its own colour of the
//           working image (the others 0);
// FINISH    the oriented output from the working image, the ring nearest the edges (or
//           the whole of a small frame) interpolated bilinearly from the plane;
// BINNED    the oriented output binned from 2 x 2 cells of the mosaic, or with RECOVERED
//           of the rebuilt plane; a ragged last row or column repeats the last whole cell;
// BALANCE   every photosite normalised into the plane.
#include "raw.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

#if defined(POPULATE) || defined(BALANCE)
layout(std430, binding = 1) readonly buffer Raw { uint raw[]; };
layout(std430, binding = 2) writeonly buffer Plane { float plane[]; };
#ifdef POPULATE
layout(std430, binding = 3) writeonly buffer Rgb { float rgb[]; };
#endif

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= int(p.width) || row >= int(p.height)) return;
  uint i = uint(row) * p.width + uint(col);
  float v = photosite(raw_sample(raw[i >> 1u], i), row, col);
  plane[i] = v;
#ifdef POPULATE
  rgb[3u * i] = 0.0;
  rgb[3u * i + 1u] = 0.0;
  rgb[3u * i + 2u] = 0.0;
  rgb[3u * i + colour_at(row, col)] = v;
#endif
}

#elif defined(FINISH)
layout(std430, binding = 1) readonly buffer Plane { float plane[]; };
layout(std430, binding = 2) readonly buffer Rgb { float rgb[]; };
layout(std430, binding = 3) writeonly buffer Dst { float dst[]; };

float tap(int r, int c) {
  int w = int(p.width), h = int(p.height);
  return plane[uint(mirror(r, h) * w + mirror(c, w))];
}

vec3 bilinear_at(int r, int c) {
  vec3 out_rgb = vec3(0.0);
  uint own = colour_at(r, c);
  if (own == 1u) {
    out_rgb.g = tap(r, c);
    precise float horizontal = (tap(r, c - 1) + tap(r, c + 1)) * 0.5;
    precise float vertical = (tap(r - 1, c) + tap(r + 1, c)) * 0.5;
    bool red_beside = colour_at(r, c + 1) == 0u;
    out_rgb.r = red_beside ? horizontal : vertical;
    out_rgb.b = red_beside ? vertical : horizontal;
  } else {
    precise float green = (tap(r - 1, c) + tap(r + 1, c) + tap(r, c - 1) + tap(r, c + 1)) * 0.25;
    precise float diagonal = (tap(r - 1, c - 1) + tap(r - 1, c + 1) + tap(r + 1, c - 1) + tap(r + 1, c + 1)) * 0.25;
    out_rgb.g = green;
    if (own == 0u) {
      out_rgb.r = tap(r, c);
      out_rgb.b = diagonal;
    } else {
      out_rgb.b = tap(r, c);
      out_rgb.r = diagonal;
    }
  }
  return out_rgb;
}

// max(v, 0) with NaN giving 0.
float non_negative(float v) { return v > 0.0 ? v : 0.0; }

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= int(p.out_width) || row >= int(p.out_height)) return;
  ivec2 src = source_of(row, col);
  int b = int(p.border);
  vec3 px;
  if (src.x < b || src.x + b >= int(p.height) || src.y < b || src.y + b >= int(p.width)) {
    px = bilinear_at(src.x, src.y);
  } else {
    uint k = 3u * (uint(src.x) * p.width + uint(src.y));
    px = vec3(non_negative(rgb[k]), non_negative(rgb[k + 1u]), non_negative(rgb[k + 2u]));
  }
  vec3 o = to_output(blend_highlights(px));
  uint d = 3u * (uint(row) * p.out_width + uint(col));
  dst[d] = o.r;
  dst[d + 1u] = o.g;
  dst[d + 2u] = o.b;
}

#elif defined(BINNED)
#ifdef RECOVERED
layout(std430, binding = 1) readonly buffer Plane { float plane[]; };
#else
layout(std430, binding = 1) readonly buffer Raw { uint raw[]; };
#endif
layout(std430, binding = 2) writeonly buffer Dst { float dst[]; };

float sample_at(uint i, int r, int c) {
#ifdef RECOVERED
  return plane[i];
#else
  return photosite(raw_sample(raw[i >> 1u], i), r, c);
#endif
}

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= int(p.out_width) || row >= int(p.out_height)) return;
  ivec2 cell = source_of(row, col);
  cell.x = min(cell.x, int(p.cells_height) - 1);
  cell.y = min(cell.y, int(p.cells_width) - 1);
  vec3 px = vec3(0.0);
  for (int dr = 0; dr < 2; ++dr)
    for (int dc = 0; dc < 2; ++dc) {
      int r = 2 * cell.x + dr, c = 2 * cell.y + dc;
      uint i = uint(r) * p.width + uint(c);
      float v = sample_at(i, r, c);
      uint k = colour_at(r, c);
      if (k == 1u) {
        precise float g = px.g + 0.5 * v;
        px.g = g;
      } else if (k == 0u) {
        px.r = v;
      } else {
        px.b = v;
      }
    }
  vec3 o = to_output(blend_highlights(px));
  uint d = 3u * (uint(row) * p.out_width + uint(col));
  dst[d] = o.r;
  dst[d + 1u] = o.g;
  dst[d + 2u] = o.b;
}
#endif
