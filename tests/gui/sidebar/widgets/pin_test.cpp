/*
 * Drives the pinned chip frame by frame with a simulated pointer, then calls its width and lookup
 * functions directly. ChipRig holds what must outlive a frame, builds a new view in each one and
 * records whether that frame changed the value. Input given to the harness takes effect in the
 * next frame, so pointer steps and frame() calls alternate. The last test turns control ids into a
 * pinned slider, a reset entry or nothing.
 */
#include "sidebar/widgets/pin.hpp"

#include <gtest/gtest.h>

#include "sidebar/text/text_layout.hpp"
#include "sidebar/widgets/slider.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets::pin {
namespace {

using testing::WidgetFrame;

const kit::Rect kChip{{100.0f, 100.0f}, {200.0f, 130.0f}};

// The view is rebuilt in each frame but bound to this value, so show_at's edits land here and the
// next frame starts from them.
struct ChipRig {
  WidgetFrame f;
  float value = 0.2f;
  bool fill = false;
  SliderScale scale;
  float min = 0.0f, max = 1.0f;
  // One entry per frame, in order; back() tells whether the latest frame changed the value.
  std::vector<bool> changed;
  std::vector<kit::DrawVertex> frame() {
    return f.frame([&](kit::Ui& ui) {
      const PinView view{.default_value = 0.5f, .scale = scale, .format = {"", 2}, .label = "Gamma", .min = min,
                         .max = max, .value = value, .id = kit::Id::from("chip"), .fill = fill};
      changed.push_back(show_at(view, ui, kChip).changed);
    });
  }
  // A frame at the start point comes before the press, so the chip has seen the pointer over it.
  // The height 115 is the chip's middle.
  void drag(float from, float to) {
    f.h.move_pointer({from, 115});
    frame();
    f.h.press();
    frame();
    f.h.move_pointer({to, 115});
    frame();
    f.h.release();
    frame();
  }
};

TEST(PinChip, DragsAtItsRate) {
  ChipRig rig;
  // The pointer ends at 230, right of the chip's edge at 200, so the drag must go on outside the
  // chip.
  rig.drag(120.0f, 230.0f);
  EXPECT_NEAR(rig.value, 0.7f, 1e-5f) << "110 of 220 points: half the range";
  rig.value = 0.2f;
  // 300 points would give 0.2 + 300 / 220 = 1.56, which is held at the maximum.
  rig.drag(120.0f, 420.0f);
  EXPECT_EQ(rig.value, 1.0f);
  rig.value = 0.2f;
  rig.f.h.set_modifiers({.shift = true});
  // Shift slows the drag to 0.15 of its rate: 0.2 + 0.15 * 110 / 220 = 0.275.
  rig.drag(120.0f, 230.0f);
  EXPECT_NEAR(rig.value, 0.2f + 0.15f * 0.5f, 1e-5f);
}

TEST(PinChip, DoubleClickRestoresTheDefault) {
  ChipRig rig;
  rig.value = 0.9f;
  auto click = [&] {
    rig.f.h.press();
    rig.frame();
    rig.f.h.release();
    return rig.frame();
  };
  rig.f.h.move_pointer({150, 115});
  rig.frame();
  click();
  click();
  EXPECT_EQ(rig.value, 0.5f);
  EXPECT_TRUE(rig.changed.back());
  // One long frame separates the two pairs of clicks, so that the next click does not count as a
  // continuation of the earlier pair.
  rig.f.h.set_frame_time(1.0);
  rig.frame();
  rig.f.h.set_frame_time(1.0 / 60.0);
  click();
  click();
  EXPECT_FALSE(rig.changed.back()) << "already at the default";
}

TEST(PinChip, FillOnALogRange) {
  ChipRig rig;
  rig.fill = true;
  rig.scale = SliderScale::log();
  rig.min = 1.0f;
  rig.max = 100.0f;
  rig.value = 10.0f;
  const kit::Color32 fill = kit::Color32::from_gray(0xdc);
  EXPECT_NEAR(testing::bounds_of(rig.frame(), fill).max.x, 150.0f, 1.0f) << "halfway in logarithm";
  rig.value = 100.0f;
  const auto full = rig.frame();
  // In logarithm 95 lies at 0.989 of the range, so the fill ends near x = 198.9, just short of the
  // right edge.
  rig.value = 95.0f;
  const auto short_of = rig.frame();
  // Rounded right corners pull the outline's points off the corner itself.
  const kit::Rect corner{{195.0f, 100.0f}, {200.0f, 101.0f}};
  EXPECT_FALSE(testing::bounds_of(full, fill, corner).is_positive());
  EXPECT_TRUE(testing::painted(short_of, fill));
  EXPECT_LE(testing::bounds_of(short_of, fill, {{190.0f, 99.0f}, {200.0f, 101.0f}}).min.y, 101.0f)
      << "square right corners below the maximum";
}

TEST(PinChip, Widths) {
  WidgetFrame f;
  f.frame([](kit::Ui& ui) {
    const value::ValueFormat two{"", 2};
    const float value_w = text::text_width(ui.ctx(), "0.50", {12.0f, text::inter_tight_medium()});
    // An unlabelled chip is its value text plus 24 points; a label adds its own width and a gap of
    // 7.
    EXPECT_FLOAT_EQ(width(ui.ctx(), "", two, 0.5f), 24.0f + value_w);
    const float label_w = text::text_width(ui.ctx(), "Gamma", kit::FontId::proportional(12.0f));
    EXPECT_FLOAT_EQ(width(ui.ctx(), "Gamma", two, 0.5f), 24.0f + label_w + 7.0f + value_w);
    EXPECT_EQ(slider::chip_width(ui, ""), 18.0f);
  });
}

TEST(PinnedValue, Resolves) {
  using controls::ControlSpec;
  using controls::ModuleId;
  std::map<settings::ModuleId, std::vector<ControlSpec>> specs;
  ControlSpec grain;
  grain.kind = controls::SpecKind::Slider;
  grain.id = ControlId::of(ModuleId::grain, 1);
  grain.slider.label = "Amount";
  grain.slider.short_name = "Grain";
  grain.slider.percent = true;
  // The percent flag already brings the sign, so the resolved format must drop this unit or the
  // sign would show twice.
  grain.slider.unit = " %";
  grain.value = 0.3f;
  ControlSpec stock;
  stock.kind = controls::SpecKind::StockChoice;
  stock.id = ControlId::of(ModuleId::film_stock, 0);
  specs[settings::ModuleId::grain] = {grain};
  specs[settings::ModuleId::film_stock] = {stock};

  const auto slider = pinned_value(grain.id, specs);
  ASSERT_TRUE(slider && std::holds_alternative<PinnedSlider>(*slider));
  const auto& s = std::get<PinnedSlider>(*slider);
  EXPECT_EQ(s.label, "Grain") << "the short label";
  EXPECT_TRUE(s.format.percent);
  EXPECT_EQ(s.format.unit, "");
  EXPECT_FALSE(pinned_value(ControlId::of(ModuleId::grain, 7), specs)) << "no such control";
  EXPECT_FALSE(pinned_value(ControlId::of(ModuleId::optical, 0), specs)) << "no list";
  EXPECT_FALSE(pinned_value(ControlId::of(ModuleId::film_stock, 3), specs)) << "a stock picker is not shown so";
  // The reset id resolves although specs lists no control for it.
  const auto reset = pinned_value(ControlId::reset_all(), specs);
  ASSERT_TRUE(reset && std::holds_alternative<PinnedResetAll>(*reset));
  EXPECT_EQ(std::get<PinnedResetAll>(*reset).label, "Reset");
}

}  // namespace
}  // namespace talvane::sidebar::widgets::pin
