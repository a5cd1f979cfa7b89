// The per-pixel arithmetic of the film model that several kernels share, written as the
// host writes it (the host builds without contraction, so every result is `precise`):
// the curve query of a log10 input, the non-negative density, the Langmuir saturation,
// the DIR release, the lift term and the highlight boost.

// ln(v) / ln(10) for v > 0; -1e30 otherwise, which every curve reads as its first point.
float log10_query(float v) {
  precise float e = log(v) * 0.4342944819032518;
  return v > 0.0 ? e : -1e30;
}

// max(v, 0) with NaN giving 0: a density is never below none.
float nonneg(float v) { return v > 0.0 ? v : 0.0; }

// x (1 + a r) / (1 + a x) per channel; a = 0 is the identity.
vec3 langmuir(vec3 x, vec3 a, vec3 r) {
  precise vec3 out_ = x * (1.0 + a * r) / (1.0 + a * x);
  return out_;
}

// The inhibitor that one pixel's densities release into each receiving layer: the
// silver offset + sign x density saturated by the donor's Langmuir law, mixed by the
// matrix rows (donor k in row k), summed in donor order from 0.
vec3 dir_release(vec3 density, vec4 silver, vec3 knee, vec3 reference, vec4 m0, vec4 m1, vec4 m2) {
  precise vec3 silver_ = silver.xyz + silver.w * density;
  vec3 released = langmuir(silver_, knee, reference);
  precise vec3 out_ = vec3(0.0);
  out_ += released.x * m0.xyz;
  out_ += released.y * m1.xyz;
  out_ += released.z * m2.xyz;
  return out_;
}

// e^t - t - 1: its series in Horner form below 0.5, where the difference would cancel.
float lift_term(float t) {
  if (t >= 0.5) {
    precise float direct = exp(t) - t - 1.0;
    return direct;
  }
  precise float s = 0.0001984127;  // 1/5040
  s = s * t + 0.0013888889;
  s = s * t + 0.008333334;
  s = s * t + 0.041666668;
  s = s * t + 0.16666667;
  s = s * t + 0.5;
  s = s * t * t;
  return s;
}

// The larger of two values, NaN passed over as the host's fmax does.
float fmax_(float a, float b) { return isnan(a) ? b : (isnan(b) || a > b ? a : b); }

// The highlight boost (protected level, rate, exponent at the ceiling, lift): a pixel
// whose largest channel m exceeds the level is scaled by (m + lift L(t)) / m, one factor
// for the three channels; every other pixel comes back unchanged.
vec3 boost_pixel(vec3 v, vec4 curve) {
  float m = fmax_(fmax_(v.x, v.y), v.z);
  if (!(m > curve.x)) return v;
  precise float t_ = (m - curve.x) * curve.y;
  float t = t_ < curve.z ? t_ : curve.z;
  precise float lifted = curve.w * lift_term(t) + m;
  precise vec3 out_ = v * (lifted / m);
  return out_;
}
