/*
 * Runs the three-cell value editor and the segmented pickers through simulated frames. Input is
 * set on the frame helper, the next frame lets the widget react, and the tests then look at the
 * edited value, the reported change or the painted vertices. Pointer positions and expected focus
 * rings mostly come from the widgets' own layout functions, so layout and interaction are checked
 * against each other. The last test draws the pickers through their callers and tells them apart
 * by background grey.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sidebar/state.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/widgets/control_rows.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "sidebar/widgets/segmented.hpp"
#include "sidebar/widgets/triple.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets {
namespace {

namespace kit = ui::kit;
using segmented::GroupKind;
using testing::WidgetFrame;

TEST(Triple, CellsTakeHalfTheContent) {
  WidgetFrame f;
  const auto cells = triple::cells(0.0f, 320.0f, 16.0f);
  for (const kit::Rect& c : cells) {
    // Three cells of 52 and two gaps of 2 fill 160 points, the right half of the content, which is
    // why the last cell ends at 320.
    EXPECT_FLOAT_EQ(c.width(), 52.0f) << "(320 x 0.5 - 4) / 3";
    EXPECT_FLOAT_EQ(c.height(), 30.0f);
  }
  EXPECT_FLOAT_EQ(cells[2].max.x, 320.0f);
  EXPECT_FLOAT_EQ(cells[1].min.x - cells[0].max.x, 2.0f);
}

TEST(Triple, DraggingACellMovesItsValue) {
  WidgetFrame f;
  std::array<float, 3> values{0.1f, 0.5f, 0.9f};
  std::vector<bool> changed;
  // The array lives outside the frame because show edits it in place; a frame only passes on the
  // input set before it.
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0, 0}, {352, 32}}, kit::Layout::top_down());
      changed.push_back(triple::show(area, "Core", values));
    });
  };
  // The row pads 16 at the left and 1 at the right: content 16..351, the first cell's centre near 210.
  const float x = triple::cells(16.0f, 351.0f, 16.0f)[0].center().x;
  f.h.move_pointer({x, 16});
  frame();
  f.h.press();
  frame();
  f.h.move_pointer({x + 10, 16});
  frame();  // past the drag distance: the drag starts with this frame's 10 points
  f.h.move_pointer({x + 25, 16});
  frame();
  // A point of travel is worth 0.01, so 25 points from the press add 0.25.
  EXPECT_NEAR(values[0], 0.1f + 0.25f, 1e-5f);
  f.h.move_pointer({x - 25, 16});
  frame();
  // The pointer is now 25 points left of the press, and the value follows that total and not the
  // path: 0.1 - 0.25 = -0.15.
  EXPECT_NEAR(values[0], 0.1f - 0.25f, 1e-5f) << "a value may go negative";
  frame();  // held still: still a change
  EXPECT_TRUE(changed.back());
  EXPECT_EQ(values[1], 0.5f);
  f.h.release();
  frame();
  EXPECT_FALSE(changed.back());
}

// Moved a point per frame, a cell takes the whole way from the press, the points before
// the drag was recognised included: 50 to the right raise the middle value by 0.5, 150 to
// the left take 1.0 to -0.5.
TEST(Triple, ADragInSmallStepsKeepsItsWholeTravel) {
  struct Case {
    float start;
    int points;
    float end;
  };
  // The starts and ends also show that a cell is not held to 0..1: 2.0 rises to 2.5, and 1.0 falls
  // below zero.
  for (const Case c : {Case{2.0f, 50, 2.5f}, Case{1.0f, -150, -0.5f}}) {
    WidgetFrame f;
    std::array<float, 3> values{0.0f, c.start, 0.0f};
    auto frame = [&] {
      f.frame([&](kit::Ui& ui) {
        kit::Ui area = ui.child({{0, 0}, {352, 32}}, kit::Layout::top_down());
        triple::show(area, "Core", values);
      });
    };
    const float x = triple::cells(16.0f, 351.0f, 16.0f)[1].center().x;
    f.h.move_pointer({x, 16});
    frame();
    f.h.press();
    frame();
    const int step = c.points > 0 ? 1 : -1;
    // The bound is one step past the target so that the target itself gets a frame: for -150 the
    // loop runs from -1 to -150 and stops at -151.
    for (int moved = step; moved != c.points + step; moved += step) {
      f.h.move_pointer({x + static_cast<float>(moved), 16});
      frame();
    }
    f.h.release();
    frame();
    EXPECT_NEAR(values[1], c.end, 1e-4f) << c.points;
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
  }
}

// Tab walks the three cells of a triple, ringing each in turn.
TEST(Triple, TabReachesEachCell) {
  WidgetFrame f;
  const kit::Color32 ring = kit::Color32::from_rgb(255, 0, 255);
  // A magenta that stands out from the widget's own colours lets the ring be found among the
  // painted vertices by colour alone.
  f.mark_focus_ring(ring);
  std::array<float, 3> values{0.1f, 0.5f, 0.9f};
  std::vector<kit::DrawVertex> painted;
  auto frame = [&] {
    painted = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0, 0}, {352, 32}}, kit::Layout::top_down());
      triple::show(area, "Core", values);
    });
  };
  // One frame has to run before the first Tab, so that the cells exist for the focus to move to.
  frame();
  const auto cells = triple::cells(16.0f, 351.0f, 16.0f);
  for (const kit::Rect& cell : cells) {
    f.tap(kit::Key::Tab, frame);
    EXPECT_TRUE(testing::rings(testing::bounds_of(painted, ring), cell)) << cell.min.x;
  }
  f.tap(kit::Key::Space, frame);
  EXPECT_EQ(values, (std::array<float, 3>{0.1f, 0.5f, 0.9f})) << "a cell is edited by dragging only";
}

TEST(Segmented, Measurements) {
  WidgetFrame f;
  f.frame([](kit::Ui& ui) {
    const std::vector<std::string_view> seven{"1:1", "4:5", "3:2", "16:9", "2:3", "5:4", "Free"};
    // Seven options in four columns need two rows of 24, and the padding of 4 above and below adds
    // 8.
    const segmented::PickerGroup grid{GroupKind::ChipGrid, 4, std::nullopt, seven};
    EXPECT_EQ(segmented::measure(grid, ui).y, 56.0f) << "2 x 4 + 2 x 24";
    const segmented::PickerGroup column{GroupKind::ChipGrid, 0, std::nullopt, seven};
    EXPECT_EQ(segmented::measure(column, ui).y, 8.0f + 7.0f * 24.0f) << "columns 0: one column";

    // Text widths are measured in the same context at size 12, so the expected width follows the
    // font instead of fixed numbers.
    const float a = text::galley_sized(ui.ctx(), "Fast", 12.0f), b = text::galley_sized(ui.ctx(), "Exact", 12.0f);
    const segmented::PickerGroup row{GroupKind::Row, 0, std::nullopt, {"Fast", "Exact"}};
    // The frame takes 2 at each side and the gap between cells another 2; each cell is its text
    // plus 16.
    EXPECT_FLOAT_EQ(segmented::measure(row, ui).x, 2 + (a + 16) + 2 + (b + 16) + 2);
    EXPECT_EQ(segmented::measure(row, ui).y, 30.0f);
    EXPECT_EQ(segmented::measure({GroupKind::Head, 0, std::nullopt, {"Fast", "Exact"}}, ui).y, 28.0f);
    // The third field sets the group's width outright, so the labels do not count here.
    EXPECT_EQ(segmented::measure({GroupKind::Row1, 0, 120.0f, {"Fast", "Exact"}}, ui).x, 120.0f);
    // Without options only the padding of 2 at each side is left, while the height stays that of a
    // row.
    EXPECT_EQ(segmented::measure({GroupKind::Row, 0, std::nullopt, {}}, ui), (kit::Vec2{4.0f, 30.0f}));
  });
}

TEST(Segmented, GridCellsAndTheirCorners) {
  WidgetFrame f;
  // Seven cells in three columns fill rows of 3, 3 and 1, and the height of 80 is 3 x 24 + 8. Cell
  // 6 is therefore alone in the last row.
  const segmented::PickerGroup g{GroupKind::ChipGrid, 3, std::nullopt, {"a", "b", "c", "d", "e", "f", "g"}};
  const auto cells = segmented::layout_cells(g, {{0, 0}, {308, 80}});
  ASSERT_EQ(cells.size(), 7u);
  EXPECT_FLOAT_EQ(cells[0].rect.width(), 100.0f) << "(308 - 8) / 3";
  EXPECT_EQ(cells[6].rect.min, (kit::Vec2{4.0f, 4.0f + 2.0f * 24.0f}));
  const std::uint8_t outer = 12, inner = 6;  // max(16 - 4, 6) and 6
  // The corners are given as top left, top right, bottom left, bottom right. Only a corner that
  // touches the group's own corner gets the larger radius.
  EXPECT_EQ(cells[0].radius, (kit::CornerRadius{outer, inner, inner, inner}));
  EXPECT_EQ(cells[2].radius, (kit::CornerRadius{inner, outer, inner, inner}));
  // Cell 5 ends the middle row, so it touches the right side but no corner of the group.
  EXPECT_EQ(cells[5].radius, kit::CornerRadius::same(inner));
  // Cell 6 takes the bottom left corner. No cell reaches the bottom right one, and cell 6 does not
  // get a large radius there in its place.
  EXPECT_EQ(cells[6].radius, (kit::CornerRadius{inner, inner, outer, inner}));
  const auto one_row = segmented::layout_cells({GroupKind::Row, 0, std::nullopt, {"a", "b"}}, {{0, 0}, {200, 30}});
  EXPECT_EQ(one_row[0].radius, (kit::CornerRadius{13, 13, 13, 13}));
}

TEST(Segmented, ClicksChooseEvenWhenFaded) {
  // Opacity 0 makes the group invisible but must not switch off its input.
  for (const float opacity : {1.0f, 0.0f}) {
    WidgetFrame f;
    std::uint64_t selected = 0;
    std::vector<bool> changed;
    auto frame = [&] {
      f.frame([&](kit::Ui& ui) {
        ui.multiply_opacity(opacity);
        // The choice is written back through this field into the variable outside, so the next
        // frame starts from it.
        const segmented::Segmented s{.group = {GroupKind::Row, 0, std::nullopt, {"One", "Two"}}, .selected = selected};
        changed.push_back(segmented::show(s, ui, {{0, 0}, {200, 30}}).changed);
      });
    };
    f.click({150, 15}, frame);
    EXPECT_EQ(selected, 1u);
    EXPECT_TRUE(changed.back());
    f.click({150, 15}, frame);
    EXPECT_FALSE(changed.back()) << "the chosen cell again: no change";
  }
}

// Every kind of group is reached cell by cell by Tab, which rings the focused cell;
// Space or Enter picks it.
TEST(Segmented, TheKeyboardReachesAndPicksEveryCell) {
  for (const GroupKind kind : {GroupKind::Row, GroupKind::Head, GroupKind::ChipGrid}) {
    WidgetFrame f;
    const kit::Color32 ring = kit::Color32::from_rgb(255, 0, 255);
    f.mark_focus_ring(ring);
    // The column count of 2 matters to the chip grid, which puts the third option on a second row;
    // Tab still goes on from the second cell to the third.
    const segmented::PickerGroup group{kind, 2, std::nullopt, {"One", "Two", "Three"}};
    const kit::Rect rect{{10, 10}, {310, 70}};
    std::uint64_t selected = 0;
    std::vector<bool> changed;
    std::vector<kit::DrawVertex> painted;
    auto frame = [&] {
      painted = f.frame([&](kit::Ui& ui) {
        changed.push_back(segmented::show({.group = group, .selected = selected}, ui, rect).changed);
      });
    };
    const auto cells = segmented::layout_cells(group, rect);
    const auto ringed = [&](std::size_t i) { return testing::rings(testing::bounds_of(painted, ring), cells[i].rect); };
    frame();
    EXPECT_FALSE(testing::painted(painted, ring));
    f.tap(kit::Key::Tab, frame);
    EXPECT_TRUE(ringed(0)) << static_cast<int>(kind);
    f.tap(kit::Key::Tab, frame);
    EXPECT_TRUE(ringed(1)) << static_cast<int>(kind);
    // The key goes down and up in separate frames, so that the last entry of changed belongs to
    // the frame of the press, where the pick must already have happened.
    f.h.key_down(kit::Key::Space);
    frame();
    EXPECT_EQ(selected, 1u) << static_cast<int>(kind);
    EXPECT_TRUE(changed.back());
    f.h.key_up(kit::Key::Space);
    frame();
    // Picking leaves the focus where it was: one more Tab moves on from the second cell to the
    // third.
    f.tap(kit::Key::Tab, frame);
    f.tap(kit::Key::Enter, frame);
    EXPECT_EQ(selected, 2u) << static_cast<int>(kind);
    EXPECT_TRUE(ringed(2)) << static_cast<int>(kind);
  }
}

TEST(Segmented, TwoGroupsWithoutIdsKeepApart) {
  WidgetFrame f;
  std::uint64_t a = 0, b = 0;
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      // Both groups share kind and labels and differ only in their rectangles, so nothing but
      // place or order can separate their state. The click at y 55 falls in the second one, which
      // spans 40 to 70.
      const segmented::PickerGroup group{GroupKind::Row, 0, std::nullopt, {"x", "y"}};
      segmented::show({.group = group, .selected = a}, ui, {{0, 0}, {200, 30}});
      segmented::show({.group = group, .selected = b}, ui, {{0, 40}, {200, 70}});
    });
  };
  f.click({150, 55}, frame);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
}

// Each caller of a picker group sets it on its own well: plain choice rows on the
// lightest, the row that rides a switch and the header pickers on darker ones, chip
// grids on the pale one.
TEST(Segmented, EachCallerDrawsItsOwnWell) {
  testing::ModuleFixture fx;
  const SidebarState state;
  const module_header::HeadSpec header =
      module_header::head_items(module_header::describe_module(settings::ModuleId::export_, fx.ctx, true), {}, state);
  const std::vector<std::string_view> options{"One", "Two", "Three"};
  std::uint64_t selected = 0;
  bool on = true;
  // The greys of the well that a caller is expected to paint in the light and in the dark palette.
  struct Case {
    std::string_view caller;
    std::function<void(kit::Ui&)> draw;
    std::uint8_t light, dark;
  };
  const std::vector<Case> cases{
      {"choice row", [&](kit::Ui& ui) { rows::choice_row(ui, "Mode", options, {}, selected); }, 0xe9, 0x1f},
      {"switch and picker row",
       [&](kit::Ui& ui) { rows::switch_choice_row(ui, "Recovery", on, options, selected, 1.0f, 1.0f); }, 0xe4, 0x30},
      {"module header picker", [&](kit::Ui& ui) { module_header::show(header, ui); }, 0xe4, 0x26},
      {"chip grid", [&](kit::Ui& ui) { rows::choice_grid_row(ui, "", 3, options, {}, 0, selected); }, 0xf5, 0x1f},
  };
  // The distinct well greys of each palette. The dark list has three entries for four callers, as
  // the choice row and the chip grid share 0x1f.
  const std::uint8_t all_light[] = {0xe9, 0xe4, 0xf5}, all_dark[] = {0x1f, 0x30, 0x26};
  for (const bool light : {true, false}) {
    for (const Case& c : cases) {
      WidgetFrame f(light, {400.0f, 200.0f});
      const auto painted = f.frame([&](kit::Ui& ui) {
        ui.set_item_spacing({0.0f, 0.0f});
        c.draw(ui);
      });
      const std::uint8_t want = light ? c.light : c.dark;
      const std::span<const std::uint8_t> wells = light ? std::span<const std::uint8_t>(all_light) : all_dark;
      for (const std::uint8_t g : wells) {
        // #262626 is also a control row's own ground in the dark palette.
        if (!light && g == 0x26 && want != 0x26) continue;
        // The check works both ways: a caller's own grey must appear and the others must not. In
        // the light palette the chip grid has to paint 0xf5 and neither 0xe9 nor 0xe4.
        EXPECT_EQ(testing::painted(painted, kit::Color32::from_gray(g)), g == want)
            << c.caller << (light ? " light" : " dark") << " well #" << std::hex << int{g};
      }
    }
  }
}

}  // namespace
}  // namespace talvane::sidebar::widgets
