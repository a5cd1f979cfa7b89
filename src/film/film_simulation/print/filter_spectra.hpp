#pragma once
// The enlarger head's filter transmittances that a render prints through: one row per
// band, columns yellow, magenta, cyan. Built once per worker (or per calibration) and
// shared read-only by the runs that use it.
#include <cstdint>
#include <optional>

#include "spectral/wavelengths.hpp"
#include "util/result.hpp"

namespace talvane::film_simulation {

struct FilterSpectra {
  spectral::BandTable transmittance{};
};

// The measured head curves, or the ideal analytic filters with `ideal`.
Result<FilterSpectra> make_filter_spectra(bool ideal);

// The fingerprint of a filter set's transmittances, none without a set.
std::optional<std::uint64_t> filter_set_fingerprint(const FilterSpectra* spectra);

}  // namespace talvane::film_simulation
