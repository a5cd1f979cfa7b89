/*
 * Describes light sources and yields their relative spectra on the band grid. An Illuminant is a
 * kind plus a temperature, which is 0 for the named sources; it comes either from the factories,
 * which assert their preconditions, or from `parse`, which returns an error for bad text.
 * `illuminant_spectrum` then dispatches on the kind: lamps return their tables, while daylight and
 * blackbody sources are computed afresh on each call. The spectra share no common scale, so a
 * caller that compares sources has to normalise them first.
 */
#include "spectral/illuminant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "util/assert.hpp"

namespace talvane::spectral {
namespace {


// CIE daylight components S0, S1, S2 at 5 nm, 380-780 nm (CIE 015; the 5 nm values
// between the 10 nm ones as tabulated, not recomputed).
constexpr BandArray S0 = {
    63.4f, 64.6f, 65.8f, 80.3f, 94.8f, 99.8f, 104.8f, 105.3f,
    105.9f, 101.4f, 96.8f, 105.4f, 113.9f, 119.8f, 125.6f, 125.5f,
    125.5f, 123.4f, 121.3f, 121.3f, 121.3f, 117.4f, 113.5f, 113.3f,
    113.1f, 111.9f, 110.8f, 108.6f, 106.5f, 107.7f, 108.8f, 107.0f,
    105.3f, 104.8f, 104.4f, 102.2f, 100.0f, 98.0f, 96.0f, 95.5f,
    95.1f, 92.1f, 89.1f, 89.8f, 90.5f, 90.4f, 90.3f, 89.3f,
    88.4f, 86.2f, 84.0f, 84.5f, 85.1f, 83.5f, 81.9f, 82.2f,
    82.6f, 83.8f, 84.9f, 83.1f, 81.3f, 76.6f, 71.9f, 73.1f,
    74.3f, 75.3f, 76.4f, 69.8f, 63.3f, 67.5f, 71.7f, 74.3f,
    77.0f, 71.1f, 65.2f, 56.5f, 47.7f, 58.1f, 68.6f, 66.8f,
    65.0f,
};
// S1 and S2 are both 0 at index 36 (560 nm), where S0 is 100. A daylight mix is therefore 100 in
// that band whatever its weights are, which fixes the scale of the daylight spectra.
constexpr BandArray S1 = {
    38.5f, 36.7f, 35.0f, 39.2f, 43.4f, 44.8f, 46.3f, 45.1f,
    43.9f, 40.5f, 37.1f, 36.9f, 36.7f, 36.3f, 35.9f, 34.3f,
    32.6f, 30.2f, 27.9f, 26.1f, 24.3f, 22.2f, 20.1f, 18.1f,
    16.2f, 14.7f, 13.2f, 10.9f, 8.6f, 7.4f, 6.1f, 5.1f,
    4.2f, 3.1f, 1.9f, 0.9f, 0.0f, -0.8f, -1.6f, -2.6f,
    -3.5f, -3.5f, -3.5f, -4.7f, -5.8f, -6.5f, -7.2f, -7.9f,
    -8.6f, -9.0f, -9.5f, -10.2f, -10.9f, -10.8f, -10.7f, -11.3f,
    -12.0f, -13.0f, -14.0f, -13.8f, -13.6f, -12.8f, -12.0f, -12.7f,
    -13.3f, -13.1f, -12.9f, -11.8f, -10.6f, -11.1f, -11.6f, -11.9f,
    -12.2f, -11.2f, -10.2f, -9.0f, -7.8f, -9.5f, -11.2f, -10.8f,
    -10.4f,
};
constexpr BandArray S2 = {
    3.0f, 2.1f, 1.2f, 0.0f, -1.1f, -0.8f, -0.5f, -0.6f,
    -0.7f, -0.9f, -1.2f, -1.9f, -2.6f, -2.8f, -2.9f, -2.9f,
    -2.8f, -2.7f, -2.6f, -2.6f, -2.6f, -2.2f, -1.8f, -1.7f,
    -1.5f, -1.4f, -1.3f, -1.2f, -1.2f, -1.1f, -1.0f, -0.7f,
    -0.5f, -0.4f, -0.3f, -0.1f, 0.0f, 0.1f, 0.2f, 0.3f,
    0.5f, 1.3f, 2.1f, 2.7f, 3.2f, 3.7f, 4.1f, 4.4f,
    4.7f, 4.9f, 5.1f, 5.9f, 6.7f, 7.0f, 7.3f, 8.0f,
    8.6f, 9.2f, 9.8f, 10.0f, 10.2f, 9.3f, 8.3f, 8.9f,
    9.6f, 9.1f, 8.5f, 7.8f, 7.0f, 7.3f, 7.6f, 7.8f,
    8.0f, 7.3f, 6.7f, 6.0f, 5.2f, 6.3f, 7.4f, 7.1f,
    6.8f,
};

// Tabulated lamp spectra, relative power per band.
constexpr BandArray LAMP_T = {
    0.044291f, 0.051586f, 0.060695f, 0.080526f, 0.100602f, 0.119433f, 0.137289f, 0.154671f,
    0.168665f, 0.182908f, 0.199767f, 0.217308f, 0.23268f, 0.251044f, 0.26978f, 0.290521f,
    0.311795f, 0.333722f, 0.35452f, 0.378584f, 0.399583f, 0.42212f, 0.446707f, 0.470499f,
    0.496321f, 0.522978f, 0.547919f, 0.575537f, 0.602386f, 0.630529f, 0.658219f, 0.686881f,
    0.717372f, 0.747604f, 0.777826f, 0.809162f, 0.841971f, 0.874315f, 0.905941f, 0.93795f,
    0.969729f, 1.002216f, 1.03435f, 1.066649f, 1.099262f, 1.13109f, 1.163214f, 1.195154f,
    1.225647f, 1.257087f, 1.286869f, 1.317547f, 1.348608f, 1.37855f, 1.408191f, 1.438501f,
    1.46846f, 1.497865f, 1.530444f, 1.564399f, 1.598849f, 1.627893f, 1.658135f, 1.683804f,
    1.708175f, 1.732923f, 1.764198f, 1.786993f, 1.812597f, 1.841621f, 1.863521f, 1.879181f,
    1.906787f, 1.936818f, 1.956176f, 1.973705f, 2.00294f, 2.021896f, 2.042725f, 2.063069f,
    2.082926f,
};
constexpr BandArray LAMP_TH_KG3_L = {
    0.0739961f, 0.10723908f, 0.1439179f, 0.18155205f, 0.21690708f, 0.24905881f, 0.28026903f, 0.30911806f,
    0.33616027f, 0.3633981f, 0.39244944f, 0.42304036f, 0.45504865f, 0.48736042f, 0.5194982f, 0.552816f,
    0.58674085f, 0.622494f, 0.6623256f, 0.70307034f, 0.7437566f, 0.78464067f, 0.82604754f, 0.8678699f,
    0.90892756f, 0.9485857f, 0.9869957f, 1.023787f, 1.0586485f, 1.09541f, 1.1332915f, 1.1719006f,
    1.2122899f, 1.25726f, 1.3052341f, 1.3503054f, 1.39069f, 1.4261354f, 1.4594984f, 1.4926834f,
    1.5250151f, 1.552204f, 1.5793017f, 1.6037552f, 1.6226113f, 1.6393394f, 1.6539197f, 1.665318f,
    1.6716663f, 1.6743582f, 1.6711653f, 1.6682395f, 1.6598749f, 1.6454383f, 1.6249038f, 1.6064686f,
    1.5821525f, 1.5451944f, 1.5098834f, 1.4742352f, 1.4300536f, 1.3850251f, 1.338595f, 1.2872537f,
    1.2345536f, 1.1805117f, 1.1228766f, 1.0664153f, 1.0030909f, 0.9477995f, 0.888327f, 0.81579137f,
    0.74920756f, 0.6928341f, 0.6501982f, 0.5988742f, 0.55667084f, 0.5066831f, 0.45928952f, 0.4185953f,
    0.38189065f,
};
// The level is far below that of the other sources: this table peaks near 0.0011, while LAMP_T
// exceeds 2, a blackbody peaks at 1 and daylight is 100 at 560 nm.
constexpr BandArray LAMP_K75P = {
    0.0001099667f, 0.0001661167f, 0.0002264333f, 0.0003067833f, 0.0003842f, 0.00046665f, 0.0005471f, 0.0006054f,
    0.0006303f, 0.0006402166f, 0.0006685f, 0.0007169666f, 0.0007768333f, 0.0008101834f, 0.0008682f, 0.0008987333f,
    0.000956f, 0.0010533333f, 0.001096f, 0.0009978333f, 0.0009348667f, 0.0009410833f, 0.0009142667f, 0.00092165f,
    0.0008777f, 0.0008611167f, 0.0008510333f, 0.0008436833f, 0.0008405333f, 0.0008347667f, 0.0008347667f, 0.00082915f,
    0.0008289333f, 0.0008242167f, 0.0008157f, 0.0008090166f, 0.0008041667f, 0.0008024333f, 0.0008117333f, 0.0008144833f,
    0.0008118333f, 0.0008077667f, 0.0007880333f, 0.0007603666f, 0.0007348f, 0.0007259f, 0.0007261f, 0.0007363833f,
    0.0007402333f, 0.0007282167f, 0.0007003333f, 0.0006603666f, 0.0006173333f, 0.0005941167f, 0.0005860333f, 0.0005715166f,
    0.0005761f, 0.00057605f, 0.0005410333f, 0.00045085f, 0.0003384f, 0.0002353833f, 0.0001455f, 0.0000852f,
    0.0000493f, 0.0000343f, 0.00002509f, 0.000021115f, 0.0000149f, 0.00001414f, 0.0000129f, 0.0000117375f,
    0.0000115f, 0.0000123f, 0.00001196f, 0.000009895f, 0.00000873f, 0.000014715f, 0.000015f, 0.00001694f,
    0.0000141f,
};

// `parse`, `name` and the error text all read the table built from this type. A new named kind
// needs a row there as well as a case in `illuminant_spectrum`; without the row, `name` ends in
// `fatal`.
struct NamedSource {
  std::string_view name;
  Illuminant::Kind kind;
};

// The exact names, in the order the error message lists them.
constexpr std::array<NamedSource, 7> NAMED_SOURCES = {{
    {"D50", Illuminant::Kind::D50},
    {"D55", Illuminant::Kind::D55},
    {"D65", Illuminant::Kind::D65},
    {"D75", Illuminant::Kind::D75},
    {"T", Illuminant::Kind::T},
    {"TH-KG3-L", Illuminant::Kind::ThKg3L},
    {"K75P", Illuminant::Kind::K75p},
}};

// An unsigned 32-bit decimal: an optional single '+', then one or more ASCII digits and
// nothing else; none when the text does not read or the value does not fit.
std::optional<std::uint32_t> read_kelvin(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Checking the digits up front refuses signs, spaces and fractions, so that after it
  // `from_chars` can fail only on overflow. For 4294967296 the result is none, and `parse` then
  // reports an unknown name instead of a range error.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string accepted_names() {
  std::string out;
  for (const auto& s : NAMED_SOURCES) {
    if (!out.empty()) out += ", ";
    out += s.name;
  }
  return out;
}

// Planck's law in relative form, scaled so that the strongest band on the grid is 1. The true peak
// may lie outside the grid: at 3200 K it is near 906 nm, so the last band, 780 nm, becomes 1 and
// the curve rises all the way.
BandArray blackbody_spectrum(std::uint32_t kelvin) {
  const double t = static_cast<double>(static_cast<float>(kelvin));
  constexpr double SECOND_RADIATION_CONSTANT = 0.014388;  // m·K
  BandArray out{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    // Metres, to match the constant's m·K; band 0 is 380 nm and band 80 is 780 nm. This repeats
    // the grid as a formula, so it has to follow any change of the bands.
    const double lambda = (380.0 + 5.0 * static_cast<double>(i)) * 1e-9;
    const double lambda5 = lambda * lambda * lambda * lambda * lambda;
    // The constant numerator of the law is left out, as the division by the peak would cancel it.
    // The values are huge before that, about 3.6e31 at 380 nm and 25000 K, yet still fit a float.
    out[i] = static_cast<float>(1.0 / (lambda5 * (std::exp(SECOND_RADIATION_CONSTANT / (lambda * t)) - 1.0)));
  }
  float peak = -INFINITY;
  for (float v : out)
    if (!std::isnan(v)) peak = std::max(peak, v);
  // The guard skips the scaling when no band is positive, which avoids dividing by zero or by the
  // initial minus infinity.
  if (peak > 0.0f)
    for (float& v : out) v = v / peak;
  return out;
}

}  // namespace

Illuminant Illuminant::named(Kind kind) {
  // The temperature is stored as 0 below, which would make no sense for the two kinds whose
  // spectrum is computed from it.
  TALVANE_ASSERT(kind != Kind::Blackbody && kind != Kind::Daylight, "a named illuminant has no temperature");
  return Illuminant(kind, 0);
}

Illuminant Illuminant::blackbody(std::uint32_t kelvin) {
  // Out-of-range values count as a caller's mistake here; text from outside belongs in `parse`,
  // which checks the same limits and returns an error.
  TALVANE_ASSERT(kelvin >= BLACKBODY_MIN_K && kelvin <= BLACKBODY_MAX_K, "a blackbody lies in 1000-25000 K");
  return Illuminant(Kind::Blackbody, kelvin);
}

Illuminant Illuminant::daylight(std::uint32_t kelvin) {
  TALVANE_ASSERT(kelvin >= DAYLIGHT_MIN_K && kelvin <= DAYLIGHT_MAX_K, "a daylight source lies in 4000-25000 K");
  return Illuminant(Kind::Daylight, kelvin);
}

Result<Illuminant> Illuminant::parse(std::string_view name) {
  // Exact names must be tried before the prefixes: "D50" would otherwise read as a daylight source
  // of 50 K and be refused as out of range.
  for (const auto& s : NAMED_SOURCES)
    if (name == s.name) return Illuminant(s.kind, 0);
  if (name.starts_with("BB")) {
    // A tail that is not a number, as in "BBx", falls through to the unknown-name error, while a
    // number outside the limits gets the more precise message.
    if (const auto kelvin = read_kelvin(name.substr(2))) {
      if (*kelvin < BLACKBODY_MIN_K || *kelvin > BLACKBODY_MAX_K)
        return fail(fmt::format("Blackbody temperature {} K is outside 1000-25000 K", *kelvin));
      return Illuminant(Kind::Blackbody, *kelvin);
    }
  }
  if (name.size() >= 2 && name.front() == 'D') {
    if (const auto kelvin = read_kelvin(name.substr(1))) {
      if (*kelvin < DAYLIGHT_MIN_K || *kelvin > DAYLIGHT_MAX_K)
        return fail(fmt::format("Daylight-series temperature {} K is outside 4000-25000 K", *kelvin));
      // "D5000" ends up here and stays distinct from "D50": both give the same spectrum, but
      // `name` returns "D5000" and the kind is Daylight, so code that switches on the kind treats
      // them differently.
      return Illuminant(Kind::Daylight, *kelvin);
    }
  }
  return fail(fmt::format(
      "Unknown illuminant {}. Accepted: {}, BB<temperature> in Kelvin (e.g. BB3200), or D<temperature> from "
      "4000 K (e.g. D5500).",
      name, accepted_names()));
}

// The text reads back through `parse` to an equal kind and temperature, but the spelling is
// normalised: a source parsed from "BB+03200" is named "BB3200".
std::string Illuminant::name() const {
  switch (kind_) {
    case Kind::Blackbody:
      return fmt::format("BB{}", kelvin_);
    case Kind::Daylight:
      return fmt::format("D{}", kelvin_);
    default:
      for (const auto& s : NAMED_SOURCES)
        if (s.kind == kind_) return std::string(s.name);
  }
  fatal("every illuminant kind has a name");
}

// Builds a daylight spectrum in two steps: the temperature gives a chromaticity (xd, yd), which
// gives the weights m1 and m2 of the components S1 and S2. At 6500 K these are about (0.3128,
// 0.3292), −0.296 and −0.688, so the first band is 63.4 − 0.296 · 38.5 − 0.688 · 3.0, about 49.9.
// The temperature is not checked here; the limit of 4000 to 25000 K is kept by `daylight` and
// `parse`.
BandArray daylight_spectrum(float kelvin) {
  const float t = kelvin;
  const float t2 = t * t;
  const float t3 = t2 * t;
  // Chromaticity of the daylight locus (CIE 015).
  const float xd = t <= 7000.0f ? -4.6070e9f / t3 + 2.9678e6f / t2 + 99.11f / t + 0.244063f
                                : -2.0064e9f / t3 + 1.9018e6f / t2 + 247.48f / t + 0.237040f;
  const float yd = -3.000f * xd * xd + 2.870f * xd - 0.275f;
  const float m = 0.0241f + 0.2562f * xd - 0.7341f * yd;
  const float m1 = (-1.3515f - 1.7703f * xd + 5.9114f * yd) / m;
  const float m2 = (0.0300f - 31.4424f * xd + 30.0717f * yd) / m;
  BandArray out{};
  // The weighted sum can dip below zero where S1 or S2 outweighs S0, and a light source has no
  // negative power, so such bands become 0.
  for (std::size_t i = 0; i < BAND_COUNT; ++i) out[i] = std::max(0.0f, S0[i] + m1 * S1[i] + m2 * S2[i]);
  return out;
}

BandArray illuminant_spectrum(const Illuminant& illuminant) {
  switch (illuminant.kind()) {
    case Illuminant::Kind::D55:
      // The nominal temperature goes straight into the locus formula, so the chromaticity of this
      // spectrum can differ slightly from the fixed white point that `illuminant_white_point`
      // returns for the same kind.
      return daylight_spectrum(5500.0f);
    case Illuminant::Kind::D50:
      return daylight_spectrum(5000.0f);
    case Illuminant::Kind::D65:
      return daylight_spectrum(6500.0f);
    case Illuminant::Kind::D75:
      return daylight_spectrum(7500.0f);
    case Illuminant::Kind::T:
      return LAMP_T;
    case Illuminant::Kind::ThKg3L:
      return LAMP_TH_KG3_L;
    case Illuminant::Kind::K75p:
      return LAMP_K75P;
    case Illuminant::Kind::Blackbody:
      return blackbody_spectrum(illuminant.kelvin());
    case Illuminant::Kind::Daylight:
      return daylight_spectrum(static_cast<float>(illuminant.kelvin()));
  }
  fatal("every illuminant kind has a spectrum");
}

}  // namespace talvane::spectral
