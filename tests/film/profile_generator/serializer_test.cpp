/*
 * Checks the profile JSON as exact text, as values read back, and as a file on disk.
 * sample_profile and manifest_of build the inputs, profile_json_text turns them into text, and
 * nan_tokens_to_null followed by parse_profile turns that into a profile to compare with the
 * source. Gaps take two forms on the way: NaN is written as a bare NaN token and infinity as null,
 * and both read back as NaN. Bad input is reported through the result's error, not by an
 * exception.
 */
#include "profile_generator/serializer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "film_data/profile_loader.hpp"
#include "support/temp_dir.hpp"

namespace talvane::profile_generator {
namespace {

using namespace std::chrono;

// One minute before midnight, so a date that is rounded up or shifted to a zone east of UTC would
// show as March 6.
const system_clock::time_point MARCH_5_2026 = sys_days{year{2026} / 3 / 5} + hours{23} + minutes{59};

// Every value distinct, so that a misplaced one shows.
MeasuredProfile sample_profile() {
  MeasuredProfile p;
  p.wavelengths = wavelength_grid();
  p.log_exposure = log_exposure_grid();
  p.log_sensitivity = Table(BAND_COUNT, 3);
  p.dye_density = Table(BAND_COUNT, 5);
  for (std::size_t b = 0; b < BAND_COUNT; ++b)
    for (std::size_t c = 0; c < 5; ++c) {
      // Sensitivity has three columns and dye density five, hence the guard on c. The first four
      // bands are unmeasured; after them, band 10 of channel 2 holds 1.0 + 0.01 + 0.2 = 1.21.
      if (c < 3) p.log_sensitivity(b, c) = b < 4 ? NAN : 1.0 + 0.001 * b + 0.1 * c;
      p.dye_density(b, c) = 0.01 * b + c;
    }
  // Lies outside the four NaN bands, so the null it produces can be told apart from their NaN
  // tokens.
  p.log_sensitivity(40, 1) = INFINITY;
  p.density_curves = Table(STEP_COUNT, 3);
  std::vector<double> layers(STEP_COUNT * 9);
  for (std::size_t s = 0; s < STEP_COUNT; ++s)
    for (std::size_t c = 0; c < 3; ++c) {
      p.density_curves(s, c) = 0.001 * s + c;
      // The flat order is [step][channel][term]. Step 2, channel 1, term 2 lands at (2 * 3 + 1) *
      // 3 + 2 = 23 and holds 2.12.
      for (std::size_t j = 0; j < 3; ++j) layers[(s * 3 + c) * 3 + j] = s + 0.1 * c + 0.01 * j;
    }
  p.density_curves_layers = layers;
  film_data::Array2D m{3, 3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}};
  p.density_curves_model = film_data::DensityCurvesModel{film_data::DensityCurvesModelType::Cdfs, m, m, m};
  // Index 4 is row 1, column 1 of the 3 by 3 table. A third has no exact binary form, so it shows
  // whether the text keeps single precision: 0.33333334 is enough to restore the same float.
  p.density_curves_model->sigmas.values[4] = 1.0f / 3.0f;
  return p;
}

// Leaves target_paper and viewing_illuminant unset, so a test that does not fill them sees the
// defaults.
StockManifest manifest_of(std::string type) {
  StockManifest m;
  m.name = "Kodak Test";
  m.type = std::move(type);
  m.use = film_data::ProfileUse::Cine;
  m.antihalation = film_data::Antihalation::Weak;
  m.densitometer = "status_A";
  m.reference_illuminant = "TH-KG3";
  return m;
}

TEST(ProfileJson, LayoutAndTokens) {
  const auto text = profile_json_text("kodak_test_uc", manifest_of("paper"), sample_profile(), MARCH_5_2026);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("{\n    \"metadata\": {\n        \"version\": \"0+talvane.0.7.5\",\n")) << *text;
  EXPECT_NE(text->find("\n        \"created\": \"2026-03-05\",\n"), std::string::npos);
  EXPECT_NE(text->find("\n        \"log_sensitivity\": [\n            [\n                NaN,\n                NaN,\n"
                       "                NaN\n            ],\n"),
            std::string::npos);
  EXPECT_NE(text->find("\n                null,\n"), std::string::npos);  // the infinite sensitivity
  EXPECT_NE(text->find("\n        \"quorvel2025_adaptation_window_params\": [],\n"), std::string::npos);
  EXPECT_NE(text->find("\n        \"quorvel2025_adaptation_surface_params\": [],\n"), std::string::npos);
  // A whole number keeps its ".0", so wavelengths are written as floating-point tokens.
  EXPECT_NE(text->find("\n            380.0,\n"), std::string::npos);
  // The model's parameters, nested three deep, in single precision's shortest form.
  EXPECT_NE(text->find("\n            \"centers\": [\n                [\n                    0.1,\n"), std::string::npos);
  EXPECT_NE(text->find("\n                    0.33333334,\n"), std::string::npos);
  EXPECT_EQ(text->find("__not_measured__"), std::string::npos);
  EXPECT_TRUE(text->ends_with("\n}\n"));
  EXPECT_FALSE(text->ends_with("\n\n"));

  // One second before the epoch is already refused; the manifest is valid here, so the clock alone
  // causes the error.
  const auto before_1970 = profile_json_text("x", manifest_of("paper"), sample_profile(), system_clock::time_point{} - seconds{1});
  EXPECT_EQ(before_1970.error(), "the system clock is before 1970");
  EXPECT_EQ(profile_json_text("x", manifest_of("reversal"), sample_profile(), MARCH_5_2026).error(),
            "unknown stock type 'reversal'");
}

TEST(ProfileJson, ReadsBackAsTheWrittenProfile) {
  struct Case {
    std::string kind;
    film_data::ProfileType type;
    film_data::ProfileSupport support;
    film_data::ProfileStage stage;
  };
  using namespace film_data;
  const Case cases[] = {
      {"negative", ProfileType::Negative, ProfileSupport::Film, ProfileStage::Filming},
      {"positive", ProfileType::Positive, ProfileSupport::Film, ProfileStage::Filming},
      {"paper", ProfileType::Negative, ProfileSupport::Paper, ProfileStage::Printing},
  };
  const MeasuredProfile p = sample_profile();
  for (const Case& c : cases) {
    StockManifest m = manifest_of(c.kind);
    // The other two kinds keep these fields unset and so cover the fallbacks: no target print, and
    // D50 as the viewing illuminant.
    if (c.kind == "negative") {
      m.target_paper = "kodak_portra_endura";
      m.viewing_illuminant = "K75P";
    }
    const auto text = profile_json_text("kodak_test_u", m, p, MARCH_5_2026);
    ASSERT_TRUE(text) << text.error();
    // A bare NaN is not valid JSON, so the tokens become null before parsing.
    const auto profile = parse_profile(nan_tokens_to_null(*text));
    ASSERT_TRUE(profile) << profile.error();
    const ProfileInfo& info = profile->info;
    EXPECT_EQ(info.stock, "kodak_test_u");
    EXPECT_EQ(info.name, "Kodak Test");
    EXPECT_EQ(info.type, c.type) << c.kind;
    EXPECT_EQ(info.support, c.support) << c.kind;
    EXPECT_EQ(info.stage, c.stage) << c.kind;
    EXPECT_EQ(info.use, ProfileUse::Cine);
    EXPECT_EQ(info.antihalation, Antihalation::Weak);
    EXPECT_EQ(info.densitometer, "status_A");
    EXPECT_EQ(info.reference_illuminant, "TH-KG3");
    // No input here sets this value; it has to come from the defaults or the serializer.
    EXPECT_EQ(info.log_sensitivity_density_over_min, 0.2f);
    EXPECT_EQ(info.target_print, c.kind == "negative" ? std::optional<std::string>("kodak_portra_endura") : std::nullopt);
    EXPECT_EQ(info.viewing_illuminant, c.kind == "negative" ? "K75P" : "D50");

    const ProfileData& d = profile->data;
    EXPECT_FALSE(d.quorvel2025_adaptation);
    ASSERT_EQ(d.density_curves_layers.dim0, STEP_COUNT);
    // The reader swaps the last two axes of the written order: (0, 2, 1) is term 2 of channel 1,
    // found at flat index (0 * 3 + 1) * 3 + 2 = 5. A missed swap fails because channels differ by
    // 0.1 and terms by 0.01. Every 17th step is sampled.
    for (std::size_t s = 0; s < STEP_COUNT; s += 17)
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t ch = 0; ch < 3; ++ch)  // read as [step][term][channel]
          EXPECT_EQ(d.density_curves_layers(s, k, ch), static_cast<float>((*p.density_curves_layers)[(s * 3 + ch) * 3 + k]));
    for (std::size_t b = 0; b < BAND_COUNT; ++b) {
      // The source holds doubles and the parsed profile floats, so the expected value is narrowed
      // first and then compared exactly.
      EXPECT_EQ(d.base_density[b], static_cast<float>(p.dye_density(b, DYE_MIN)));
      EXPECT_EQ(d.midscale_neutral_density[b], static_cast<float>(p.dye_density(b, DYE_MID)));
      EXPECT_EQ(d.channel_density(b, 2), static_cast<float>(p.dye_density(b, DYE_Y)));
      EXPECT_EQ(std::isnan(d.log_sensitivity(b, 0)), b < 4);
    }
    EXPECT_TRUE(std::isnan(d.log_sensitivity(40, 1)));  // infinity was written as null
    EXPECT_EQ(d.density_curves(255, 2), static_cast<float>(p.density_curves(255, 2)));
    EXPECT_EQ(d.log_exposure.back(), 4.0f);
    EXPECT_EQ(d.density_curves_model.centers.values, p.density_curves_model->centers.values);
    // The float set to a third in sample_profile must return bit for bit, not just nearly.
    EXPECT_EQ(d.density_curves_model.sigmas(1, 1), 1.0f / 3.0f);
  }
}

TEST(WriteProfileJson, ReplacesTheFileWhole) {
  testing::TempDir dir;
  const auto path = dir / "kodak_test_uc.json";
  const MeasuredProfile p = sample_profile();
  ASSERT_TRUE(write_profile_json(path, "first", manifest_of("paper"), p));
  ASSERT_TRUE(write_profile_json(path, "second", manifest_of("paper"), p));
  const std::string text = testing::read_text(path);
  EXPECT_EQ(text.find("\"first\""), std::string::npos);
  EXPECT_NE(text.find("\"stock\": \"second\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));
  // One directory entry means that no temporary file stays beside the finished one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

  // The parent directory does not exist, and the writer reports that instead of creating it.
  EXPECT_FALSE(write_profile_json(dir / "missing" / "x.json", "x", manifest_of("paper"), p));
  EXPECT_EQ(write_profile_json(dir / "y.json", "y", manifest_of("slide"), p).error(), "unknown stock type 'slide'");
  // An unknown type must fail before the target file appears.
  EXPECT_FALSE(std::filesystem::exists(dir / "y.json"));
}

}  // namespace
}  // namespace talvane::profile_generator
