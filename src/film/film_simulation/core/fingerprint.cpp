/*
 * Turns floats, run inputs and film profiles into 64-bit words and SipHash keys. The writer's
 * calls feed one hasher in sequence, so reordering them changes the resulting keys. The profile
 * hash feeds the hasher directly, without the writer.
 */
#include "film_simulation/core/fingerprint.hpp"

#include <cmath>

#include "film_data/profile.hpp"

namespace talvane::film_simulation {

// The word packs an integer mantissa, a power of two modulo 2048 and a top bit set for
// non-negative values. For 1.0f, e is 127, the mantissa 2^23 and the exponent 2025, meaning -23.
std::uint64_t float_word(float x) {
  if (std::isnan(x)) return 0x7FF8000000000000ULL;
  const float y = x + 0.0f;  // -0.0 becomes +0.0
  const std::uint32_t b = std::bit_cast<std::uint32_t>(y);
  const std::uint64_t e = (b >> 23) & 0xFF;
  const std::uint64_t m = b & 0x7FFFFF;
  const std::uint64_t mantissa = e == 0 ? m << 1 : m | 0x800000;
  const std::uint64_t exponent = (e + 1898) & 0x7FF;  // (e - 150) mod 2048
  const std::uint64_t sign = (b >> 31) == 0 ? 1ULL << 63 : 0;
  return mantissa | (exponent << 52) | sign;
}

void FingerprintWriter::write_u32(std::uint32_t v) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  hasher_.write(bytes, 4);
}

void FingerprintWriter::write_f32(float x) {
  if (raw_floats_)
    write_u32(std::bit_cast<std::uint32_t>(x));
  else
    write_u64(float_word(x));
}

std::uint64_t input_key(const InputKeyFacts& facts) {
  SipHasher13 h;
  FingerprintWriter w(h);
  w.write_u64(facts.height);
  w.write_u64(facts.width);
  w.write_u32(facts.placement.x0);
  w.write_u32(facts.placement.y0);
  w.write_u32(facts.placement.full_width);
  w.write_u32(facts.placement.full_height);
  // The gains go in without a count, unlike an array passed to write.
  for (float g : facts.channel_gains) w.write_f32(g);
  w.write_f32(facts.auto_exposure_ev);
  w.write_str(facts.film_stock);
  w.write_str(facts.paper_stock);
  w.write_u64(facts.hdr_generation);
  w.write_u64(facts.picture_identity);
  // The presence word makes a missing light hash differently from an empty name.
  w.write_u64(facts.scene_light ? 1 : 0);
  if (facts.scene_light) w.write_str(*facts.scene_light);
  for (float v : facts.filter_values) w.write_f32(v);
  w.write(facts.filter_set);
  return h.finish();
}

std::uint64_t profile_fingerprint(const film_data::Profile& profile) {
  SipHasher13 h;
  h.write_str(profile.info.stock);
  h.write_u8(0xFF);
  // Bit patterns are hashed here, so 0.0 and -0.0 count as different curves, unlike in float_word.
  for (float v : profile.data.density_curves.values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    h.write(bytes, 4);
  }
  return h.finish();
}

}  // namespace talvane::film_simulation
