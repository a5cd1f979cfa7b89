/*
 * Pins down where the contact sheet's bars, menus, pictures and chips land, what their texts say,
 * and how clicks change the selection. Most checks hand literal numbers to a free function and
 * compare the returned value, so nothing is drawn. The click and menu tests differ: a SheetView
 * passes from call to call, and the selection, anchor and menu left by one step are the start of
 * the next, so their statements cannot be reordered. Floats are mostly compared exactly, with a
 * tolerance where rounding is expected, as with 1/6.
 */
#include "sidebar/contact_sheet/geometry.hpp"

#include <gtest/gtest.h>

#include "sidebar/contact_sheet/demo_sheet.hpp"

namespace talvane::sidebar::contact_sheet {
namespace {

using sheet::LensAny;
using sheet::LensUnknown;

TEST(SheetGeometry, ActionBarRowsAndStars) {
  // A count of 0 takes no height, while 1 and 7 both take 98: the 90-point bar plus 8 under it.
  EXPECT_EQ(foot_h(0), 0.0f);
  EXPECT_EQ(foot_h(1), 98.0f);
  EXPECT_EQ(foot_h(7), 98.0f);

  // Going 8 points in from 100, 480 and 900 gives the bar, and 8 more gives the inner edges 116
  // and 464 and the first line at 810. That line is 34 tall, so its middle c1 is 827, and y2
  // follows 6 points below it at 850.
  const BarGeometry g = bar_geometry(100.0f, 480.0f, 900.0f, 3);
  EXPECT_EQ(g.bar, (SheetRect{108.0f, 802.0f, 472.0f, 892.0f})) << "90 tall, card_pad in from the sides and foot";
  EXPECT_EQ(g.inner_left, 116.0f);
  EXPECT_EQ(g.inner_right, 464.0f);
  EXPECT_EQ(g.y1, 810.0f);
  EXPECT_EQ(g.c1, 827.0f);
  EXPECT_EQ(g.y2, 850.0f);
  EXPECT_EQ(g.strip, (SheetRect{116.0f, 810.0f, 236.0f, 844.0f})) << "a strip of 120 points";
  EXPECT_EQ(g.star_x(0), 136.0f);
  EXPECT_EQ(g.star_x(4), 216.0f);

  // Stars are 20 points apart from the strip's left padding on.
  struct Case {
    float x;
    std::size_t star;
  } cases[] = {{116.0f, 0}, {127.9f, 0}, {128.0f, 0}, {148.0f, 1}, {177.0f, 2}, {187.0f, 2},
               {188.0f, 3}, {224.0f, 4}, {235.9f, 4}, {std::nanf(""), 0}};
  // The results fit (x - 128) / 20 rounded down and held to 0..4: 187 gives 2.95 and so star 2,
  // while 235.9 would give 5 and is held at 4. NaN needs its own answer, because converting it to
  // an integer is undefined in C++.
  for (const Case& c : cases) EXPECT_EQ(hovered_star(c.x, g.strip), c.star) << c.x;
}

TEST(SheetGeometry, LensMenuHangsUnderItsChipInsideThePanel) {
  const SheetRect panel{0.0f, 0.0f, 380.0f, 900.0f};
  // The menu starts 4 points under the chip, at 132. The first row comes 6 + 22 points lower, at
  // 160, and rows are 32 tall but 34 apart, which leaves 2 points between them.
  const LensMenuGeometry five = lens_menu_geometry(panel, SheetRect{20.0f, 100.0f, 120.0f, 128.0f}, 5);
  EXPECT_EQ(five.menu, (SheetRect{20.0f, 132.0f, 234.0f, 336.0f})) << "2 x 6 + 22 + 5 x 34 = 204 tall";
  ASSERT_EQ(five.rows.size(), 5u);
  EXPECT_EQ(five.rows[0], (SheetRect{26.0f, 160.0f, 228.0f, 192.0f}));
  EXPECT_EQ(five.rows[4].top, 160.0f + 4 * 34.0f);

  // From 300 the 214-point menu would end at 514, past the limit 380 - 8 = 372, so it starts at
  // 158 instead.
  const LensMenuGeometry right = lens_menu_geometry(panel, SheetRect{300.0f, 100.0f, 360.0f, 128.0f}, 2);
  EXPECT_EQ(right.menu.right, 372.0f) << "pulled left to end card_pad inside";
  // Two rows make 12 + 22 + 68 = 102 points. Hung at 882 the menu would end at 984, so it moves up
  // to 790 and covers its chip.
  const LensMenuGeometry low = lens_menu_geometry(panel, SheetRect{20.0f, 850.0f, 120.0f, 878.0f}, 2);
  EXPECT_EQ(low.menu.bottom, 892.0f) << "pulled up";
  // Without a chip rectangle the menu still gets a place, with the same bottom limit.
  const LensMenuGeometry none = lens_menu_geometry(panel, std::nullopt, 3);
  EXPECT_EQ(none.menu.left, 0.0f);
  EXPECT_EQ(none.menu.bottom, 892.0f);
  const LensMenuGeometry left = lens_menu_geometry({100.0f, 0.0f, 480.0f, 900.0f}, SheetRect{40.0f, 10.0f, 90.0f, 20.0f}, 1);
  EXPECT_EQ(left.menu.left, 40.0f) << "never pushed right";
}

TEST(SheetGeometry, CellMenuSizeAndPull) {
  // Both heights fit 243 plus twice the argument.
  EXPECT_EQ(cell_menu_height(1.0f), 245.0f);
  EXPECT_EQ(cell_menu_height(0.5f), 244.0f);
  const SheetRect box{10.0f, 20.0f, 170.0f, 126.0f};
  // The menu opens at the cell's left edge and at its vertical middle, (20 + 126) / 2 = 73.
  EXPECT_EQ(cell_menu_rect(box, 1000.0f, 1000.0f, 1.0f), (SheetRect{10.0f, 73.0f, 250.0f, 318.0f}));
  // Left alone, this menu would reach 540 across and 753 + 245 = 998 down, so both far edges are
  // brought back to the 500 by 800 area.
  const SheetRect pulled = cell_menu_rect({300.0f, 700.0f, 460.0f, 806.0f}, 500.0f, 800.0f, 1.0f);
  EXPECT_EQ(pulled.right, 500.0f);
  EXPECT_EQ(pulled.bottom, 800.0f);
  const SheetRect over = cell_menu_rect({-50.0f, -200.0f, 110.0f, -94.0f}, 500.0f, 800.0f, 1.0f);
  EXPECT_EQ(over.left, -50.0f) << "not pushed back at the left";
  EXPECT_EQ(over.top, -147.0f);
}

TEST(SheetGeometry, PictureFitAndCrop) {
  const SheetRect cell{0.0f, 0.0f, 150.0f, 200.0f};
  EXPECT_EQ(picture_box(cell), (SheetRect{0.0f, 0.0f, 150.0f, 100.0f}));
  struct Case {
    // Width, then height. A missing size or a zero width gives no usable ratio and falls back to
    // Wide.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;
    PictureShape shape;
    float width;
  } cases[] = {{std::pair{3000u, 2000u}, PictureShape::Wide, 150.0f},
               {std::pair{2000u, 2000u}, PictureShape::Square, 100.5f},
               {std::pair{2000u, 3000u}, PictureShape::Portrait, 66.0f},
               {std::pair{1100u, 1000u}, PictureShape::Square, 100.5f},
               {std::pair{910u, 1000u}, PictureShape::Square, 100.5f},
               {std::pair{909u, 1000u}, PictureShape::Portrait, 66.0f},
               {std::nullopt, PictureShape::Wide, 150.0f},
               {std::pair{0u, 1000u}, PictureShape::Wide, 150.0f}};
  // The limits fit a width / height of 1.1 and its inverse: 910 x 1000 is still Square, but 909 x
  // 1000 lies just under 1 / 1.1 = 0.90909 and turns Portrait. Only the width narrows, so Square
  // spans 24.75 to 125.25.
  for (const Case& c : cases) {
    EXPECT_EQ(picture_shape(c.tile), c.shape);
    const SheetRect r = picture_rect(cell, c.shape);
    EXPECT_NEAR(r.width(), c.width, 1e-3f);
    EXPECT_NEAR((r.left + r.right) / 2.0f, 75.0f, 1e-3f) << "centred";
    EXPECT_EQ(r.height(), 100.0f);
  }
  // Cropped from the centre only where the aspects differ, never past 0..1.
  EXPECT_EQ(cover_uv({0.0f, 0.0f, 150.0f, 100.0f}, 3000, 2000), (SheetRect{0.0f, 0.0f, 1.0f, 1.0f}));
  // A square image in a 1.5 box fills the width and shows 1 / 1.5 = 2/3 of its height, so 1/6 is
  // cut at the top and at the bottom.
  const SheetRect square_in_wide = cover_uv({0.0f, 0.0f, 150.0f, 100.0f}, 2000, 2000);
  EXPECT_EQ(square_in_wide.left, 0.0f);
  EXPECT_NEAR(square_in_wide.top, 1.0f / 6.0f, 1e-6f);
  EXPECT_NEAR(square_in_wide.bottom, 5.0f / 6.0f, 1e-6f);
  // The box ratio 0.66 is slightly under the image's 0.667, so about 0.005 is cut from each side.
  const SheetRect portrait = cover_uv({0.0f, 0.0f, 66.0f, 100.0f}, 2000, 3000);
  EXPECT_GE(portrait.left, 0.0f);
  EXPECT_LE(portrait.right, 1.0f);
  // With a zero width in the box or the image there is no ratio to compare, and the whole image is
  // used.
  EXPECT_EQ(cover_uv({0.0f, 0.0f, 0.0f, 100.0f}, 2000, 3000), (SheetRect{0.0f, 0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(cover_uv({0.0f, 0.0f, 10.0f, 10.0f}, 0, 3000), (SheetRect{0.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(SheetGeometry, FilterChipsAndTheirRows) {
  struct Label {
    std::uint8_t low, high;
    std::string text;
  } labels[] = {{0, 5, "Any"}, {3, 3, "3"}, {0, 0, "0"}, {2, 5, "2 \u2013 5"}};
  // Equal ends collapse to one number. 0 to 0 is a real limit, unlike the full range 0 to 5.
  for (const Label& l : labels) EXPECT_EQ(rating_label(l.low, l.high), l.text);
  EXPECT_EQ(lens_label(LensAny{}), "Any lens");
  EXPECT_EQ(lens_label(LensUnknown{}), "Unknown");
  EXPECT_EQ(lens_label(std::string("XF 56mm f/1.2")), "XF 56mm f/1.2");

  sheet::SheetFilter f;
  // Only the low end is set, so the last label below also shows that the high end defaults to 5.
  f.rating_low = 2;
  f.lens = std::string("XF 16-55mm");
  const std::vector<Chip> chips = filter_chips(f);
  ASSERT_EQ(chips.size(), 5u);
  EXPECT_EQ(chips[2].look, sheet::LookFilter::Edited);
  EXPECT_EQ(chips[2].icon, "sparkle");
  EXPECT_EQ(chips[3].kind, Chip::Kind::Lens);
  EXPECT_EQ(chips[3].label, "XF 16-55mm");
  EXPECT_EQ(chips[4].label, "2 \u2013 5");

  // Chips are 28 tall with gaps of 6 both ways. Three of 60 end at 192 and fit; the 300 one takes
  // the line at 34, the 50 one goes to 68, and 68 + 28 = 96 is the height.
  const ChipRows rows = chip_rows({60.0f, 60.0f, 60.0f, 300.0f, 50.0f}, 200.0f);
  const std::vector<std::pair<float, float>> want = {{0, 0}, {66, 0}, {132, 0}, {0, 34}, {0, 68}};
  EXPECT_EQ(rows.offsets, want) << "a chip that does not fit wraps; one wider than the row sits alone";
  EXPECT_EQ(rows.height, 96.0f);
  EXPECT_EQ(chip_rows({}, 200.0f).height, 28.0f);

  // The sums are 74 and 64. A missing second argument counts as 28, and the last part is 28 for a
  // third argument of 0 but 18 for 1.
  EXPECT_EQ(folder_head_h(8.0f, 28.0f, 0), 8.0f + 28.0f + 4.0f + 6.0f + 28.0f);
  EXPECT_EQ(folder_head_h(8.0f, std::nullopt, 1), 8.0f + 28.0f + 4.0f + 6.0f + 18.0f);
}

TEST(SheetGeometry, TextsOfHeadsAndCells) {
  EXPECT_EQ(crumb_items("/mnt/photos/2024/july/riverside"),
            (std::vector<std::string>{"\u2026", "2024", "july", "riverside"}));
  // Dot parts are dropped, not resolved: resolving them would lose "photos" as well.
  EXPECT_EQ(crumb_items("/mnt/./photos/../x"), (std::vector<std::string>{"mnt", "photos", "x"}));
  EXPECT_EQ(crumb_items("/a/b/c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(crumb_items("/a/\xff"), (std::vector<std::string>{"a", "\uFFFD"})) << "lossy, not dropped";

  struct Stem {
    const char* path;
    const char* caption;
  } stems[] = {{"/x/IMG_0001.CR3", "IMG_0001"}, {"/x/archive.tar.gz", "archive.tar"}, {"/x/.hidden", ".hidden"},
               {"/x/\xc3(.RAF", ""}, {"/x/caf\xc3\xa9.NEF", "caf\xc3\xa9"}};
  // Only the last suffix goes, and a leading dot does not start one. In the fourth path C3 lacks
  // its continuation byte, so the caption is empty, where crumb_items would put in a replacement
  // character.
  for (const Stem& s : stems) EXPECT_EQ(caption_stem(s.path), s.caption) << s.path;
  EXPECT_EQ(folder_name("/Volumes/Jul_04"), "Jul_04");
  EXPECT_EQ(folder_name("/Volumes/Jul_04/"), "");
  EXPECT_EQ(folder_name("/Volumes/\xed\xa0\x80"), "") << "a surrogate is not UTF-8";

  // Ten points a character, whole UTF-8 characters.
  auto measure = [](std::string_view t) {
    float n = 0.0f;
    // Bytes of the form 10xxxxxx continue a character and add nothing, so the three-byte ellipsis
    // measures 10 like a letter.
    for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 10.0f : 0.0f;
    return n;
  };
  EXPECT_EQ(elide_with("IMG_0001", 80.0f, measure), "IMG_0001");
  // Seven characters and the ellipsis make exactly 80. At 9 points not even the ellipsis fits, so
  // nothing is returned.
  EXPECT_EQ(elide_with("IMG_12345678", 80.0f, measure), "IMG_123\u2026");
  EXPECT_EQ(elide_with("IMG_12345678", 9.0f, measure), "");
  EXPECT_EQ(elide_with("abc\xc3\xa9\xc3\xa9", 40.0f, measure), "abc\u2026") << "drops the last character whole";
  EXPECT_EQ(elide_with("", 0.0f, measure), "");
}

TEST(SheetGeometry, ClicksOnCells) {
  // Ranges follow positions in this list, not entry numbers.
  const std::vector<std::size_t> order = {6, 7, 8, 0, 1, 2};
  SheetView v;
  v.selection = {1};
  // The last two arguments are shift and command.
  click_selection(v, 8, order, true, false);
  EXPECT_EQ(v.selection, (std::set<std::size_t>{1, 8})) << "shift with no anchor adds the entry alone";
  EXPECT_FALSE(v.anchor);

  click_selection(v, 1, order, false, false);
  EXPECT_EQ(v.selection, (std::set<std::size_t>{1}));
  EXPECT_EQ(v.anchor, 1u);
  // Entry 5 is outside the order. It survives the next click, which shows that shift adds the
  // range 7, 8, 0, 1 to the selection and does not replace it.
  v.selection.insert(5);
  click_selection(v, 7, order, true, false);
  EXPECT_EQ(v.selection, (std::set<std::size_t>{1, 5, 7, 8, 0})) << "the grid's order from 7 to 1";
  EXPECT_EQ(v.anchor, 1u);
  click_selection(v, 42, order, true, false);
  EXPECT_EQ(v.selection.size(), 5u) << "an entry not in the order changes nothing";

  click_selection(v, 7, order, false, true);
  EXPECT_FALSE(v.selection.contains(7));
  EXPECT_EQ(v.anchor, 7u) << "a command click on a member removes it and still moves the anchor";
  click_selection(v, 7, order, false, true);
  EXPECT_TRUE(v.selection.contains(7));

  secondary_click(v, 7, {1, 2, 3, 4});
  EXPECT_EQ(v.selection.size(), 5u) << "a selected entry keeps the selection for the menu";
  ASSERT_TRUE(v.menu);
  EXPECT_EQ(v.menu->first, 7u);
  // An unselected entry empties the selection and does not join it, but it does take the anchor
  // and the menu.
  secondary_click(v, 2, {1, 2, 3, 4});
  EXPECT_TRUE(v.selection.empty());
  EXPECT_EQ(v.anchor, 2u);
  EXPECT_EQ(v.menu->first, 2u);

  // The second argument counts stars from 0, so star 2 stands for a rating of 3.
  EXPECT_EQ(star_click(3, 2), 0) << "the held rating clears";
  EXPECT_EQ(star_click(3, 3), 4);
  EXPECT_EQ(star_click(0, 0), 1);
}

TEST(SheetGeometry, CellMenuRows) {
  DemoSheet d = demo_sheet();  // looks on 0, 3, 6, 9 and 12 (empty ones)
  SheetView& v = d.view;
  v.menu.emplace(1, SheetRect{});
  auto rows = menu_rows(v, d.sheet, false);
  EXPECT_FALSE(rows[0].disabled);
  EXPECT_FALSE(rows[1].disabled);
  EXPECT_TRUE(rows[3].disabled) << "no stored look";
  EXPECT_EQ(rows[2].hint, "from the open frame");
  EXPECT_EQ(rows[4].hint, "");
  EXPECT_EQ(rows[5].hint, "");
  EXPECT_TRUE(rows[5].danger);
  EXPECT_EQ(std::get<action::Open>(rows[0].action).index, 1u);
  EXPECT_EQ(menu_rows(v, d.sheet, true)[2].hint, "");

  // The menu is still on entry 1, yet the rows act on the selection, which lacks it. Looks on 0
  // and 3 give the "2 edited" hint.
  v.selection = {0, 2, 3};
  rows = menu_rows(v, d.sheet, true);
  EXPECT_TRUE(rows[0].disabled);
  EXPECT_TRUE(rows[1].disabled);
  EXPECT_EQ(rows[2].hint, "3 frames");
  EXPECT_FALSE(rows[3].disabled) << "a stored look with no settings counts as edited";
  EXPECT_EQ(rows[3].hint, "2 edited");
  EXPECT_EQ(rows[4].hint, "3 frames");
  EXPECT_EQ(std::get<action::Trash>(rows[5].action).indices, (std::vector<std::size_t>{0, 2, 3}));

  // Of these only entry 0 has a look; 40 adds to the frame count but not to the edited count.
  v.selection = {0, 1, 40};
  rows = menu_rows(v, d.sheet, false);
  EXPECT_FALSE(rows[3].disabled);
  EXPECT_EQ(rows[3].hint, "") << "one edited: enabled, no hint; an index past the entries still counts in n";
  EXPECT_EQ(rows[4].hint, "3 frames");
}

}  // namespace
}  // namespace talvane::sidebar::contact_sheet
