#pragma once
// Row helpers for the AVX2 paths of pointwise stages, compiled for AVX2 beside the
// baseline (callers check the processor first): the three channels of eight interleaved
// pixels as three vectors and back, saturating float indices, and neighbouring pairs of
// values fetched with plain loads, which cost less than gathers on the processors
// measured.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstdint>

#define TALVANE_AVX2 __attribute__((target("avx2"))) inline

namespace talvane::film_simulation::avx2 {

// Truncation toward zero, 0 for NaN and values not above 0, `top` from `top_f` on
// (the scalar reads' saturating index).
TALVANE_AVX2 __m256i saturating_avx2(__m256 v, __m256 top_f, __m256i top) {
  const __m256 zero = _mm256_setzero_ps();
  const __m256i i = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(v, top_f), zero));
  const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(v, zero, _CMP_GT_OQ));
  const __m256i at_top = _mm256_castps_si256(_mm256_cmp_ps(v, top_f, _CMP_GE_OQ));
  return _mm256_and_si256(above, _mm256_blendv_epi8(i, top, at_top));
}

// Eight pixels' channels from 24 interleaved values, and back: each channel's lanes are
// blended from the three loads and put in pixel order by a permutation; the way back
// takes the inverse permutations.
struct Channels {
  __m256 v[3];
};

TALVANE_AVX2 Channels deinterleave_avx2(const float* in) {
  const __m256 a = _mm256_loadu_ps(in), b = _mm256_loadu_ps(in + 8), c = _mm256_loadu_ps(in + 16);
  const __m256 r = _mm256_blend_ps(_mm256_blend_ps(a, b, 0b10010010), c, 0b00100100);
  const __m256 g = _mm256_blend_ps(_mm256_blend_ps(a, b, 0b00100100), c, 0b01001001);
  const __m256 bl = _mm256_blend_ps(_mm256_blend_ps(a, b, 0b01001001), c, 0b10010010);
  return {{_mm256_permutevar8x32_ps(r, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
           _mm256_permutevar8x32_ps(g, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
           _mm256_permutevar8x32_ps(bl, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7))}};
}

TALVANE_AVX2 void interleave_avx2(const Channels& ch, float* out) {
  const __m256 r = _mm256_permutevar8x32_ps(ch.v[0], _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
  const __m256 g = _mm256_permutevar8x32_ps(ch.v[1], _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
  const __m256 b = _mm256_permutevar8x32_ps(ch.v[2], _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
  _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(r, g, 0b10010010), b, 0b00100100));
  _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(b, r, 0b10010010), g, 0b00100100));
  _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(g, b, 0b10010010), r, 0b00100100));
}

// Values at[j] and at[j] + 1 of `values` for each lane j.
struct Pairs {
  __m256 first;
  __m256 second;
};

TALVANE_AVX2 Pairs pairs_avx2(const float* values, __m256i offsets) {
  alignas(32) std::int32_t at[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
  __m128 half[4];
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j)
    half[j] = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(values + at[2 * j])),
                           reinterpret_cast<const __m64*>(values + at[2 * j + 1]));
  const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(half[0]), half[2], 1);
  const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(half[1]), half[3], 1);
  return {_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
}

// Records of four values of eight lanes, given as four registers whose halves hold lanes
// j and j + 4 (j = 0 to 3), as the records' first, second, third and fourth values in
// lane order.
struct Quads {
  __m256 v[4];
};

TALVANE_AVX2 Quads transpose_quads_avx2(__m256 u0, __m256 u1, __m256 u2, __m256 u3) {
  const __m256 t0 = _mm256_unpacklo_ps(u0, u1), t1 = _mm256_unpackhi_ps(u0, u1);
  const __m256 t2 = _mm256_unpacklo_ps(u2, u3), t3 = _mm256_unpackhi_ps(u2, u3);
  return {{_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
           _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))}};
}

}  // namespace talvane::film_simulation::avx2

#endif
