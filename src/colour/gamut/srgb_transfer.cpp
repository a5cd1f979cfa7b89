/*
 * Evaluates the sRGB curves directly and fills the two lookup tables from those same functions, so
 * that a looked-up code agrees with a computed one at the sample points; the builders are handed
 * to the Lazy objects at the end.
 */
#include "gamut/srgb_transfer.hpp"

#include <cmath>

namespace talvane::gamut {
namespace {

SrgbDecodeTable build_decode_table() {
  SrgbDecodeTable t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = srgb_decode(static_cast<float>(i) / 4095.0f);
  return t;
}

SrgbEncodeTable build_encode_table() {
  SrgbEncodeTable t{};
  for (std::size_t i = 0; i < t.codes.size(); ++i) {
    const float e = static_cast<float>(i) / 4095.0f;
    // The index runs along the square root of linear light, which packs the samples near black:
    // entry 1 stands for (1/4095)², about 6e-8.
    t.codes[i] = srgb_code(e * e);
  }
  t.thresholds[0] = 0.0f;
  for (int a = 1; a < 256; ++a) {
    // Start at the decoded bin edge and step one unit in the last place to the exact one.
    float v = srgb_decode(static_cast<float>(a) / 256.0f);
    while (srgb_code(v) < a) v = std::nextafter(v, INFINITY);
    while (v > 0.0f && srgb_code(std::nextafter(v, 0.0f)) >= a) v = std::nextafter(v, 0.0f);
    t.thresholds[a] = v;
  }
  return t;
}

}  // namespace

float srgb_decode(float e) { return e <= 0.04045f ? e / 12.92f : ::powf((e + 0.055f) / 1.055f, 2.4f); }

float srgb_encode(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * ::powf(v, 1.0f / 2.4f) - 0.055f; }

std::uint8_t srgb_code(float linear) {
  const float e = std::fmin(std::fmax(srgb_encode(std::fmax(linear, 0.0f)), 0.0f), 1.0f);
  // At e = 1 the product is 256, which does not fit in eight bits; the minimum puts it in code
  // 255.
  return static_cast<std::uint8_t>(std::fmin(std::floor(256.0f * e), 255.0f));
}

constinit const Lazy<SrgbDecodeTable> SRGB_DECODE_TABLE{&build_decode_table};
constinit const Lazy<SrgbEncodeTable> SRGB_ENCODE_TABLE{&build_encode_table};

}  // namespace talvane::gamut
