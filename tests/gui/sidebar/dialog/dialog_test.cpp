/*
 * Checks the dialog card from its measurements through to what it paints and how it answers the
 * pointer and keyboard. Expected rectangles come from layout and button_rects, and the same spec
 * is then drawn on the same screen through card, so the two calls must be given equal arguments.
 * card returns the index of the button clicked in that one frame, or nothing, and the frame
 * lambdas overwrite their variable with it each time they run. A test therefore has to read the
 * value after the right frame.
 */
#include <gtest/gtest.h>

#include "sidebar/dialog/dialog.hpp"
#include "support/widget_frame.hpp"
#include "ui/kit/focus.hpp"

namespace talvane::sidebar::dialog {
namespace {

using testing::WidgetFrame;

TEST(Dialog, Metrics) {
  WidgetFrame f;
  // 36.4 has no exact float value, so row_h is compared with a small tolerance, while the two
  // whole numbers are compared exactly.
  EXPECT_FLOAT_EQ(row_h(), 36.4f);
  EXPECT_EQ(button_inset(), 12.0f);
  EXPECT_EQ(title_h(), 18.0f);
}

// F, the fixed part: gap + (pad + title + gap) + buttons + foot.
TEST(Dialog, Layout) {
  WidgetFrame f;
  // The fixed part comes to 10 + 48 + 34 + 12 = 104 points with buttons and 10 + 48 + 20 = 78
  // without. Each fact adds a gap and a row, 10 + 36.4 = 46.4, so two facts above a button make a
  // card of 92.8 + 104 = 196.8.
  const float head = 20.0f + 18.0f + 10.0f;
  const float with_buttons = 10.0f + head + 34.0f + 12.0f;
  const float without = 10.0f + head + 20.0f;
  const float fact = 10.0f + row_h();
  DialogSpec facts{.title = "t", .facts = {{"a", "1"}, {"b", "2"}}, .buttons = {{"OK", true}}};
  struct Case {
    const char* what;
    kit::Rect screen;
    DialogSpec spec;
    // scroll is the height the body shows between head and foot, so height less scroll is the
    // fixed part in each case.
    float width, height, scroll;
  };
  // Forty facts need 40 x 46.4 = 1856 points, more than the 482 a 600-point screen leaves the
  // body, so the screen limit decides. On the 60-point screen that limit would be 20, less than
  // the fixed part, and the body still keeps one row: 78 + 36.4 = 114.4, taller than the screen.
  std::vector<DialogFact> many(40, DialogFact{"x", "y"});
  const Case cases[] = {
      {"empty: the fixed part alone", {{0, 0}, {800, 600}}, {.title = "t", .buttons = {{"OK", true}}}, 420.0f,
       with_buttons, 0.0f},
      {"no buttons: dialog_pad under the body", {{0, 0}, {800, 600}}, {.title = "t", .facts = {{"a", "1"}}}, 420.0f,
       fact + without, fact},
      {"two facts", {{0, 0}, {800, 600}}, facts, 420.0f, 2 * fact + with_buttons, 2 * fact},
      {"too tall: the screen less 2 dialog_pad", {{0, 0}, {800, 600}}, {.title = "t", .facts = many}, 420.0f, 560.0f,
       560.0f - without},
      {"very short: one row and the fixed part", {{0, 0}, {800, 60}}, {.title = "t", .facts = many}, 420.0f,
       row_h() + without, row_h()},
      {"narrow: the screen less 2 dialog_pad", {{0, 0}, {300, 600}}, facts, 260.0f, 2 * fact + with_buttons, 2 * fact},
  };
  for (const Case& c : cases) {
    const DialogLayout lay = layout(f.h.ctx(), c.screen, c.spec);
    EXPECT_FLOAT_EQ(lay.card.width(), c.width) << c.what;
    EXPECT_FLOAT_EQ(lay.card.height(), c.height) << c.what;
    EXPECT_FLOAT_EQ(lay.scroll_h, c.scroll) << c.what;
    // The card stays centred even when it is taller than the screen: in the 60-point case its top
    // is at 30 - 57.2 = -27.2 and it overhangs both edges alike.
    EXPECT_NEAR(lay.card.center().x, c.screen.center().x, 1e-3f) << c.what;
    EXPECT_NEAR(lay.card.center().y, c.screen.center().y, 1e-3f) << c.what;
    EXPECT_EQ(lay.wrap, c.width - 40.0f) << c.what << ": the text wraps at the card's own width";
  }
  const DialogLayout worded =
      layout(f.h.ctx(), {{0, 0}, {800, 600}}, {.title = "t", .body = "Some words", .buttons = {{"OK", true}}});
  // Without facts the content height is the laid-out body's own height, with no gap added. The
  // second check rules out a body measured as empty.
  EXPECT_EQ(worded.content_h, worded.body->size().y);
  EXPECT_GT(worded.content_h, 10.0f);
}

// Buttons are laid out from the last, right to left, dialog_gap apart; a click reports
// the button's index in the list.
TEST(Dialog, ButtonsRightToLeft) {
  WidgetFrame f;
  const DialogSpec spec{.title = "Overwrite", .buttons = {{"Cancel", false}, {"Save As...", false}, {"OVERWRITE", true}}};
  const kit::Rect screen{{0, 0}, {800, 600}};
  const DialogLayout lay = layout(f.h.ctx(), screen, spec);
  // button_rects keeps the order of the list, so rects[2] is the last and rightmost button and the
  // 12-point inset is measured from it.
  const auto rects = button_rects(f.h.ctx(), spec, lay.card);
  EXPECT_EQ(rects[2].max.x, lay.card.max.x - 12.0f);
  EXPECT_EQ(rects[2].max.y, lay.card.max.y - 12.0f);
  EXPECT_EQ(rects[1].max.x, rects[2].min.x - 10.0f);
  EXPECT_EQ(rects[0].max.x, rects[1].min.x - 10.0f);
  EXPECT_EQ(rects[0].height(), 34.0f);

  // The optional tells a click on button 0 from no click at all.
  std::optional<std::size_t> clicked;
  auto frame = [&] { f.frame([&](kit::Ui& ui) { clicked = card(ui.ctx(), screen, spec); }); };
  frame();
  f.click(rects[0].center(), frame);
  EXPECT_EQ(clicked, std::optional<std::size_t>(0));
}

// The buttons take the keyboard: Tab walks them in reading order, Enter or Space clicks
// the focused one.
TEST(Dialog, TabFocusesTheButtonsAndEnterOrSpaceClicks) {
  const DialogSpec spec{.title = "Update", .buttons = {{"Later", false}, {"Install", true}}};
  const kit::Rect screen{{0, 0}, {800, 600}};
  struct Case {
    int tabs;
    kit::Key key;
    std::size_t clicked;
  };
  // Three Tabs over two buttons come back to the first, since the walk wraps.
  for (const Case c : {Case{1, kit::Key::Enter, 0}, Case{2, kit::Key::Space, 1}, Case{3, kit::Key::Enter, 0}}) {
    WidgetFrame f;
    std::optional<std::size_t> clicked;
    auto frame = [&] { f.frame([&](kit::Ui& ui) { clicked = card(ui.ctx(), screen, spec); }); };
    auto tap = [&](kit::Key key) {
      f.h.key_down(key);
      frame();
      // The click is reported in the frame that sees the key go down. The release frame overwrites
      // clicked, so the answer is kept before the key comes up.
      const auto at_press = clicked;
      f.h.key_up(key);
      frame();
      return at_press;
    };
    frame();
    // The test is whether the optional is set, so a click on button 0 would fail here too,
    // although its index is zero.
    for (int i = 0; i < c.tabs; ++i) EXPECT_FALSE(tap(kit::Key::Tab)) << "Tab alone clicks nothing";
    EXPECT_EQ(tap(c.key), std::optional<std::size_t>(c.clicked)) << c.tabs << " tabs";
  }
}

// While a card is up, Tab starts at its buttons, though the panels drew theirs first;
// after its last button the walk goes on through the rest.
TEST(Dialog, TabStartsInsideTheCard) {
  const DialogSpec spec{.title = "t", .buttons = {{"Later", false}, {"OK", true}}};
  const kit::Rect screen{{0, 0}, {800, 600}};
  WidgetFrame f;
  std::optional<std::size_t> clicked;
  bool beneath = false;
  std::vector<kit::Rect> buttons;  // as the frame laid them out
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      // Drawn before the card, this widget would take the first Tab if the walk followed drawing
      // order alone.
      beneath = kit::interact_focusable(ui, {{10, 10}, {60, 40}}, ui.id().with("beneath")).has_focus;
      clicked = card(ui.ctx(), screen, spec);
      buttons = button_rects(ui.ctx(), spec, layout(ui.ctx(), screen, spec).card);
    });
  };
  frame();
  f.tap(kit::Key::Tab, frame);
  EXPECT_EQ(kit::focused_rect(f.h.ctx()), std::optional<kit::Rect>(buttons[0]));
  f.tap(kit::Key::Tab, frame);
  EXPECT_EQ(kit::focused_rect(f.h.ctx()), std::optional<kit::Rect>(buttons[1]));
  f.tap(kit::Key::Tab, frame);
  // beneath holds the state of the last frame drawn: two Tabs use up the card's buttons and the
  // third reaches this widget.
  EXPECT_TRUE(beneath);
  f.tap(kit::Key::Tab, frame);
  EXPECT_EQ(kit::focused_rect(f.h.ctx()), std::optional<kit::Rect>(buttons[0])) << "the walk wraps to the card";
}

// The card is in front of the panels: a widget under it takes no press.
TEST(Dialog, CardShieldsWhatLiesBeneath) {
  WidgetFrame f;
  const DialogSpec spec{.title = "t", .body = "words", .buttons = {{"OK", true}}};
  const kit::Rect screen{{0, 0}, {800, 600}};
  bool beneath = false;
  auto frame = [&] {
    f.frame([&](kit::Ui& ui) {
      // The flag latches, so a click seen in any of the frames is kept. Nothing resets it, which
      // is why the press over the card has to be checked before the one outside.
      beneath = ui.interact(screen, ui.id().with("beneath"), kit::Sense::clicks()).clicked || beneath;
      card(ui.ctx(), screen, spec);
    });
  };
  frame();
  f.click({400.0f, 300.0f}, frame);
  EXPECT_FALSE(beneath);
  f.click({10.0f, 10.0f}, frame);
  EXPECT_TRUE(beneath) << "outside the card the press goes through";
}

// A body cut off at the card's foot fades into the card: over the body's last dialog_gap
// (10) points every vertex of the fade carries the card's own colour (to a level or two
// of rounding), fainter upwards and whole at the body's foot, in either palette.
TEST(Dialog, ACutOffBodyFadesIntoTheCard) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "The viewport renders the window rather than the whole picture. ";
  const DialogSpec spec{.title = "Long", .body = words, .buttons = {{"OK", true}}};
  // A 240-point screen holds the card to 200, which leaves the body 200 - 104 = 96 points.
  const kit::Rect screen{{0, 0}, {800, 240}};
  for (const bool light : {true, false}) {
    WidgetFrame f(light);
    const DialogLayout lay = layout(f.h.ctx(), screen, spec);
    ASSERT_GT(lay.content_h, lay.scroll_h + 0.5f) << "the body scrolls";
    const auto vs = f.frame([&](kit::Ui& ui) { card(ui.ctx(), screen, spec); });
    const float foot = lay.card.min.y + lay.head + lay.scroll_h;
    const kit::Rect band{{lay.card.min.x + 20.0f, foot - 10.0f}, {lay.card.max.x - 20.0f, foot}};
    const int card_grey = light ? 0xff : 0x17;
    int faded = 0;
    bool whole_at_foot = false;
    // Starting at opaque makes a fade with no vertex on the band's top edge fail the check below
    // instead of passing unseen.
    std::uint32_t at_top = 255;
    for (const kit::DrawVertex& v : vs) {
      if (!band.contains(v.pos)) continue;
      // The packed colour holds alpha in its top byte and the three colour channels in the bytes
      // below.
      const std::uint32_t alpha = v.abgr >> 24;
      if (v.pos.y == band.min.y) at_top = std::min(at_top, alpha);
      const bool card_colour = std::abs(static_cast<int>(v.abgr & 0xff) - card_grey) <= 2 &&
                               std::abs(static_cast<int>((v.abgr >> 8) & 0xff) - card_grey) <= 2 &&
                               std::abs(static_cast<int>((v.abgr >> 16) & 0xff) - card_grey) <= 2;
      // Opaque vertices of another colour are passed over, while a translucent one has to be the
      // card's grey. The foot needs an opaque card-coloured vertex at exactly its y.
      if (alpha < 255) {
        EXPECT_TRUE(card_colour) << light << ": a vertex at y " << v.pos.y << " of colour " << std::hex << v.abgr;
        ++faded;
      } else if (card_colour && v.pos.y == foot) {
        whole_at_foot = true;
      }
    }
    EXPECT_GT(faded, 0) << light;
    EXPECT_LT(at_top, 64u) << light << ": next to nothing at the band's top";
    EXPECT_TRUE(whole_at_foot) << light;
  }
}

// The progress fill covers the part done, held to the whole button.
TEST(Dialog, ProgressOnThePrimaryButton) {
  WidgetFrame f;
  const kit::Rect screen{{0, 0}, {800, 600}};
  const kit::Color32 accent = kit::Color32::from_rgb(0xc9, 0x95, 0x00);
  for (const float progress : {1.7f, 0.5f, -0.2f}) {
    const DialogSpec spec{.progress = progress, .title = "Updating", .buttons = {{"Cancel", false}, {"42%", true}}};
    const auto rects = button_rects(f.h.ctx(), spec, layout(f.h.ctx(), screen, spec).card);
    const kit::Rect filled = testing::shown_in(f.h.run_ui([&](kit::Ui& ui) { card(ui.ctx(), screen, spec); }), accent);
    if (progress < 0.0f) {
      // With no accent painted the bounds have no valid span, so min.x is not at or below max.x.
      // The primary button's own ground must therefore not be the accent while progress is set.
      EXPECT_FALSE(filled.min.x <= filled.max.x) << "nothing done, no accent";
    } else {
      // The fill may end up to 2 points short or 1 past the exact share: at 0.5 a 100-point button
      // is filled to between 48 and 51.
      const float done = rects[1].width() * std::min(progress, 1.0f);
      EXPECT_NEAR(filled.min.x, rects[1].min.x, 1.0f) << progress;
      EXPECT_LT(filled.max.x, rects[1].min.x + done + 1.0f) << progress;
      EXPECT_GT(filled.max.x, rects[1].min.x + done - 2.0f) << progress;
    }
  }
}

}  // namespace
}  // namespace talvane::sidebar::dialog
