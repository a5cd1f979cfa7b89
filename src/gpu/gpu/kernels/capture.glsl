// Capture sharpening's shared formulas, in the host's order of operations (precise: no
// contraction into fused multiply-adds).

// ProPhoto (ROMM) RGB to Y.
float luminance(float r, float g, float b) {
  precise float y = (0.2880402 * r + 0.7118741 * g) + 0.0000857 * b;
  return y;
}

// CIE L* of a relative luminance, white at 1: (6/29)^3, 3 (6/29)^2 and 4/29.
float lightness(float y) {
  precise float f = y > 0.008856452 ? pow(y, 1.0 / 3.0) : y / 0.12841856 + 0.13793103;
  precise float l = 116.0 * f - 16.0;
  return l;
}

// Algebraic sigmoid of the local contrast: one half at the threshold.
float blend_factor(float contrast, float threshold) {
  precise float x = (16.0 / threshold) * contrast - 16.0;
  precise float b = (x / sqrt(x * x + 1.0) + 1.0) * 0.5;
  return b;
}

// max(v, 1e-9) with NaN giving 1e-9, as the host's fmax does.
float guarded(float v) { return v > 1e-9 ? v : 1e-9; }
