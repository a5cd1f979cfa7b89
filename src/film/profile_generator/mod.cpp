/*
 * Drives the generator from the folder scan to the written JSON files. make_profiles collects the
 * stocks, leaves out those that need no work and gives each remaining one to its own StockChain. A
 * chain loads into p_ and densitometer_, changes p_ step by step and writes it out; since the
 * steps share p_, each depends on what earlier ones left there, and their order matters. The
 * outcome comes back as a StockEnd: a failed stock is counted and the run goes on, a stopped one
 * ends the run.
 */
#include "profile_generator/mod.hpp"

#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "profile_generator/console_text.hpp"
#include "profile_generator/correction.hpp"
#include "profile_generator/crossover.hpp"
#include "profile_generator/csv_loader.hpp"
#include "profile_generator/density_fit.hpp"
#include "profile_generator/dye_density.hpp"
#include "profile_generator/file_text.hpp"
#include "profile_generator/processing.hpp"
#include "profile_generator/serializer.hpp"
#include "spectral/color_matching.hpp"

namespace talvane::profile_generator {
namespace {

namespace fs = std::filesystem;

// Bytes that are not UTF-8 become U+FFFD, one per maximal invalid part.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The bounds of the second byte depend on the lead. They shut out overlong forms (after e0 and
    // f0), surrogates (after ed) and code points above U+10FFFF (after f4); later bytes take the
    // full range 80 to bf.
    unsigned char second_lo = 0x80, second_hi = 0xbf;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) second_lo = 0xa0;
      if (lead == 0xed) second_hi = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) second_lo = 0x90;
      if (lead == 0xf4) second_hi = 0x8f;
    }
    // `valid` counts the bytes that fit the sequence so far. It stays 0 when the lead byte cannot
    // start a sequence, which also keeps the loop below from running.
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length && i + valid < bytes.size()) {
      const unsigned char b = byte(i + valid);
      const bool ok = valid == 1 ? (b >= second_lo && b <= second_hi) : (b >= 0x80 && b <= 0xbf);
      if (!ok) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(bytes, i, length);
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      // The bytes that did fit are dropped as one unit and the byte that broke the sequence is
      // looked at again. For e2 82 41, valid is 2, so one U+FFFD is written and the 41 survives as
      // "A". Moving on by at least one byte keeps the outer loop from standing still.
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as an entry even when its target is
  // gone.
  return fs::exists(fs::symlink_status(path, ec));
}

std::string shape(const Table& t) { return fmt::format("[{}, {}]", t.rows(), t.cols()); }

std::array<std::array<double, 3>, 81> cmfs_in_double() {
  const spectral::BandTable cmfs = spectral::cie1931_cmfs();
  std::array<std::array<double, 3>, 81> out{};
  for (std::size_t b = 0; b < out.size(); ++b)
    for (std::size_t i = 0; i < 3; ++i) out[b][i] = static_cast<double>(cmfs[b][i]);
  return out;
}

// The written profile read back as the correction takes it: bare NaN tokens as null.
Result<film_data::Profile> read_back(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return fail(fmt::format("Failed to read {}: {}", path.string(), text.error()));
  // A bare NaN is not valid JSON, so the tokens are replaced before the text reaches the parser.
  auto profile = film_data::parse_profile(film_data::nan_tokens_to_null(*text));
  if (!profile) return fail(fmt::format("Failed to parse profile {}: {}", path.string(), profile.error()));
  return profile;
}

std::vector<double> widened(const std::vector<float>& v) { return {v.begin(), v.end()}; }

Table widened(const film_data::Array2D& a) {
  Table t(a.rows, a.cols);
  for (std::size_t r = 0; r < a.rows; ++r)
    for (std::size_t c = 0; c < a.cols; ++c) t(r, c) = static_cast<double>(a(r, c));
  return t;
}

// The record of a corrected profile's data block; the layer curves and the model are
// left for the fit.
MeasuredProfile measured_from_profile(const film_data::Profile& profile) {
  const auto& d = profile.data;
  MeasuredProfile p;
  p.log_sensitivity = widened(d.log_sensitivity);
  p.density_curves = widened(d.density_curves);
  p.log_exposure = widened(d.log_exposure);
  p.wavelengths = widened(d.wavelengths);
  // The three dyes, the base and the midscale neutral are separate arrays in a profile but columns
  // of one table here, in the order of the DYE_ constants.
  p.dye_density = Table(d.channel_density.rows, 5);
  for (std::size_t b = 0; b < d.channel_density.rows; ++b) {
    for (std::size_t c = 0; c < 3; ++c) p.dye_density(b, c) = static_cast<double>(d.channel_density(b, c));
    p.dye_density(b, DYE_MIN) = static_cast<double>(d.base_density[b]);
    p.dye_density(b, DYE_MID) = static_cast<double>(d.midscale_neutral_density[b]);
  }
  return p;
}

// completed and failed both let the next stock run; stopped makes make_profiles return. failed
// covers loading, writing and reading back.
enum class StockEnd { completed, failed, stopped };

// One stock's chain, from loading to writing its variant.
class StockChain {
 public:
  // The chain keeps references to its arguments, m_ being the manifest inside `stock`, so they
  // must all outlive it. make_profiles builds each chain as a temporary and runs it within the
  // same expression.
  StockChain(const fs::path& source, const fs::path& output, const StockSource& stock, std::ostream& out,
             std::ostream& err)
      : source_(source), output_(output), stock_(stock), m_(stock.manifest), out_(out), err_(err) {}

  StockEnd run_paper() {
    if (!begin("paper")) return StockEnd::failed;
    const auto viewing = illuminant_from_name(m_.viewing_illuminant.value_or("D50"), err_);
    const auto cmfs = cmfs_in_double();
    // Rescales the cyan and yellow dye columns, so it has to come before the crosstalk matrix and
    // print_colour, which are both taken from those columns.
    balance_metameric_neutral(p_, viewing, cmfs, out_);
    crosstalk_matrix(p_, densitometer_, out_);
    // A print's base counts 0.4 times, as the simulation counts it.
    const DyeMixColour print_colour(p_.dye_density, viewing, cmfs, 0.4);
    neutralise_crossover(p_, print_colour, CrossoverSeries{}, out_);
    neutralise_dark_end(p_, print_colour, out_);
    if (!fit()) return StockEnd::stopped;
    unmix_sensitivity(p_, densitometer_, m_.type, m_.log_sensitivity_density_over_min, out_);
    if (!fit()) return StockEnd::stopped;
    out_ << fmt::format("  Black's spread as fitted: {} (8-bit levels)\n", fixed(dark_end_spread(p_, print_colour), 2));
    write_variant("_uc");
    out_ << "  Paper profile processing complete!\n";
    return end();
  }

  StockEnd run_negative() {
    if (!begin("negative")) return StockEnd::failed;
    // The dyes are settled before the next step, because the crosstalk matrix is computed from
    // them.
    reconstruct_dye_density(p_, densitometer_, out_);
    crosstalk_matrix(p_, densitometer_, out_);
    if (!fit()) return StockEnd::stopped;
    unmix_sensitivity(p_, densitometer_, m_.type, m_.log_sensitivity_density_over_min, out_);
    // Weights the sensitivities with the light a grey sends to the film, not with the illuminant's
    // own spectrum.
    balance_sensitivity(p_, grey_exposure_light(m_.reference_illuminant, err_), out_);
    if (!fit()) return StockEnd::stopped;
    // The suffixes written here and in the other chains must agree with skip_suffixes, which looks
    // for them to decide whether a stock is already done.
    const std::string suffix = m_.dye_density_cmy_donor ? "_au" : "_u";
    write_variant(suffix);
    // The correction starts from the file written above, not from p_, so it must come after
    // write_variant. Without a target paper there is no corrected variant.
    if (m_.target_paper && !correct(suffix)) return StockEnd::failed;
    out_ << "  Negative profile processing complete!\n";
    return end();
  }

  StockEnd run_positive() {
    if (!begin("positive")) return StockEnd::failed;
    crosstalk_matrix(p_, densitometer_, out_);
    // A slide is seen, not printed: its mid grey is made neutral too, over the series from
    // two and a half stops under to as many over, with the bound its data asks for.
    const auto viewing = illuminant_from_name(m_.viewing_illuminant.value_or("D50"), err_);
    const auto cmfs = cmfs_in_double();
    // Two and a half stops are 2.5 * 0.30103, about 0.753 in log exposure, so at a step of 0.025
    // the series covers some 60 steps.
    const double stops = 2.5 * std::log10(2.0);
    const CrossoverSeries series{.from = -stops, .to = stops, .step = 0.025, .anchored = false, .bound_by_data = true};
    neutralise_crossover(p_, DyeMixColour(p_.dye_density, viewing, cmfs), series, out_);
    if (!fit()) return StockEnd::stopped;
    unmix_sensitivity(p_, densitometer_, m_.type, m_.log_sensitivity_density_over_min, out_);
    balance_sensitivity(p_, grey_exposure_light(m_.reference_illuminant, err_), out_);
    if (!fit()) return StockEnd::stopped;
    write_variant("_u");
    out_ << "  Positive profile processing complete!\n";
    return end();
  }

 private:
  // The common start of the three chains. Both loads must succeed before any step touches p_, and
  // the first one that fails writes its error and ends the stock. The minimum is subtracted before
  // the axis is anchored; for papers and positives that step also fills the DYE_MIN column that
  // later steps read.
  bool begin(std::string_view chain) {
    out_ << fmt::format("--- Generating {} profile: {} ---\n", chain, stock_.stock);
    auto loaded = load_film_measurements(source_, stock_.stock, m_);
    if (!loaded) {
      err_ << fmt::format("  ERROR loading data: {}\n", loaded.error());
      return false;
    }
    p_ = std::move(*loaded);
    out_ << fmt::format("  Loaded: log_sensitivity {}, density_curves {}, dye_density {}\n", shape(p_.log_sensitivity),
                        shape(p_.density_curves), shape(p_.dye_density));
    auto densitometer = load_densitometer(source_, m_.densitometer);
    if (!densitometer) {
      err_ << fmt::format("  ERROR loading densitometer: {}\n", densitometer.error());
      return false;
    }
    densitometer_ = std::move(*densitometer);
    subtract_density_minimum(p_, m_.type, out_);
    set_log_exposure_reference(p_, m_.type, out_);
    return true;
  }

  // A fit failure (a kind outside the three, a channel with no measured point) ends
  // the whole run.
  bool fit() {
    if (Status s = fit_density_curves(p_, m_.type, out_); !s) {
      err_ << fmt::format("  ERROR: {}\n", s.error());
      return false;
    }
    return true;
  }

  void write_variant(std::string_view suffix) {
    std::error_code ec;
    // An error in making the folder is not reported here; write_record reports what the write
    // itself returns.
    fs::create_directories(output_, ec);
    write_record(suffix, "writing profile");
  }

  // The record as the variant of `suffix`; a failure is reported as "  ERROR {failure}: ...".
  void write_record(std::string_view suffix, std::string_view failure) {
    const std::string name = fmt::format("{}{}", stock_.stock, suffix);
    const fs::path path = output_ / fmt::format("{}.json", name);
    if (Status s = write_profile_json(path, name, m_, p_); !s) {
      err_ << fmt::format("  ERROR {}: {}\n", failure, s.error());
      // A failed write does not break off the chain. The flag is remembered, and end turns it into
      // StockEnd::failed once the other steps have run.
      write_failed_ = true;
    } else {
      out_ << fmt::format("  Wrote: {}\n", path.string());
    }
  }

  // The grey-ramp correction of the variant just written; false when that file cannot
  // be read back, which ends the stock without its completion line.
  bool correct(const std::string& suffix) {
    out_ << "\n  --- Applying gray ramp correction ---\n";
    const fs::path path = output_ / fmt::format("{}{}.json", stock_.stock, suffix);
    auto profile = read_back(path);
    if (!profile) {
      err_ << fmt::format("  ERROR loading unmixed profile for correction: {}\n", profile.error());
      return false;
    }
    // The target paper is dereferenced without a test, so the caller must have checked that it is
    // set, as run_negative does.
    auto corrected =
        correct_with_gray_ramp(*profile, *m_.target_paper, static_cast<float>(m_.data_trustability), out_, err_);
    if (!corrected) {
      err_ << fmt::format("  ERROR in gray ramp correction: {}\n", corrected.error());
      // A correction that fails still returns true: the uncorrected variant stays, and the stock
      // reaches its completion line without being counted as failed on this account.
      return true;
    }
    // The axis is anchored before the fit, as for the uncorrected variant: anchored after
    // it, the model's centres would no longer match the axis.
    p_ = measured_from_profile(*corrected);
    set_log_exposure_reference(p_, m_.type, out_);
    // "_u" becomes "_uc" and "_au" becomes "_auc". A failed fit here skips this one file and does
    // not stop the run, unlike a failed fit in the run methods.
    if (fit()) write_record(suffix + "c", "writing corrected profile");
    return true;
  }

  StockEnd end() const { return write_failed_ ? StockEnd::failed : StockEnd::completed; }

  const fs::path& source_;
  const fs::path& output_;
  const StockSource& stock_;
  const StockManifest& m_;
  std::ostream& out_;
  std::ostream& err_;
  MeasuredProfile p_;
  Table densitometer_;
  bool write_failed_ = false;
};

}  // namespace

Status scan_stock_manifests(const fs::path& kind_folder, std::vector<StockSource>& stocks, std::ostream& err) {
  std::error_code ec;
  fs::directory_iterator it(kind_folder, ec);
  if (ec) return fail(fmt::format("{}: {}", kind_folder.string(), ec.message()));
  // An error while stepping through the folder ends the listing, but the stocks already appended
  // are kept and the scan still returns success.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    std::error_code dir_ec;
    if (!fs::is_directory(folder, dir_ec)) continue;
    const fs::path manifest_path = folder / "manifest.toml";
    // A folder without a manifest is passed over without a warning; one whose manifest does not
    // parse gets a warning, and the scan goes on.
    if (!entry_exists(manifest_path)) continue;
    auto manifest = parse_stock_manifest(manifest_path);
    if (!manifest) {
      err << fmt::format("Warning: failed to load {}: {}\n", manifest_path.string(), manifest.error());
      continue;
    }
    // The folder name becomes the stock id, which is later formatted into messages and file names,
    // so it is made valid UTF-8 first.
    stocks.push_back({utf8_lossy(folder.filename().native()), std::move(*manifest)});
  }
  return {};
}

std::vector<std::string> skip_suffixes(const StockManifest& manifest) {
  // With a dye donor the list is "", "_au", "_auc"; without one it is "", "_u", "_uc". A type
  // outside the three asks only for the bare file.
  if (manifest.type == "negative") {
    const std::string u = manifest.dye_density_cmy_donor ? "_au" : "_u";
    return {"", u, u + "c"};
  }
  if (manifest.type == "positive") return {"", "_u"};
  if (manifest.type == "paper") return {"", "_uc"};
  return {""};
}

MakeProfilesOutcome make_profiles(const fs::path& source, const fs::path& profiles, const fs::path& output,
                                  const MakeProfilesOptions& options, std::ostream& out, std::ostream& err) {
  MakeProfilesOutcome outcome;
  out << "=== Talvane Profile Generator ===\n\n";

  std::vector<StockSource> stocks;
  for (const fs::path& kind : {fs::path("film") / "negative", fs::path("film") / "positive", fs::path("paper")})
    (void)scan_stock_manifests(source / kind, stocks, err);  // a missing kind folder has no stocks
  if (stocks.empty()) {
    out << fmt::format("No stocks found in {}\n", source.string());
    return outcome;
  }

  out << fmt::format("Found {} stock(s):\n", stocks.size());
  for (const StockSource& s : stocks)
    out << fmt::format("  {} \u2014 {} ({})\n", s.stock, s.manifest.name, s.manifest.type);
  out << "\n";

  // The filter comes after the listing, so the full list is shown even when a single stock is
  // asked for. The id must match exactly, and the same id in two kind folders keeps both stocks.
  if (options.stock) {
    std::erase_if(stocks, [&](const StockSource& s) { return s.stock != *options.stock; });
    if (stocks.empty()) {
      out << fmt::format("No stock matching '{}' found.\n", *options.stock);
      return outcome;
    }
  }

  std::vector<StockSource> work;
  std::size_t skipped = 0;
  for (const StockSource& s : stocks) {
    // Each suffix may be found in either folder, so a stock whose bare file is in `profiles` and
    // whose variants are in `output` counts as complete. One suffix missing from both puts it back
    // to work.
    bool all_present = true;
    for (const std::string& suffix : skip_suffixes(s.manifest)) {
      const std::string file = fmt::format("{}{}.json", s.stock, suffix);
      if (!entry_exists(profiles / file) && !entry_exists(output / file)) {
        all_present = false;
        break;
      }
    }
    if (all_present && !options.force) {
      out << fmt::format("Skipping {} \u2014 all profiles already exist\n", s.stock);
      ++skipped;
    } else {
      work.push_back(s);
    }
  }
  out << fmt::format("\nSummary: {} to generate, {} skipped\n\n", work.size(), skipped);
  if (work.empty()) {
    out << "Nothing to do. Use --force to regenerate existing profiles.\n";
    return outcome;
  }

  // These hold pointers into `work`, which must not grow or be reordered from here on. The
  // manifest's type text picks the chain, not the folder the stock was found in, and a text other
  // than "paper" or "positive" goes with the negatives.
  std::vector<const StockSource*> papers, negatives, positives;
  for (const StockSource& s : work) {
    if (s.manifest.type == "paper")
      papers.push_back(&s);
    else if (s.manifest.type == "positive")
      positives.push_back(&s);
    else
      negatives.push_back(&s);
  }

  // Books one stock's end and returns whether the run may go on. After a stop the function returns
  // at once, so the remaining stocks are not started and the closing "Done" line is not written.
  const auto account = [&](StockEnd end) {
    if (end == StockEnd::failed) ++outcome.failed;
    if (end == StockEnd::stopped) outcome.stopped = true;
    return end != StockEnd::stopped;
  };
  for (const StockSource* s : papers)
    if (!account(StockChain(source, output, *s, out, err).run_paper())) return outcome;
  for (const StockSource* s : negatives)
    if (!account(StockChain(source, output, *s, out, err).run_negative())) return outcome;
  for (const StockSource* s : positives)
    if (!account(StockChain(source, output, *s, out, err).run_positive())) return outcome;

  out << "\n=== Done ===\n";
  return outcome;
}

}  // namespace talvane::profile_generator
