/*
 * Follows a module's header from its declaration to what a user can do with it. A module's
 * description, the head state and the sidebar state make a HeadSpec; fit_row decides which of its
 * items and pins have room, and show draws them and reports clicks and keys in a HeadResponse.
 * Some cases stop at the spec or the layout, others draw in a headless window and aim at positions
 * worked out from paddings, gaps and item widths.
 */
#include <gtest/gtest.h>

#include "film_simulation/stages/selective_stage.hpp"
#include "sidebar/state.hpp"
#include "sidebar/text/text_layout.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "support/module_fixture.hpp"
#include "support/widget_frame.hpp"

namespace talvane::sidebar::widgets::module_header {
namespace {

using testing::WidgetFrame;

// The lookup is dereferenced unchecked, so the key must name an existing control.
ControlId control(std::string_view key) { return *controls::control_from_key(key); }

// Texts of the readouts alone, in item order; other kinds of item are passed over.
std::vector<std::string> readouts(const HeadSpec& spec) {
  std::vector<std::string> out;
  for (const HeadItem& item : spec.items)
    if (const auto* r = std::get_if<Readout>(&item)) out.push_back(r->text);
  return out;
}

// The inputs of a header. They persist between builds, and each build reads them afresh, so a test
// changes a field and builds again.
struct Header {
  testing::ModuleFixture fx;
  SidebarState state;
  HeadState head;
  HeadSpec build(ModuleId module, bool open = true) {
    return head_items(describe_module(module, fx.ctx, open), head, state);
  }
};

// A header drawn across a window `width` wide, from its top.
struct Shown {
  // Held by reference: the spec must outlive this object, so a temporary must not be passed.
  const HeadSpec& spec;
  WidgetFrame f;
  // Replaced by each frame; after a click it holds the report of the last frame drawn.
  HeadResponse r;
  Shown(const HeadSpec& s, float width) : spec(s), f(true, {width, 200.0f}) {}
  void frame() {
    f.frame([&](kit::Ui& ui) {
      ui.set_item_spacing({0.0f, 0.0f});
      r = show(spec, ui);
    });
  }
  void click(kit::Vec2 at) { f.click(at, [&] { frame(); }); }
};

// Readouts lose their room above modhead_readout_min in proportion; then the leftmost
// droppable items go; switches, pills and command switches always stay; pins go last,
// from the end. A row exactly as wide as the space keeps everything.
TEST(ModuleHeader, FittingShrinksThenDrops) {
  const std::vector<HeadItem> items{Readout{"a"}, Readout{"b"}, SwitchItem{}};
  const std::vector<float> widths{96.0f, 80.0f, 44.0f};
  // Three gaps for three items, as each item brings one of its own.
  const float gaps = 3 * 9.0f;
  const float natural = 96.0f + 80.0f + 44.0f + gaps;
  struct Case {
    float excess;
    std::vector<std::size_t> order;
    std::vector<float> widths;
  };
  // At 60 over, shrinking gives only 32 + 16 = 48, so both readouts stand at 64 and the first is
  // dropped. The second does not grow back into the room this frees. The widths stay indexed by
  // item, with the dropped one's still in place, while the order lists only the survivors.
  for (const Case& c : {Case{0.0f, {0, 1, 2}, {96.0f, 80.0f, 44.0f}},
                        Case{24.0f, {0, 1, 2}, {80.0f, 72.0f, 44.0f}},  // 24 x 32/48 and 24 x 16/48
                        Case{60.0f, {1, 2}, {64.0f, 64.0f, 44.0f}}}) {
    const HeadLayout lay = fit_row(items, widths, {}, 100.0f, natural + 100.0f - c.excess);
    EXPECT_EQ(lay.order, c.order) << c.excess;
    EXPECT_EQ(lay.widths, c.widths) << c.excess;
  }
  EXPECT_LT(fit_row(items, widths, {}, 100.0f, natural + 100.0f - 0.001f).widths[0], 96.0f)
      << "one hair narrower already shrinks";

  const std::vector<HeadItem> sticky{RoundButton{}, PillItem{}, CommandSwitch{}, SwitchItem{}, Carets{}};
  const std::vector<float> pins{50.0f, 60.0f};
  // The right edge, 10, lies left of the start, 100, so there is no room at all and only what can
  // never be dropped remains.
  const HeadLayout lay = fit_row(sticky, {16.0f, 70.0f, 44.0f, 44.0f, 50.0f}, pins, 100.0f, 10.0f);
  EXPECT_EQ(lay.order, (std::vector<std::size_t>{1, 2, 3})) << "switches last, the pill kept";
  EXPECT_TRUE(lay.pins.empty());
  // Start, pill, two switches and the first pin, with a gap for each of the four. The 50 is the
  // pin's width; the carets, just as wide, are already gone.
  const float keep_one = 100.0f + 70.0f + 44.0f + 44.0f + 50.0f + 4 * 9.0f;
  EXPECT_EQ(fit_row(sticky, {16.0f, 70.0f, 44.0f, 44.0f, 50.0f}, pins, 100.0f, keep_one).pins,
            (std::vector<std::size_t>{0}))
      << "the last pin goes first, after every droppable item";
}

// A readout shrunk below its text ends in an ellipsis within its room: no glyph of a
// stock's name runs past the edge, cut where a shorter name could be read.
TEST(ModuleHeader, AShrunkReadoutEndsInAnEllipsis) {
  WidgetFrame f;
  const HeadItem stock = Readout{"Kodak Vision3 500T"};
  // 64 is the least width a readout is shrunk to. The widest case is held only to the upper bound,
  // since a name with room to spare need not reach the edge.
  for (const float w : {200.0f, 90.0f, 64.0f}) {
    const kit::Rect rect{{10.0f, 0.0f}, {10.0f + w, 32.0f}};
    std::vector<HeadEvent> events;
    const auto vs = f.frame([&](kit::Ui& ui) { draw_head_item(ui, rect, stock, ui.id().with("head"), events); });
    const kit::Rect ink = testing::bounds_of(vs, text::muted_ink());
    ASSERT_TRUE(ink.is_positive()) << w;
    EXPECT_LE(ink.max.x, rect.max.x + 1.0f) << w << ": a glyph runs past the readout's edge";
    if (w < 200.0f) EXPECT_GT(ink.max.x, rect.max.x - 14.0f) << w << ": the ellipsis ends near the edge";
  }
}

TEST(ModuleHeader, ItemsFromTheDeclarations) {
  Header h;
  EXPECT_EQ(readouts(h.build(ModuleId::input)), (std::vector<std::string>{"No image"}));
  h.head.slots[0] = "DSCF4182.RAF";
  EXPECT_EQ(readouts(h.build(ModuleId::input)), (std::vector<std::string>{"DSCF4182.RAF"}));
  EXPECT_EQ(readouts(h.build(ModuleId::performance)), (std::vector<std::string>{"1/2 · Full"}));
  EXPECT_TRUE(h.build(ModuleId::interface).items.empty()) << "icon, title and reset only";

  auto& bands = h.fx.stage<film_simulation::stages::SelectiveSettings>().bands;
  struct Case {
    std::size_t bands;
    std::vector<std::string> readouts;
  };
  // No band gives no readout at all, not a zero count, and a single band takes the singular.
  for (const Case& c : {Case{0, {}}, Case{1, {"1 band"}}, Case{3, {"3 bands"}}}) {
    bands.assign(c.bands, {});
    const HeadSpec spec = h.build(ModuleId::selective);
    EXPECT_EQ(readouts(spec), c.readouts) << c.bands;
    EXPECT_EQ(spec.items.size(), 3 + c.readouts.size()) << "switch, eyedropper and eye stay";
  }

  // The loop leaves three bands behind, so the count sits at index 1, the eyedropper at 2 and the
  // eye at 3.
  h.head.tools[2] = true;
  const HeadSpec selective = h.build(ModuleId::selective);
  EXPECT_TRUE(std::get<RoundButton>(selective.items[2]).active) << "tool flag 2 lights the eyedropper";
  EXPECT_EQ(std::get<RoundButton>(selective.items[2]).command, (HeadCommand{11, 0}));
  EXPECT_FALSE(std::get<RoundButton>(selective.items[3]).active);
}

TEST(ModuleHeader, PinnedControlReplacesItsPartWhileCollapsed) {
  Header h;
  // Pinning matters only to the closed card: there the strength's readout gives way to a pin,
  // leaving the switch as the one item.
  h.state.pinned.insert(control("denoise_strength"));
  const HeadSpec open = h.build(ModuleId::denoise, true);
  EXPECT_EQ(open.items.size(), 2u);
  EXPECT_TRUE(open.pins.empty()) << "an open card shows its parts and no chip";
  const HeadSpec closed = h.build(ModuleId::denoise, false);
  ASSERT_EQ(closed.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SwitchItem>(closed.items[0]));
  ASSERT_EQ(closed.pins.size(), 1u);
  EXPECT_EQ(closed.pins[0].id, control("denoise_strength"));

  // With both of grain's parts pinned, the amount's readout goes but the switch remains an item,
  // and must not appear a second time.
  h.state.pinned.insert(control("grain_enabled"));
  h.state.pinned.insert(control("grain_amount"));
  const HeadSpec grain = h.build(ModuleId::grain, false);
  EXPECT_TRUE(grain.items.size() == 1 && std::holds_alternative<SwitchItem>(grain.items[0]))
      << "the pinned switch takes its part's place, once";
}

// While title bars are curated every candidate has one entry, a dropped part shows for
// restoring, and a part that yields no item takes no entry.
TEST(ModuleHeader, CurationEntriesMatchTheItems) {
  Header h;
  // A dropped part is named by its module and its index among the declared parts, not among the
  // items shown; 2 is the eyedropper.
  h.state.head_dropped.insert({ModuleId::selective, 2});
  EXPECT_EQ(h.build(ModuleId::selective, false).items.size(), 2u) << "dropped and not curating: gone";
  EXPECT_FALSE(h.build(ModuleId::selective, false).item_curation) << "no entries outside curation";

  h.state.curation = CurationMode::title_bars;
  const HeadSpec spec = h.build(ModuleId::selective, false);
  ASSERT_TRUE(spec.item_curation);
  ASSERT_EQ(spec.item_curation->size(), spec.items.size());
  const auto module = static_cast<std::uint8_t>(ModuleId::selective);
  // Each entry holds the part's index, its module and whether it is kept. Index 1, the count, is
  // missing because there are no bands.
  EXPECT_EQ(*spec.item_curation, (std::vector<CurationEntry>{{0, module, true}, {2, module, false}, {3, module, true}}))
      << "no band: the count takes no entry, the eyedropper keeps its own index";

  Shown s(spec, 800.0f);
  s.frame();
  ASSERT_EQ(s.r.layout.order.size(), 3u);
  // Counted from the right: padding 8, reset 16, switch 44 and eye 16, each followed by a gap of
  // 9, then the eyedropper's own 16 and back 8 to its middle, which gives 681.
  const float eyedropper_x = 800.0f - 8.0f - 16.0f - 9.0f - 44.0f - 9.0f - 16.0f - 9.0f - 16.0f + 8.0f;
  s.click({eyedropper_x, 16.0f});
  EXPECT_EQ(s.r.curation_toggles, (std::vector<CurationToggle>{{2, module}}));
  EXPECT_TRUE(s.r.events.empty()) << "the item's own button does nothing while curating";
}

// The items stand against the reset button, or from the title's end when the row
// overflows; the switch, the reset and the collapse zone report their clicks.
TEST(ModuleHeader, ShowPlacesAndReports) {
  Header h;
  const HeadSpec spec = h.build(ModuleId::grain);
  // One width with room for the whole row, and one too narrow even after the readout is dropped.
  for (const float width : {348.0f, 140.0f}) {
    Shown s(spec, width);
    // A reference, so it shows the response of each later frame and click.
    const HeadResponse& r = s.r;
    s.frame();
    EXPECT_EQ(r.row.rect.height(), 32.0f);
    EXPECT_EQ(r.shown_ids, (std::vector<ControlId>{control("grain_enabled")}));
    // Padding, reset, gap and switch off the right end: at 348 the switch starts at 271.
    float switch_left = width - 8.0f - 16.0f - 9.0f - 44.0f;
    if (width > 200.0f) {
      EXPECT_EQ(r.layout.order, (std::vector<std::size_t>{1, 0})) << "the switch last";
    } else {
      EXPECT_EQ(r.layout.order, (std::vector<std::size_t>{0})) << "the readout dropped, the switch kept";
      // The title's width depends on the font, so it is measured in the header's own context.
      const float title = text::text_width(s.f.h.ctx(), "Grain", {13.0f, text::inter_tight_medium()});
      switch_left = 8.0f + 1.0f + 16.0f + 9.0f + title + 9.0f;
      EXPECT_GT(switch_left + 44.0f + 9.0f, width - 8.0f - 16.0f) << "it overflows, so it starts after the title";
    }
    s.click({switch_left + 22.0f, 16.0f});
    // Stops here if there is no event, as the next line reads the first one.
    ASSERT_EQ(r.events.size(), 1u) << width;
    EXPECT_EQ(std::get<SetSwitch>(r.events[0]).id, control("grain_enabled"));
    EXPECT_TRUE(r.changed);
    s.click({width - 16.0f, 16.0f});
    EXPECT_TRUE(r.reset) << "a module at its defaults still reports the reset";
    // Left of the title and clear of the switch and the reset, so the click falls to the collapse
    // zone.
    s.click({30.0f, 16.0f});
    EXPECT_TRUE(r.toggle_open);
  }
}

// The keyboard reaches the header's buttons in drawing order: the reset button, then the
// carets; Enter works the focused one.
TEST(ModuleHeader, TheKeyboardWorksTheButtons) {
  Header h;
  const HeadSpec spec = h.build(ModuleId::film_stock);
  Shown s(spec, 348.0f);
  // Tabs a given number of times from no focus, then presses Enter. A frame follows each Tab press
  // and release, so that every Tab counts as its own step. Escape at the end drops the focus;
  // without it the next call would count on from the last button.
  auto after = [&](int tabs) {
    s.frame();
    for (int i = 0; i < tabs; ++i) {
      s.f.h.key_down(kit::Key::Tab);
      s.frame();
      s.f.h.key_up(kit::Key::Tab);
      s.frame();
    }
    s.f.h.key_down(kit::Key::Enter);
    s.frame();
    // Copied at the press, since the frame drawn for Escape replaces the response.
    const HeadResponse at_press = s.r;
    s.f.h.key_up(kit::Key::Enter);
    s.f.h.key_down(kit::Key::Escape);
    s.frame();
    s.f.h.key_up(kit::Key::Escape);
    return at_press;
  };
  EXPECT_TRUE(after(1).reset);
  const HeadResponse left = after(2);
  ASSERT_EQ(left.events.size(), 1u);
  EXPECT_EQ(std::get<Command>(left.events[0]).command, (HeadCommand{3, 0}));
  const HeadResponse right = after(3);
  ASSERT_EQ(right.events.size(), 1u);
  EXPECT_EQ(std::get<Command>(right.events[0]).command, (HeadCommand{4, 0}));
}

// A module running a job shows a band under its row as far as the job has come, unless
// its own pill carries the accent (Export, LUT).
TEST(ModuleHeader, ProgressBand) {
  Header h;
  // Per channel: 201 x 0.3 = 60.3, 149 x 0.3 = 44.7 and 255 x 0.3 = 76.5, giving 60, 45 and 77.
  const kit::Color32 band = kit::Color32::from_rgba_premultiplied(60, 45, 0, 77);  // #c99500 x 0.3, rounded
  struct Case {
    ModuleId module;
    float progress;
    float right;  // of the band; 0: none
  };
  // Half of 348 is 174, and progress past 1 stops at the full width.
  for (const Case& c : {Case{ModuleId::grain, 0.5f, 174.0f}, Case{ModuleId::grain, 1.5f, 348.0f},
                        Case{ModuleId::export_, 0.5f, 0.0f}}) {
    h.head.progress = {{c.module, c.progress}};
    const HeadSpec spec = h.build(c.module);
    // Export is busy too; only its band is withheld.
    EXPECT_TRUE(spec.busy);
    Shown s(spec, 348.0f);
    // Drawn directly and not through Shown::frame, which discards the vertices needed here.
    const auto vs = s.f.frame([&](kit::Ui& ui) {
      ui.set_item_spacing({0.0f, 0.0f});
      show(spec, ui);
    });
    const kit::Rect r = testing::bounds_of(vs, band);
    // With no band there are no bounds to compare, so the colour itself is looked for.
    if (c.right == 0.0f)
      EXPECT_FALSE(testing::painted(vs, band)) << "the accent pill's module";
    else
      EXPECT_NEAR(r.max.x, c.right, 1.0f) << c.progress;
  }
}

}  // namespace
}  // namespace talvane::sidebar::widgets::module_header
