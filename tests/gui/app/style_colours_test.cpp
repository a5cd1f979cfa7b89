#include "app/style_colours.hpp"

#include <gtest/gtest.h>

#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

namespace kit = ui::kit;
namespace theme = sidebar::theme;

class StyleColours : public testing::Test {
 protected:
  ~StyleColours() override {
    theme::LIGHT.store(light_before);
    theme::TOKENS.replace(tokens_before);
  }
  bool light_before = theme::LIGHT.load();
  theme::Tokens tokens_before = theme::TOKENS.read();
};

// Both themes' styles take the palette in force, so switching it changes the hovered and
// pressed foregrounds in the frame it switches; their widths stay the hovered one's.
TEST_F(StyleColours, BothStylesFollowThePaletteInForce) {
  kit::HeadlessContext h;
  for (const kit::ThemePreference t : {kit::ThemePreference::Dark, kit::ThemePreference::Light}) {
    kit::Visuals& v = h.ctx().style_mut(t).visuals;
    v.hovered.fg_stroke.width = 1.25f;
    v.active.fg_stroke.width = 3.0f;
  }
  struct Case {
    bool light;
    kit::Color32 hovered, active;
  };
  const Case cases[] = {
      {false, kit::Color32::from_rgb(0x8a, 0x8a, 0x8a), kit::Color32::from_rgb(0xf0, 0xf0, 0xf0)},
      {true, kit::Color32::from_rgb(0x5c, 0x5c, 0x5c), kit::Color32::from_rgb(0x1a, 0x1a, 0x1a)},
      {false, kit::Color32::from_rgb(0x8a, 0x8a, 0x8a), kit::Color32::from_rgb(0xf0, 0xf0, 0xf0)},
  };
  for (const Case& c : cases) {
    theme::LIGHT.store(c.light);
    apply_style_colours(h.ctx());
    for (const kit::ThemePreference t : {kit::ThemePreference::Dark, kit::ThemePreference::Light}) {
      const kit::Visuals& v = h.ctx().style_mut(t).visuals;
      EXPECT_EQ(v.hovered.fg_stroke.color, c.hovered) << c.light;
      EXPECT_EQ(v.active.fg_stroke.color, c.active) << c.light;
      EXPECT_EQ(v.hovered.fg_stroke.width, 1.25f);
      EXPECT_EQ(v.active.fg_stroke.width, 1.25f);
    }
  }
}

// The panels' resize grip is the live `row_gap`, also after the token editor changes it.
TEST_F(StyleColours, TheResizeGripIsTheLiveRowGap) {
  kit::HeadlessContext h;
  for (const float gap : {7.0f, 13.5f}) {
    theme::Tokens t = theme::TOKENS.read();
    t.metric.row_gap = gap;
    theme::TOKENS.replace(t);
    apply_style_colours(h.ctx());
    for (const kit::ThemePreference p : {kit::ThemePreference::Dark, kit::ThemePreference::Light})
      EXPECT_EQ(h.ctx().style_mut(p).interaction.resize_grab_radius_side, gap);
  }
}

}  // namespace
}  // namespace talvane::app
