#include "sidebar/contact_sheet/draw/sheet_draw.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "sidebar/contact_sheet/demo_sheet.hpp"
#include "sidebar/contact_sheet/draw/primitives.hpp"
#include "sidebar/contact_sheet/layout.hpp"
#include "sidebar/widgets/common.hpp"
#include "support/icon_contrast.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::contact_sheet {
namespace {

using testing::WidgetFrame;

const kit::Rect kCard{{10.0f, 10.0f}, {390.0f, 910.0f}};

// The demonstration folder drawn in a 380 x 900 card, as the demo window draws it, with
// what each frame returned.
struct SheetRig {
  WidgetFrame f{true, {800.0f, 1000.0f}};
  DemoSheet d = demo_sheet();
  std::vector<std::optional<SheetAction>> actions;
  std::vector<kit::DrawVertex> painted;

  Show show() {
    Show s;
    s.sheet = &d.sheet;
    s.view = &d.view;
    s.tiles = d.tiles.get();
    s.visible = &d.visible;
    s.radius = 20.0f;
    s.fill = kit::kWhite;
    s.mode = d.mode;
    return s;
  }
  int before = 0;  // widgets the caller draws before the sheet in each frame
  void frame() {
    painted = f.frame([&](kit::Ui& ui) {
      for (int k = 0; k < before; ++k) ui.allocate_rect({{600.0f, 0.0f}, {610.0f, 10.0f}}, kit::Sense::clicks());
      Show s = show();
      auto a = panel(ui, kCard, s);
      auto b = show_menu(ui, kCard, s, false);
      actions.push_back(b ? b : a);
    });
  }
  void click(kit::Vec2 at) { f.click(at, [&] { frame(); }); }
  std::optional<SheetAction> last() const { return actions.empty() ? std::nullopt : actions.back(); }
  // The body as the panel places it under the folder head, before any selection.
  float body_top() {
    Show s = show();
    return kCard.min.y + folder_head_h(s.corner_inset(), std::nullopt, 0);
  }
};

TEST(SheetPanel, VisibleCellsAndTheScrollClamp) {
  SheetRig rig;
  rig.frame();
  const std::vector<std::size_t> first = rig.d.visible;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 6u) << "3 July first, in ascending order";
  EXPECT_LT(first.size(), 14u) << "the folder is taller than the card";

  rig.d.view.scroll = 1e6f;
  rig.frame();
  const float clamped = rig.d.view.scroll;
  EXPECT_GT(clamped, 0.0f);
  EXPECT_LT(clamped, 1e6f);
  EXPECT_EQ(rig.d.visible.back(), 5u) << "scrolled to the end, the last cell shows";
  EXPECT_EQ(std::find(rig.d.visible.begin(), rig.d.visible.end(), 6u), rig.d.visible.end());

  rig.d.view.scroll = -20.0f;
  rig.frame();
  EXPECT_EQ(rig.d.view.scroll, 0.0f);

  // The wheel over the body scrolls; over the head it does not.
  rig.f.h.move_pointer({100.0f, 30.0f});
  rig.f.h.scroll({0.0f, -1.0f});
  rig.frame();
  EXPECT_EQ(rig.d.view.scroll, 0.0f);
  rig.f.h.move_pointer({100.0f, 400.0f});
  rig.f.h.scroll({0.0f, -1.0f});
  rig.frame();
  EXPECT_GT(rig.d.view.scroll, 0.0f);

  // A short folder: nothing to scroll.
  rig.d.sheet.entries.resize(2);
  rig.d.view.scroll = 50.0f;
  rig.frame();
  EXPECT_EQ(rig.d.view.scroll, 0.0f);
}

TEST(SheetPanel, SelectingShowsTheBarWhoseActionsCarryTheBatch) {
  SheetRig rig;
  rig.frame();
  const float top = rig.body_top();
  rig.click({60.0f, top + 40.0f});
  EXPECT_EQ(rig.d.view.selection, (std::set<std::size_t>{6})) << "the first cell of the grid";
  EXPECT_EQ(rig.d.view.anchor, 6u);
  EXPECT_FALSE(rig.last());

  rig.d.view.selection = {7, 2, 5};
  rig.frame();
  const BarGeometry g = bar_geometry(kCard.min.x, kCard.max.x, kCard.max.y, 3);
  rig.click({g.star_x(2), g.c1});
  ASSERT_TRUE(rig.last());
  const auto& rate = std::get<action::Rate>(*rig.last());
  EXPECT_EQ(rate.indices, (std::vector<std::size_t>{2, 5, 7}));
  EXPECT_EQ(rate.stars, 3);
  EXPECT_EQ(rig.d.view.selection.size(), 3u) << "rating keeps the selection";

  // The strip's right padding lights all five stars.
  rig.f.h.move_pointer({g.strip.right - 1.0f, g.c1});
  rig.frame();
  const kit::Rect lit = testing::bounds_of(rig.painted, widgets::gray_by_palette(0x1a, 0xf0), to_kit(g.strip));
  EXPECT_LT(lit.min.x, g.star_x(0));

  rig.click({g.inner_right - 14.0f, g.c1});
  EXPECT_TRUE(rig.d.view.selection.empty());
  EXPECT_FALSE(rig.d.view.anchor);
  EXPECT_FALSE(rig.last()) << "closing is no action";
}

TEST(SheetPanel, ACellsStarsTrashAndDoubleClick) {
  SheetRig rig;
  rig.frame();
  Show s = rig.show();
  const SheetPlan p = plan({kCard.min.x + 8.0f, rig.body_top(), kCard.max.x - 8.0f, rig.body_top()}, s);
  const auto [index, c] = p.groups.front().cells.front();
  ASSERT_EQ(index, 6u);  // rated 2, wide (no tile)
  const kit::Rect pic = to_kit(picture_box(c));
  // The pill of five 16-point stars, 3 apart, 9 in from its ends, then the trash button.
  const float pill_w = 2.0f * 9.0f + 5.0f * 16.0f + 4.0f * 3.0f;
  const float left = pic.center().x - (pill_w + 5.0f + 26.0f) / 2.0f;
  auto star = [&](int j) { return kit::Vec2{left + 9.0f + 8.0f + 19.0f * static_cast<float>(j), pic.center().y}; };
  rig.click(star(1));
  ASSERT_TRUE(rig.last());
  EXPECT_EQ(std::get<action::Rate>(*rig.last()).stars, 0) << "the held rating of 2 clears";
  EXPECT_TRUE(rig.d.view.selection.empty()) << "a star's click does not select";
  rig.click(star(3));
  EXPECT_EQ(std::get<action::Rate>(*rig.last()).stars, 4);

  const kit::Vec2 trash{left + pill_w + 5.0f + 13.0f, pic.center().y};
  rig.click(trash);
  EXPECT_EQ(rig.d.view.confirm, 6u);
  EXPECT_FALSE(rig.last());
  // The confirmation's "yes" sits 17 below the picture's top, 5 in from its pill's left.
  const float pill = 5.0f + 2.0f * 22.0f + 7.0f + 5.0f;
  const kit::Vec2 yes{pic.center().x - pill / 2.0f + 5.0f + 11.0f, pic.min.y + 17.0f + 16.0f};
  const kit::Vec2 no{yes.x + 29.0f, yes.y};
  rig.click(no);
  EXPECT_FALSE(rig.d.view.confirm);
  EXPECT_FALSE(rig.last());
  rig.click(trash);
  rig.click(yes);
  ASSERT_TRUE(rig.last());
  EXPECT_EQ(std::get<action::Trash>(*rig.last()).indices, (std::vector<std::size_t>{6}));

  // A double click on the picture away from its controls opens it, the first click selecting.
  const kit::Vec2 corner{pic.min.x + 30.0f, pic.max.y - 4.0f};
  rig.click(corner);
  EXPECT_EQ(rig.d.view.selection, (std::set<std::size_t>{6}));
  rig.f.h.press();
  rig.frame();
  rig.f.h.release();
  rig.frame();
  ASSERT_TRUE(rig.last());
  EXPECT_EQ(std::get<action::Open>(*rig.last()).index, 6u);
}

// Thumbnails of one size for every entry, with no texture: enough to give a cell its shape.
class SizedTiles final : public SheetTiles {
 public:
  SizedTiles(std::uint32_t w, std::uint32_t h) { image_.width = w, image_.height = h; }
  const app::PreviewImage* tile(std::size_t, const Sheet&) const override { return &image_; }
  bool update(kit::Context&, const Sheet&, const std::vector<std::size_t>&) override { return false; }

 private:
  app::PreviewImage image_;
};

// Over a hovered picture only the star pill's stars and the trash button act; a click
// anywhere else on the picture's box selects it.
TEST(SheetPanel, AClickOnThePictureAwayFromItsHoverControlsSelects) {
  enum class Does { Select, Rate, Trash };
  struct Case {
    const char* name;
    std::uint32_t w, h;  // the thumbnail
    kit::Vec2 from_centre;
    Does does;
  };
  // The wide cell's group: a 110-point pill, 5 of air, the 26-point trash button.
  const float group = 110.0f + 5.0f + 26.0f;
  const Case cases[] = {
      {"wide: the middle star", 300, 200, {-group / 2.0f + 9.0f + 8.0f + 2.0f * 19.0f, 0.0f}, Does::Rate},
      {"wide: the trash button", 300, 200, {group / 2.0f - 13.0f, 0.0f}, Does::Trash},
      {"wide: above the pill", 300, 200, {0.0f, -30.0f}, Does::Select},
      {"wide: below the pill", 300, 200, {0.0f, 30.0f}, Does::Select},
      {"wide: left of the pill", 300, 200, {-group / 2.0f - 10.0f, 0.0f}, Does::Select},
      {"wide: right of the trash button", 300, 200, {group / 2.0f + 10.0f, 0.0f}, Does::Select},
      {"wide: near a corner", 300, 200, {-130.0f, 80.0f}, Does::Select},
      {"square: the trash button", 200, 200, {0.0f, 0.0f}, Does::Trash},
      {"square: above it", 200, 200, {0.0f, -25.0f}, Does::Select},
      {"square: beside it", 200, 200, {25.0f, 0.0f}, Does::Select},
      {"portrait: the trash button", 200, 300, {0.0f, 0.0f}, Does::Trash},
      {"portrait: below it", 200, 300, {0.0f, 25.0f}, Does::Select},
      {"portrait: the box beside the picture", 200, 300, {-100.0f, 0.0f}, Does::Select},
  };
  const kit::Rect cell_rect{{40.0f, 40.0f}, {340.0f, 400.0f}};  // W 300: a 300 x 200 box
  const kit::Vec2 centre{190.0f, 140.0f};
  for (const Case& c : cases) {
    WidgetFrame f{true, {800.0f, 600.0f}};
    DemoSheet d = demo_sheet();
    SizedTiles tiles(c.w, c.h);
    d.view.selection.clear();
    d.view.anchor.reset();
    std::optional<SheetAction> last;
    const auto frame = [&] {
      f.frame([&](kit::Ui& ui) {
        Show s;
        s.sheet = &d.sheet;
        s.view = &d.view;
        s.tiles = &tiles;
        s.radius = 8.0f;
        last = cell(ui, cell_rect, 6, {6}, 8.0f, s);
      });
    };
    f.click(centre + c.from_centre, frame);
    const bool selected = d.view.selection == std::set<std::size_t>{6};
    const bool rated = last && std::holds_alternative<action::Rate>(*last);
    const bool trash = d.view.confirm == 6u;
    EXPECT_EQ(selected, c.does == Does::Select) << c.name;
    EXPECT_EQ(rated, c.does == Does::Rate) << c.name;
    EXPECT_EQ(trash, c.does == Does::Trash) << c.name;
  }
}

// One picture of one flat grey for every entry.
class FlatTiles final : public SheetTiles {
 public:
  FlatTiles(kit::Context& ctx, std::uint8_t grey) {
    kit::ColorImage image{30, 20, image_processing::PictureBytes(30 * 20 * 4, grey)};
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    std::ostringstream ignored;
    image_ = std::move(app::PreviewImage::from_rgba(ctx, "flat", image, {}, ignored).value());
  }
  const app::PreviewImage* tile(std::size_t, const Sheet&) const override { return &image_; }
  bool update(kit::Context&, const Sheet&, const std::vector<std::size_t>&) override { return false; }

 private:
  app::PreviewImage image_;
};

// Every glyph over a picture stands out from what it is painted on (a contrast of 3 at
// least), over a light and a dark picture in either palette: the hovered picture's
// stars and trash button, and the trash confirmation's yes and no.
TEST(SheetPanel, TheGlyphsOverAPictureStandOutFromTheirGround) {
  const kit::Rect cell_rect{{40.0f, 40.0f}, {340.0f, 400.0f}};  // a 300 x 200 box
  const kit::Rect box{{40.0f, 40.0f}, {340.0f, 240.0f}};
  for (const bool light : {true, false})
    for (const std::uint8_t grey : {std::uint8_t{40}, std::uint8_t{220}})
      for (const bool confirming : {false, true}) {
        WidgetFrame f{light, {800.0f, 600.0f}};
        DemoSheet d = demo_sheet();
        FlatTiles tiles(f.h.ctx(), grey);
        if (confirming) d.view.confirm = 6u;
        f.h.move_pointer({60.0f, 60.0f});  // over the picture, off its controls
        kit::FrameOutput out;
        for (int i = 0; i < 2; ++i)
          out = f.h.run_ui([&](kit::Ui& ui) {
            ui.painter().rect_filled(ui.max_rect(), {}, widgets::gray_by_palette(0xf5, 0x1f));  // the sheet's well
            Show s;
            s.sheet = &d.sheet;
            s.view = &d.view;
            s.tiles = &tiles;
            s.radius = 8.0f;
            cell(ui, cell_rect, 6, {6}, 8.0f, s);
          });
        std::set<std::string> seen;
        for (const testing::IconOnGround& icon : testing::icons_on_ground(out, f.h, f.h.ctx().window_fill())) {
          // The haloed rating stars along the picture's foot are not on a disc.
          if (!box.contains(icon.centre) || icon.centre.y > box.max.y - 24.0f) continue;
          const std::string name = icon.texture.substr(5, icon.texture.find(':', 5) - 5);
          seen.insert(name);
          EXPECT_GE(icon.contrast, 3.0f) << (light ? "light" : "dark") << " palette, grey " << int{grey} << ": "
                                         << name << " ink " << icon.ink[0] << " on " << icon.ground[0];
        }
        if (confirming)
          EXPECT_TRUE(seen.contains("check") && seen.contains("x")) << light << " " << int{grey};
        else
          EXPECT_TRUE(seen.contains("trash") && seen.contains("star")) << light << " " << int{grey};
      }
}

TEST(SheetPanel, ItsPointerAreasKeepTheirIdsWhateverTheCallerDrewBefore) {
  SheetRig rig;
  rig.frame();
  const float top = rig.body_top();
  const kit::Vec2 at{60.0f, top + 40.0f};
  rig.f.h.move_pointer(at);
  rig.frame();
  rig.f.h.press();
  rig.before = 1;
  rig.frame();
  rig.f.h.release();
  rig.before = 3;
  rig.frame();
  EXPECT_EQ(rig.d.view.selection, (std::set<std::size_t>{6}));
}

TEST(SheetPanel, TheCellMenu) {
  SheetRig rig;
  rig.d.view.menu.emplace(6, SheetRect{});
  rig.frame();
  ASSERT_TRUE(rig.d.view.menu);
  const SheetRect box = rig.d.view.menu->second;
  EXPECT_GT(box.width(), 0.0f) << "the panel moved the anchor onto the cell";
  const kit::Rect menu = to_kit(cell_menu_rect(box, kCard.max.x, kCard.max.y, 1.0f));
  const float row0 = menu.min.y + 7.0f + 17.0f;

  // With three selected, "Open" is disabled: a click on it does nothing and keeps the menu.
  rig.d.view.selection = {0, 2, 3};
  rig.click({menu.center().x, row0});
  EXPECT_FALSE(rig.last());
  EXPECT_TRUE(rig.d.view.menu);
  // Its padding keeps it open too.
  rig.click({menu.center().x, menu.min.y + 2.0f});
  EXPECT_TRUE(rig.d.view.menu);

  rig.d.view.selection.clear();
  rig.click({menu.center().x, row0});
  ASSERT_TRUE(rig.last());
  EXPECT_EQ(std::get<action::Open>(*rig.last()).index, 6u);
  EXPECT_FALSE(rig.d.view.menu);

  rig.d.view.menu.emplace(6, box);
  rig.frame();
  rig.click({menu.max.x + 40.0f, menu.max.y + 40.0f});
  EXPECT_FALSE(rig.d.view.menu) << "a press outside closes it";
  EXPECT_FALSE(rig.actions[rig.actions.size() - 2]);

  // So does a press of any other button, a mouse's side buttons too.
  for (const kit::PointerButton b : {kit::PointerButton::Secondary, kit::PointerButton::Middle,
                                     kit::PointerButton::Back, kit::PointerButton::Forward}) {
    rig.d.view.menu.emplace(6, box);
    rig.f.h.move_pointer({menu.max.x + 40.0f, menu.max.y + 40.0f});
    rig.frame();
    rig.f.h.press(b);
    rig.frame();
    EXPECT_FALSE(rig.d.view.menu) << "button " << static_cast<int>(b);
    rig.f.h.release(b);
    rig.frame();
  }
}

TEST(SheetPanel, TheLensMenuSetsTheFilter) {
  SheetRig rig;
  rig.d.view.lens_menu = true;
  rig.frame();
  const LensMenuGeometry g = lens_menu_geometry(to_sheet(kCard), std::nullopt, 5);
  EXPECT_EQ(g.menu.bottom, kCard.max.y - 8.0f);
  rig.click(to_kit(g.rows[4]).center());
  EXPECT_EQ(rig.d.view.filter.lens, sheet::LensFilter(sheet::LensUnknown{}));
  EXPECT_FALSE(rig.d.view.lens_menu);
  rig.frame();
  EXPECT_EQ(rig.d.visible, (std::vector<std::size_t>{7, 11, 3})) << "only the pictures without a lens";
}

TEST(SheetPanel, TheFolderHead) {
  SheetRig rig;
  rig.frame();
  const float i = rig.show().corner_inset();
  const float cy = kCard.min.y + i + 14.0f;
  const float right = kCard.max.x - i - 14.0f;
  const kit::Color32 accent = widgets::accent();
  EXPECT_FALSE(testing::painted(rig.painted, accent));

  // Density: the third button from the right cycles roomy, regular, tight.
  const kit::Vec2 density{right - 2.0f * 34.0f, cy};
  for (const SheetDensity want : {SheetDensity::regular, SheetDensity::tight, SheetDensity::roomy}) {
    rig.click(density);
    EXPECT_EQ(rig.d.view.density, want);
  }
  rig.click({kCard.min.x + i + 14.0f, cy});
  ASSERT_TRUE(rig.last());
  EXPECT_TRUE(std::holds_alternative<action::OpenParent>(*rig.last()));

  // A narrowed filter with the row hidden: the funnel carries the accent dot.
  rig.d.view.filter.look = sheet::LookFilter::Edited;
  rig.frame();
  EXPECT_TRUE(testing::painted(rig.painted, accent));
  EXPECT_EQ(rig.d.visible, (std::vector<std::size_t>{6, 9, 12, 0, 3}));
  rig.click({right, cy});
  EXPECT_TRUE(rig.d.view.filter_row);
  rig.frame();
  EXPECT_FALSE(testing::painted(rig.painted, accent)) << "the row shows the filter, so no dot";

  // Drag over the rating range from cell 4 to cell 2.
  const float chips_top = kCard.min.y + i + 28.0f + 6.0f;
  const float row_w = kCard.width() - 16.0f;
  // The rating chip is the fifth; find its offset as the head lays the row out.
  std::vector<float> widths;
  rig.f.frame([&](kit::Ui& ui) {
    for (const Chip& c : filter_chips(rig.d.view.filter)) widths.push_back(width(c, ui));
  });
  const ChipRows rows = chip_rows(widths, row_w);
  const kit::Vec2 origin{kCard.min.x + 8.0f + rows.offsets[4].first, chips_top + rows.offsets[4].second + 14.0f};
  auto cell_x = [&](int k) { return origin.x + 4.0f + 20.0f * static_cast<float>(k) + 10.0f; };
  rig.f.h.move_pointer({cell_x(4), origin.y});
  rig.frame();
  rig.f.h.press();
  rig.frame();
  rig.f.h.move_pointer({cell_x(2), origin.y});
  rig.frame();
  EXPECT_EQ(rig.d.view.filter.rating_low, 2);
  EXPECT_EQ(rig.d.view.filter.rating_high, 4);
  rig.f.h.release();
  rig.frame();
  rig.frame();
  EXPECT_FALSE(rig.d.view.rating_drag);
  rig.click({cell_x(0), origin.y});
  EXPECT_EQ(rig.d.view.filter.rating_low, 0);
  EXPECT_EQ(rig.d.view.filter.rating_high, 0);
}

TEST(SheetPanel, PlainHeadsAndCellsWithoutCaptions) {
  SheetRig rig;
  rig.d.mode = 2;
  rig.d.view.selection = {0, 1, 4};
  rig.frame();
  const float i = rig.show().corner_inset();
  rig.click({kCard.max.x - i - 14.0f, kCard.min.y + 22.0f});
  EXPECT_TRUE(rig.d.view.selection.empty()) << "the plain head's close button";
  rig.d.mode = 3;
  rig.frame();
  EXPECT_FALSE(rig.d.visible.empty());
}

TEST(SheetPrimitives, WidthsAndEliding) {
  WidgetFrame f;
  f.frame([&](kit::Ui& ui) {
    EXPECT_EQ(elide(ui, "IMG_0001", 11.0f, 500.0f), "IMG_0001");
    EXPECT_EQ(elide(ui, "IMG_12345678", 11.0f, 2.0f), "");
    const std::string cut = elide(ui, "IMG_12345678_long_name", 11.0f, 60.0f);
    EXPECT_TRUE(cut.ends_with("\u2026"));
    EXPECT_LE(text_w(ui, cut, 11.0f, 0), 60.0f);
    const Chip lens{Chip::Kind::Lens, sheet::LookFilter::All, "Any lens", "cylinder"};
    EXPECT_FLOAT_EQ(width(lens, ui), chip_w(ui, "Any lens") + 14.0f);
    const Chip stars{Chip::Kind::Stars, sheet::LookFilter::All, "Any", {}};
    EXPECT_FLOAT_EQ(width(stars, ui), 134.0f + text_w(ui, "Any", 12.0f, 0));
    EXPECT_FLOAT_EQ(chip_w(ui, ""), 2.0f * 12.0f + 16.0f + 6.0f);
  });
}

TEST(SheetPrimitives, AButtonThatIsOnKeepsItsColoursWhileHovered) {
  WidgetFrame f;
  const kit::Rect r{{100.0f, 100.0f}, {128.0f, 128.0f}};
  f.h.move_pointer(r.center());
  for (const bool on : {true, false}) {
    f.frame([&](kit::Ui& ui) { round_button(ui, r, "funnel", on); });
    const auto vs = f.frame([&](kit::Ui& ui) { round_button(ui, r, "funnel", on); });
    // The disc is the only shape as wide as the button; the icon is 16 points.
    const kit::Color32 disc = on ? kit::Color32::from_gray(0x1a) : kit::kWhite;
    EXPECT_GT(testing::bounds_of(vs, disc).width(), 26.0f) << on;
  }
}

}  // namespace
}  // namespace talvane::sidebar::contact_sheet
