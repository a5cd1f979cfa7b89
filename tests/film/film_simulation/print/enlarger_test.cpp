/*
 * Checks the step that turns film dye densities into the print's log10 exposure, along with the
 * parts it draws on: filter transmittance, the mid-grey factor, preflash and the baked table. One
 * film, paper and lamp setup serves nearly all the tests, and those that change settings work on
 * their own copy. Expected values come from a closed formula or from a second route to the same
 * pixel, so few fixed numbers need upkeep.
 */
#include "film_simulation/print/enlarger.hpp"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "film_data/profile.hpp"
#include "film_data/profile_loader.hpp"
#include "film_simulation/film/density.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "film_simulation/tables/lut3d.hpp"
#include "spectral/illuminant.hpp"
#include "support/library_profile.hpp"

namespace talvane::film_simulation {
namespace {

std::shared_ptr<const film_data::Profile> stock(const char* id) { return talvane::testing::library_profile(id); }

// Fields not set here keep the defaults of EnlargerConfig. The filters come from whichever neutral
// filter table is in use when this runs.
EnlargerConfig gold_on_supra() {
  EnlargerConfig c;
  c.film = stock("kodak_gold_200");
  c.paper = stock("kodak_supra_endura");
  c.filter_spectra = std::make_shared<const FilterSpectra>(*make_filter_spectra(false));
  c.filters = lookup_neutral_filters("kodak_supra_endura", "TH-KG3-L", "kodak_gold_200");
  return c;
}

// The film densities of a mid-grey scene patch, through the plain curves.
std::array<float, 3> midgray_density(const film_data::Profile& film) {
  auto log_e = midgray_log_exposure(film, std::nullopt, false, {});
  EXPECT_TRUE(log_e) << log_e.error();
  HostFrame f = uniform_frame(1, 1, *log_e);
  HostFrame d = interpolate_exposure_to_density(f, film.data.log_exposure, film.data.density_curves);
  return {d.at(0, 0, 0), d.at(0, 0, 1), d.at(0, 0, 2)};
}

// The pool is fitted to the frame on each call, so frames of different sizes can follow one
// another. The default exposure of 1 adds log10 1 = 0.
Result<HostFrame> print(const HostFrame& dyes, const EnlargerConfig& c, float exposure = 1.0f) {
  BufferPool pool;
  pool.fit(dyes.height(), dyes.width(), true);
  return project_print(dyes, c, pool, exposure);
}

TEST(EnlargerTest, FilterTransmittanceFollowsTheHeadModel) {
  const auto filters = make_filter_spectra(false)->transmittance;
  const spectral::BandArray lamp = spectral::illuminant_spectrum(*spectral::Illuminant::parse("TH-KG3-L"));
  EXPECT_EQ(filter_transmittance(lamp, {0, 0, 0}, filters), lamp);
  const spectral::BandArray yellow = filter_transmittance(lamp, {200, 0, 0}, filters);
  // 200 CC is a density of 2, which passes 10^-2 = 0.01 and so takes away 0.99 of what the filter
  // blocks. A band where the filter passes 0.5 keeps 1 - 0.99 * 0.5 = 0.505 of the lamp. The
  // tolerance scales with the lamp, so weak bands are held as tightly as strong ones.
  for (std::size_t j = 0; j < lamp.size(); ++j)
    EXPECT_NEAR(yellow[j], lamp[j] * (1.0f - 0.99f * (1.0f - filters[j][0])), 1e-5f * lamp[j]) << j;
}

TEST(EnlargerTest, MidgrayFactorSwitches) {
  EnlargerConfig c = gold_on_supra();
  c.normalize = false;
  c.compensate = false;
  EXPECT_EQ(*midgray_factor(c), 1.0f);
  c.compensate = true;
  EXPECT_EQ(*midgray_factor(c), 1.0f);  // a quotient of two equal values at offset 0
  // A non-zero offset is needed from here on, as at 0 the compensation quotient is 1 and would
  // hide a wrong branch. With both switches on, the factor is the normalization at the offset, not
  // the quotient.
  c.film_offset_ev = 1.0f;
  c.normalize = true;
  EXPECT_EQ(*midgray_factor(c), *normalize_midgray(c, 1.0f));
  c.normalize = false;
  EXPECT_FLOAT_EQ(*midgray_factor(c), *normalize_midgray(c, 1.0f) / *normalize_midgray(c, 0.0f));
}

TEST(EnlargerTest, MidgrayPatchPrintsAtUnitGeometricMean) {
  const EnlargerConfig c = gold_on_supra();
  const auto d = midgray_density(*c.film);
  auto out = print(uniform_frame(2, 2, d), c);
  ASSERT_TRUE(out) << out.error();
  // The mean of the logs is the log of the geometric mean: exposures of 2, 1 and 0.5 give 0.301, 0
  // and -0.301, which average to 0. Single channels may lie off 0.
  const float mean_log = (out->at(1, 1, 0) + out->at(1, 1, 1) + out->at(1, 1, 2)) / 3.0f;
  EXPECT_NEAR(mean_log, 0.0f, 1e-5f);
  // A print exposure of 2 lifts every channel by log10 2.
  auto brighter = print(uniform_frame(1, 1, d), c, 2.0f);
  EXPECT_NEAR(brighter->at(0, 0, 1), out->at(1, 1, 1) + std::log10(2.0f), 1e-5f);
}

TEST(EnlargerTest, StripsGiveThePixelByPixelResult) {
  const EnlargerConfig c = gold_on_supra();
  // 512 x 512 pixels need two spectral strips.
  BufferPool pool;
  pool.fit(512, 512, true);
  // Without a second strip the comparison below would prove nothing about strip borders.
  ASSERT_GT(pool.spectral_strips().size(), 1u);
  HostFrame dyes = HostFrame::uninitialised(512, 512);
  auto v = dyes.values();
  // Spreads the densities over 0 to 4 in steps of 0.001 with neighbours far apart: i = 0 gives 0
  // and i = 1 gives 3.918. A pixel taken from the wrong place would therefore show.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7919) % 4001) / 1000.0f;
  auto whole = project_print(dyes, c, pool, 1.0f);
  ASSERT_TRUE(whole) << whole.error();
  for (std::size_t y : {0u, 300u, 511u})
    for (std::size_t x : {0u, 17u, 511u}) {
      auto one = print(uniform_frame(1, 1, {dyes.at(y, x, 0), dyes.at(y, x, 1), dyes.at(y, x, 2)}), c);
      // Equality is exact, so splitting the frame must not change even the rounding.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(whole->at(y, x, k), one->at(0, 0, k)) << y << " " << x;
    }
}

TEST(EnlargerTest, ExposureEdgesAndErrors) {
  EnlargerConfig c = gold_on_supra();
  const HostFrame dyes = uniform_frame(2, 3, {0.5f, 0.7f, 0.9f});
  for (float exposure : {0.0f, -1.0f}) {
    auto out = print(dyes, c, exposure);
    // Without light the log has no finite value, so the output rests at -10, a linear exposure of
    // 1e-10.
    for (float x : out->values()) EXPECT_EQ(x, -10.0f);
  }
  // Preflash exposure 0 adds nothing, whatever its filters say.
  EnlargerConfig flash = c;
  flash.preflash = true;
  flash.preflash_filters = {10.0f, 20.0f, 0.0f};
  EXPECT_EQ(*compute_preflash(flash), (std::array<float, 3>{0, 0, 0}));
  flash.preflash_exposure = 0.01f;
  const auto p = *compute_preflash(flash);
  EXPECT_GT(p[0], 0.0f);
  auto flashed = print(dyes, flash);
  auto plain = print(dyes, c);
  EXPECT_GT(flashed->at(0, 0, 0), plain->at(0, 0, 0));

  c.enlarger_illuminant = "no such lamp";
  auto bad = print(dyes, c);
  ASSERT_FALSE(bad);
  // The lamp's parse error must arrive unchanged, and baking a table fails on the same setup.
  EXPECT_EQ(bad.error(), spectral::Illuminant::parse("no such lamp").error());
  EXPECT_FALSE(bake_enlarger_lut(16, c, 4.0f, 1.0f));
}

TEST(EnlargerTest, BakedTableHoldsTheProjectionAtItsNodes) {
  const EnlargerConfig c = gold_on_supra();
  auto table = bake_enlarger_lut(16, c, 4.0f, 1.0f);
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->data.size(), 16u * 16u * 16u * 3u);
  auto black = print(uniform_frame(1, 1, {0, 0, 0}), c);
  auto dense = print(uniform_frame(1, 1, {4, 4, 4}), c);
  for (std::size_t k = 0; k < 3; ++k) {
    // The end nodes stand for densities 0 and 4, the upper limit given to the bake.
    EXPECT_EQ(table->node(0, 0, 0)[k], black->at(0, 0, k));
    EXPECT_EQ(table->node(15, 15, 15)[k], dense->at(0, 0, k));
  }
  // Channel 0 of the input indexes the table's fastest axis.
  auto cyan = print(uniform_frame(1, 1, {4, 0, 0}), c);
  // Both corners above look the same with the axes swapped; this node, with one channel at 4 and
  // two at 0, tells them apart.
  EXPECT_EQ(table->node(15, 0, 0)[0], cyan->at(0, 0, 0));
}

}  // namespace
}  // namespace talvane::film_simulation
