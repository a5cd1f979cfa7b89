#include "sidebar/complex/draw/editors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "film_simulation/grading/inspect.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/complex/strip.hpp"
#include "sidebar/controls/draw/kit_area.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/state.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::complex {
namespace {

using fs::Axis;
using fs::stages::ColorizeSettings;
using fs::stages::SelectiveSettings;
using modules::ModuleId;

// The Selective or Colorize module's body drawn in an area 332 points wide at the
// screen's top left, in the light palette.
struct BandFrame {
  testing::WidgetFrame f{true, {800.0f, 1400.0f}};
  testing::ModuleFixture m;
  SidebarState sidebar;
  controls::CtlApp app;
  bool advanced = false;
  std::vector<kit::DrawVertex> painted;

  // Both modules on, so that nothing is drawn faint.
  BandFrame() {
    selective().enabled = true;
    colorize().enabled = true;
  }

  controls::Ctl run(ModuleId id) {
    std::optional<controls::Ctl> out;
    painted = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0.0f, 0.0f}, {332.0f, 1400.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      controls::KitArea a(area);
      controls::Ctl ctl = controls::Ctl::draw(a, {.sidebar = &sidebar, .app = &app, .advanced_shown = advanced});
      modules::module_body(id, m.ctx, ctl);
      out.emplace(std::move(ctl));
    });
    return std::move(*out);
  }
  // A press at `from` dragged to `to` and released, one frame per step; whether any
  // frame reported an edit.
  bool drag(ModuleId id, kit::Vec2 from, kit::Vec2 to) {
    bool changed = false;
    const auto step = [&] { changed |= run(id).all_discrete == 0; };
    f.h.move_pointer(from);
    step();
    f.h.press();
    step();
    f.h.move_pointer({(from.x + to.x) / 2.0f, (from.y + to.y) / 2.0f});
    step();
    f.h.move_pointer(to);
    step();
    f.h.release();
    step();
    return changed;
  }
  void click(ModuleId id, kit::Vec2 at) {
    f.click(at, [&] { last = run(id); });
  }
  std::optional<controls::Ctl> last;

  SelectiveSettings& selective() { return m.stage<SelectiveSettings>(); }
  ColorizeSettings& colorize() { return m.stage<ColorizeSettings>(); }
};

// The plot of a hue strip over the default window: the ground's first and last columns
// carry hue 0 at no weight (so may their neighbours); the first is inset by the plot's
// corner radius 12.
kit::Rect hue_plot(const std::vector<kit::DrawVertex>& painted) {
  const auto lch = strip_ground_lch(Axis::Hue, 0.0f, 0.0f, 0.0f);
  const kit::Color32 ground = lch_colour(lch[0], lch[1], lch[2]);
  const kit::Rect r = testing::bounds_of(painted, ground);
  const kit::Rect first = testing::bounds_of(painted, ground, {{r.min.x, r.min.y}, {r.min.x + 0.5f, r.max.y}});
  return {{r.min.x, first.min.y - 12.0f}, {r.max.x, first.max.y + 12.0f}};
}

float hue_x(kit::Rect plot, float hue) { return plot.min.x + 4.0f + hue / 360.0f * (plot.width() - 8.0f); }

TEST(BandLists, APlateauDragMovesTheBandsHueWindow) {
  BandFrame b;
  b.selective().bands.resize(1);
  b.run(ModuleId::selective);
  const kit::Rect plot = hue_plot(b.painted);
  ASSERT_TRUE(plot.is_positive());
  EXPECT_NEAR(plot.height(), 64.0f, 0.01f);
  EXPECT_NEAR(plot.width(), 332.0f, 0.01f);

  // Pointer positions are whole points.
  const float y = std::floor(plot.center().y), x = std::floor(hue_x(plot, 140.0f));
  EXPECT_TRUE(b.drag(ModuleId::selective, {x, y}, {x + 32.0f, y}));
  const auto& h = b.selective().bands[0].qualifier.hue->handles;
  const float shift = 32.0f / (plot.width() - 8.0f) * 360.0f;
  EXPECT_NEAR(h[0], 80.0f + shift, 0.05f);
  EXPECT_NEAR(h[3], 200.0f + shift, 0.05f);
  EXPECT_NEAR(h[2] - h[1], 64.0f, 0.05f);

  // A module that is off draws its bands faint, and they stay editable.
  b.selective().enabled = false;
  b.selective().bands[0] = SelectiveBand{};
  EXPECT_TRUE(b.drag(ModuleId::selective, {x, y}, {x + 32.0f, y}));
  EXPECT_NEAR(b.selective().bands[0].qualifier.hue->handles[0], 80.0f + shift, 0.05f);
  EXPECT_FALSE(hue_plot(b.painted).is_positive()) << "the ground is drawn faint";
}

TEST(BandLists, TheFootAddsBandsAndTheHeadButtonsRemovePickAndFold) {
  BandFrame b;
  b.run(ModuleId::selective);
  // An empty list shows only the foot: its pill "Add band" at (8, top + 8).
  const kit::Rect foot = testing::bounds_of(b.painted, kit::Color32::from_gray(0xe8));
  ASSERT_TRUE(foot.is_positive());
  b.click(ModuleId::selective, foot.center());
  ASSERT_EQ(b.selective().bands.size(), 1u);
  EXPECT_EQ(b.selective().bands[0].qualifier.hue->handles, (std::array<float, 4>{80.0f, 108.0f, 172.0f, 200.0f}));

  b.selective().bands.resize(3);
  b.selective().bands[2].hue.v0 = 7.0f;
  b.run(ModuleId::selective);
  // The eyedropper leaves a pick and changes nothing.
  const kit::Rect disc = testing::bounds_of(b.painted, kit::Color32::from_gray(0xe9));
  ASSERT_TRUE(disc.is_positive());
  const float strip_y = disc.min.y - 8.0f - 2.0f - 16.0f;  // card_pad and the wheel's air above the disc
  const float right = 332.0f - 16.0f;                         // the strip's inner right edge
  // The remove glyph is red only while hovered.
  EXPECT_FALSE(testing::painted(b.painted, warning_red()));
  b.f.h.move_pointer({right - 9.0f - (18.0f + 10.0f), strip_y});
  b.run(ModuleId::selective);
  EXPECT_TRUE(testing::painted(b.painted, warning_red()));
  b.click(ModuleId::selective, {right - 9.0f - 2.0f * (18.0f + 10.0f), strip_y});
  ASSERT_TRUE(b.last);
  EXPECT_EQ(b.last->clicked_action.tag, controls::CtlAction::PICK_SELECTIVE_BAND);
  EXPECT_EQ(b.last->clicked_action.payload, 0u);
  EXPECT_EQ(b.selective().bands.size(), 3u);
  // The head buttons from the right: fold, remove, eyedropper. Folding band 1 hides its
  // wheel from the next pass on, and is no edit: the first wheel is band 2's, under
  // band 2's strip.
  b.click(ModuleId::selective, {right - 9.0f, strip_y});
  EXPECT_NE(b.last->all_discrete, 0);
  b.run(ModuleId::selective);
  const kit::Rect first_disc = testing::bounds_of(b.painted, kit::Color32::from_gray(0xe9));
  EXPECT_NEAR(first_disc.min.y, disc.min.y + 32.0f, 0.5f);
  // Band 1 folded is one strip: band 2's strip follows it, and its remove button takes
  // band 2 away; the former band 3 moves up.
  const float second_y = strip_y + 32.0f;
  b.click(ModuleId::selective, {right - 9.0f - (18.0f + 10.0f), second_y});
  ASSERT_EQ(b.selective().bands.size(), 2u);
  EXPECT_EQ(b.selective().bands[1].hue.v0, 7.0f);
}

TEST(BandLists, TheWheelShowsThePicturesColoursOnlyWhenTheyAreKnown) {
  BandFrame b;
  b.selective().bands.resize(1);
  // Hue bin 56 (141.25°) at chroma bin 30 lies in the default band's greens, hue bin 0
  // outside them; a cell of 0.05 shows nothing.
  fs::MaskStatistics stats;
  stats.grid[56 * 36 + 30] = 1.0f;
  stats.grid[0 * 36 + 30] = 1.0f;
  stats.grid[100 * 36 + 30] = 0.05f;
  const float c = fs::axis_from_unit(Axis::Chroma, 30.5f / 36.0f);
  const kit::Color32 selected = lch_colour(0.9f, 1.35f * c, 141.25f);
  const kit::Color32 base = lch_colour(0.62f, c, 1.25f);
  const kit::Color32 outside = kit::Color32::from_rgba_unmultiplied(base.r, base.g, base.b, 76);
  const kit::Color32 faint_base = lch_colour(0.62f, c, 251.25f);
  const kit::Color32 faint = kit::Color32::from_rgba_unmultiplied(faint_base.r, faint_base.g, faint_base.b, 32);  // trunc((0.4 + 0.6 x 0.05) x 76)

  b.run(ModuleId::selective);
  EXPECT_FALSE(testing::painted(b.painted, selected));
  EXPECT_FALSE(testing::painted(b.painted, outside));
  b.app.mask = &stats;
  b.run(ModuleId::selective);
  const kit::Rect in = testing::bounds_of(b.painted, selected);
  const kit::Rect out = testing::bounds_of(b.painted, outside);
  ASSERT_TRUE(in.is_positive());
  ASSERT_TRUE(out.is_positive());
  // Inside the selection the square is 1.35 times larger: half-sides 1.25 x 1.35 and 1.25.
  EXPECT_NEAR(in.width(), 2.0f * 1.25f * 1.35f, 0.01f);
  EXPECT_NEAR(out.width(), 2.5f, 0.01f);
  EXPECT_FALSE(testing::painted(b.painted, faint));
}

TEST(BandLists, OpacityAndInvertOnlyWithTheAdvancedRows) {
  BandFrame b;
  b.selective().bands.resize(1);
  b.run(ModuleId::selective);
  const kit::Rect plain = testing::bounds_of(b.painted, kit::Color32::from_gray(0xf0));
  b.advanced = true;
  b.run(ModuleId::selective);
  // Two more body rows (the slider and the switch row) in the row colour, below the ramps.
  const kit::Rect advanced = testing::bounds_of(b.painted, kit::Color32::from_gray(0xf0));
  EXPECT_GT(advanced.max.y, plain.max.y + 40.0f);
}

TEST(BandLists, AColorizeBandShowsItsTargetHueAndTwoStrips) {
  BandFrame b;
  b.colorize().bands.resize(1);
  b.colorize().bands[0].enabled = false;
  b.run(ModuleId::colorize);
  // The swatch of 250° (light palette: undimmed), the disabled title's grey.
  EXPECT_TRUE(testing::painted(b.painted, opaque(colorize_swatch(b.colorize().bands[0], true).colour)));
  EXPECT_TRUE(testing::painted(b.painted, kit::Color32::from_gray(0xbd)));
  // No hue strip: the hue ground's colours are nowhere.
  EXPECT_FALSE(hue_plot(b.painted).is_positive());
  // The chroma strip's ground at chroma 0 and full weight, hue 140.
  const auto grey = strip_ground_lch(Axis::Chroma, 0.0f, 1.0f, 140.0f);
  EXPECT_TRUE(testing::painted(b.painted, lch_colour(grey[0], grey[1], grey[2])));
  // No wheel.
  EXPECT_FALSE(testing::painted(b.painted, kit::Color32::from_gray(0xe9)));
}

}  // namespace
}  // namespace talvane::sidebar::complex
