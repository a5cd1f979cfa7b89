/*
 * Checks the chemistry rows that the film density and paper development modules share. One path
 * runs the rows over a describing Ctl and compares the recorded sliders, in order, with a table
 * for the module. The other runs them over a Ctl holding entries and reads back the Chemistry
 * fields. In both, the module passed to rows selects the set of keys, film_ or print_, so one
 * block of code serves two sets of controls. A death test covers a value of the wrong kind.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "sidebar/modules/chemistry_rows.hpp"

namespace talvane::sidebar::modules::chemistry {
namespace {

using controls::ApplyEntry;
using controls::ControlId;
using controls::Ctl;
using controls::CtlOp;
using controls::ModuleId;
using controls::SpecKind;
using controls::TrackPaint;
using film_simulation::stages::Chemistry;

// Holds what differs from row to row; what the rows have in common is checked against constants in
// expect_rows.
struct Row {
  std::string_view key;
  std::string_view label;
  std::optional<std::string_view> short_name;
  float min, max, default_value;
  TrackPaint track;
};

void expect_rows(ModuleId module, const std::vector<Row>& expected) {
  // Left at its defaults, so the value and the default recorded for a row must be the same number,
  // and one table column covers both.
  Chemistry chemistry;
  Ctl ctl = Ctl::describe();
  // Describing must not report a change: the return value is true when an entry was written.
  EXPECT_FALSE(rows(ctl, module, chemistry));
  // Has to be an ASSERT: the loop indexes specs by the table's length and would read past the end
  // of a shorter list.
  ASSERT_EQ(ctl.specs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& s = ctl.specs[i];
    const Row& r = expected[i];
    // Adds the key to failure messages from this pass, which would otherwise show the bare values.
    SCOPED_TRACE(r.key);
    EXPECT_EQ(s.kind, SpecKind::Slider);
    EXPECT_EQ(s.id.module_id(), module);
    EXPECT_EQ(s.id.key(), r.key);
    EXPECT_EQ(s.slider.label, r.label);
    EXPECT_EQ(s.slider.short_name, r.short_name);
    EXPECT_EQ(s.slider.min, r.min);
    EXPECT_EQ(s.slider.max, r.max);
    EXPECT_EQ(s.default_value, r.default_value);
    EXPECT_EQ(s.value, r.default_value);
    EXPECT_EQ(s.slider.decimals, 2u);
    EXPECT_EQ(s.slider.track, r.track);
    // The fields the rows leave neutral.
    EXPECT_FALSE(s.slider.origin);
    EXPECT_FALSE(s.slider.step);
    EXPECT_EQ(s.slider.scale, controls::SliderScale::linear());
    EXPECT_EQ(s.slider.unit, "");
    EXPECT_EQ(s.slider.factor, 1.0f);
    EXPECT_EQ(s.slider.marks, 0u);
    EXPECT_FALSE(s.slider.percent);
    EXPECT_FALSE(s.slider.signed_readout);
  }
}

TEST(ChemistryRows, FilmDensityDescribesTheFilmRows) {
  expect_rows(ModuleId::film_density,
              {
                  {"film_exhaustion", "Developer exhaustion", "Exhaust", 0.0f, 1.0f, 0.0f, TrackPaint::plain()},
                  {"film_gamma_fast", "Fast", std::nullopt, 0.25f, 2.0f, 1.0f, TrackPaint::plain()},
                  {"film_gamma_slow", "Slow", std::nullopt, 0.25f, 2.0f, 1.0f, TrackPaint::plain()},
                  {"film_gamma_red", "Red", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.79f, 0.10f, 25.0f, 0.79f, 0.09f, 205.0f})},
                  {"film_gamma_green", "Green", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.79f, 0.10f, 145.0f, 0.79f, 0.09f, 325.0f})},
                  {"film_gamma_blue", "Blue", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.79f, 0.10f, 265.0f, 0.79f, 0.09f, 85.0f})},
              });
}

TEST(ChemistryRows, PaperDevelopmentDescribesThePaperRows) {
  // Same labels, ranges and defaults as the film table, but the track hues swap ends: red runs
  // from 25 to 205 for film and from 205 to 25 here.
  expect_rows(ModuleId::paper_development,
              {
                  {"print_exhaustion", "Developer exhaustion", "Exhaust", 0.0f, 1.0f, 0.0f, TrackPaint::plain()},
                  {"print_gamma_fast", "Fast", std::nullopt, 0.25f, 2.0f, 1.0f, TrackPaint::plain()},
                  {"print_gamma_slow", "Slow", std::nullopt, 0.25f, 2.0f, 1.0f, TrackPaint::plain()},
                  {"print_gamma_red", "Red", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.78f, 0.10f, 205.0f, 0.80f, 0.12f, 25.0f})},
                  {"print_gamma_green", "Green", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.78f, 0.10f, 325.0f, 0.80f, 0.12f, 145.0f})},
                  {"print_gamma_blue", "Blue", std::nullopt, 0.25f, 2.0f, 1.0f,
                   TrackPaint::blended({0.78f, 0.10f, 85.0f, 0.80f, 0.12f, 265.0f})},
              });
}

TEST(ChemistryRows, ApplyWritesTheAddressedModuleOnly) {
  // One list goes to both modules. Two entries address shared film rows and none addresses a paper
  // row.
  const std::array<ApplyEntry, 3> entries{{
      {*controls::control_from_key("film_gamma_red"), CtlOp::of_num(1.5f)},
      {*controls::control_from_key("film_exhaustion"), CtlOp::of_num(0.25f)},
      // The overall gamma is the module's own row: the shared rows leave it.
      {*controls::control_from_key("film_gamma"), CtlOp::of_num(3.0f)},
  }};
  Chemistry film, paper;
  Ctl film_ctl = Ctl::apply(entries);
  EXPECT_TRUE(rows(film_ctl, ModuleId::film_density, film));
  EXPECT_EQ(film.gamma_factor_red, 1.5f);
  EXPECT_EQ(film.developer_exhaustion, 0.25f);
  // Still the default although the list carries 3.0 for film_gamma.
  EXPECT_EQ(film.gamma_factor, 1.0f);
  EXPECT_EQ(film_ctl.all_discrete, 0);

  Ctl paper_ctl = Ctl::apply(entries);
  // No key in the list belongs to the paper, so nothing is written and the call returns false.
  EXPECT_FALSE(rows(paper_ctl, ModuleId::paper_development, paper));
  EXPECT_EQ(paper.gamma_factor_red, 1.0f);
  EXPECT_EQ(paper.developer_exhaustion, 0.0f);
  // With no entry matched the state reads 2, which sets it apart from the 0 a number leaves and
  // the 1 left by discrete values.
  EXPECT_EQ(paper_ctl.all_discrete, 2);
}

TEST(ChemistryRowsDeathTest, AFlagForAGammaRowStops) {
  // control_from_key returns an optional, so the dereference needs a key that exists in the table.
  const std::array<ApplyEntry, 1> entries{{{*controls::control_from_key("print_gamma_slow"), CtlOp::of_flag(true)}}};
  Chemistry paper;
  // The Ctl is built inside the statement, so applying happens wholly in the child process that is
  // expected to stop.
  EXPECT_DEATH(
      {
        Ctl ctl = Ctl::apply(entries);
        rows(ctl, ModuleId::paper_development, paper);
      },
      "print_gamma_slow is declared as a slider, but a Flag\\(true\\) arrived for it");
}

}  // namespace
}  // namespace talvane::sidebar::modules::chemistry
