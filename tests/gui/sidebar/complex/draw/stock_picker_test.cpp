#include "sidebar/complex/draw/stock_picker.hpp"

#include <gtest/gtest.h>

#include "support/widget_frame.hpp"

namespace talvane::sidebar::complex {
namespace {

namespace kit = ui::kit;

struct PickerFrame {
  testing::WidgetFrame f{true};
  std::vector<StockColumn> columns = balance_columns(stock_groups(true), 2);
  std::uint64_t selected = 0;
  bool clicked = false;
  kit::Rect used;
  std::vector<kit::DrawVertex> painted;

  void run(float width = 316.0f) {
    painted = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0.0f, 0.0f}, {width, 600.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      clicked = stock_picker(area, controls::ControlId{17, 1}, columns, selected);
      used = area.min_rect();
    });
  }
};

TEST(StockPickerDraw, AClickPicksTheItemsRunningIndex) {
  PickerFrame p;
  // Prints in two columns: [Kodak Pro 3, Kodak Consumer 2] and [Kodak Cine 2, Fujifilm 1].
  // Column 1 starts at (316 + 8) / 2 = 162; its first well is under a 17-point caption,
  // items 26 high from 2 + 17 + 3.
  p.run();
  EXPECT_FLOAT_EQ(p.used.height(), 17.0f + 6.0f + 3.0f * 26.0f + 2.0f + 8.0f + 17.0f + 6.0f + 2.0f * 26.0f + 1.0f)
      << "the tallest column";
  const float first_item = 2.0f + 17.0f + 3.0f + 13.0f;
  p.f.click({200.0f, first_item + 27.0f}, [&] { p.run(); });
  EXPECT_TRUE(p.clicked);
  EXPECT_EQ(p.selected, 6u) << "Kodak Cine's second stock follows the five of the first column";
  // The highlight follows from the next frame: the selected item's white ground.
  p.run();
  const kit::Rect white = testing::bounds_of(p.painted, kit::kWhite);
  EXPECT_NEAR(white.min.x, 165.0f, 0.6f);
  EXPECT_NEAR(white.min.y, first_item + 14.0f, 0.6f);
  p.f.click({200.0f, first_item + 27.0f}, [&] { p.run(); });
  EXPECT_TRUE(p.clicked) << "clicking the selected item still reports";
}

TEST(StockPickerDraw, NoColumnsAndAnIndexPastTheItems) {
  PickerFrame p;
  p.columns.clear();
  p.run();
  EXPECT_FALSE(p.clicked);
  EXPECT_EQ(p.used.height(), 0.0f);
  p.columns = balance_columns(stock_groups(true), 2);
  p.selected = 99;
  p.run();
  EXPECT_FALSE(testing::painted(p.painted, kit::kWhite)) << "nothing highlighted";
  EXPECT_EQ(p.selected, 99u);
}

}  // namespace
}  // namespace talvane::sidebar::complex
