/*
 * Turns filter settings into a point spread and spreads a frame's light with it. The settings
 * become a deflected share and three lobes; each lobe is sampled into a few radii, the halo's
 * weights are tinted per channel, and every radius is expanded into Gaussian terms on three lists.
 * Those lists then drive the blur of each channel, which is mixed back over the original. Settings
 * without effect yield no point spread, and print diffusion then hands its frame back still in log
 * form.
 */
#include "film_simulation/film/diffusion_filter.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

// Deflection curve nodes (strength, t); log2 of the strengths is -3 ... 1.
constexpr std::array<float, 5> kNodeStrength{0.125f, 0.25f, 0.5f, 1.0f, 2.0f};
constexpr std::array<float, 5> kNodeShare{0.10f, 0.20f, 0.35f, 0.55f, 0.75f};

// Lobe shapes shared by every family; only size and the bloom exponent differ.
constexpr std::size_t kCoreSamples = 2, kHaloSamples = 3, kBloomSamples = 4;
constexpr float kCoreRatio = 1.5f, kHaloRatio = 2.0f, kBloomRatio = 2.5f;

template <std::size_t N>
void append_tail(std::vector<GaussianTerm>& terms, const std::array<TailPair, N>& tail, float weight, float sigma) {
  for (const TailPair& p : tail) terms.push_back({weight * p.weight, sigma * p.sigma_multiplier});
}

}  // namespace

// The enum value is the table index, so the enumerators and DIFFUSION_FAMILIES must keep the same
// order.
const FamilyCharacter& family_character(DiffusionFamily family) {
  const auto i = static_cast<std::size_t>(family);
  TALVANE_ASSERT(i < DIFFUSION_FAMILIES.size(), "a diffusion family is a known variant");
  return DIFFUSION_FAMILIES[i];
}

float deflection(float strength) {
  // fmax drops a NaN, so NaN, zero and negative strengths all become 1e-6 and read the first
  // node's 0.10, not 0.
  const float l = std::log2(std::fmax(strength, 1e-6f));
  if (l <= -3.0f) return kNodeShare.front();
  if (l > 1.0f) return kNodeShare.back();
  // u is the upper node of the interval. The bounds are the log2 values of kNodeStrength written
  // out, so they must change with it. Strength 0.7071 gives l = -0.5 and u = 3, hence 0.35 + 0.20
  // x 0.5 = 0.45.
  const std::size_t u = l <= -2.0f ? 1 : l <= -1.0f ? 2 : l <= 0.0f ? 3 : 4;
  const float l0 = std::log2(kNodeStrength[u - 1]);
  const float l1 = std::log2(kNodeStrength[u]);
  return kNodeShare[u - 1] + (kNodeShare[u] - kNodeShare[u - 1]) * (l - l0) / (l1 - l0);
}

LobeSamples lobe_samples(const PsfLobe& lobe, float size_multiplier) {
  const float x = std::fmax(size_multiplier, 1e-6f) * lobe.size_um;
  const std::size_t n = lobe.samples;
  // A single sample would divide by n - 1 = 0 below, so it becomes one radius of full weight, as
  // does a ratio of 1 or less or NaN.
  if (n <= 1 || !(lobe.ratio > 1.0f)) return {{x}, {1.0f}};
  LobeSamples out;
  const float a = std::log(x / lobe.ratio);
  const float b = std::log(x * lobe.ratio);
  for (std::size_t i = 0; i < n; ++i) {
    // Even steps in log: size 50 with ratio 2 and three samples gives 25, 50 and 100.
    const float r = std::exp(a + static_cast<float>(i) * (b - a) / static_cast<float>(n - 1));
    out.radii_um.push_back(r);
    out.weights.push_back(lobe.weighting == LobeWeighting::Power ? std::pow(r, 2.0f - lobe.exponent) : 1.0f);
  }
  float sum = 0.0f;
  for (float w : out.weights) sum += w;
  for (float& w : out.weights) w /= sum;
  return out;
}

std::array<std::vector<float>, 3> tint_halo_weights(std::span<const float> weights, float warmth) {
  const std::vector<float> plain(weights.begin(), weights.end());
  const std::size_t n = weights.size();
  if (n < 2) return {plain, plain, plain};
  const auto position = [n](std::size_t i) {
    return -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(n - 1);
  };
  float total = 0.0f, moment = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    total += weights[i];
    moment += position(i) * weights[i];
  }
  // Tilting about the weighted centre leaves the total unchanged until a weight is clamped.
  // All-zero weights make this NaN, which ends in the plain weights.
  const float centre = moment / total;
  std::array<std::vector<float>, 3> out;
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<float> v(n);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      // Three equal weights at warmth 1.5 give blue the factors 3.175, 1 and -1.175; the last
      // clamps to 0, and rescaling gives about 0.76, 0.24 and 0.
      v[i] = std::fmax(((position(i) - centre) * (warmth * HALO_TINT[c]) + 1.0f) * weights[i], 0.0f);  // NaN: 0
      sum += v[i];
    }
    if (sum > 0.0f) {
      for (float& x : v) x *= total / sum;
      out[c] = std::move(v);
    } else {
      out[c] = plain;
    }
  }
  return out;
}

void append_lobe(std::array<std::vector<GaussianTerm>, 3>& terms, std::span<const float> radii_um,
                 const std::array<std::vector<float>, 3>& weights, float share, float px_per_um, bool full_quality) {
  for (std::size_t c = 0; c < 3; ++c) {
    const std::size_t n = std::min(radii_um.size(), weights[c].size());
    for (std::size_t i = 0; i < n; ++i) {
      const float sigma = std::fmax(radii_um[i] * px_per_um, 1e-6f);
      const float u = weights[c][i] * share;
      if (full_quality)
        append_tail(terms[c], TAIL_TERMS_FULL, u, sigma);
      else
        append_tail(terms[c], TAIL_TERMS_FAST, u, sigma);
    }
  }
}

std::optional<Psf> diffusion_psf(const DiffusionParams& s, bool full_quality, float pixel_pitch_um) {
  if (!s.is_active()) return std::nullopt;
  const FamilyCharacter& f = family_character(s.family);
  const float p_s = std::fmin(std::fmax(f.deflection_gain * deflection(s.strength), 0.0f), 0.99f);
  if (!(p_s > 0.0f)) return std::nullopt;

  // Intensities move light between lobes without changing p_s, since each is divided by their sum.
  // Shares 0.40, 0.47 and 0.13 with halo intensity 2 give the halo 0.94 / 1.47, about 0.64.
  const float e_core = f.core_share * std::fmax(s.core_intensity, 0.0f);  // NaN intensity: 0
  const float e_halo = f.halo_share * std::fmax(s.halo_intensity, 0.0f);
  const float e_bloom = f.bloom_share * std::fmax(s.bloom_intensity, 0.0f);
  const float energy = (e_core + e_halo) + e_bloom;
  if (!(energy > 0.0f)) return std::nullopt;

  const float warmth = std::fmin(std::fmax(f.halo_warmth + s.halo_warmth, -1.5f), 1.5f);
  // Pixels per micrometre, with the spatial scale included.
  const float k = s.spatial_scale / pixel_pitch_um;
  Psf psf;
  psf.p_s = p_s;

  const LobeSamples core = lobe_samples({LobeWeighting::Equal, 0.0f, kCoreSamples, f.core_size_um, kCoreRatio}, s.core_size);
  append_lobe(psf.terms, core.radii_um, {core.weights, core.weights, core.weights}, e_core / energy, k, full_quality);

  const LobeSamples halo = lobe_samples({LobeWeighting::Equal, 0.0f, kHaloSamples, f.halo_size_um, kHaloRatio}, s.halo_size);
  append_lobe(psf.terms, halo.radii_um, tint_halo_weights(halo.weights, warmth), e_halo / energy, k, full_quality);

  const LobeSamples bloom =
      lobe_samples({LobeWeighting::Power, f.bloom_exponent, kBloomSamples, f.bloom_size_um, kBloomRatio}, s.bloom_size);
  append_lobe(psf.terms, bloom.radii_um, {bloom.weights, bloom.weights, bloom.weights}, e_bloom / energy, k,
              full_quality);
  return psf;
}

HostFrame apply_psf(const Psf& psf, const HostFrame& frame, ScratchPlanes& scratch) {
  // The copy supplies the undeflected light for the mix, while the blurs read the untouched input.
  HostFrame out = frame.clone();
  Plane sum = scratch.pool().take_temp_2d();
  for (std::size_t c = 0; c < 3; ++c) {
    accumulate_rungs(PlaneView::channel(frame, c), psf.terms[c], sum, scratch);
    mix_into_channel(sum, out, c, psf.p_s);
  }
  scratch.pool().give_temp_2d(std::move(sum));
  return out;
}

HostFrame apply_print_diffusion(HostFrame frame, const DiffusionParams& s, bool full_quality,
                                float pixel_pitch_um, BufferPool& pool) {
  const std::optional<Psf> psf = diffusion_psf(s, full_quality, pixel_pitch_um);
  // Leaving before exp10 spares an inactive filter the rounding and the 1e-10 floor of the round
  // trip.
  if (!psf) return frame;
  exp10_in_place(frame.values());
  // The lambda ends the scratch planes' lifetime before the conversion back to log.
  HostFrame out = [&] {
    ScratchPlanes scratch(pool, !full_quality);
    return apply_psf(*psf, frame, scratch);
  }();
  log10_in_place(out.values());
  return out;
}

// A lobe of zero intensity still has terms in the lists, so zero weights are skipped to keep it
// from widening the reach.
float psf_reach(const Psf& psf) {
  float widest = 0.0f;
  for (const auto& list : psf.terms)
    for (const GaussianTerm& t : list)
      if (t.weight != 0.0f) widest = std::fmax(widest, t.sigma);
  return 3.0f * widest;
}

std::uint32_t psf_grid(const Psf& psf) {
  std::uint32_t grid = 1;
  for (const auto& list : psf.terms) grid = std::max(grid, rung_grid(list));
  return grid;
}

}  // namespace talvane::film_simulation
