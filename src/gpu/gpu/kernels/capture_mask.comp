#version 450
// Capture sharpening's mask: 0 within 2 pixels of an edge, else the sigmoid of the local
// L* contrast (1 at a threshold of 0), and 0 wherever a pixel of the 5 x 5 window around
// reaches the clip level. Any mask value above 0.01 sets the flag.
#include "common.glsl"
#include "capture.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 0) readonly buffer Lstar { float lstar[]; };
layout(std430, binding = 1) readonly buffer Src { float src[]; };
layout(std430, binding = 2) writeonly buffer Mask { float mask[]; };
layout(std430, binding = 3) buffer Flag { uint flag[]; };
layout(std140, binding = 4) uniform Params {
  uint width;
  uint height;
  float threshold;
  float clip;
  uint has_clip;
  uint pad0;
  uint pad1;
  uint pad2;
} p;

// Whether any channel reaches the clip level (a NaN channel never does).
bool clipped(uint i) { return src[3u * i] >= p.clip || src[3u * i + 1u] >= p.clip || src[3u * i + 2u] >= p.clip; }

void main() {
  uint x = gl_GlobalInvocationID.x, row = gl_GlobalInvocationID.y;
  if (x >= p.width || row >= p.height) return;
  uint w = p.width;
  uint i = row * w + x;
  float m = 0.0;
  if (row >= 2u && row + 2u < p.height && x >= 2u && x + 2u < w) {
    precise float d1x = lstar[i + 1u] - lstar[i - 1u];
    precise float d1y = lstar[i + w] - lstar[i - w];
    precise float d2x = lstar[i + 2u] - lstar[i - 2u];
    precise float d2y = lstar[i + 2u * w] - lstar[i - 2u * w];
    precise float contrast = sqrt(d1x * d1x + d1y * d1y + d2x * d2x + d2y * d2y) * 0.0625;
    m = p.threshold > 0.0 ? blend_factor(contrast, p.threshold) : 1.0;
    if (p.has_clip == 1u) {
      for (uint wy = row - 2u; wy <= row + 2u; ++wy)
        for (uint wx = x - 2u; wx <= x + 2u; ++wx)
          if (clipped(wy * w + wx)) m = 0.0;
    }
  }
  mask[i] = m;
  if (m > 0.01) atomicOr(flag[0], 1u);
}
