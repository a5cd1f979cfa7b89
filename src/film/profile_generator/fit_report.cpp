/*
 * Compares two models of each catalogued stock's density curves: one fitted afresh and one stored
 * in its profile. report_density_curve_fits gathers the stock ids, and read_stored loads and
 * checks each profile before anything is computed from it. errors_of then measures both models
 * against the same stored curves, so the two pairs of figures in a row are directly comparable. A
 * stock that fails to load or fit gets its reason printed and the loop goes on.
 */
#include "profile_generator/fit_report.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "film_data/density_model.hpp"
#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "json/read.hpp"
#include "profile_generator/console_text.hpp"
#include "profile_generator/density_fit.hpp"
#include "profile_generator/file_text.hpp"

namespace talvane::profile_generator {
namespace {

using film_data::Array2D;
using film_data::DensityCurvesModel;

// A value read with the profile format's snake_case spellings.
template <class T>
Result<T> read_as(const json::Value& value) {
  const json::Tokens tokens = json::Tokens::of_value(value);
  json::Cursor cursor(tokens);
  T out{};
  if (Status s = json::read_value(cursor, out, json::EnumCase::snake_case); !s) return fail(s.error());
  return out;
}

// The member at `key` of an object, or null.
const json::Value& member(const json::Value& value, std::string_view key) {
  // One shared null stands in for a missing member, so lookups can be chained: without an "info"
  // object, looking up its "type" gives null again, and the error surfaces when that value is
  // read.
  static const json::Value null;
  const json::Object* object = value.if_object();
  const json::Value* found = object ? object->find(key) : nullptr;
  return found ? *found : null;
}

struct StoredCurves {
  bool positive = false;
  FitKind kind = FitKind::negative;
  std::vector<double> log_exposure;
  Table density_curves;
  DensityCurvesModel shipped;
};

// Flattens the rows into one row-major float matrix. The first row sets the column count that the
// others must match, and an empty list gives a 0 x 0 matrix.
Result<Array2D> model_matrix(const json::Value& model, std::string_view key) {
  auto rows = read_as<std::vector<std::vector<float>>>(member(model, key));
  if (!rows) return fail(fmt::format("density_curves_model.{}: {}", key, rows.error()));
  Array2D m{rows->size(), rows->empty() ? 0 : rows->front().size(), {}};
  for (const auto& row : *rows) {
    if (row.size() != m.cols) return fail(fmt::format("density_curves_model.{}: rows of unequal length", key));
    m.values.insert(m.values.end(), row.begin(), row.end());
  }
  return m;
}

Result<StoredCurves> read_stored(std::string_view id, const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("{}: {}", path.string(), bytes.error()));
  // Bare NaN tokens are not valid JSON, so they become null before parsing. For the density
  // curves, null is read as an empty optional and turned back into NaN further down.
  auto document = json::parse(film_data::nan_tokens_to_null(*bytes));
  if (!document) return fail(fmt::format("{}: {}", path.string(), document.error()));

  const json::Value& info = member(*document, "info");
  auto type = read_as<film_data::ProfileType>(member(info, "type"));
  if (!type) return fail(fmt::format("{} info.type: {}", id, type.error()));
  auto stage = read_as<film_data::ProfileStage>(member(info, "stage"));
  if (!stage) return fail(fmt::format("{} info.stage: {}", id, stage.error()));

  StoredCurves stored;
  stored.positive = *type == film_data::ProfileType::Positive;
  // The type is tested first, so a positive is fitted as a positive whatever its stage; the
  // printing stage only separates papers from negatives.
  stored.kind = stored.positive ? FitKind::positive
                : *stage == film_data::ProfileStage::Printing ? FitKind::paper
                                                              : FitKind::negative;

  const json::Value& data = member(*document, "data");
  auto log_exposure = read_as<std::vector<double>>(member(data, "log_exposure"));
  if (!log_exposure) return fail(fmt::format("{} data.log_exposure: {}", id, log_exposure.error()));
  auto curves = read_as<std::vector<std::vector<std::optional<double>>>>(member(data, "density_curves"));
  if (!curves) return fail(fmt::format("{} data.density_curves: {}", id, curves.error()));
  const std::size_t channels = curves->empty() ? 0 : curves->front().size();
  stored.density_curves = Table(curves->size(), channels);
  for (std::size_t r = 0; r < curves->size(); ++r) {
    if ((*curves)[r].size() != channels) return fail(fmt::format("{} data.density_curves: rows of unequal length", id));
    for (std::size_t c = 0; c < channels; ++c)
      stored.density_curves(r, c) = (*curves)[r][c].value_or(std::nan(""));
  }
  // Row i of the curves is paired with entry i of log_exposure by index alone, both in the fit and
  // in errors_of, so the counts must agree.
  if (log_exposure->size() != curves->size())
    return fail(fmt::format("{} data.log_exposure has {} entries for {} rows of data.density_curves", id,
                            log_exposure->size(), curves->size()));
  stored.log_exposure = std::move(*log_exposure);

  const json::Value& model = member(data, "density_curves_model");
  if (model.is_null()) return fail(fmt::format("{} carries no density_curves_model", id));
  // Only checks that the model type can be read as a known one; the value itself is not kept.
  if (auto type_of_model = read_as<film_data::DensityCurvesModelType>(member(model, "model_type")); !type_of_model)
    return fail(fmt::format("density_curves_model.model_type: {}", type_of_model.error()));
  Array2D* targets[] = {&stored.shipped.centers, &stored.shipped.amplitudes, &stored.shipped.sigmas};
  constexpr std::string_view keys[] = {"centers", "amplitudes", "sigmas"};
  for (std::size_t k = 0; k < 3; ++k) {
    auto m = model_matrix(model, keys[k]);
    if (!m) return fail(m.error());
    *targets[k] = std::move(*m);
  }
  const Array2D& centers = stored.shipped.centers;
  // errors_of evaluates the model for each curve channel, so every matrix needs at least that many
  // rows, and all three need one shape. With three channels, 3 x 3 matrices pass and 2 x 3 ones
  // fail; extra rows are accepted.
  for (const Array2D* m : targets)
    if (m->rows != centers.rows || m->cols != centers.cols || m->rows < channels)
      return fail(fmt::format("{} density_curves_model does not have one row of equal length per channel", id));
  return stored;
}

struct Errors {
  float rms = 0.0f;
  float max = 0.0f;
};

// Compares in float, as the model is evaluated, but sums the squares in double. Unmeasured points
// are neither compared nor counted. Errors of 0.03 and 0.04 at two points give an rms of
// sqrt(0.0025 / 2), about 0.035, and a maximum of 0.04.
Errors errors_of(const DensityCurvesModel& model, const StoredCurves& stored) {
  float largest = 0.0f;
  double squares = 0.0;
  std::size_t count = 0;
  const Table& curves = stored.density_curves;
  for (std::size_t i = 0; i < stored.log_exposure.size(); ++i) {
    for (std::size_t c = 0; c < curves.cols(); ++c) {
      const double d = curves(i, c);
      if (std::isnan(d)) continue;
      const float p =
          film_data::eval_cdfs_density_model(model, c, stored.positive, static_cast<float>(stored.log_exposure[i]));
      const float e = std::abs(p - static_cast<float>(d));
      if (e > largest) largest = e;
      squares += static_cast<double>(e) * static_cast<double>(e);
      ++count;
    }
  }
  // Dividing by at least 1 makes the rms 0 instead of NaN when no point was measured.
  return {static_cast<float>(std::sqrt(squares / static_cast<double>(std::max<std::size_t>(count, 1)))), largest};
}

// The width of 11 matches the header's number columns.
std::string column(float value) { return fmt::format("{:>11}", fixed(value, 2)); }

}  // namespace

std::vector<DensityFitRow> report_density_curve_fits(const std::optional<std::string>& stock, std::ostream& out,
                                                     const std::filesystem::path& folder) {
  std::vector<std::string_view> ids;
  // Films are collected before prints, which sets the order of the report. A requested stock found
  // in neither table leaves ids empty, so the report is just the header and "0 stocks."
  const auto collect = [&](const auto& table) {
    for (const film_data::StockEntry& entry : table)
      if (!stock || *stock == entry.id) ids.push_back(entry.id);
  };
  collect(film_data::FILM_STOCKS);
  collect(film_data::PRINT_STOCKS);

  out << fmt::format("{:<34} {:>11} {:>11}   {:>11} {:>11}\n", "stock", "ours rms", "ours max", "shipped rms",
                     "shipped max");
  std::vector<DensityFitRow> rows;
  for (std::string_view id : ids) {
    auto stored = read_stored(id, folder / fmt::format("{}.json", id));
    if (!stored) {
      out << fmt::format("{:<34} {}\n", id, stored.error());
      continue;
    }
    auto ours = fit_norm_cdfs(stored->log_exposure, stored->density_curves, stored->kind);
    if (!ours) {
      out << fmt::format("{:<34} {}\n", id, ours.error());
      continue;
    }
    const Errors fresh = errors_of(*ours, *stored);
    const Errors shipped = errors_of(stored->shipped, *stored);
    out << fmt::format("{:<34} {} {}   {} {}\n", id, column(fresh.rms), column(fresh.max), column(shipped.rms),
                       column(shipped.max));
    // Reached only when both loading and fitting succeeded, so the final count leaves out the
    // stocks reported with an error.
    rows.push_back({std::string(id), fresh.rms, fresh.max, shipped.rms, shipped.max});
  }
  out << fmt::format("\n{} stocks.\n", rows.size());
  return rows;
}

}  // namespace talvane::profile_generator
