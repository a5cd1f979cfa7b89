/*
 * Builds a profile's JSON text from a manifest and the processed measurements. One sink receives
 * the document from top to bottom: profile_json_text opens and closes the objects, while
 * DocumentWriter, sharing that sink, writes keys, values and arrays. Two passes over the finished
 * text then widen the indentation and turn the placeholder for unmeasured values into bare NaN.
 * The density curve model and layers must have been fitted beforehand, which an assertion checks.
 */
#include "profile_generator/serializer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "json/write.hpp"
#include "util/assert.hpp"
#include "util/atomic_file.hpp"

namespace talvane::profile_generator {
namespace {

// Stands in for NaN while the text passes through the JSON layer, written as an ordinary string by
// cell and replaced by bare_not_measured. A real string value equal to it would be turned into NaN
// too.
constexpr std::string_view NOT_MEASURED = "__not_measured__";

// Attribution of the profile data; the same in every generated profile.
constexpr std::string_view COPYRIGHT =
    "Measurement values: Copyright (c) 2026 Jan Lohse (spectral_film_lut), digitised from the manufacturers' "
    "published data sheets. Processing into this profile: the Talvane authors.";
constexpr std::string_view LICENSE =
    "The digitised measurement values are used under the MIT License of spectral_film_lut; copies of this profile "
    "must keep this notice and the attribution to that repository and to the publishers of the data sheets. The "
    "full licence text is in data/SOURCES.md.";
constexpr std::string_view CITATION =
    "Talvane film and paper profiles, generated from the measurement folders in data/source (see data/SOURCES.md).";
constexpr std::string_view DATASOURCE =
    "Technical data sheets of Eastman Kodak Company and Fujifilm Corporation, digitised in the JanLohse/"
    "spectral_film_lut repository, and the ISO 5-3 Status A and Status M densitometer responses; the measurements "
    "remain the property of their holders.";
constexpr std::string_view MODIFIED =
    "Regenerated from the source measurements by the Talvane profile generator (--make-profiles) in the Talvane "
    "profile layout; see CHANGELOG.txt in data/profiles.";

struct KindWords {
  std::string_view type, support, stage;
};

// A paper is written with type "negative", so support and stage are what tell it from a negative
// film in the finished profile.
Result<KindWords> kind_words(std::string_view kind) {
  if (kind == "negative") return KindWords{"negative", "film", "filming"};
  if (kind == "positive") return KindWords{"positive", "film", "filming"};
  if (kind == "paper") return KindWords{"negative", "paper", "printing"};
  return fail(fmt::format("unknown stock type '{}'", kind));
}

// Whole days come from an integer division: 86399 seconds give day 0, 1970-01-01, and 86400 give
// 1970-01-02. The division rounds towards zero, which would put negative times on the wrong day,
// so they are refused.
Result<std::string> created_text(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto seconds = duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) return fail("the system clock is before 1970");
  const year_month_day day{sys_days{days{seconds / 86400}}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

// Holds a reference to the caller's sink, which must outlive it. Calls on the writer and on the
// sink land in the same document in call order, so each method leaves the sink ready for the next
// key or element.
class DocumentWriter {
 public:
  explicit DocumentWriter(json::TextSink& sink) : s_(sink) {}

  void text(std::string_view key, std::string_view value) {
    s_.key(key);
    s_.string(value);
  }

  void number(double v) {
    if (std::isfinite(v))
      s_.number(v);
    else
      s_.null();
  }

  // A separate overload, so that a float is not widened to double before it is handed on; 0.1f
  // widened reads 0.10000000149011612.
  void number(float v) {
    if (std::isfinite(v))
      s_.number(v);
    else
      s_.null();
  }

  // A measured value: NaN stands for not measured.
  void cell(double v) {
    // NaN alone becomes the placeholder. An infinity goes on to number and is written as null.
    if (std::isnan(v))
      s_.string(NOT_MEASURED);
    else
      number(v);
  }

  void numbers(std::string_view key, const std::vector<double>& values) {
    s_.key(key);
    s_.begin_array();
    for (double v : values) number(v);
    s_.end_array();
  }

  void cell_column(std::string_view key, const Table& t, std::size_t column) {
    s_.key(key);
    s_.begin_array();
    for (std::size_t r = 0; r < t.rows(); ++r) cell(t(r, column));
    s_.end_array();
  }

  // Writes the first `columns` columns of each row, so a table may hold more than is written;
  // `columns` must not exceed its width.
  void cell_rows(std::string_view key, const Table& t, std::size_t columns) {
    s_.key(key);
    s_.begin_array();
    for (std::size_t r = 0; r < t.rows(); ++r) {
      s_.begin_array();
      for (std::size_t c = 0; c < columns; ++c) cell(t(r, c));
      s_.end_array();
    }
    s_.end_array();
  }

  // The model's parameters, one row per channel.
  void parameter_rows(std::string_view key, const film_data::Array2D& m) {
    s_.key(key);
    s_.begin_array();
    for (std::size_t r = 0; r < m.rows; ++r) {
      s_.begin_array();
      for (std::size_t c = 0; c < m.cols; ++c) number(m(r, c));
      s_.end_array();
    }
    s_.end_array();
  }

  void empty_list(std::string_view key) {
    s_.key(key);
    s_.begin_array();
    s_.end_array();
  }

 private:
  json::TextSink& s_;
};

// The JSON layer indents by two spaces; profiles are indented by four.
std::string with_four_space_indent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  // True from a line feed to the first other character that is not a space. Spaces in that stretch
  // are doubled, so 4 become 8, while spaces inside keys and values stay. JSON escapes line feeds
  // within strings, so a raw one always starts a new line.
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == ' ') {
      out += "  ";
      continue;
    }
    line_start = c == '\n';
    out.push_back(c);
  }
  return out;
}

std::string bare_not_measured(std::string_view text) {
  const std::string quoted = fmt::format("\"{}\"", NOT_MEASURED);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // Copies the stretch before each placeholder, quotes excluded, and continues after it; the
  // append below the loop adds the rest, or the whole text if there was no match.
  for (std::size_t at; (at = text.find(quoted, from)) != std::string_view::npos; from = at + quoted.size()) {
    out.append(text, from, at - from);
    out += "NaN";
  }
  out.append(text, from);
  return out;
}

}  // namespace

Result<std::string> profile_json_text(std::string_view stock_name, const StockManifest& manifest,
                                      const MeasuredProfile& p, std::chrono::system_clock::time_point now) {
  const auto created = created_text(now);
  if (!created) return fail(created.error());
  const auto words = kind_words(manifest.type);
  if (!words) return fail(words.error());
  // Both optionals are dereferenced further down without another check.
  TALVANE_ASSERT(p.density_curves_model && p.density_curves_layers,
                 "fit_density_curves runs before a profile is written");

  json::TextSink sink(json::Layout::pretty);
  DocumentWriter w(sink);
  sink.begin_object();

  sink.key("metadata");
  sink.begin_object();
  // Adjacent literals are joined at compile time, so the macro must expand to a string literal.
  w.text("version", "0+talvane." TALVANE_VERSION);
  w.text("copyright", COPYRIGHT);
  w.text("created", *created);
  w.text("license", LICENSE);
  w.text("citation", CITATION);
  w.text("datasource", DATASOURCE);
  w.text("modified", MODIFIED);
  sink.end_object();

  sink.key("info");
  sink.begin_object();
  // promote_profiles finds this line by its exact text: eight spaces, the key, the value and a
  // comma. The key must therefore stay at this depth and must not become the last in info, which
  // would lose the comma.
  w.text("stock", stock_name);
  w.text("name", manifest.name);
  w.text("type", words->type);
  w.text("support", words->support);
  w.text("stage", words->stage);
  w.text("use", manifest.use == film_data::ProfileUse::Cine ? "cine" : "still");
  // Indexed by the enum's numeric value, so the words must keep the order of its enumerators.
  constexpr std::string_view antihalation[] = {"strong", "weak", "no"};
  w.text("antihalation", antihalation[static_cast<std::size_t>(manifest.antihalation)]);
  sink.key("target_print");
  if (manifest.target_paper)
    sink.string(*manifest.target_paper);
  else
    sink.null();
  w.text("channel_model", "color");
  w.text("densitometer", manifest.densitometer);
  sink.key("log_sensitivity_density_over_min");
  w.number(manifest.log_sensitivity_density_over_min);
  w.text("reference_illuminant", manifest.reference_illuminant);
  w.text("viewing_illuminant", manifest.viewing_illuminant.value_or("D50"));
  sink.end_object();

  sink.key("data");
  sink.begin_object();
  w.numbers("wavelengths", p.wavelengths);
  w.cell_rows("log_sensitivity", p.log_sensitivity, 3);
  w.empty_list("quorvel2025_adaptation_window_params");
  w.empty_list("quorvel2025_adaptation_surface_params");
  // The dye table also carries the minimum and mid-scale spectra; the first three columns are the
  // dyes, and the other two follow as lists of their own.
  w.cell_rows("channel_density", p.dye_density, 3);
  w.cell_column("base_density", p.dye_density, DYE_MIN);
  w.cell_column("midscale_neutral_density", p.dye_density, DYE_MID);
  w.numbers("log_exposure", p.log_exposure);
  w.cell_rows("density_curves", p.density_curves, 3);

  // Held as [step][channel][term]; written [step][term][channel].
  const std::vector<double>& layers = *p.density_curves_layers;
  sink.key("density_curves_layers");
  sink.begin_array();
  // Nine values make a step, three channels of three terms, so the length must be a multiple of 9
  // or the last step reads past the end. For step 2, channel 1, term 0 the index is (2 * 3 + 1) *
  // 3 + 0 = 21.
  for (std::size_t s = 0; s * 9 < layers.size(); ++s) {
    sink.begin_array();
    for (std::size_t term = 0; term < 3; ++term) {
      sink.begin_array();
      for (std::size_t c = 0; c < 3; ++c) w.cell(layers[(s * 3 + c) * 3 + term]);
      sink.end_array();
    }
    sink.end_array();
  }
  sink.end_array();

  const film_data::DensityCurvesModel& model = *p.density_curves_model;
  sink.key("density_curves_model");
  sink.begin_object();
  w.text("model_type", "cdfs");
  w.parameter_rows("centers", model.centers);
  w.parameter_rows("amplitudes", model.amplitudes);
  w.parameter_rows("sigmas", model.sigmas);
  sink.end_object();

  sink.end_object();
  sink.end_object();

  auto text = sink.take();
  TALVANE_ASSERT(text.has_value(), "a profile's JSON text is valid UTF-8");
  return bare_not_measured(with_four_space_indent(*text)) + "\n";
}

Status write_profile_json(const std::filesystem::path& path, std::string_view stock_name,
                          const StockManifest& manifest, const MeasuredProfile& p) {
  // The text is complete before the path is touched, so a refused stock type or date leaves an
  // existing file as it was.
  auto text = profile_json_text(stock_name, manifest, p, std::chrono::system_clock::now());
  if (!text) return fail(text.error());
  return write_file_atomically(path, *text);
}

}  // namespace talvane::profile_generator
