/*
 * Exercises Ctl, through which the same control declarations serve two kinds of pass. In an apply
 * pass a declaration looks up its ControlId among the entries and writes the matching operation
 * into the caller's variable; in a describe pass it leaves the variable alone and appends to
 * specs. The calls return true when they wrote something, while all_discrete and errors gather
 * over the whole pass and are read after the calls. A value that cannot be used is reported in
 * errors and the pass continues, but an operation of the wrong kind ends the process.
 */
#include "sidebar/ctl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "settings/params.hpp"

namespace talvane::sidebar::controls {
namespace {

using K = ModuleId;

SliderSpec amount_spec() {
  SliderSpec s;
  s.label = "Amount";
  // A logarithmic scale cannot include zero, so the lower end is a small positive number.
  s.min = 0.01f;
  s.max = 8.0f;
  s.scale = SliderScale::log();
  return s;
}

TEST(CtlDebugText, OpsPrintLikeTheirDiagnosticForm) {
  // A whole number keeps its .0, and the exponent form appears for 1e-5 and 1e16 while 0.0001 is
  // still written out. 0.1f prints as 0.1, not as the longer decimal expansion of the stored
  // float.
  const std::array<std::pair<CtlOp, std::string_view>, 11> cases{{
      {CtlOp::of_num(2.0f), "Num(2.0)"},
      {CtlOp::of_num(1e-5f), "Num(1e-5)"},
      {CtlOp::of_num(0.5f), "Num(0.5)"},
      {CtlOp::of_num(-1.25f), "Num(-1.25)"},
      {CtlOp::of_num(100.0f), "Num(100.0)"},
      {CtlOp::of_num(0.0001f), "Num(0.0001)"},
      {CtlOp::of_num(1e16f), "Num(1e16)"},
      {CtlOp::of_num(0.1f), "Num(0.1)"},
      {CtlOp::of_flag(false), "Flag(false)"},
      {CtlOp::of_choice(0), "Choice(0)"},
      {CtlOp::of(OpKind::Skip), "Skip"},
  }};
  for (const auto& [op, text] : cases) EXPECT_EQ(debug_text(op), text);
}

TEST(CtlDebugText, IdentitiesPrintTheirPrintedNames) {
  const std::array<ControlId, 2> list{ControlId::of(K::grain, 1), ControlId::of(K::optical, 0)};
  EXPECT_EQ(debug_text(std::span<const ControlId>(list)), "[Grain(Amount), Optical(LensBlurEnabled)]");
  EXPECT_EQ(debug_text(ControlId::of(K::film_stock, 5)), "FilmStock(FilmStock)");
  EXPECT_EQ(debug_text(ControlId::of(K::colorize, 0)), "Colorize(ColorizeEnabled)");
  // The index counts from 0 and the label from 1, with the first letter raised: index 11 reads
  // Tint 12.
  EXPECT_EQ(numbered_label("band", 0), "Band 1");
  EXPECT_EQ(numbered_label("tint", 11), "Tint 12");
}

TEST(CtlApply, FirstMatchingEntryWinsAndNothingElseIsTouched) {
  // Two entries name control 1, and 100 is taken while the later 7 is ignored. The entry for
  // control 2 has no effect, since this pass never declares that control.
  const std::array<ApplyEntry, 3> entries{{{ControlId::of(K::grain, 2), CtlOp::of_num(0.3f)},
                                           {ControlId::of(K::grain, 1), CtlOp::of_num(100.0f)},
                                           {ControlId::of(K::grain, 1), CtlOp::of_num(7.0f)}}};
  Ctl ctl = Ctl::apply(entries);
  float amount = 1.0f, blur = 5.0f;
  // Taken as it arrives: neither held to the slider's range (0.01..8) nor rounded.
  EXPECT_TRUE(ctl.slider(K::grain, 1, amount, amount_spec(), 1.0f));
  EXPECT_EQ(amount, 100.0f);
  EXPECT_FALSE(ctl.slider(K::grain, 3, blur, amount_spec(), 5.0f));
  EXPECT_EQ(blur, 5.0f);
  EXPECT_EQ(ctl.all_discrete, 0);
  EXPECT_TRUE(ctl.specs.empty());
}

TEST(CtlApply, AllDiscreteFollowsTheKindsThatMatched) {
  bool on = false;
  {
    Ctl ctl = Ctl::apply({});
    EXPECT_FALSE(ctl.switch_(K::grain, 0, "Grain", on));
    // 2 means that no entry has matched so far; a pass that matched only discrete operations shows
    // 1, and one that took a number shows 0.
    EXPECT_EQ(ctl.all_discrete, 2);
  }
  {
    const std::array<ApplyEntry, 1> skip{{{ControlId::of(K::grain, 0), CtlOp::of(OpKind::Skip)}}};
    Ctl ctl = Ctl::apply(skip);
    EXPECT_FALSE(ctl.switch_(K::grain, 0, "Grain", on));
    EXPECT_FALSE(on);
    // Skip counts as a match although it writes nothing, so the state leaves 2.
    EXPECT_EQ(ctl.all_discrete, 1);
  }
  {
    const std::array<ApplyEntry, 1> draw{{{ControlId::of(K::grain, 0), CtlOp::of(OpKind::Draw)}}};
    Ctl ctl = Ctl::apply(draw);
    EXPECT_FALSE(ctl.switch_(K::grain, 0, "Grain", on));
    EXPECT_EQ(ctl.all_discrete, 1);
  }
  // The lower of two states wins: having matched beats having matched nothing, and a number on
  // either side makes the combination 0.
  EXPECT_EQ(combine_discrete(2, 2), 2);
  EXPECT_EQ(combine_discrete(2, 1), 1);
  EXPECT_EQ(combine_discrete(1, 2), 1);
  EXPECT_EQ(combine_discrete(1, 0), 0);
  EXPECT_EQ(combine_discrete(0, 1), 0);
}

TEST(CtlApply, SingleControlModulesMatchWhateverTheIndexByte) {
  // The ModuleId goes into the byte unconverted. That works because colorize has the same number
  // as a ModuleKind; it would not for the two modules whose numbers are exchanged.
  const std::array<ApplyEntry, 1> entries{{{ControlId{static_cast<std::uint8_t>(K::colorize), 7}, CtlOp::of_flag(true)}}};
  Ctl ctl = Ctl::apply(entries);
  bool on = false;
  EXPECT_TRUE(ctl.switch_(K::colorize, 0, "Colorize", on));
  EXPECT_TRUE(on);
}

TEST(CtlApply, ChoiceMapsPositionsThroughTheOptionTable) {
  // Export resolution: positions 1/8, 1/4, 1/2, Full store 3 - position.
  constexpr std::array<std::string_view, 4> options{"1/8", "1/4", "1/2", "Full"};
  constexpr std::array<std::uint8_t, 4> table{3, 2, 1, 0};
  for (std::uint64_t p = 0; p < 4; ++p) {
    const std::array<ApplyEntry, 1> entries{{{ControlId::of(K::export_, 2), CtlOp::of_choice(p)}}};
    Ctl ctl = Ctl::apply(entries);
    // Sixteenth has no slot in the table, so the starting value cannot pass for the result of a
    // write.
    auto r = settings::ResolutionMode::Sixteenth;
    EXPECT_TRUE(ctl.choice(K::export_, 2, "Output Resolution", options, r, table));
    EXPECT_EQ(static_cast<std::uint64_t>(r), 3 - p);
    EXPECT_EQ(ctl.all_discrete, 1);
  }
}

TEST(CtlApply, ChoiceBeyondTheOptionsIsRefusedAndWritesNothing) {
  constexpr std::array<std::string_view, 7> options{"Free", "1:1", "4:3", "3:2", "16:9", "5:4", "Custom"};
  const std::array<ApplyEntry, 1> entries{{{ControlId::of(K::crop, 0), CtlOp::of_choice(9)}}};
  Ctl ctl = Ctl::apply(entries);
  auto preset = settings::AspectPreset::Ratio3x2;
  EXPECT_FALSE(ctl.choice_grid(K::crop, 0, "", options, preset));
  EXPECT_EQ(preset, settings::AspectPreset::Ratio3x2);
  ASSERT_EQ(ctl.errors.size(), 1u);
  // The message carries the control's key and lists each option behind its position, as those
  // numbers are what an entry has to supply.
  EXPECT_EQ(ctl.errors[0], "crop_ratio has no option 9\noptions: 0 Free, 1 1:1, 2 4:3, 3 3:2, 4 16:9, 5 5:4, 6 Custom");
}

TEST(CtlSpec, StoredValueOutsideTheOptionsIsDescribedWithoutSelection) {
  constexpr std::array<std::string_view, 4> options{"1/8", "1/4", "1/2", "Full"};
  constexpr std::array<std::uint8_t, 4> table{3, 2, 1, 0};
  Ctl ctl = Ctl::describe();
  auto r = settings::ResolutionMode::Sixteenth;
  EXPECT_FALSE(ctl.choice(K::export_, 2, "Output Resolution", options, r, table));
  ASSERT_EQ(ctl.specs.size(), 1u);
  EXPECT_FALSE(ctl.specs[0].selected.has_value());
  EXPECT_EQ(r, settings::ResolutionMode::Sixteenth);

  Ctl again = Ctl::describe();
  auto half = settings::ResolutionMode::Half;
  again.choice(K::export_, 2, "Output Resolution", options, half, table);
  // Half is stored as 1, found in the table at position 2; selected holds the position, not the
  // stored value.
  EXPECT_EQ(again.specs[0].selected, std::optional<std::uint64_t>(2));
  EXPECT_EQ(again.specs[0].options.size(), 4u);
}

TEST(CtlSpec, DescriptionsCarryKindValuesAndAnEmptyPrefix) {
  Ctl ctl = Ctl::describe();
  SliderSpec spec = amount_spec();
  // Set here so that the empty prefix in the description below has to come from Ctl and not from
  // the spec.
  spec.prefix = "Grain";
  float amount = 0.5f;
  bool on = true;
  std::array<float, 3> core{2.2f, 2.0f, 1.6f};
  ctl.slider(K::grain, 1, amount, spec, 1.0f);
  ctl.switch_(K::grain, 0, "Grain", on);
  ctl.triple(K::optical, 5, "Core R/G/B µm", core);
  ASSERT_EQ(ctl.specs.size(), 3u);
  EXPECT_EQ(ctl.specs[0].kind, SpecKind::Slider);
  EXPECT_EQ(ctl.specs[0].slider.prefix, "");
  EXPECT_EQ(ctl.specs[0].value, 0.5f);
  EXPECT_EQ(ctl.specs[0].default_value, 1.0f);
  EXPECT_EQ(ctl.specs[1].kind, SpecKind::Switch);
  EXPECT_TRUE(ctl.specs[1].state);
  EXPECT_EQ(ctl.specs[1].label, "Grain");
  EXPECT_EQ(ctl.specs[2].kind, SpecKind::Triple);
  EXPECT_EQ(ctl.specs[2].id, ControlId::of(K::optical, 5));
}

// Rounded, then held to a byte's 0..255 whatever the slider's own range (1..100).
TEST(CtlApply, IntSliderRoundsAndClampsToAByte) {
  // 300 becomes 255 and not the slider's 100, and -4 becomes 0 and not its 1. 1e20 has to be
  // limited before it turns into an integer, because converting a float beyond the target type's
  // range is undefined.
  const std::array<std::pair<float, std::uint8_t>, 6> cases{
      {{99.5f, 100}, {300.0f, 255}, {-4.0f, 0}, {0.49f, 0}, {1.5f, 2}, {1e20f, 255}}};
  SliderSpec spec;
  spec.min = 1;
  spec.max = 100;
  for (const auto& [in, out] : cases) {
    const std::array<ApplyEntry, 1> entries{{{ControlId::of(K::export_, 1), CtlOp::of_num(in)}}};
    Ctl ctl = Ctl::apply(entries);
    std::uint8_t q = 95;
    EXPECT_TRUE(ctl.int_slider(K::export_, 1, q, 95, spec));
    EXPECT_EQ(q, out) << in;
  }
}

// A number that is not finite writes nothing, and the pass says so; the pass goes on.
TEST(CtlApply, ANumberThatIsNotFiniteWritesNothingAndIsReported) {
  SliderSpec spec;
  spec.min = 1;
  spec.max = 100;
  const float infinity = std::numeric_limits<float>::infinity();
  // The three refused entries come ahead of a good one for grain control 2, whose 0.5 must still
  // arrive.
  const std::array<ApplyEntry, 4> entries{{{ControlId::of(K::export_, 1), CtlOp::of_num(std::nanf(""))},
                                           {ControlId::of(K::grain, 1), CtlOp::of_num(infinity)},
                                           {ControlId::of(K::optical, 3), CtlOp::of_num(-infinity)},
                                           {ControlId::of(K::grain, 2), CtlOp::of_num(0.5f)}}};
  Ctl ctl = Ctl::apply(entries);
  std::uint8_t q = 95;
  float amount = 1.0f, halation = 1.0f, mix = 1.0f;
  bool on = false;
  EXPECT_FALSE(ctl.int_slider(K::export_, 1, q, 95, spec));
  EXPECT_FALSE(ctl.slider(K::grain, 1, amount, amount_spec(), 1.0f));
  EXPECT_FALSE(ctl.switch_slider(K::optical, 2, on, K::optical, 3, halation, amount_spec(), 1.0f));
  EXPECT_TRUE(ctl.slider(K::grain, 2, mix, amount_spec(), 1.0f));
  EXPECT_EQ(q, 95);
  EXPECT_EQ(amount, 1.0f);
  EXPECT_EQ(halation, 1.0f);
  EXPECT_EQ(mix, 0.5f);
  EXPECT_EQ(ctl.errors, (std::vector<std::string>{"export_quality: NaN is not a finite number",
                                                   "grain_amount: inf is not a finite number",
                                                   "halation: -inf is not a finite number"}));
}

TEST(CtlApply, PairedRowsTakeOnlyValues) {
  SliderSpec spec;
  spec.label = "Lens blur";
  spec.short_name = "Blur";
  {
    const std::array<ApplyEntry, 1> entries{{{ControlId::of(K::optical, 2), CtlOp::of_flag(false)}}};
    Ctl ctl = Ctl::apply(entries);
    bool on = true;
    float v = 5.0f;
    // One half is enough for a true result: the switch is written and the slider keeps its 5.
    EXPECT_TRUE(ctl.switch_slider(K::optical, 2, on, K::optical, 3, v, spec, 1.0f));
    EXPECT_FALSE(on);
    EXPECT_EQ(v, 5.0f);
  }
  {
    const std::array<ApplyEntry, 1> entries{{{ControlId::of(K::optical, 1), CtlOp::of(OpKind::Draw)}}};
    Ctl ctl = Ctl::apply(entries);
    bool on = true;
    float v = 5.0f;
    EXPECT_FALSE(ctl.switch_slider(K::optical, 0, on, K::optical, 1, v, spec, 5.0f));
    EXPECT_EQ(ctl.all_discrete, 1);
  }
  {
    Ctl ctl = Ctl::describe();
    bool on = false;
    float v = 5.0f;
    ctl.switch_slider(K::optical, 0, on, K::optical, 1, v, spec, 5.0f);
    ASSERT_EQ(ctl.specs.size(), 2u);
    // The switch is described first and takes the spec's short_name, not its longer label.
    EXPECT_EQ(ctl.specs[0].label, "Blur");
    EXPECT_EQ(ctl.specs[1].kind, SpecKind::Slider);
  }
  {
    constexpr std::array<std::string_view, 2> modes{"Blend", "Inpaint"};
    // The choice stands before the switch here although the call names the switch first; both
    // halves are found, so the order of entries for different controls does not matter.
    const std::array<ApplyEntry, 2> entries{{{ControlId::of(K::input, 2), CtlOp::of_choice(0)},
                                             {ControlId::of(K::input, 1), CtlOp::of_flag(false)}}};
    Ctl ctl = Ctl::apply(entries);
    bool on = true;
    auto mode = settings::HighlightMode::Inpaint;
    EXPECT_TRUE(ctl.switch_choice(K::input, 1, "Highlight Recovery", on, 2, modes, mode));
    EXPECT_FALSE(on);
    EXPECT_EQ(mode, settings::HighlightMode::Blend);
  }
}

TEST(CtlApply, StockPickerPositionsFollowTheGroupedList) {
  // Positions run on through the groups without restarting, and what gets stored is the stock's
  // id, not its short name.
  const std::array<std::tuple<bool, std::uint64_t, std::string_view>, 3> cases{
      {{false, 0, "kodak_portra_160"}, {false, 19, "kodak_kodachrome_64"}, {true, 7, "fujifilm_crystal_archive_typeii"}}};
  for (const auto& [print, p, id] : cases) {
    const ModuleId m = print ? K::paper_stock : K::film_stock;
    const std::uint8_t index = print ? 1 : 0;
    // film_stock has a single control, so index 5 still reaches it; paper_stock also has
    // paper_enabled at 0, so its picker must be addressed as 1.
    const std::array<ApplyEntry, 1> entries{{{ControlId{static_cast<std::uint8_t>(m), print ? std::uint8_t{1} : std::uint8_t{5}},
                                              CtlOp::of_choice(p)}}};
    Ctl ctl = Ctl::apply(entries);
    std::string stock = print ? "kodak_supra_endura" : "kodak_gold_200";
    EXPECT_TRUE(ctl.stock_choice(m, index, print, stock));
    EXPECT_EQ(stock, id);
  }
  const std::array<ApplyEntry, 1> beyond{{{ControlId::of(K::film_stock, 0), CtlOp::of_choice(20)}}};
  Ctl ctl = Ctl::apply(beyond);
  std::string stock = "kodak_gold_200";
  EXPECT_FALSE(ctl.stock_choice(K::film_stock, 0, false, stock));
  EXPECT_EQ(stock, "kodak_gold_200");
  ASSERT_EQ(ctl.errors.size(), 1u);
  // The refusal as its own line, the positions the picker takes on the next.
  EXPECT_EQ(ctl.errors[0], "film_stock has no option 20\noptions: 0 to 19");

  Ctl describe = Ctl::describe();
  std::string print_film = "kodak_2383";
  describe.stock_choice(K::paper_stock, 1, true, print_film);
  ASSERT_EQ(describe.specs.size(), 1u);
  EXPECT_EQ(describe.specs[0].stock_name, "Kodak Vision 2383 Print Film");

  // A stored id that names no stock is reported on every call, in every pass, whether or
  // not an entry reaches the control, and left alone.
  const std::array<ApplyEntry, 1> other{{{ControlId::of(K::grain, 1), CtlOp::of_num(0.5f)}}};
  const std::array<ApplyEntry, 1> skip{{{ControlId::of(K::film_stock, 0), CtlOp::of(OpKind::Skip)}}};
  const std::array<ApplyEntry, 1> pick{{{ControlId::of(K::film_stock, 0), CtlOp::of_choice(3)}}};
  // Ctl is copied out of the list because initializer_list elements are const and the call appends
  // to errors. Even the pass that picks position 3 must leave the unknown id in place, and each
  // pass reports it once.
  for (Ctl unknown : {Ctl::describe(), Ctl::apply({}), Ctl::apply(other), Ctl::apply(skip), Ctl::apply(pick)}) {
    std::string odd = "kodak_gold_300";
    EXPECT_FALSE(unknown.stock_choice(K::film_stock, 0, false, odd));
    EXPECT_EQ(odd, "kodak_gold_300");
    EXPECT_EQ(unknown.errors, std::vector<std::string>{"film_stock is set to kodak_gold_300, which no profile answers to"});
  }
}


// A function of its own, because the commas in these declarations would split the arguments of the
// EXPECT_DEATH macro.
void apply_flag_to_a_slider() {
  const std::array<ApplyEntry, 1> flag{{{ControlId::of(K::exposure, 2), CtlOp::of_flag(true)}}};
  Ctl ctl = Ctl::apply(flag);
  float ev = 0.0f;
  ctl.slider(K::exposure, 2, ev, SliderSpec{}, 0.0f);
}

void apply_num_to_a_grid() {
  const std::array<ApplyEntry, 1> num{{{ControlId::of(K::crop, 0), CtlOp::of_num(0.5f)}}};
  Ctl ctl = Ctl::apply(num);
  std::uint8_t b = 0;
  constexpr std::array<std::string_view, 2> o{"a", "b"};
  ctl.choice_grid(K::crop, 0, "", o, b);
}

TEST(CtlDeathTest, WrongKindStopsWithTheDiagnostic) {
  // This style starts the test binary afresh for the dying child instead of continuing from a
  // fork, which matters when other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression, hence the escaped parentheses around the printed
  // operation.
  EXPECT_DEATH(apply_flag_to_a_slider(), "input_ev is declared as a slider, but a Flag\\(true\\) arrived for it");
  EXPECT_DEATH(apply_num_to_a_grid(), "crop_ratio is declared as a segmented control, but a Num\\(0.5\\) arrived for it");
}

}  // namespace
}  // namespace talvane::sidebar::controls
