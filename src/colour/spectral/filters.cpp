/*
 * Produces the yellow, magenta and cyan transmittance curves on the band grid, either from
 * formulas or from embedded CSV files. On the file path `dichroic_filter_spectra` loads one letter
 * at a time, `load_filter_csv` fetches the bytes, and `parse_filter_csv` checks the encoding,
 * collects the samples and interpolates them. Errors travel back as results, and the first one
 * ends the work, so a table is returned with its three columns filled or not at all.
 */
#include "spectral/filters.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "embedded/filter_files.hpp"

namespace talvane::spectral {
namespace {

// A smooth step rising from 0 to 1: 0.5 at the centre, about 0.92 one width above it and 0.08 one
// width below. Falling edges are written as 1 − edge.
float edge(float lambda, float centre, float width) {
  const float arg = (lambda - centre) / width;
  return 0.5f * static_cast<float>(std::erf(static_cast<double>(arg))) + 0.5f;
}

// The first invalid UTF-8 sequence, worded as "invalid utf-8 sequence of {n} bytes from
// index {i}" or "incomplete utf-8 byte sequence from index {i}"; none for valid text.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      // The narrowed ranges of the second byte refuse overlong forms (after E0 and F0), surrogates
      // (after ED) and code points above U+10FFFF (after F4).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= s.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const std::uint8_t c = s[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      // Here k counts the bytes that were still good: E2 82 41 fails at k = 2 and is reported as 2
      // bytes from the index of E2.
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += width;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view SPACE = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// A decimal number with an optional sign, "inf" or "nan"; the whole text must read.
std::optional<float> read_float(std::string_view s) {
  // `from_chars` takes a leading minus but no plus, so one plus is dropped first. The check of the
  // next character keeps "+-5" and "++5" from turning into readable numbers.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

BandTable ideal_dichroic_filters() {
  BandTable out{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    const float lambda = WAVELENGTHS[i];
    const float yellow = edge(lambda, 516.0f, 12.0f);
    // The two flanks are joined at 550 nm, where both are practically 0 (more than six widths from
    // either edge), so the switch leaves no visible step.
    const float magenta = lambda <= 550.0f ? 1.0f - edge(lambda, 500.0f, 8.0f) : edge(lambda, 610.0f, 8.0f);
    const float cyan = 1.0f - edge(lambda, 607.0f, 8.0f);
    out[i] = {yellow, magenta, cyan};
  }
  return out;
}

Result<BandArray> parse_filter_csv(std::span<const std::uint8_t> bytes, std::string_view letter) {
  if (const auto error = utf8_error(bytes)) return fail(fmt::format("dichroic filter {} is not UTF-8: {}", letter, *error));
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  std::vector<float> wavelength, transmission;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t comma = line.find(',');
    // Blank lines and one-field lines drop out here, but a heading with exactly one comma goes on
    // to `read_float` and fails the whole file unless its fields read as numbers.
    if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) continue;
    const std::string_view first = line.substr(0, comma);
    const std::string_view second = line.substr(comma + 1);
    const auto w = read_float(trim(first));
    if (!w) return fail(fmt::format("Failed to parse wavelength: {}", first));
    const auto t = read_float(trim(second));
    if (!t) return fail(fmt::format("Failed to parse transmission: {}", second));
    wavelength.push_back(*w);
    transmission.push_back(*t / 100.0f);
  }
  if (wavelength.empty()) return fail("No data found in filter CSV");

  BandArray out{};
  for (std::size_t i = 0; i < BAND_COUNT; ++i) {
    const float lambda = WAVELENGTHS[i];
    std::optional<float> value;
    for (std::size_t j = 0; j + 1 < wavelength.size(); ++j) {
      if (wavelength[j] <= lambda && lambda <= wavelength[j + 1]) {
        // Linear between the two samples around the band: with 10 % at 400 nm and 20 % at 410 nm,
        // 405 nm gives 0.1 + 0.1 · 5 / 10 = 0.15. A band on a shared sample is taken by the
        // earlier interval.
        value = transmission[j] + (transmission[j + 1] - transmission[j]) * (lambda - wavelength[j]) /
                                      (wavelength[j + 1] - wavelength[j]);
        break;
      }
    }
    // A file with a single sample has no interval, so each band lands here and the curve is
    // constant.
    out[i] = value ? *value : (lambda < wavelength.front() ? transmission.front() : transmission.back());
  }
  return out;
}

Result<BandArray> load_filter_csv(std::string_view letter) {
  const std::string path = fmt::format("durst_digital_light/filter_{}.csv", letter);
  const auto file = embedded::FILTER_FILES.get(path);
  if (!file) return fail(fmt::format("dichroic filter {} is not embedded", letter));
  return parse_filter_csv(file->data, letter);
}

Result<BandTable> dichroic_filter_spectra(bool ideal) {
  if (ideal) return ideal_dichroic_filters();
  BandTable out{};
  const std::string_view letters[] = {"y", "m", "c"};
  for (std::size_t column = 0; column < 3; ++column) {
    auto curve = load_filter_csv(letters[column]);
    if (!curve) return fail(std::move(curve.error()));
    for (std::size_t i = 0; i < BAND_COUNT; ++i) out[i][column] = (*curve)[i];
  }
  return out;
}

}  // namespace talvane::spectral
