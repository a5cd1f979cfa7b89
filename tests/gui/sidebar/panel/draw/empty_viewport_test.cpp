/*
 * Runs the empty viewport's hint in a headless context and checks where it lands and what it
 * paints. One test reads the layout rectangle after the hint; the other paints whole frames and
 * inspects their vertices, switching the global palette flag between them.
 */
#include "sidebar/panel/draw/empty_viewport.hpp"

#include <gtest/gtest.h>

#include "app/create_app.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "ui/kit/headless.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::sidebar::panel {
namespace {

namespace kit = ui::kit;

TEST(EmptyViewport, FirstLineStartsAThirdOfTheWayDown) {
  struct Case {
    float height;
    float gap;
  };
  // 100 / 3 = 33.333 is expected as 33.34375, the nearest multiple of 1/32 (1067 / 32).
  for (const Case c : {Case{900.0f, 300.0f}, Case{100.0f, 33.34375f}}) {
    kit::HeadlessContext h({800.0f, c.height});
    float top = 0.0f;
    h.run_ui([&](kit::Ui& ui) {
      empty_viewport_hint(ui);
      top = ui.min_rect().min.y;
    });
    EXPECT_EQ(top, c.gap) << c.height;
  }
}

// Three lines, one under the other, each centred on the area's middle.
TEST(EmptyViewport, LinesAreCentredAndLookTheSameInBothPalettes) {
  kit::HeadlessContext h({1200.0f, 800.0f});
  app::install_fonts(h.ctx());
  auto frame = [&](bool light) {
    theme::LIGHT.store(light);
    return h.run([](kit::Context& ctx) {
      kit::central_panel(ctx, std::nullopt, [](kit::Ui& ui) { empty_viewport_region(ui); });
    });
  };
  frame(false);  // builds the sizes
  const auto dark = frame(false);
  const auto light = frame(true);
  // Put back before the first ASSERT: a failing one returns from the test at once and would leave
  // the light palette set for later tests in the process.
  theme::LIGHT.store(false);
  ASSERT_EQ(dark.lists.size(), 1u);
  const auto& vs = dark.lists[0].vertices;
  ASSERT_FALSE(vs.empty());
  // Starts from the empty rectangle so that the union covers the vertices alone.
  kit::Rect drawn = kit::Rect::nothing();
  for (const auto& v : vs) drawn = drawn.union_with(kit::Rect{v.pos, v.pos});
  EXPECT_NEAR(drawn.center().x, 600.0f, 2.0f);
  EXPECT_GE(drawn.min.y, 800.0f / 3.0f);
  // Colours: #a0a0a0 for the heading, #606060 for the others, opaque.
  std::set<std::uint32_t> colours;
  for (const auto& v : vs) colours.insert(v.abgr);
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0xffa0a0a0, 0xff606060}));
  ASSERT_EQ(light.lists.size(), 1u);
  EXPECT_EQ(light.lists[0].vertices.size(), vs.size());
  for (std::size_t i = 0; i < vs.size(); ++i) ASSERT_EQ(light.lists[0].vertices[i].abgr, vs[i].abgr);
}

}  // namespace
}  // namespace talvane::sidebar::panel
