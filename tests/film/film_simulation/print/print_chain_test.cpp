// The default pipeline end to end on the host: exposure, spectral table, density with
// DIR couplers, the enlarger with the neutral filters, paper and scanner.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/frame.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/core/run_context.hpp"
#include "film_simulation/pipeline/run_driver.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/stages/density_stage.hpp"

namespace talvane::film_simulation {
namespace {

// A print run of the two stocks with the built-in filtration on 8 x 8 frames, or none for
// a reversal film.
std::optional<RunContext> print_run(std::string_view film_id, std::string_view paper_id) {
  auto film_in = film_data::load_profile(film_id);
  auto paper_in = film_data::load_profile(paper_id);
  EXPECT_TRUE(film_in && paper_in);
  const stages::DensitySettings density{};
  RunContext run;
  run.film_stock = film_id;
  run.paper_stock = paper_id;
  run.film_profile = std::make_shared<const film_data::Profile>(developed_profile(*film_in, density.chemistry));
  run.paper_profile = std::make_shared<const film_data::Profile>(developed_profile(*paper_in, {}));
  if (run.film_profile->info.type == film_data::ProfileType::Positive) return std::nullopt;
  run.filter_values = lookup_neutral_filters(paper_id, "TH-KG3-L", film_id);
  run.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(false));
  run.buffer_pool = std::make_shared<BufferPool>();
  run.buffer_pool->fit(8, 8, true);
  run.um_per_pixel = 36000.0f / 8.0f;
  return run;
}

ImagePtr grey_frame(float value = 0.184f) { return StageImage::host(uniform_frame(8, 8, {value, value, value})); }

// The print of a grey frame (0.184 is mid grey) as sRGB-encoded output, or none for a
// reversal film.
std::optional<std::array<float, 3>> printed_grey(std::string_view film_id, std::string_view paper_id,
                                                 float value = 0.184f) {
  Pipeline pipeline = create_pipeline(2);
  const std::optional<RunContext> run = print_run(film_id, paper_id);
  if (!run) return std::nullopt;
  auto out = finish_float(pipeline, *run, grey_frame(value));
  EXPECT_TRUE(out) << out.error();
  if (!out) return std::nullopt;
  return std::array<float, 3>{out->at(4, 4, 0), out->at(4, 4, 1), out->at(4, 4, 2)};
}

// Largest distance of a channel from the mean of the three, sRGB-encoded: 0.003 is under
// one 8-bit level.
float cast_of(const std::array<float, 3>& rgb) {
  const float mean = (rgb[0] + rgb[1] + rgb[2]) / 3.0f;
  return std::fmax(std::fabs(rgb[0] - mean), std::fmax(std::fabs(rgb[1] - mean), std::fabs(rgb[2] - mean)));
}

// The default stocks print mid grey neutral and at a mid level with the built-in filtration.
TEST(PrintChain, DefaultStocksPrintMidGreyNeutral) {
  const auto rgb = printed_grey("kodak_gold_200", "kodak_supra_endura");
  ASSERT_TRUE(rgb);
  const float mean = ((*rgb)[0] + (*rgb)[1] + (*rgb)[2]) / 3.0f;
  EXPECT_GT(mean, 0.35f);
  EXPECT_LT(mean, 0.6f);
  EXPECT_LT(cast_of(*rgb), 0.003f) << (*rgb)[0] << " " << (*rgb)[1] << " " << (*rgb)[2];
}

// Every library negative prints mid grey without a cast on the default paper, but the
// pushed Portra 800, whose green needs more magenta than the head holds there; it prints
// neutral on its own paper.
TEST(PrintChain, EveryNegativePrintsNeutralOnTheDefaultPaper) {
  const auto pushed = printed_grey("kodak_portra_800_push2", "kodak_portra_endura");
  ASSERT_TRUE(pushed);
  EXPECT_LT(cast_of(*pushed), 0.003f);
  for (const auto& film : film_data::FILM_STOCKS) {
    if (film.id == "kodak_portra_800_push2") continue;
    const auto rgb = printed_grey(film.id, "kodak_supra_endura");
    if (!rgb) continue;  // reversal films are not printed
    std::printf("%-24s %.4f %.4f %.4f\n", std::string(film.id).c_str(), (*rgb)[0], (*rgb)[1], (*rgb)[2]);
    EXPECT_LT(cast_of(*rgb), 0.003f) << film.id;
  }
}

// Every paper prints a black picture, and the near-blacks a negative records as little
// more than its base, as a neutral: the paper's maximum exposure gives the darkest neutral
// its dyes can form, not one channel's deeper maximum (the Kodak papers printed them
// magenta or violet, 23,11,23 on Supra Endura).
TEST(PrintChain, EveryPaperPrintsBlackNeutral) {
  for (const auto& paper : film_data::PRINT_STOCKS) {
    for (const float value : {0.0f, 0.002f, 0.01f}) {
      const auto rgb = printed_grey(film_data::DEFAULT_FILM_STOCK, paper.id, value);
      ASSERT_TRUE(rgb);
      const float spread = std::max({(*rgb)[0], (*rgb)[1], (*rgb)[2]}) - std::min({(*rgb)[0], (*rgb)[1], (*rgb)[2]});
      std::printf("%-32s %.3f %5.2f/255\n", std::string(paper.id).c_str(), value, spread * 255.0f);
      EXPECT_LE(spread * 255.0f, 4.0f) << paper.id << " at " << value << ": " << (*rgb)[0] * 255.0f << " "
                                       << (*rgb)[1] * 255.0f << " " << (*rgb)[2] * 255.0f;
    }
  }
}

// A pipeline that printed once prints a changed filtration exactly as a fresh pipeline
// does: the stages after the enlarger never answer it from their caches.
TEST(PrintChain, AChangedFiltrationIsNeverAnsweredFromTheCaches) {
  struct Case {
    const char* what;
    void (*change)(RunContext&);
  };
  const Case cases[] = {
      {"neutral filter values", [](RunContext& r) { r.filter_values[1] += 10.0f; }},
      {"filter set",
       [](RunContext& r) { r.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(true)); }},
  };
  const ImagePtr input = grey_frame();
  for (const Case& c : cases) {
    std::optional<RunContext> run = print_run("kodak_gold_200", "kodak_supra_endura");
    ASSERT_TRUE(run);
    Pipeline pipeline = create_pipeline(2);
    auto first = finish_float(pipeline, *run, input);
    c.change(*run);
    auto again = finish_float(pipeline, *run, input);
    Pipeline fresh = create_pipeline(2);
    auto reference = finish_float(fresh, *run, input);
    ASSERT_TRUE(first && again && reference) << c.what;
    EXPECT_FALSE(std::ranges::equal(again->values(), first->values())) << c.what;
    EXPECT_TRUE(std::ranges::equal(again->values(), reference->values())) << c.what;
  }
}

}  // namespace
}  // namespace talvane::film_simulation
