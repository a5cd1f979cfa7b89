/*
 * Reads a stock's manifest.toml into a StockManifest and turns illuminant names into spectra on 81
 * bands. parse_stock_manifest checks the bytes as UTF-8, parses the TOML, then lets
 * StockManifest::visit hand its fields one by one to TomlFields, which looks up the key and picks
 * a read overload by the field's type. TomlFields holds a fault until the visit is over, and it is
 * then returned with the same "Failed to parse" opening as a syntax error. The two illuminant
 * functions share one name lookup and one scaling to mean 1; they differ in the spectrum they ask
 * for.
 */
#include "profile_generator/manifest.hpp"

#include <toml++/toml.h>

#include <span>
#include <type_traits>

#include <fmt/format.h>

#include "json/form.hpp"
#include "json/utf8.hpp"
#include "profile_generator/file_text.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/illuminant.hpp"
#include "spectral/quorvel2025.hpp"

namespace talvane::profile_generator {
namespace {

// Tells TomlFields at compile time whether a field may be absent: an optional one is reset when
// its key is missing, another kind is an error unless it is declared or_default.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// What a TOML value is, for messages.
std::string describe(const toml::node& node) {
  if (const auto* s = node.as_string()) return fmt::format("string \"{}\"", s->get());
  if (const auto* i = node.as_integer()) return fmt::format("integer `{}`", i->get());
  if (const auto* f = node.as_floating_point()) return fmt::format("floating point `{}`", f->get());
  if (const auto* b = node.as_boolean()) return fmt::format("boolean `{}`", b->get());
  if (node.is_table()) return "table";
  if (node.is_array()) return "array";
  return "date or time";
}

// "`a` or `b`", "one of `a`, `b`, `c`".
std::string spellings(std::span<const std::string> names) {
  std::string out;
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}`{}`", i ? ", " : "", names[i]);
  return out;
}

// Sets each field of the manifest from the top-level table; the first fault wins.
class TomlFields {
 public:
  explicit TomlFields(const toml::table& table) : table_(table) {}

  template <class T>
  void operator()(const record::Field<T>& f) {
    // visit cannot be broken off, so after a fault the remaining fields are passed over here;
    // without this a later fault would replace the first message.
    if (error_) return;
    const toml::node* node = table_.get(f.name);
    if constexpr (IsOptional<T>::value) {
      if (!node) {
        f.value.reset();
        return;
      }
      // The value is read into a temporary, so an optional field is assigned only when the read
      // succeeds.
      typename T::value_type value{};
      if (read(*node, f.name, value)) f.value = std::move(value);
    } else {
      if (!node) {
        if (!f.or_default_when_missing) error_ = fmt::format("missing field `{}`", f.name);
        return;
      }
      read(*node, f.name, f.value);
    }
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // Returns false so that a read overload can record the fault and leave in one statement.
  bool wrong_type(const toml::node& node, std::string_view key, std::string_view expected) {
    error_ = fmt::format("invalid type: {}, expected {} for key `{}`", describe(node), expected, key);
    return false;
  }

  bool read(const toml::node& node, std::string_view key, std::string& out) {
    const auto* s = node.as_string();
    if (!s) return wrong_type(node, key, "a string");
    out = s->get();
    return true;
  }

  bool read(const toml::node& node, std::string_view key, double& out) {
    if (const auto* f = node.as_floating_point()) {
      out = f->get();
    } else if (const auto* i = node.as_integer()) {
      // TOML keeps integers and floats apart, so `data_trustability = 1` arrives as an integer and
      // is widened here; without this branch it would be refused.
      out = static_cast<double>(i->get());
    } else {
      return wrong_type(node, key, "a number");
    }
    return true;
  }

  template <record::NamedEnum E>
  bool read(const toml::node& node, std::string_view key, E& out) {
    const auto* s = node.as_string();
    if (!s) return wrong_type(node, key, "a string");
    constexpr auto& declared = record::EnumNames<E>::names;
    std::array<std::string, declared.size()> names;
    // The index of the matching name is cast to the enumerator, so the declared names must stand
    // in enumerator order, counting from 0. When nothing matches, the loop has filled the whole of
    // `names`, which the message below then lists.
    for (std::size_t i = 0; i < declared.size(); ++i) {
      names[i] = json::cased_name(declared[i], json::EnumCase::snake_case);
      if (names[i] == s->get()) {
        out = static_cast<E>(i);
        return true;
      }
    }
    error_ = fmt::format("unknown variant `{}`, expected {} for key `{}`", s->get(), spellings(names), key);
    return false;
  }

  const toml::table& table_;
  std::optional<std::string> error_;
};

}  // namespace

Result<StockManifest> parse_stock_manifest(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(fmt::format("Failed to read {}: {}", path.string(), bytes.error()));
  if (json::utf8_error(*bytes)) return fail(fmt::format("Failed to read {}: stream did not contain valid UTF-8", path.string()));

  toml::table table;
  try {
    table = toml::parse(*bytes, path.string());
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return fail(fmt::format("Failed to parse {}: {} at line {} column {}", path.string(), e.description(), at.line,
                            at.column));
  }

  // Fields without a key keep these defaults only where visit marks them or_default.
  StockManifest manifest;
  TomlFields reader(table);
  manifest.visit(reader);
  if (reader.error()) return fail(fmt::format("Failed to parse {}: {}", path.string(), *reader.error()));
  return manifest;
}

namespace {

spectral::Illuminant named_illuminant(std::string_view name, std::ostream& err) {
  using Kind = spectral::Illuminant::Kind;
  struct Named {
    std::string_view name;
    Kind kind;
  };
  static constexpr Named names[] = {
      {"D50", Kind::D50}, {"D55", Kind::D55},      {"D65", Kind::D65},          {"T", Kind::T},
      {"Incandescent", Kind::T}, {"TH-KG3-L", Kind::ThKg3L}, {"K75P", Kind::K75p},
  };
  Kind kind = Kind::D50;
  bool known = false;
  // The comparison is exact and case-sensitive: "d65" is unknown, so it warns and gives D50.
  for (const Named& n : names) {
    if (n.name == name) {
      kind = n.kind;
      known = true;
      break;
    }
  }
  if (!known) err << fmt::format("Warning: unknown illuminant '{}', falling back to D50\n", name);
  return spectral::Illuminant::named(kind);
}

std::array<double, 81> mean_one(const spectral::BandArray& spectrum) {
  // The mean is summed in single precision and only the division is done in double; changing
  // either alters the last digits of the output. With a mean of 50, a band of 75 becomes 1.5. The
  // sum must not be zero.
  float sum = 0.0f;
  for (float v : spectrum) sum += v;
  const float mean = sum / 81.0f;
  std::array<double, 81> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(spectrum[i]) / static_cast<double>(mean);
  return out;
}

}  // namespace

std::array<double, 81> illuminant_from_name(std::string_view name, std::ostream& err) {
  return mean_one(spectral::illuminant_spectrum(named_illuminant(name, err)));
}

std::array<double, 81> grey_exposure_light(std::string_view name, std::ostream& err) {
  // Only the illuminant's white point enters here, so two lights with the same white give the same
  // result.
  const spectral::Chromaticity white = spectral::illuminant_white_point(named_illuminant(name, err));
  return mean_one(spectral::grey_spectrum(film_simulation::stages::SpectralSettings::cache_key_space, white));
}

}  // namespace talvane::profile_generator
