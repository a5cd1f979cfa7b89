#pragma once
// A small film profile for the density and DIR tests: 256 log exposures from -3 to 4 and
// three S-shaped curves (rising for a negative, falling for a reversal film), each layer
// a little offset from the others so that the layers differ.
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "film_data/profile.hpp"
#include "image_processing/host_frame.hpp"

namespace talvane::film_simulation::testing {

struct FilmOptions {
  std::string stock = "test_negative";
  bool positive = false;
  film_data::ProfileUse use = film_data::ProfileUse::Still;
  std::string reference_illuminant = "D55";
};

inline film_data::Profile test_film(const FilmOptions& options = {}) {
  film_data::Profile p;
  p.info.stock = options.stock;
  p.info.type = options.positive ? film_data::ProfileType::Positive : film_data::ProfileType::Negative;
  p.info.use = options.use;
  p.info.reference_illuminant = options.reference_illuminant;
  constexpr std::size_t n = 256;
  p.data.log_exposure.resize(n);
  p.data.density_curves = {n, 3, std::vector<float>(n * 3)};
  const float centre[3] = {-0.5f, -0.3f, -0.1f};
  const float amplitude[3] = {2.0f, 2.2f, 2.4f};
  for (std::size_t i = 0; i < n; ++i) {
    const float x = -3.0f + static_cast<float>(i) * (7.0f / 255.0f);
    p.data.log_exposure[i] = x;
    for (std::size_t c = 0; c < 3; ++c) {
      const float rise = 1.0f / (1.0f + std::exp(-(x - centre[c]) / 0.6f));
      p.data.density_curves.values[i * 3 + c] = 0.1f + amplitude[c] * (options.positive ? 1.0f - rise : rise);
    }
  }
  return p;
}

// Marks samples [first, end) of channel c as unmeasured.
inline void unmeasure(film_data::Profile& p, std::size_t c, std::size_t first, std::size_t end) {
  for (std::size_t i = first; i < end; ++i)
    p.data.density_curves.values[i * 3 + c] = std::numeric_limits<float>::quiet_NaN();
}

// A frame whose every pixel holds the same three values.
inline HostFrame flat_frame(std::size_t width, std::size_t height, float r, float g, float b) {
  HostFrame f = HostFrame::uninitialised(width, height);
  auto v = f.values();
  for (std::size_t i = 0; i < v.size(); i += 3) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
  }
  return f;
}

}  // namespace talvane::film_simulation::testing
