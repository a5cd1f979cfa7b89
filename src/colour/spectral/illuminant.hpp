#pragma once
// Light sources of the spectral chain, their names and their relative spectral power on
// the band grid.
#include <cstdint>
#include <string>
#include <string_view>

#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::spectral {

class Illuminant {
 public:
  // In this order; Blackbody and Daylight carry a temperature in kelvin.
  enum class Kind : std::uint8_t { D55, D50, D65, T, ThKg3L, K75p, D75, Blackbody, Daylight };

  static constexpr std::uint32_t BLACKBODY_MIN_K = 1000;
  static constexpr std::uint32_t BLACKBODY_MAX_K = 25000;
  static constexpr std::uint32_t DAYLIGHT_MIN_K = 4000;
  static constexpr std::uint32_t DAYLIGHT_MAX_K = 25000;

  // One of the seven named sources.
  static Illuminant named(Kind kind);
  // A Planck radiator, 1000-25000 K.
  static Illuminant blackbody(std::uint32_t kelvin);
  // A CIE daylight-series source, 4000-25000 K.
  static Illuminant daylight(std::uint32_t kelvin);

  // "D50", "D55", "D65", "D75", "T", "TH-KG3-L", "K75P" (exact names win), "BB" or "D"
  // followed by kelvin; case-sensitive.
  static Result<Illuminant> parse(std::string_view name);

  Kind kind() const { return kind_; }
  // The temperature of a blackbody or daylight source; 0 for a named one.
  std::uint32_t kelvin() const { return kelvin_; }
  // The name as it is written ("TH-KG3-L", "BB3200", "D5000").
  std::string name() const;

  friend bool operator==(const Illuminant&, const Illuminant&) = default;

 private:
  Illuminant(Kind kind, std::uint32_t kelvin) : kind_(kind), kelvin_(kelvin) {}

  Kind kind_;
  std::uint32_t kelvin_;
};

// Relative spectral power per band, computed on every call. Daylight spectra are 100 at
// 560 nm, blackbody spectra peak at exactly 1, the tabulated lamps are used as they stand.
BandArray illuminant_spectrum(const Illuminant& illuminant);

// The CIE daylight series at a correlated colour temperature, negative bands clamped to 0.
BandArray daylight_spectrum(float kelvin);

}  // namespace talvane::spectral
