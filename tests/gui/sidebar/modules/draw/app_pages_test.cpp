// The Application tab's pages drawn: the Modules page's grid of visibility cells, and
// the buttons of the About and Debug pages and of the Enlarger's Advanced rows.
#include <gtest/gtest.h>

#include "sidebar/controls/draw/kit_area.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/draw/modules_page.hpp"
#include "sidebar/state.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::modules {
namespace {

namespace kit = ui::kit;

struct PageFrame {
  testing::WidgetFrame f;
  SidebarState state;
  bool toggled = false;

  void run() {
    f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0.0f, 0.0f}, {330.0f, 600.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      toggled = module_visibility(area, state);
    });
  }
};

TEST(ModulesPage, ACellShowsAndHidesItsModule) {
  PageFrame p;
  // Rows of 21.25 with 2 between, under a 16.25 caption and 4 of air, 2 from the top; the
  // right cell starts at (330 - 10) / 2 + 10 = 170.
  const float file_grid = 2.0f + 16.25f + 4.0f;
  p.run();
  EXPECT_FALSE(p.toggled);
  p.f.click({40.0f, file_grid + 10.0f}, [&] { p.run(); });
  EXPECT_TRUE(p.toggled);
  EXPECT_EQ(p.state.visible, (std::map<ModuleId, bool>{{ModuleId::input, false}})) << "hidden";
  EXPECT_TRUE(p.state.changed);
  p.f.click({200.0f, file_grid + 10.0f}, [&] { p.run(); });
  EXPECT_FALSE(p.state.visible.at(ModuleId::denoise)) << "the right cell";
  p.f.click({40.0f, file_grid + 10.0f}, [&] { p.run(); });
  EXPECT_TRUE(p.state.visible.at(ModuleId::input)) << "shown again";

  // "File" has five modules in three rows, then 9 of air: "Geometry" has one, at the left.
  const float geometry_grid = file_grid + 3.0f * 21.25f + 4.0f + 9.0f + 16.25f + 4.0f;
  p.f.click({200.0f, geometry_grid + 10.0f}, [&] { p.run(); });
  EXPECT_FALSE(p.toggled) << "the empty right cell";
  p.f.click({40.0f, geometry_grid + 10.0f}, [&] { p.run(); });
  EXPECT_FALSE(p.state.visible.at(ModuleId::crop));
  EXPECT_FALSE(p.state.visible.contains(ModuleId::modules)) << "the page never lists itself";
}

// The button a click on the body's last row records, through a Draw pass (with the
// module's Advanced rows open when `advanced`).
controls::CtlAction clicked_button(ModuleId page, float x, bool advanced = false) {
  testing::WidgetFrame f(true, {800.0f, 2400.0f});
  testing::ModuleFixture m;
  SidebarState sidebar;
  controls::CtlAction action;
  kit::Rect row;
  auto run = [&] {
    f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0.0f, 0.0f}, {330.0f, 2400.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      controls::KitArea a(area);
      controls::Ctl ctl = controls::Ctl::draw(a, {.sidebar = &sidebar, .advanced_shown = advanced});
      EXPECT_FALSE(module_body(page, m.ctx, ctl)) << "a button changes no setting";
      if (ctl.clicked_action.tag != controls::CtlAction::NONE) action = ctl.clicked_action;
      row = area.min_rect();
    });
  };
  run();
  // The buttons are the page's last row, pills side by side from its left.
  f.click({x, row.max.y - 10.0f}, run);
  return action;
}

TEST(AppPages, TheButtonsAskForTheirActions) {
  EXPECT_EQ(clicked_button(ModuleId::about, 30.0f).tag, 21u) << "Profile sources";
  EXPECT_EQ(clicked_button(ModuleId::about, 175.0f).tag, 22u) << "Licence";
  EXPECT_EQ(clicked_button(ModuleId::debug, 30.0f).tag, 19u) << "Color Pattern";
  EXPECT_EQ(clicked_button(ModuleId::debug, 175.0f).tag, 20u) << "Gray Pattern";
  // "Save to calibration DB" closes the Enlarger's Advanced rows and asks the window to
  // fold the filter adjustments into the neutral-filter table.
  EXPECT_EQ(clicked_button(ModuleId::enlarger, 30.0f, true).tag, 18u);
  EXPECT_EQ(clicked_button(ModuleId::enlarger, 30.0f, false).tag, controls::CtlAction::NONE) << "closed: the pill";
}

}  // namespace
}  // namespace talvane::sidebar::modules
