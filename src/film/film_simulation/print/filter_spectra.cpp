/*
 * Loads the measured or ideal filter table into a FilterSpectra and hashes its values in row
 * order, so that sets can be compared by content.
 */
#include "film_simulation/print/filter_spectra.hpp"

#include "film_simulation/core/fingerprint.hpp"
#include "spectral/filters.hpp"

namespace talvane::film_simulation {

Result<FilterSpectra> make_filter_spectra(bool ideal) {
  auto table = spectral::dichroic_filter_spectra(ideal);
  if (!table) return fail(table.error());
  return FilterSpectra{*table};
}

std::optional<std::uint64_t> filter_set_fingerprint(const FilterSpectra* spectra) {
  // An empty optional keeps "no set" apart from every hash value, 0 included.
  if (spectra == nullptr) return std::nullopt;
  SipHasher13 h;
  FingerprintWriter w(h);
  for (const auto& row : spectra->transmittance)
    for (float v : row) w.write_f32(v);
  return h.finish();
}

}  // namespace talvane::film_simulation
