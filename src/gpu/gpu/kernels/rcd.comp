#version 450
// The RCD (ratio-corrected demosaicing) passes, one per define, over the normalised plane
// P and the working image (every photosite's own colour measured): direction weights,
// the low-pass plane, green at the red and blue sites, the diagonal weights, the opposite
// colour at the red and blue sites, then red and blue at the green sites. The half-lattice
// arrays hold photosite i at entry i / 2. Sites near the edges keep what the bilinear
// ring later replaces.
#include "raw.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

int W() { return int(p.width); }
int H() { return int(p.height); }

// The direction choice: the diagonal neighbours' mean weight when it is further from 0.5
// than the site's own, clamped to 0..1 (a NaN passes, as on the host).
float discriminate(float central, float around) {
  float disc = abs(0.5 - central) < abs(0.5 - around) ? around : central;
  return disc < 0.0 ? 0.0 : (disc > 1.0 ? 1.0 : disc);
}

#if defined(VH)
layout(std430, binding = 1) readonly buffer Plane { float P[]; };
layout(std430, binding = 2) writeonly buffer Vh { float vh[]; };

float at(int r, int c) { return P[clamp(r, 0, H() - 1) * W() + clamp(c, 0, W() - 1)]; }

float hdiff(int r, int c) {
  precise float d =
      at(r, c - 3) - at(r, c - 1) - at(r, c + 1) + at(r, c + 3) - 3.0 * (at(r, c - 2) + at(r, c + 2)) + 6.0 * at(r, c);
  precise float sq = d * d;
  return sq;
}

float vdiff(int r, int c) {
  precise float d =
      at(r - 3, c) - at(r - 1, c) - at(r + 1, c) + at(r + 3, c) - 3.0 * (at(r - 2, c) + at(r + 2, c)) + 6.0 * at(r, c);
  precise float sq = d * d;
  return sq;
}

// max(v, EPSSQ) with NaN giving EPSSQ, as the host's fmax does.
float floored(float v) { return v > EPSSQ ? v : EPSSQ; }

void main() {
  int col = int(gl_GlobalInvocationID.x), row = int(gl_GlobalInvocationID.y);
  if (col >= W() || row >= H()) return;
  int i = row * W() + col;
  if (row < 2 || row + 2 >= H() || col < 2 || col + 2 >= W()) {
    vh[i] = 0.5;
    return;
  }
  precise float vs = vdiff(row - 1, col) + vdiff(row, col) + vdiff(row + 1, col);
  precise float hs = hdiff(row, col - 1) + hdiff(row, col) + hdiff(row, col + 1);
  float v = floored(vs), h = floored(hs);
  precise float weight = v / (v + h);
  vh[i] = weight;
}

#else
// The half-lattice passes: invocation (j, row) takes column 2j plus the pass's parity.

#if defined(LPF)
layout(std430, binding = 1) readonly buffer Plane { float P[]; };
layout(std430, binding = 2) writeonly buffer Lpf { float lpf[]; };
#elif defined(GREEN)
layout(std430, binding = 1) readonly buffer Plane { float P[]; };
layout(std430, binding = 2) readonly buffer Lpf { float lpf[]; };
layout(std430, binding = 3) readonly buffer Vh { float vh[]; };
layout(std430, binding = 4) buffer Rgb { float rgb[]; };
#elif defined(PQ_DIFF)
layout(std430, binding = 1) readonly buffer Plane { float P[]; };
layout(std430, binding = 2) writeonly buffer PDiff { float p_diff[]; };
layout(std430, binding = 3) writeonly buffer QDiff { float q_diff[]; };
#elif defined(PQ_DIR)
layout(std430, binding = 1) readonly buffer PDiff { float p_diff[]; };
layout(std430, binding = 2) readonly buffer QDiff { float q_diff[]; };
layout(std430, binding = 3) writeonly buffer Pq { float pq[]; };
#elif defined(RB_AT_RB)
layout(std430, binding = 1) readonly buffer Pq { float pq[]; };
layout(std430, binding = 2) buffer Rgb { float rgb[]; };
#elif defined(RB_AT_G)
layout(std430, binding = 1) readonly buffer Vh { float vh[]; };
layout(std430, binding = 2) buffer Rgb { float rgb[]; };
#endif

int parity(int row) {
#if defined(PQ_DIFF)
  return 1;
#elif defined(RB_AT_G)
  return colour_at(row, 1) == 1u ? 1 : 0;
#else
  return rb_parity(row);
#endif
}

bool within(int row, int col, int d) { return row < d || row + d >= H() || col < d || col + d >= W(); }

#if defined(GREEN) || defined(RB_AT_G)
float diagonal_mean(int i) {
  int w = W();
  precise float m = 0.25 * (vh[i - w - 1] + vh[i - w + 1] + vh[i + w - 1] + vh[i + w + 1]);
  return m;
}
#endif

#if defined(GREEN) || defined(RB_AT_RB) || defined(RB_AT_G)
float G(int k) { return rgb[3 * k + 1]; }
#endif

void main() {
  int row = int(gl_GlobalInvocationID.y);
  int col = 2 * int(gl_GlobalInvocationID.x) + parity(row);
  if (col >= W() || row >= H()) return;
  int w = W();
  int i = row * w + col;
  int li = i / 2;

#if defined(LPF)
  if (within(row, col, 2)) {
    lpf[li] = 0.0;
    return;
  }
  precise float v = P[i] + 0.5 * (P[i - w] + P[i + w] + P[i - 1] + P[i + 1]) +
                    0.25 * (P[i - w - 1] + P[i - w + 1] + P[i + w - 1] + P[i + w + 1]);
  lpf[li] = v;

#elif defined(GREEN)
  if (within(row, col, 4)) return;
  float disc = discriminate(vh[i], diagonal_mean(i));
  float c = P[i];
  int w2 = 2 * w, w3 = 3 * w, w4 = 4 * w;
  precise float grad_n = EPS + abs(P[i - w] - P[i + w]) + abs(c - P[i - w2]) + abs(P[i - w] - P[i - w3]) +
                         abs(P[i - w2] - P[i - w4]);
  precise float grad_s = EPS + abs(P[i + w] - P[i - w]) + abs(c - P[i + w2]) + abs(P[i + w] - P[i + w3]) +
                         abs(P[i + w2] - P[i + w4]);
  precise float grad_w = EPS + abs(P[i - 1] - P[i + 1]) + abs(c - P[i - 2]) + abs(P[i - 1] - P[i - 3]) +
                         abs(P[i - 2] - P[i - 4]);
  precise float grad_e = EPS + abs(P[i + 1] - P[i - 1]) + abs(c - P[i + 2]) + abs(P[i + 1] - P[i + 3]) +
                         abs(P[i + 2] - P[i + 4]);
  float l = lpf[li];
  precise float n_est = P[i - w] * (l + l) / (EPS + l + lpf[li - w]);
  precise float s_est = P[i + w] * (l + l) / (EPS + l + lpf[li + w]);
  precise float w_est = P[i - 1] * (l + l) / (EPS + l + lpf[li - 1]);
  precise float e_est = P[i + 1] * (l + l) / (EPS + l + lpf[li + 1]);
  precise float v_est = (grad_s * n_est + grad_n * s_est) / (grad_n + grad_s);
  precise float h_est = (grad_w * e_est + grad_e * w_est) / (grad_e + grad_w);
  precise float g = v_est + (h_est - v_est) * disc;
  rgb[3 * i + 1] = g;

#elif defined(PQ_DIFF)
  if (within(row, col, 3)) {
    p_diff[li] = 0.0;
    q_diff[li] = 0.0;
    return;
  }
  precise float dp = (P[i - 3 * w - 3] - P[i - w - 1] - P[i + w + 1] + P[i + 3 * w + 3]) -
                     3.0 * (P[i - 2 * w - 2] + P[i + 2 * w + 2]) + 6.0 * P[i];
  precise float dq = (P[i - 3 * w + 3] - P[i - w + 1] - P[i + w - 1] + P[i + 3 * w - 3]) -
                     3.0 * (P[i - 2 * w + 2] + P[i + 2 * w - 2]) + 6.0 * P[i];
  precise float dp2 = dp * dp;
  precise float dq2 = dq * dq;
  p_diff[li] = dp2;
  q_diff[li] = dq2;

#elif defined(PQ_DIR)
  if (row < 2 || row + 2 >= H() || col < 2 || col + 3 >= W()) {
    pq[li] = 0.5;
    return;
  }
  int j3 = (i - w - 1) / 2, j4 = (i + w - 1) / 2;
  precise float ps = p_diff[j3] + p_diff[li] + p_diff[j4 + 1];
  precise float qs = q_diff[j3 + 1] + q_diff[li] + q_diff[j4];
  float pv = ps > EPSSQ ? ps : EPSSQ;
  float qv = qs > EPSSQ ? qs : EPSSQ;
  precise float weight = pv / (pv + qv);
  pq[li] = weight;

#elif defined(RB_AT_RB)
  if (within(row, col, 4)) return;
  int want = 2 - int(colour_at(row, col));
  int j2 = (i - w - 1) / 2, j3 = (i + w - 1) / 2;
  precise float around = 0.25 * (pq[j2] + pq[j2 + 1] + pq[j3] + pq[j3 + 1]);
  float disc = discriminate(pq[li], around);
#define X(k) rgb[3 * (k) + want]
  float nw_s = X(i - w - 1), ne_s = X(i - w + 1), sw_s = X(i + w - 1), se_s = X(i + w + 1);
  float g = G(i);
  precise float nw_grad = EPS + abs(nw_s - se_s) + abs(nw_s - X(i - 3 * w - 3)) + abs(g - G(i - 2 * w - 2));
  precise float ne_grad = EPS + abs(ne_s - sw_s) + abs(ne_s - X(i - 3 * w + 3)) + abs(g - G(i - 2 * w + 2));
  precise float sw_grad = EPS + abs(ne_s - sw_s) + abs(sw_s - X(i + 3 * w - 3)) + abs(g - G(i + 2 * w - 2));
  precise float se_grad = EPS + abs(nw_s - se_s) + abs(se_s - X(i + 3 * w + 3)) + abs(g - G(i + 2 * w + 2));
  precise float nw = nw_s - G(i - w - 1), ne = ne_s - G(i - w + 1);
  precise float sw = sw_s - G(i + w - 1), se = se_s - G(i + w + 1);
  precise float p_est = (nw_grad * se + se_grad * nw) / (nw_grad + se_grad);
  precise float q_est = (ne_grad * sw + sw_grad * ne) / (ne_grad + sw_grad);
  precise float x = g + p_est + (q_est - p_est) * disc;
  X(i) = x;
#undef X

#elif defined(RB_AT_G)
  if (within(row, col, 4)) return;
  float disc = discriminate(vh[i], diagonal_mean(i));
  float g = G(i);
  precise float n1 = EPS + abs(g - G(i - 2 * w));
  precise float s1 = EPS + abs(g - G(i + 2 * w));
  precise float w1 = EPS + abs(g - G(i - 2));
  precise float e1 = EPS + abs(g - G(i + 2));
  for (int k = 0; k <= 2; k += 2) {
#define Y(q) rgb[3 * (q) + k]
    float n_s = Y(i - w), s_s = Y(i + w), w_s = Y(i - 1), e_s = Y(i + 1);
    precise float sn = abs(n_s - s_s);
    precise float ew = abs(w_s - e_s);
    precise float n_grad = n1 + sn + abs(n_s - Y(i - 3 * w));
    precise float s_grad = s1 + sn + abs(s_s - Y(i + 3 * w));
    precise float w_grad = w1 + ew + abs(w_s - Y(i - 3));
    precise float e_grad = e1 + ew + abs(e_s - Y(i + 3));
    precise float n_est = n_s - G(i - w), s_est = s_s - G(i + w);
    precise float w_est = w_s - G(i - 1), e_est = e_s - G(i + 1);
    precise float v_est = (n_grad * s_est + s_grad * n_est) / (n_grad + s_grad);
    precise float h_est = (e_grad * w_est + w_grad * e_est) / (e_grad + w_grad);
    precise float y = g + v_est + (h_est - v_est) * disc;
    Y(i) = y;
#undef Y
  }
#endif
}
#endif
