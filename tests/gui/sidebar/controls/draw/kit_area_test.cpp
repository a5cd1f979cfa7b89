#include "sidebar/controls/draw/kit_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "json/value.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/state.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/row.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::controls {
namespace {

namespace kit = ui::kit;
using K = ModuleId;
using modules::ModuleId;

// Draw passes over an area `width` points wide whose top left is the screen's.
struct DrawFrame {
  testing::WidgetFrame f;
  SidebarState sidebar;
  std::vector<ControlId> hidden;
  std::optional<std::vector<ControlId>> visible;
  bool advanced_shown = false;
  CtlApp app;
  float width = 332.0f;

  template <class Body>
  Ctl run(Body&& body) {
    std::optional<Ctl> out;
    painted = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{0.0f, 0.0f}, {width, 600.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      KitArea a(area);
      DrawPass pass{.sidebar = &sidebar, .hidden = hidden, .app = &app, .advanced_shown = advanced_shown};
      if (visible) pass.visible = std::span<const ControlId>(*visible);
      Ctl ctl = Ctl::draw(a, pass);
      body(ctl);
      out.emplace(std::move(ctl));
    });
    return std::move(*out);
  }
  std::vector<kit::DrawVertex> painted;  // by the last frame
  // The rectangle `id`'s row takes when `body` draws.
  template <class Body>
  RowRect rect_of(ControlId id, Body&& body) {
    sidebar.reveal = id;
    const Ctl ctl = run(body);
    sidebar.reveal.reset();
    EXPECT_TRUE(ctl.reveal_rect.has_value()) << debug_text(id);
    return ctl.reveal_rect.value_or(RowRect{});
  }
  // A drag with the primary button from `from` to `to`, `body` drawing every frame.
  template <class Body>
  void drag(kit::Vec2 from, kit::Vec2 to, Body&& body) {
    f.h.move_pointer(from);
    run(body);
    f.h.press();
    run(body);
    f.h.move_pointer({(from.x + to.x) / 2.0f, to.y});
    run(body);
    f.h.move_pointer(to);
    run(body);
    f.h.release();
    run(body);
  }
};

void set_row_gap(float gap) {
  theme::Tokens t = theme::TOKENS.read();
  t.metric.row_gap = gap;
  theme::TOKENS.replace(t);
}

TEST(ControlRows, TheFirstRowIsFlushAndLaterRowsTakeTheGapOnItsGrid) {
  struct Case {
    float row_gap;
    float gap;  // snapped to 1/32 point
  };
  for (const Case c : {Case{8.0f, 8.0f}, Case{8.01f, 8.0f}, Case{8.02f, 8.03125f}}) {
    DrawFrame d;
    set_row_gap(c.row_gap);
    bool a = false, b = false;
    const auto two = [&](Ctl& ctl) {
      ctl.switch_(K::grain, 0, "Grain", a);
      ctl.switch_(K::hdr, 0, "HDR", b);
    };
    const RowRect first = d.rect_of(ControlId::of(K::grain, 0), two);
    const RowRect second = d.rect_of(ControlId::of(K::hdr, 0), two);
    EXPECT_EQ(first.top, 0.0f) << c.row_gap;
    EXPECT_EQ(first.height(), 32.0f);
    EXPECT_FLOAT_EQ(second.top - first.bottom, c.gap) << c.row_gap;
  }
}

TEST(ControlRows, CaptionsWaitForTheRowTheyName) {
  DrawFrame d;
  bool a = false, b = false;
  const ControlId grain = ControlId::of(K::grain, 0), hdr = ControlId::of(K::hdr, 0);
  // A caption first: its own air above it (6), its strip (12 x 1.25), then the row's gap.
  const RowRect named = d.rect_of(
      grain, [&](Ctl& ctl) { ctl.captioned("Group", [&] { return ctl.switch_(K::grain, 0, "Grain", a); }); });
  EXPECT_EQ(named.top, 6.0f + 15.0f + 8.0f);
  // A caption over rows that all stay hidden is withdrawn, and so is an open Advanced pill.
  d.hidden = {grain};
  d.advanced_shown = true;
  const auto withdrawn = [&](Ctl& ctl) {
    ctl.captioned("Group", [&] { return ctl.switch_(K::grain, 0, "Grain", a); });
    ctl.advanced([&] { return ctl.switch_(K::grain, 0, "Grain", a); });
    ctl.switch_(K::hdr, 0, "HDR", b);
  };
  EXPECT_EQ(d.rect_of(hdr, withdrawn).top, 0.0f);
  // A visible list drops what is pending: the listed row is drawn flush.
  d.hidden.clear();
  d.visible = std::vector<ControlId>{hdr};
  const RowRect listed = d.rect_of(hdr, [&](Ctl& ctl) {
    ctl.captioned("Group", [&] { return ctl.switch_(K::hdr, 0, "HDR", b); });
  });
  EXPECT_EQ(listed.top, 0.0f);
}

// A caption a body paints at once: above the next row whatever it is, and only while all
// rows are shown. The Optical module's "Belongs to Halation" stands over its Scatter row.
TEST(ControlRows, ImmediateCaptions) {
  DrawFrame d;
  bool a = false;
  const ControlId grain = ControlId::of(K::grain, 0);
  const auto body = [&](Ctl& ctl) {
    ctl.caption("Group");
    ctl.switch_(K::grain, 0, "Grain", a);
  };
  EXPECT_EQ(d.rect_of(grain, body).top, 6.0f + 15.0f + 8.0f);
  d.visible = std::vector<ControlId>{grain};
  EXPECT_EQ(d.rect_of(grain, body).top, 0.0f);

  testing::ModuleFixture m;
  const ControlId halation = ControlId::of(K::optical, 3), scatter = ControlId::of(K::optical, 4);
  const auto optical = [&](Ctl& ctl) { modules::module_body(ModuleId::optical, m.ctx, ctl); };
  d.visible.reset();
  const float captioned = d.rect_of(scatter, optical).top - d.rect_of(halation, optical).bottom;
  EXPECT_FLOAT_EQ(captioned, 8.0f + 6.0f + 15.0f + 8.0f);
  d.visible = std::vector<ControlId>{halation, scatter};
  EXPECT_FLOAT_EQ(d.rect_of(scatter, optical).top - d.rect_of(halation, optical).bottom, 8.0f);
}

TEST(ControlRows, GroundCornersAndSwitchPaddingFollowTheRowHeight) {
  struct Case {
    float height;
    float radius;
    float switch_pad;
  };
  for (const Case c : {Case{20.0f, 10.0f, -2.0f}, Case{32.0f, 16.0f, 4.0f}, Case{40.0f, 16.0f, 8.0f}}) {
    testing::WidgetFrame f;
    f.h.move_pointer({700.0f, 500.0f});
    widgets::Row row;
    const auto vs = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{10.0f, 10.0f}, {310.0f, 200.0f}}, kit::Layout::top_down());
      row = widgets::allocate_row(area, {.height = c.height, .left = widgets::RowPadding::RidingSwitch});
    });
    EXPECT_EQ(row.content_left - row.rect.min.x, c.switch_pad) << c.height;
    // The fill's top edge runs straight from the end of the top-left corner's arc.
    float flat_from = 1e9f;
    const std::uint32_t fill = kit::Color32::from_gray(0xf0).to_straight_abgr();
    for (const kit::DrawVertex& v : vs)
      if (v.abgr == fill && v.pos.y < row.rect.min.y + 0.6f) flat_from = std::min(flat_from, v.pos.x);
    EXPECT_NEAR(flat_from - row.rect.min.x, c.radius, 0.35f) << c.height;
  }
}

// Only rows that touch the clip rectangle are painted: of three 32-point rows from y 10
// under a clip ending at 73, the third (74 to 106) paints nothing, though it lies within
// the reach the painter keeps for anti-aliasing; an area faded out paints no row at all.
TEST(ControlRows, RowsOutsideTheClipOrFadedOutAreNotPainted) {
  for (const float opacity : {1.0f, 0.0f}) {
    testing::WidgetFrame f;
    f.h.move_pointer({700.0f, 500.0f});
    const auto vs = f.frame([&](kit::Ui& ui) {
      kit::Ui area = ui.child({{10.0f, 10.0f}, {310.0f, 400.0f}}, kit::Layout::top_down());
      area.set_item_spacing({0.0f, 0.0f});
      area.set_clip_rect({{10.0f, 10.0f}, {310.0f, 73.0f}});
      area.multiply_opacity(opacity);
      for (int i = 0; i < 3; ++i) widgets::allocate_row(area, {.height = 32.0f});
    });
    const auto below = std::count_if(vs.begin(), vs.end(), [](const kit::DrawVertex& v) { return v.pos.y > 80.0f; });
    EXPECT_EQ(below, 0) << "nothing of the third row, opacity " << opacity;
    const kit::Rect ground = testing::bounds_of(vs, kit::Color32::from_gray(0xf0));
    if (opacity > 0.0f) {
      EXPECT_NEAR(ground.max.y, 74.0f, 0.5f) << "the second row, which the clip cuts, is the last painted";
    } else {
      EXPECT_TRUE(vs.empty()) << "faded out";
    }
  }
}

TEST(ControlRows, ButtonRowsAndCommitRowsPlaceTheirButtons) {
  DrawFrame d;
  const std::array<ButtonDef, 2> buttons{{{{1, 0}, "swatches", "Color Pattern"}, {{2, 0}, "", "Gray"}}};
  const ButtonDef apply{{10, 0}, "check", "Apply"};
  const std::array<RoundButtonDef, 2> rounds{{{{11, 0}, "x"}, {{12, 0}, "arrow-counter-clockwise"}}};
  // The pill's width as the row measures it, once its font size is in the atlas.
  float first_w = 0.0f;
  for (int i = 0; i < 2; ++i)
    d.f.frame([&](kit::Ui& ui) { first_w = widgets::pill::width({.label = "Color Pattern", .icon = "swatches"}, ui); });
  // Both rows take row_gap above them even as the first thing drawn.
  const auto click = [&](float x, float y, auto&& draw) {
    std::optional<CtlAction> action;
    d.f.click({x, y}, [&] {
      const Ctl ctl = d.run(draw);
      if (ctl.clicked_action.tag != CtlAction::NONE) action = ctl.clicked_action;
    });
    return action ? action->tag : CtlAction::NONE;
  };
  const auto button_row = [&](Ctl& ctl) { ctl.buttons(buttons); };
  EXPECT_EQ(click(first_w - 1.0f, 9.0f, button_row), 1);
  EXPECT_EQ(click(first_w + 3.0f, 23.0f, button_row), CtlAction::NONE) << "6 points between the pills";
  EXPECT_EQ(click(first_w + 7.0f, 23.0f, button_row), 2);
  EXPECT_EQ(click(first_w + 7.0f, 7.0f, button_row), CtlAction::NONE) << "the gap above the row";
  // In 332 points: the main pill 240 wide, round buttons of 40 at 246 and 292.
  const auto commit_row = [&](Ctl& ctl) { ctl.commit(apply, rounds); };
  EXPECT_EQ(click(239.0f, 28.0f, commit_row), 10);
  EXPECT_EQ(click(243.0f, 28.0f, commit_row), CtlAction::NONE);
  EXPECT_EQ(click(266.0f, 28.0f, commit_row), 11);
  EXPECT_EQ(click(289.0f, 28.0f, commit_row), CtlAction::NONE);
  EXPECT_EQ(click(312.0f, 28.0f, commit_row), 12);
}

TEST(ControlRows, TheMatrixSecondColumnTakesTheRestOfTheWidth) {
  for (const auto [width, second] : {std::pair{332.0f, 84.0f}, std::pair{400.0f, 152.0f}}) {
    DrawFrame d;
    d.width = width;
    d.f.h.move_pointer({700.0f, 500.0f});
    std::uint8_t a = 0, b = 0;
    const std::array<std::string_view, 2> options{"Full", "Half"};
    const std::array<std::uint8_t, 2> table{0, 1};
    std::array<MatrixRow, 1> rows{{{{"A", options, table, a, ControlId::of(K::performance, 2)},
                                    {"B", options, table, b, ControlId::of(K::performance, 3)},
                                    "Draft"}}};
    d.run([&](Ctl& ctl) { ctl.matrix("Resolution", "Precision", rows); });
    const std::vector<kit::DrawVertex>& vs = d.painted;
    // The cells' wells (their painted edges lie a little inside the cells): the first
    // column from 86, 148 wide; the second 156 further, the rest of the width but 6.
    const kit::Rect first_well = testing::bounds_of(vs, kit::Color32::from_gray(0xe9), {{80, 0}, {240, 100}});
    const kit::Rect second_well = testing::bounds_of(vs, kit::Color32::from_gray(0xe9), {{240, 0}, {width, 100}});
    EXPECT_NEAR(first_well.min.x, 86.0f, 1.0f);
    EXPECT_NEAR(second_well.min.x - first_well.min.x, 156.0f, 0.01f);
    EXPECT_NEAR(second_well.width() - first_well.width(), second - 148.0f, 0.01f) << width;
  }
}

TEST(ControlRows, ASecondaryClickOnASwitchSliderRowNamesThePartItLandsOn) {
  struct Case {
    float x;
    ControlId marked;
  };
  for (const Case c : {Case{47.0f, ControlId::of(K::optical, 0)}, Case{49.0f, ControlId::of(K::optical, 1)}}) {
    DrawFrame d;
    bool on = true;
    float blur = 5.0f;
    const auto row = [&](Ctl& ctl) {
      ctl.switch_slider(K::optical, 0, on, K::optical, 1, blur,
                        SliderSpec{.label = "Lens blur", .short_name = "Blur", .min = 0.0f, .max = 30.0f}, 5.0f);
    };
    d.f.h.move_pointer({c.x, 31.0f});
    d.run(row);
    d.f.h.press(kit::PointerButton::Secondary);
    d.run(row);
    d.f.h.release(kit::PointerButton::Secondary);
    const Ctl ctl = d.run(row);
    EXPECT_EQ(ctl.right_clicked, c.marked) << c.x;
    EXPECT_TRUE(on);
    EXPECT_EQ(blur, 5.0f);
  }
}

// The control menu hangs from its target's row: either control of a switch-slider row
// anchors it at the whole row, and no other row does.
TEST(ControlRows, TheControlMenuTargetsRowIsItsAnchor) {
  DrawFrame d;
  bool on = true, grain = false;
  float blur = 5.0f;
  const auto rows = [&](Ctl& ctl) {
    ctl.switch_(K::grain, 0, "Grain", grain);
    ctl.switch_slider(K::optical, 0, on, K::optical, 1, blur,
                      SliderSpec{.label = "Lens blur", .short_name = "Blur", .min = 0.0f, .max = 30.0f}, 5.0f);
  };
  const RowRect pair = d.rect_of(ControlId::of(K::optical, 1), rows);
  for (const std::uint8_t index : {0, 1}) {
    d.sidebar.control_menu = ControlId::of(K::optical, index);
    EXPECT_EQ(d.run(rows).menu_anchor, std::optional<RowRect>(pair)) << int{index};
  }
  d.sidebar.control_menu = ControlId::of(K::hdr, 0);
  EXPECT_FALSE(d.run(rows).menu_anchor) << "a target that draws no row leaves no anchor";
}

// The settings a module body wrote: every module's value in a look.
json::Value module_value(testing::ModuleFixture& fx, ModuleId id) {
  return modules::with_module(id, fx.ctx, [](modules::Module& m) { return m.to_json().value(); });
}

TEST(ControlRows, ADragWritesWhatSetOfTheSameKeyWrites) {
  struct Case {
    std::string_view key;
    ModuleId module;
  };
  for (const Case c : {Case{"grain_amount", ModuleId::grain}, Case{"input_ev", ModuleId::exposure},
                       Case{"white_balance_temperature", ModuleId::white_balance},
                       Case{"tone_contrast", ModuleId::scanner}, Case{"print_exposure", ModuleId::enlarger}}) {
    testing::ModuleFixture dragged, set;
    dragged.stage<film_simulation::stages::GrainSettings>().enable_grain = true;
    set.stage<film_simulation::stages::GrainSettings>().enable_grain = true;
    const ControlId id = *control_from_key(c.key);
    DrawFrame d;
    const auto body = [&](Ctl& ctl) { modules::module_body(c.module, dragged.ctx, ctl); };
    const RowRect row = d.rect_of(id, body);
    const json::Value before = module_value(dragged, c.module);
    const float y = (row.top + row.bottom) / 2.0f;
    d.drag({row.left + 60.0f, y}, {row.left + 230.0f, y}, body);
    const json::Value after = module_value(dragged, c.module);
    ASSERT_NE(after, before) << c.key;

    // The value the drag left, given to --set.
    const auto specs = panel::module_head(c.module, dragged.ctx).specs;
    const auto spec = std::ranges::find_if(specs, [&](const ControlSpec& s) { return s.id == id; });
    ASSERT_NE(spec, specs.end());
    const std::array<panel::NamedValue, 1> values{{{id, spec->value}}};
    ASSERT_TRUE(panel::apply_set_controls(set.ctx, values)) << c.key;
    EXPECT_EQ(module_value(set, c.module), after) << c.key;
  }
}

TEST(ControlRows, AStoredValueNoCellOffersDrawsWithNoCellChosen) {
  testing::ModuleFixture fx;
  fx.params.export_params.resolution = settings::ResolutionMode::Sixteenth;
  DrawFrame d;
  d.f.h.move_pointer({700.0f, 500.0f});
  const ControlId id = ControlId::of(K::export_, 2);
  const auto body = [&](Ctl& ctl) { modules::module_body(ModuleId::export_, fx.ctx, ctl); };
  const RowRect row = d.rect_of(id, body);
  d.run(body);
  const std::vector<kit::DrawVertex> vs = d.painted;
  // A chosen cell is filled white; the row's cells are not.
  EXPECT_FALSE(testing::bounds_of(vs, kit::kWhite, {{row.left, row.top}, {row.right, row.bottom}}).is_positive());
  EXPECT_EQ(fx.params.export_params.resolution, settings::ResolutionMode::Sixteenth) << "drawing keeps it";
  // The Performance table draws the same setting and keeps it when another cell changes.
  const auto performance = [&](Ctl& ctl) { modules::module_body(ModuleId::performance, fx.ctx, ctl); };
  // The table's first row: under its 15-point header and 2 points of air; "1/8" is the
  // first of the four cells from 86.
  d.f.click({100.0f, 17.0f + 16.0f}, [&] { d.run(performance); });
  EXPECT_EQ(fx.params.performance.preview_resolution, settings::ResolutionMode::Eighth);
  EXPECT_EQ(fx.params.export_params.resolution, settings::ResolutionMode::Sixteenth);
  // A picked cell replaces it: "1/2" is the third of four.
  d.f.click({row.left + row.width() * 0.78f, (row.top + row.bottom) / 2.0f}, [&] { d.run(body); });
  EXPECT_EQ(fx.params.export_params.resolution, settings::ResolutionMode::Half);
}

TEST(ControlRows, CuratedAndDimmedRowsTakeNoEdits) {
  testing::ModuleFixture fx;
  DrawFrame d;
  d.advanced_shown = false;
  const auto denoise = [&](Ctl& ctl) { modules::module_body(ModuleId::denoise, fx.ctx, ctl); };
  const ControlId strength = ControlId::of(K::denoise, 1);
  const RowRect row = d.rect_of(strength, denoise);
  const float y = (row.top + row.bottom) / 2.0f;
  // Denoise is off: its sliders are faint and inert.
  ASSERT_FALSE(fx.params.denoise.enabled);
  const float before = fx.params.denoise.strength;
  d.drag({row.left + 40.0f, y}, {row.left + 250.0f, y}, denoise);
  EXPECT_EQ(fx.params.denoise.strength, before);

  // While curating favourites a row outside the starred set is drawn at 0.45 and a
  // click on it curates it instead of editing it.
  fx.params.denoise.enabled = true;
  d.sidebar.curation = CurationMode::favourites;
  std::optional<ControlId> curated;
  d.drag({row.left + 40.0f, y}, {row.left + 250.0f, y}, [&](Ctl& ctl) {
    denoise(ctl);
    if (ctl.curated) curated = ctl.curated;
  });
  EXPECT_EQ(fx.params.denoise.strength, before);
  d.f.click({row.left + 40.0f, y}, [&] {
    const Ctl ctl = d.run(denoise);
    if (ctl.curated) curated = ctl.curated;
  });
  EXPECT_EQ(curated, strength);
  d.run(denoise);
  const std::vector<kit::DrawVertex> vs = d.painted;
  const kit::Color32 ground = kit::Color32::from_gray(0xf0);
  EXPECT_TRUE(testing::painted(vs, ground.gamma_multiply(Ctl::CURATED_OUT)));
}

TEST(ControlRows, FaintSectionsOfSomeModulesStayEditable) {
  // Each module with its feature off (or a reason standing against it): the rows under
  // it are faint; a drag on a slider, or a click on a picker's right-hand cell, either
  // edits it or is ignored, by section.
  struct Case {
    std::string_view off;  // empty: the defaults already leave the section faint
    std::string_view edited;
    ModuleId module;
    bool edits;
    CtlOp off_op = CtlOp::of_flag(false);
    bool click = false;
    std::string_view interpret_reason = {};
    std::string_view lut_note = {};
    std::optional<CtlOp> set = {};  // what an apply list (--set, a preset) gives an inert row
  };
  for (const Case c :
       {Case{"grain_enabled", "grain_amount", ModuleId::grain, true},
        Case{"hdr_enabled", "hdr_mix", ModuleId::hdr, true},
        Case{"dir_enabled", "dir_samelayer", ModuleId::film_density, true},
        Case{"dir_enabled", "dir_diffusion", ModuleId::film_density, true},
        Case{"capture_enabled", "capture_iterations", ModuleId::capture_sharpen, true},
        Case{"negative_conversion_enabled", "negative_conversion_exposure", ModuleId::negative_conversion, true},
        Case{"halation_enabled", "scatter_scale", ModuleId::optical, true},
        Case{"print_diffusion_enabled", "print_diffusion_size", ModuleId::enlarger, true},
        // A negative stock: the slide exposure is faint and editable.
        Case{"", "slide_exposure", ModuleId::scanner, true},
        // Full decode, an algorithm other than DCB: the DCB pair is faint and editable.
        Case{"", "dcb_iterations", ModuleId::input, true},
        Case{"", "lut_input_gamut", ModuleId::lut_export, true, {}, true, {}, "no table"},
        // A half-size decode skips demosaicing: the whole detail is faint and inert.
        Case{"half_resolution_decode", "dcb_iterations", ModuleId::input, false, CtlOp::of_flag(true), false, {}, {},
             CtlOp::of_num(3.0f)},
        Case{"half_resolution_decode", "fbdd_denoise", ModuleId::input, false, CtlOp::of_flag(true), true, {}, {},
             CtlOp::of_choice(2)},
        Case{"", "still_gamut", ModuleId::input, false, {}, true, "a raw", {}, CtlOp::of_choice(2)},
        Case{"denoise_enabled", "denoise_strength", ModuleId::denoise, false, CtlOp::of_flag(false), false, {}, {},
             CtlOp::of_num(1.5f)},
        Case{"sharpen_enabled", "sharpen_amount", ModuleId::sharpen, false},
        Case{"halation_enabled", "scatter_amount", ModuleId::optical, false},
        Case{"crop_ratio", "crop_custom_width", ModuleId::crop, false, CtlOp::of_choice(0)}}) {
    testing::ModuleFixture fx;
    const auto body = [&](Ctl& ctl) { modules::module_body(c.module, fx.ctx, ctl); };
    if (!c.off.empty()) {
      const std::array<ApplyEntry, 1> off{{{*control_from_key(c.off), c.off_op}}};
      Ctl apply = Ctl::apply(off);
      body(apply);
    }
    DrawFrame d;
    d.advanced_shown = true;
    d.app.interpret_reason = c.interpret_reason;
    d.app.lut_note = c.lut_note;
    const RowRect row = d.rect_of(*control_from_key(c.edited), body);
    const json::Value before = module_value(fx, c.module);
    const float y = (row.top + row.bottom) / 2.0f;
    if (c.click)
      d.f.click({row.right - 20.0f, y}, [&] { d.run(body); });
    else
      d.drag({row.left + 40.0f, y}, {row.left + 250.0f, y}, body);
    const bool edited = !(module_value(fx, c.module) == before);
    EXPECT_EQ(edited, c.edits) << c.edited;
    if (c.set) {
      // Closed to the pointer, the row still takes what an apply list gives it.
      const std::array<ApplyEntry, 1> set{{{*control_from_key(c.edited), *c.set}}};
      Ctl apply = Ctl::apply(set);
      body(apply);
      EXPECT_NE(module_value(fx, c.module), before) << c.edited;
    }
  }
}

TEST(ControlRows, TheAdvancedPillKeepsFullStrengthAndItsClicksInADimmedSection) {
  testing::ModuleFixture fx;  // grain off: its rows are dimmed, the pill among them
  DrawFrame d;
  d.f.h.move_pointer({700.0f, 500.0f});
  const auto grain = [&](Ctl& ctl) { modules::module_body(ModuleId::grain, fx.ctx, ctl); };
  const RowRect mix = d.rect_of(ControlId::of(K::grain, 2), grain);
  d.run(grain);
  const std::vector<kit::DrawVertex> vs = d.painted;
  // The closed pill's ground, 11 below the last row, painted at full strength.
  const kit::Rect pill =
      testing::bounds_of(vs, kit::Color32::from_gray(0xf0), {{0, mix.bottom + 1.0f}, {d.width, 600}});
  ASSERT_TRUE(pill.is_positive());
  EXPECT_NEAR(pill.min.y, mix.bottom + 11.0f, 0.6f);
  bool toggled = false;
  d.f.click(pill.center(), [&] { toggled |= d.run(grain).advanced_toggled; });
  EXPECT_TRUE(toggled);
}

}  // namespace
}  // namespace talvane::sidebar::controls
