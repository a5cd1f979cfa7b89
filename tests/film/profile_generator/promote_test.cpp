/*
 * Runs promote_profiles on a throwaway project tree and checks what lands in data/profiles.
 * Library fills the tree first: manifests under data/source, then serialized profiles under
 * data/profiles_generated, and promotion needs both. The first test promotes twice in one tree, a
 * day apart, so the second run is compared with what the first left behind. The second test takes
 * away one input at a time and expects an error and no library directory.
 */
#include "profile_generator/promote.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include <fmt/format.h>

#include "film_data/profile.hpp"
#include "film_data/stock_catalogue.hpp"
#include "profile_generator/serializer.hpp"
#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::TempDir;
using testing::read_text;
using testing::write_text;

// Each table holds one constant, but the shapes are the full ones: a row per band or step, and
// STEP_COUNT * 9 layer values for 3 channels of 3 terms.
MeasuredProfile small_profile() {
  MeasuredProfile p;
  p.wavelengths = wavelength_grid();
  p.log_exposure = log_exposure_grid();
  p.log_sensitivity = Table(BAND_COUNT, 3, 1.0);
  // One unmeasured value, which the first test follows through the library file, where it must be
  // null, and back to NaN when parsed.
  p.log_sensitivity(0, 0) = NAN;
  p.dye_density = Table(BAND_COUNT, 5, 0.5);
  p.density_curves = Table(STEP_COUNT, 3, 0.25);
  p.density_curves_layers = std::vector<double>(STEP_COUNT * 9, 0.125);
  film_data::Array2D m{3, 3, std::vector<float>(9, 0.5f)};
  p.density_curves_model = film_data::DensityCurvesModel{film_data::DensityCurvesModelType::Cdfs, m, m, m};
  return p;
}

// Manifests for the 28 catalogued stocks and a generated file of each, dated `day`.
struct Library {
  // Must stay ahead of the paths below: they are initialised from dir, and members are initialised
  // in declaration order.
  TempDir dir;
  fs::path source = dir / "data/source", generated = dir / "data/profiles_generated", library = dir / "data/profiles";

  static std::string kind_of(const film_data::StockEntry& e, bool print) {
    if (print) return "paper";
    return film_data::is_slide_film(e.id) ? "positive" : "negative";
  }

  void write_manifests() const {
    const auto each = [&](const auto& table, bool print) {
      for (const film_data::StockEntry& e : table) {
        const std::string kind = kind_of(e, print);
        // A print stock goes to paper/ID, a film to film/negative/ID or film/positive/ID, so the
        // kind stands both in the path and in the manifest's type.
        const fs::path folder = source / (kind == "paper" ? "paper" : "film/" + kind) / e.id;
        fs::create_directories(folder);
        write_text(folder / "manifest.toml",
                   fmt::format("name = \"{}\"\ntype = \"{}\"\nuse = \"still\"\nantihalation = \"strong\"\n"
                               "densitometer = \"status_A\"\nreference_illuminant = \"D55\"\n{}",
                               e.name, kind,
                               e.id == std::string_view("kodak_portra_400") ? "dye_density_cmy_donor = \"x\"\n" : ""));
      }
    };
    each(film_data::FILM_STOCKS, false);
    each(film_data::PRINT_STOCKS, true);
  }

  // The ASSERT leaves this function only, so after a failed serialization the calling test carries
  // on without the file.
  void write_generated(const std::string& id, const std::string& kind, const std::string& suffix, sys_days day) const {
    StockManifest m;
    m.name = id;
    m.type = kind;
    fs::create_directories(generated);
    const auto text = profile_json_text(id + suffix, m, small_profile(), day);
    ASSERT_TRUE(text);
    write_text(generated / (id + suffix + ".json"), *text);
  }

  void write_all_generated(sys_days day) const {
    const auto each = [&](const auto& table, bool print) {
      for (const film_data::StockEntry& e : table) {
        const std::string kind = kind_of(e, print);
        const std::string id(e.id);
        // Films get _u here, apart from kodak_portra_400 with _au, the stock whose manifest has
        // the donor line. A film's _uc file therefore exists only where a test adds it.
        write_generated(id, kind, kind == "paper" ? "_uc" : id == "kodak_portra_400" ? "_au" : "_u", day);
      }
    };
    each(film_data::FILM_STOCKS, false);
    each(film_data::PRINT_STOCKS, true);
  }
};

const sys_days DAY_1 = year{2026} / 3 / 5, DAY_2 = year{2026} / 3 / 6;

TEST(PromoteProfiles, TakesTheChosenVariantAndRecordsTheRun) {
  Library lib;
  lib.write_manifests();
  lib.write_all_generated(DAY_1);
  lib.write_generated("kodak_vision3_50d", "negative", "_uc", DAY_1);  // a corrected variant wins

  std::ostringstream err;
  const auto first = promote_profiles(lib.dir.path(), DAY_1, err);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(first->size(), 28u);
  EXPECT_EQ((*first)[0].source_file, "kodak_vision3_50d_uc.json");
  EXPECT_EQ((*first)[1].source_file, "kodak_vision3_250d_u.json");
  EXPECT_EQ((*first)[6].source_file, "kodak_portra_400_au.json");
  EXPECT_EQ((*first)[20].source_file, "kodak_portra_endura_uc.json");

  const std::string text = read_text(lib.library / "kodak_portra_400.json");
  // The generated file calls its stock kodak_portra_400_au; the library copy must carry the bare
  // catalogue id.
  EXPECT_NE(text.find("\n        \"stock\": \"kodak_portra_400\",\n"), std::string::npos);
  EXPECT_EQ(text.find("NaN"), std::string::npos);  // unmeasured values are null in the library
  const auto profile = film_data::parse_profile(text);
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_TRUE(std::isnan(profile->data.log_sensitivity(0, 0)));

  // Regenerated a day later with the same content: every stock unchanged, dates aside.
  lib.write_all_generated(DAY_2);
  // write_all_generated redates just the _u file of this film. Without this line the _uc file,
  // which wins, would still be dated DAY_1.
  lib.write_generated("kodak_vision3_50d", "negative", "_uc", DAY_2);
  write_text(lib.library / "stray.json", "{}");
  const auto second = promote_profiles(lib.dir.path(), DAY_2, err);
  ASSERT_TRUE(second) << second.error();
  for (const PromotedStock& s : *second) EXPECT_EQ(s.change, PromotedStock::Change::unchanged) << s.id;
  // err was empty after the first run, so this warning comes from the second. A stray file is
  // reported but does not make promotion fail.
  EXPECT_NE(err.str().find("stray.json is not a catalogued stock's profile"), std::string::npos) << err.str();
  EXPECT_NE(read_text(lib.library / "kodak_portra_400.json").find("\"created\": \"2026-03-06\""), std::string::npos);

  const std::string log = read_text(lib.library / "CHANGELOG.txt");
  const std::size_t entry_1 = log.find("2026-03-05: regenerated from data/source");
  const std::size_t entry_2 = log.find("\n\n2026-03-06: regenerated from data/source");
  ASSERT_NE(entry_1, std::string::npos) << log;
  ASSERT_NE(entry_2, std::string::npos) << log;
  // The second run finds this stock unchanged, so "added" can only stem from the first run's
  // entry, which must survive the second.
  EXPECT_NE(log.find("  kodak_vision3_50d                  kodak_vision3_50d_uc.json                  added\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  fujifilm_crystal_archive_typeii    fujifilm_crystal_archive_typeii_uc.json    unchanged\n"),
            std::string::npos)
      << log;
}

TEST(PromoteProfiles, WritesNothingUnlessEveryStockIsThere) {
  Library lib;
  lib.write_manifests();
  lib.write_all_generated(DAY_1);
  fs::remove(lib.generated / "kodak_2393_uc.json");
  std::ostringstream err;
  const auto promoted = promote_profiles(lib.dir.path(), DAY_1, err);
  ASSERT_FALSE(promoted);
  EXPECT_EQ(promoted.error(),
            fmt::format("kodak_2393: no generated profile (kodak_2393_uc.json in {})", lib.generated.string()));
  // Even the directory must be absent, so the missing stock has to be noticed before anything is
  // created.
  EXPECT_FALSE(fs::exists(lib.library));

  // Puts the paper back, so that the missing manifest is the one fault left to report.
  lib.write_generated("kodak_2393", "paper", "_uc", DAY_1);
  fs::remove_all(lib.source / "film" / "positive" / "kodak_kodachrome_64");
  const auto no_manifest = promote_profiles(lib.dir.path(), DAY_1, err);
  ASSERT_FALSE(no_manifest);
  EXPECT_TRUE(no_manifest.error().starts_with("kodak_kodachrome_64: no stock folder with a manifest")) << no_manifest.error();
  EXPECT_FALSE(fs::exists(lib.library));
}

}  // namespace
}  // namespace talvane::profile_generator
