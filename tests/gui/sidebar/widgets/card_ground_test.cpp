#include "sidebar/widgets/card_ground.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets {
namespace {

namespace kit = ui::kit;
using testing::WidgetFrame;

// The fade at the top of a scroll area: the panel's colour along the top edge, growing
// fainter to nothing row_gap (8) lower, across the whole width, in either palette. The
// renderer interpolates straight colours, so every vertex keeps the panel's own colour
// and only its alpha falls (a vertex of transparent black would darken the band).
TEST(ScrollFade, RunsFromThePanelColourToNothingOverTheTopRowGap) {
  for (const bool light : {true, false}) {
    WidgetFrame f(light);
    const kit::Rect visible{{10.0f, 40.0f}, {310.0f, 500.0f}};
    const auto vs = f.frame([&](kit::Ui& ui) { paint_scroll_fade(ui.painter(), visible); });
    const int grey = light ? 0xd6 : 0x0b;
    ASSERT_FALSE(vs.empty());
    EXPECT_EQ(testing::bounds_of(vs, kit::Color32::from_gray(static_cast<std::uint8_t>(grey))).min.y, 40.0f)
        << light;
    std::uint32_t alpha_above = 255;
    float last_y = 40.0f;
    for (const kit::DrawVertex& v : vs) {
      EXPECT_GE(v.pos.y, 40.0f);
      EXPECT_LE(v.pos.y, 48.0f);
      EXPECT_GE(v.pos.x, 10.0f);
      EXPECT_LE(v.pos.x, 310.0f);
      const std::uint32_t alpha = v.abgr >> 24;
      // Halfway to any other vertex the renderer blends the average of the two straight
      // colours at their average alpha: laid over the panel itself, that may move it by
      // one level at most.
      for (const kit::DrawVertex& w : vs) {
        const int mid_alpha = static_cast<int>((v.abgr >> 24) + (w.abgr >> 24)) / 2;
        for (const int shift : {0, 8, 16}) {
          const int mid = static_cast<int>(((v.abgr >> shift) & 0xff) + ((w.abgr >> shift) & 0xff)) / 2;
          EXPECT_LE(std::abs(mid - grey) * mid_alpha, 255 + 255) << light << " between y " << v.pos.y << " and "
                                                                  << w.pos.y;
        }
      }
      if (v.pos.y > last_y) {
        EXPECT_LE(alpha, alpha_above) << "fainter further down, at y " << v.pos.y;
        alpha_above = alpha;
        last_y = v.pos.y;
      }
    }
    EXPECT_LT(alpha_above, 64u) << light << ": next to nothing at the bottom";
  }
}

}  // namespace
}  // namespace talvane::sidebar::widgets
