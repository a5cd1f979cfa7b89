#pragma once
// A stock folder's manifest.toml: what the stock is, which densitometer and lights
// belong to its measurements, which stocks lend it measurement files, and how it is
// finished. Keys are top-level; keys the manifest does not name are disregarded.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "film_data/profile.hpp"
#include "record/field.hpp"
#include "util/result.hpp"

namespace talvane::profile_generator {

struct StockManifest {
  std::string name;
  std::string type;  // "negative", "positive" or "paper"; free text in the file
  film_data::ProfileUse use = film_data::ProfileUse::Still;
  film_data::Antihalation antihalation = film_data::Antihalation::Strong;
  std::string densitometer;  // a folder under densitometer/
  std::string reference_illuminant;
  double log_sensitivity_density_over_min = 0.2;
  std::optional<std::string> viewing_illuminant;
  std::optional<std::string> dye_density_cmy_donor;
  std::optional<std::string> log_sensitivity_donor;
  std::optional<std::string> density_curves_donor;
  std::optional<std::string> dye_density_min_mid_donor;
  std::optional<std::string> target_paper;
  double data_trustability = 1.0;  // how firmly the grey-ramp fit holds the measured curves
  std::optional<std::string> align_mid_exp;  // kept with the stock; no step reads it

  // Plain texts and enumerations are required; optional texts may be absent; numbers
  // declared or_default keep their defaults when absent.
  template <class V>
  void visit(V& v) {
    using record::field;
    v(field(name, "name"));
    v(field(type, "type"));
    v(field(use, "use"));
    v(field(antihalation, "antihalation"));
    v(field(densitometer, "densitometer"));
    v(field(reference_illuminant, "reference_illuminant"));
    v(field(log_sensitivity_density_over_min, "log_sensitivity_density_over_min").or_default());
    v(field(viewing_illuminant, "viewing_illuminant"));
    v(field(dye_density_cmy_donor, "dye_density_cmy_donor"));
    v(field(log_sensitivity_donor, "log_sensitivity_donor"));
    v(field(density_curves_donor, "density_curves_donor"));
    v(field(dye_density_min_mid_donor, "dye_density_min_mid_donor"));
    v(field(target_paper, "target_paper"));
    v(field(data_trustability, "data_trustability").or_default());
    v(field(align_mid_exp, "align_mid_exp"));
  }
};

// One stock found in a kind folder: the folder's name is the stock id.
struct StockSource {
  std::string stock;
  StockManifest manifest;
};

// Reads and parses a manifest. Fails with "Failed to read {}: {}" (also for text that
// is not UTF-8) or "Failed to parse {}: {}" (TOML syntax, a missing required key, a
// value of the wrong type, an enumeration outside its spellings).
Result<StockManifest> parse_stock_manifest(const std::filesystem::path& path);

// The spectrum of a manifest's illuminant name on the 81 bands, scaled to mean 1. Names
// are "D50", "D55", "D65", "T", "Incandescent" (= T), "TH-KG3-L" and "K75P", exactly;
// any other name writes "Warning: unknown illuminant '{}', falling back to D50" to `err`
// and gives D50.
std::array<double, 81> illuminant_from_name(std::string_view name, std::ostream& err);

// The light that a grey under the named illuminant (as illuminant_from_name reads the
// name) sends to a film in the simulation: the spectral table's spectrum of the
// illuminant's white, mean 1. Smooth, it is not the illuminant's own spectrum.
std::array<double, 81> grey_exposure_light(std::string_view name, std::ostream& err);

}  // namespace talvane::profile_generator
