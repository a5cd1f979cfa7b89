#include "sidebar/widgets/card_ground.hpp"

#include <gtest/gtest.h>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets {
namespace {

namespace kit = ui::kit;
using testing::WidgetFrame;

// The fade at the top of a scroll area: the panel's colour along the top edge, nothing
// row_gap (8) lower, across the whole width, in either palette.
TEST(ScrollFade, RunsFromThePanelColourToNothingOverTheTopRowGap) {
  for (const bool light : {true, false}) {
    WidgetFrame f(light);
    const kit::Rect visible{{10.0f, 40.0f}, {310.0f, 500.0f}};
    const auto vs = f.frame([&](kit::Ui& ui) { paint_scroll_fade(ui.painter(), visible); });
    const kit::Color32 panel = kit::Color32::from_gray(light ? 0xd6 : 0x0b);
    EXPECT_EQ(testing::bounds_of(vs, panel), (kit::Rect{{10.0f, 40.0f}, {310.0f, 40.0f}})) << light;
    EXPECT_EQ(testing::bounds_of(vs, kit::kTransparent), (kit::Rect{{10.0f, 48.0f}, {310.0f, 48.0f}})) << light;
  }
}

}  // namespace
}  // namespace talvane::sidebar::widgets
