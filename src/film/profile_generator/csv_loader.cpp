/*
 * Reads two-column CSV measurements and brings them onto the profile's fixed wavelength and log
 * exposure grids. Bytes are split into records, the first two fields of each become a point, and
 * the points go through a spline or, for a densitometer, straight-line interpolation before they
 * fill a table column. The middle of the green curve's exposure range is found before any density
 * curve is resampled, because all three channels are read at that one offset. Failures travel up
 * as messages and end the load at once, while grid values outside a spline's measured range become
 * NaN without an error.
 */
#include "profile_generator/csv_loader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "json/utf8.hpp"
#include "profile_generator/file_text.hpp"

namespace talvane::profile_generator {
namespace {

// Marks a grid value with no measurement behind it. The curve fit leaves such steps out, so a gap
// must stay NaN and not become 0, which would count as a measured density.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Splits CSV bytes into records of fields. Blank lines are skipped; a record ends at
// LF, CR LF or CR outside quotes.
class CsvRecords {
 public:
  // Keeps only a view, so the bytes must outlive the reader.
  explicit CsvRecords(std::string_view bytes) : bytes_(bytes) {}

  // Replaces `fields` with the next record, or returns false at the end of the bytes and leaves
  // `fields` as it was.
  bool next(std::vector<std::string>& fields) {
    while (pos_ < bytes_.size() && (bytes_[pos_] == '\n' || bytes_[pos_] == '\r')) ++pos_;
    if (pos_ >= bytes_.size()) return false;
    fields.clear();
    for (;;) {
      std::string field;
      // A quote counts only as a field's first byte; after a space it is ordinary text. Inside
      // quotes commas and line ends are kept, and a quote that is not closed takes in the rest of
      // the bytes.
      if (bytes_[pos_] == '"') {
        ++pos_;
        while (pos_ < bytes_.size()) {
          const char c = bytes_[pos_++];
          if (c != '"') {
            field.push_back(c);
          } else if (pos_ < bytes_.size() && bytes_[pos_] == '"') {
            field.push_back('"');
            ++pos_;
          } else {
            break;
          }
        }
      }
      // Unquoted text, or what follows a closing quote, up to the field's end.
      while (pos_ < bytes_.size() && !is_field_end(bytes_[pos_])) field.push_back(bytes_[pos_++]);
      fields.push_back(std::move(field));
      if (pos_ < bytes_.size() && bytes_[pos_] == ',') {
        ++pos_;
        continue;
      }
      // CR LF is taken as one line end. Further line ends are left to the skip at the start of the
      // next call.
      if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
      if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
      return true;
    }
  }

 private:
  static bool is_field_end(char c) { return c == ',' || c == '\n' || c == '\r'; }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Unicode White_Space at the start of `s`: its length in bytes, or 0.
std::size_t leading_space(std::string_view s) {
  // Bytes are compared as unsigned: where char is signed, 0xc2 would read as a negative number and
  // match none of the lead bytes.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0d) || c == 0x20) return 1;
  if (s.size() >= 2 && c == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (s.size() >= 3) {
    // Decodes a three-byte sequence: E2 80 89 gives 2 << 12 | 0 << 6 | 9 = 0x2009, the thin space.
    // The value is worked out for any lead byte, and the test of the top four bits discards those
    // that do not start three bytes.
    const unsigned cp = ((c & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    if ((c & 0xf0) == 0xe0 && (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
                               cp == 0x202f || cp == 0x205f || cp == 0x3000))
      return 3;
  }
  return 0;
}

// Tries the last one, two and three bytes as a white space character that fills the tail exactly.
// Without the length check a tail such as a space and a 5 would count as white space and lose its
// digit.
std::size_t trailing_space(std::string_view s) {
  for (std::size_t len : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (s.size() < len) break;
    const std::string_view tail = s.substr(s.size() - len);
    if (leading_space(tail) == len) return len;
  }
  return 0;
}

// Takes off one character at a time from each end. Text of white space alone ends up empty, which
// parse_number reports as an error.
std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space(s)) s.remove_suffix(n);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast keeps bytes above 0x7f from reaching std::tolower as negative values, for
           // which its behaviour is undefined.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Optional sign, digits with an optional fraction, an optional exponent; inf, infinity
// and nan in any letter case.
Result<double> parse_number(std::string_view text) {
  if (text.empty()) return fail("cannot parse float from empty string");
  // The sign is taken off by hand because std::from_chars accepts no leading plus; a minus is put
  // back on the result.
  bool negative = false;
  std::string_view body = text;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return negative ? -NaN : NaN;

  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    return i - start;
  };
  std::size_t mantissa = digits();
  if (i < body.size() && body[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on one side of the point are enough, so 5. and .5 pass and a lone point does not.
  bool ok = mantissa > 0;
  if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    // An exponent mark needs digits after it: 1e5 passes, 1e and 1e+ fail.
    ok = digits() > 0;
  }
  // The scan has to end at the last byte; from_chars alone would read 1.5 out of 1.5mm and drop
  // the rest unnoticed.
  if (!ok || i != body.size()) return fail("invalid float literal");

  double value = 0.0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  // On a range error from_chars leaves the value untouched and does not say whether it was too
  // large or too small. strtod settles it: 1e400 becomes infinity and 1e-400 becomes 0.
  if (result.ec == std::errc::result_out_of_range) value = std::strtod(std::string(body).c_str(), nullptr);
  return negative ? -value : value;
}

// y at the grid values by the cubic Hermite form with Akima's derivatives; the points
// have at least three distinct, ascending x.
std::vector<double> akima_through(const std::vector<double>& x, const std::vector<double>& y,
                                  std::span<const double> grid) {
  const std::size_t e = x.size();
  // m[k + 2] is the slope m_k, k = -2 ... e.
  std::vector<double> m(e + 3);
  for (std::size_t k = 0; k + 1 < e; ++k) m[k + 2] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  const double m0 = m[2], m1 = m[3];
  // A derivative needs two slopes on either side, so two are added beyond each end by carrying on
  // the change between the outermost pair: m_0 = 1 and m_1 = 3 give m_-1 = -1 and m_-2 = -3. That
  // pair is why three points are the least.
  m[0] = 3.0 * m0 - 2.0 * m1;
  m[1] = 2.0 * m0 - m1;
  const double last = m[e], before = m[e - 1];  // m_{e-2}, m_{e-3}
  m[e + 1] = 2.0 * last - before;
  m[e + 2] = 3.0 * last - 2.0 * before;

  std::vector<double> t(e);
  for (std::size_t k = 0; k < e; ++k) {
    const double m_km2 = m[k], m_km1 = m[k + 1], m_k = m[k + 2], m_kp1 = m[k + 3];
    const double w1 = std::abs(m_kp1 - m_k);
    const double w2 = std::abs(m_km1 - m_km2);
    // Each neighbouring slope is weighted by the change of slope on the other side, so the calmer
    // side wins: slopes 0, 0, 1, 3 give w1 = 2, w2 = 0 and a derivative of 0, and a flat stretch
    // stays flat. With both weights 0 the plain mean avoids 0 / 0.
    t[k] = (w1 + w2 > 0.0) ? (w1 * m_km1 + w2 * m_k) / (w1 + w2) : (m_km1 + m_k) / 2.0;
  }

  std::vector<double> out(grid.size());
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double q = grid[g];
    if (std::isnan(q) || q < x.front() || q > x.back()) {
      out[g] = NaN;
      continue;
    }
    // The bisection keeps x[lo] <= q and ends on neighbours. A q equal to the last x falls in the
    // last interval with s = 1, where the form gives the last y.
    std::size_t lo = 0, hi = e - 1;
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      if (q >= x[mid])
        lo = mid;
      else
        hi = mid;
    }
    const double h = x[lo + 1] - x[lo];
    const double s = (q - x[lo]) / h;
    // s runs from 0 to 1 across the interval, so the derivatives, which are per unit of x, are
    // multiplied by its width h.
    out[g] = y[lo] * (1.0 + 2.0 * s) * (1.0 - s) * (1.0 - s) + y[lo + 1] * s * s * (3.0 - 2.0 * s) +
             h * t[lo] * s * (1.0 - s) * (1.0 - s) + h * t[lo + 1] * s * s * (s - 1.0);
  }
  return out;
}

// The four donor groups and the folders their files come from.
struct Folders {
  std::filesystem::path sensitivity, curves, dyes, min_mid;
};

// Each group is resolved on its own, so a stock may borrow its dyes from one donor and its curves
// from another, and use its own folder for the rest.
Folders stock_folders(const std::filesystem::path& root, std::string_view stock, const StockManifest& m) {
  const auto from = [&](const std::optional<std::string>& donor) {
    return stock_dir(root, m.type, donor ? std::string_view(*donor) : stock);
  };
  return {from(m.log_sensitivity_donor), from(m.density_curves_donor), from(m.dye_density_cmy_donor),
          from(m.dye_density_min_mid_donor)};
}

Result<std::vector<double>> read_resampled(const std::filesystem::path& file, std::span<const double> grid) {
  auto points = read_csv_points(file);
  if (!points) return fail(points.error());
  return akima_resample(points->x, points->y, grid);
}

}  // namespace

// Stops at the first bad record, so a partial set of points is not returned. Records are counted,
// not lines: after a blank line the number in a message is lower than the line number in the file.
Result<CsvPoints> read_csv_points(const std::filesystem::path& path) {
  const std::string name = path.string();
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("Failed to read {}: {}", name, bytes.error()));

  CsvPoints points;
  CsvRecords records(*bytes);
  std::vector<std::string> fields;
  std::optional<std::size_t> first_count;
  for (std::size_t number = 1; records.next(fields); ++number) {
    if (!first_count) first_count = fields.size();
    if (fields.size() != *first_count)
      return fail(fmt::format("{}:{}: found record with {} fields, but the previous record has {} fields", name, number,
                              fields.size(), *first_count));
    // Fields past the second are checked as well, though their content is not used.
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (json::utf8_error(fields[f])) return fail(fmt::format("{}:{}: invalid UTF-8 in field {}", name, number, f));
    // Can fail only on the first record, as later ones have already matched its count.
    if (fields.size() < 2) return fail(fmt::format("{}:{}: expected 2 columns, got {}", name, number, fields.size()));
    auto x = parse_number(trim(fields[0]));
    if (!x) return fail(fmt::format("{}:{}: invalid x value: {}", name, number, x.error()));
    auto y = parse_number(trim(fields[1]));
    if (!y) return fail(fmt::format("{}:{}: invalid y value: {}", name, number, y.error()));
    points.x.push_back(*x);
    points.y.push_back(*y);
  }
  if (points.x.empty()) return fail(fmt::format("{}: empty CSV file", name));
  return points;
}

Result<std::vector<double>> akima_resample(std::span<const double> x, std::span<const double> y,
                                           std::span<const double> grid) {
  // Points in ascending x, equal x in file order (a stable sort); NaN x cannot be placed.
  std::vector<std::size_t> order;
  // A NaN would also break the ordering std::stable_sort relies on, since it compares false with
  // everything. Sorting indices keeps each y with its x, so y must be at least as long as x.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isnan(x[i])) order.push_back(i);
  if (order.size() < 2) return fail("Akima interpolation needs at least 2 points");
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });

  std::vector<double> kept_x, kept_y;
  if (order.size() == 2) {
    for (std::size_t i : order) {
      kept_x.push_back(x[i]);
      kept_y.push_back(y[i]);
    }
    return interp_linear(grid, kept_x, kept_y);
  }
  for (std::size_t i : order) {
    // Two points at one x would make the spline divide by a width of 0.
    if (!kept_x.empty() && x[i] == kept_x.back()) continue;  // the first of equal x wins
    kept_x.push_back(x[i]);
    kept_y.push_back(y[i]);
  }
  // Repeats may leave too few points for the spline: (1, 5), (1, 6), (2, 7) shrink to (1, 5), (2,
  // 7), which give 6 at 1.5. A single x gives its y everywhere.
  if (kept_x.size() <= 2) return interp_linear(grid, kept_x, kept_y);
  return akima_through(kept_x, kept_y, grid);
}

std::vector<double> interp_linear(std::span<const double> grid, std::span<const double> x, std::span<const double> y) {
  std::vector<double> out(grid.size(), NaN);
  const std::size_t n = std::min(x.size(), y.size());
  if (n == 0) return out;
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const double q = grid[g];
    if (q <= x[0]) {
      out[g] = y[0];
    } else if (q >= x[n - 1]) {
      out[g] = y[n - 1];
    } else {
      // For a q that is a number, x[0] < q < x[n - 1] holds here and the bisection keeps x[lo] <=
      // q < x[hi], so the division below has a width above 0 even where some x repeat.
      std::size_t lo = 0, hi = n - 1;
      while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (q >= x[mid])
          lo = mid;
        else
          hi = mid;
      }
      out[g] = y[lo] + (y[lo + 1] - y[lo]) * (q - x[lo]) / (x[lo + 1] - x[lo]);
    }
  }
  return out;
}

// A kind not listed here is not an error; its stock is looked for directly under the root.
std::filesystem::path stock_dir(const std::filesystem::path& root, std::string_view kind, std::string_view stock) {
  if (kind == "negative") return root / "film" / "negative" / stock;
  if (kind == "positive") return root / "film" / "positive" / stock;
  if (kind == "paper") return root / "paper" / stock;
  return root / stock;
}

Result<MeasuredProfile> load_film_measurements(const std::filesystem::path& root, std::string_view stock,
                                               const StockManifest& manifest) {
  MeasuredProfile p;
  p.wavelengths = wavelength_grid();
  p.log_exposure = log_exposure_grid();
  p.log_sensitivity = Table(BAND_COUNT, 3);
  p.density_curves = Table(STEP_COUNT, 3);
  p.dye_density = Table(BAND_COUNT, 5);
  const Folders folders = stock_folders(root, stock, manifest);

  constexpr std::string_view rgb[] = {"r", "g", "b"};
  for (std::size_t c = 0; c < 3; ++c) {
    auto column = read_resampled(folders.sensitivity / fmt::format("log_sensitivity_{}.csv", rgb[c]), p.wavelengths);
    if (!column) return fail(column.error());
    p.log_sensitivity.set_column(c, *column);
  }

  auto green = read_csv_points(folders.curves / "density_curve_g.csv");
  if (!green) return fail(green.error());
  double lowest = std::numeric_limits<double>::infinity(), highest = -std::numeric_limits<double>::infinity();
  for (double x : green->x) {
    if (std::isnan(x)) continue;
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  // Only green sets the offset, and using it for all three channels keeps the distances between
  // their curves. With green measured from -3 to 1 the centre is -1, so the profile's log exposure
  // 0 is read at -1 in each file.
  const double centre = (highest + lowest) / 2.0;
  std::vector<double> shifted(p.log_exposure.size());
  for (std::size_t i = 0; i < shifted.size(); ++i) shifted[i] = p.log_exposure[i] + centre;
  for (std::size_t c = 0; c < 3; ++c) {
    auto column = read_resampled(folders.curves / fmt::format("density_curve_{}.csv", rgb[c]), shifted);
    if (!column) return fail(column.error());
    p.density_curves.set_column(c, *column);
  }

  // The order of these names is the column order of the dye table.
  constexpr std::string_view dyes[] = {"c", "m", "y", "min", "mid"};
  const std::size_t dye_files = manifest.type == "negative" ? 5 : 3;
  for (std::size_t d = 0; d < dye_files; ++d) {
    // Columns 0 to 2 are the dyes; min and mid have a donor of their own.
    const auto& folder = d < 3 ? folders.dyes : folders.min_mid;
    auto column = read_resampled(folder / fmt::format("dye_density_{}.csv", dyes[d]), p.wavelengths);
    if (!column) return fail(column.error());
    p.dye_density.set_column(d, *column);
  }
  return p;
}

Result<Table> load_densitometer(const std::filesystem::path& root, std::string_view name) {
  const std::vector<double> wavelengths = wavelength_grid();
  Table densitometer(BAND_COUNT, 3);
  constexpr std::string_view rgb[] = {"r", "g", "b"};
  for (std::size_t c = 0; c < 3; ++c) {
    auto points = read_csv_points(root / "densitometer" / name / fmt::format("responsivity_{}.csv", rgb[c]));
    if (!points) return fail(points.error());
    // The points go in as the file lists them, without a sort, so a responsivity file has to be in
    // ascending wavelength order.
    std::vector<double> column = interp_linear(wavelengths, points->x, points->y);
    double sum = 0.0;
    for (double& v : column) {
      // The negated test also catches NaN, which would otherwise spoil the sum and with it the
      // whole column.
      if (!(v > 0.0)) v = 0.0;
      sum += v;
    }
    // A column with no positive value stays at zero, where dividing would turn it into NaN.
    if (sum > 0.0)
      for (double& v : column) v /= sum;
    densitometer.set_column(c, column);
  }
  return densitometer;
}

}  // namespace talvane::profile_generator
