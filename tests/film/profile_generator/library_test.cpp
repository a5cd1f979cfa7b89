// The embedded stock library, as the generator and the promotion made it.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "profile_generator/file_text.hpp"
#include "profile_generator/mod.hpp"
#include "support/temp_dir.hpp"

namespace talvane::film_data {
namespace {

// The standard normal CDF through erfc: 0.5 at t = 0, towards 0 far below and 1 far above. As
// phi(-t) = 1 - phi(t), negating the argument turns a rising curve into a falling one.
double phi(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

TEST(StockLibrary, EveryCataloguedStockLoadsWithTheLibraryValues) {
  std::map<std::string, int> counts;
  const auto count = [&](const std::string& what) { ++counts[what]; };
  // The ASSERT macros in here return from this lambda only, so a stock that fails one is left
  // there and the loops go on to the next. A stock that does not load adds nothing to the tallies,
  // which then fail the final comparison as well.
  const auto check = [&](const StockEntry& entry, bool is_print) {
    const auto loaded = load_profile(entry.id);
    ASSERT_TRUE(loaded) << loaded.error();
    const ProfileInfo& info = loaded->info;
    const ProfileData& d = loaded->data;
    EXPECT_EQ(info.stock, entry.id);
    EXPECT_EQ(info.name, entry.name);
    EXPECT_EQ(info.stage == ProfileStage::Printing, is_print) << entry.id;
    EXPECT_EQ(info.type == ProfileType::Positive, is_slide_film(entry.id)) << entry.id;
    EXPECT_EQ(info.channel_model, ChannelModel::Color);
    if (is_print) {
      EXPECT_FALSE(d.quorvel2025_adaptation) << entry.id;
    }
    count(info.type == ProfileType::Positive ? "positive" : "negative");
    count(info.use == ProfileUse::Cine ? "cine" : "still");
    count(info.antihalation == Antihalation::Weak ? "weak" : info.antihalation == Antihalation::Strong ? "strong" : "no");
    count("target " + info.target_print.value_or("none"));
    count(info.densitometer);
    count(fmt::format("over min {}", info.log_sensitivity_density_over_min));
    count("reference " + info.reference_illuminant);
    count("viewing " + info.viewing_illuminant);
    if (info.densitometer == "status_M") {
      EXPECT_TRUE(!is_print && info.type == ProfileType::Negative) << entry.id;
    }

    // 81 evenly spaced bands from 380 to 780 nm are 5 nm apart, and three channels per band give
    // the 243 values expected below.
    ASSERT_EQ(d.wavelengths.size(), 81u);
    EXPECT_EQ(d.wavelengths.front(), 380.0f);
    EXPECT_EQ(d.wavelengths.back(), 780.0f);
    EXPECT_EQ(d.log_sensitivity.rows * d.log_sensitivity.cols, 243u);
    EXPECT_EQ(d.channel_density.rows * d.channel_density.cols, 243u);
    EXPECT_EQ(d.base_density.size(), 81u);
    EXPECT_EQ(d.midscale_neutral_density.size(), 81u);
    ASSERT_EQ(d.log_exposure.size(), 256u);
    // Evenly spaced by 7/255; the generator anchors the axis at the stock's reference density.
    EXPECT_NEAR(d.log_exposure.back() - d.log_exposure.front(), 7.0f, 1e-5f) << entry.id;
    // The loops below index these tables up to fixed bounds of 256, 3 and 3, so a wrong shape must
    // end the check here, before it leads to a read outside a table.
    ASSERT_EQ(d.density_curves.rows, 256u);
    ASSERT_EQ(d.density_curves.cols, 3u);
    ASSERT_EQ(d.density_curves_layers.dim0, 256u);
    ASSERT_EQ(d.density_curves_layers.dim1, 3u);
    ASSERT_EQ(d.density_curves_layers.dim2, 3u);
    const DensityCurvesModel& m = d.density_curves_model;
    ASSERT_EQ(m.centers.rows, 3u);
    ASSERT_EQ(m.centers.cols, 3u);

    // Layer [i][k][c] is term k of channel c's model; the terms add up to the curve.
    const double sign = info.type == ProfileType::Positive ? -1.0 : 1.0;
    double worst_sum = 0.0, worst_term = 0.0;
    for (std::size_t i = 0; i < 256; ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (std::size_t k = 0; k < 3; ++k) {
          // At its centre a term has half its amplitude, and the sign of -1 makes the terms of a
          // positive fall as exposure grows. The model is indexed (channel, term), the layers
          // (step, term, channel).
          const double term = m.amplitudes(c, k) * phi(sign * (d.log_exposure[i] - m.centers(c, k)) / m.sigmas(c, k));
          worst_term = std::max(worst_term, std::abs(d.density_curves_layers(i, k, c) - term));
          sum += d.density_curves_layers(i, k, c);
        }
        worst_sum = std::max(worst_sum, std::abs(d.density_curves(i, c) - sum));
      }
    }
    EXPECT_LE(worst_sum, 0.006) << entry.id;
    EXPECT_LE(worst_term, 1e-5) << entry.id;
  };
  for (const StockEntry& e : FILM_STOCKS) check(e, false);
  for (const StockEntry& e : PRINT_STOCKS) check(e, true);

  // Each property's numbers add up to the 28 stocks, as 24 + 4 by type or 18 + 2 + 8 by reference
  // light, so adding a stock raises one number per property. Map equality also fails on a key that
  // is not listed here, such as a stock tallied as "no" for antihalation.
  const std::map<std::string, int> expected = {
      {"negative", 24}, {"positive", 4}, {"still", 21}, {"cine", 7}, {"strong", 23}, {"weak", 5},
      {"target kodak_portra_endura", 8}, {"target kodak_2383", 5}, {"target fujifilm_crystal_archive_typeii", 3},
      {"target none", 12}, {"status_M", 16}, {"status_A", 12}, {"over min 0.2", 17}, {"over min 1", 11},
      {"reference D55", 18}, {"reference T", 2}, {"reference TH-KG3", 8}, {"viewing D50", 26}, {"viewing K75P", 2},
  };
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace talvane::film_data

namespace talvane::profile_generator {
namespace {

// The text without its lines that carry the date it was made.
std::string undated(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // Stepping past the newline keeps it with its line, so the lines that stay join up unchanged.
    // A last line without a newline ends with the text.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + at, end - at);
    if (line.find("\"created\"") == std::string_view::npos) out += line;
    at = end;
  }
  return out;
}

// The generator run on the repository's sources makes the library's file again, byte for
// byte but for the date: a negative with donor dyes and its grey-ramp correction.
TEST(StockLibrary, TheGeneratorReproducesALibraryNegativeFromItsSources) {
  testing::TempDir dir;
  std::ostringstream out, err;
  const MakeProfilesOutcome outcome =
      make_profiles(TALVANE_SOURCE_DIR "/data/source", dir / "profiles", dir / "generated",
                    {.stock = "kodak_gold_200", .force = true}, out, err);
  ASSERT_TRUE(outcome.succeeded()) << err.str();
  auto generated = read_file_bytes(dir / "generated" / "kodak_gold_200_auc.json");
  ASSERT_TRUE(generated) << generated.error();
  auto library = read_file_bytes(TALVANE_SOURCE_DIR "/data/profiles/kodak_gold_200.json");
  ASSERT_TRUE(library) << library.error();
  // Two edits bring the generated text to the library's form: NaN tokens, which JSON does not
  // have, become null, and the stock's name loses its _auc suffix.
  std::string promoted = film_data::nan_tokens_to_null(*generated);
  const std::string name = "\"stock\": \"kodak_gold_200_auc\"";
  const std::size_t at = promoted.find(name);
  ASSERT_NE(at, std::string::npos);
  promoted.replace(at, name.size(), "\"stock\": \"kodak_gold_200\"");
  // Comparing to a bool keeps a mismatch from printing both files in full.
  EXPECT_TRUE(undated(promoted) == undated(*library)) << "kodak_gold_200 no longer reproduces from data/source";
}

}  // namespace
}  // namespace talvane::profile_generator
