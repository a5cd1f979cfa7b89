#include "sidebar/theme/draw/token_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "sidebar/text/text_layout.hpp"

#include "support/widget_frame.hpp"

namespace talvane::sidebar::theme {
namespace {

// A mark in the live tokens that only a publication of the working copy removes.
void mark_live() {
  Tokens t = Tokens::DESIGN;
  t.metric.card_pad = 9.0f;
  TOKENS.replace(t);
}

TEST(TokenWindow, ClosedItNeverPublishes) {
  testing::WidgetFrame f;
  TokenEditorState editor;
  editor.working.metric.row_h = 40.0f;
  mark_live();
  f.h.run([&](ui::kit::Context& ctx) { design_tokens_window(editor, ctx); });
  EXPECT_EQ(TOKENS.read().metric.card_pad, 9.0f);
}

TEST(TokenWindow, PublishesOnlyInAFrameThatChangedTheWorkingCopy) {
  testing::WidgetFrame f;
  TokenEditorState editor = token_editor_start(std::nullopt, true);
  editor.working.metric.row_h = 40.0f;
  mark_live();
  auto frame = [&] { f.h.run([&](ui::kit::Context& ctx) { design_tokens_window(editor, ctx); }); };
  frame();
  frame();
  EXPECT_EQ(TOKENS.read().metric.card_pad, 9.0f) << "nothing edited, nothing published";

  // "Reset to design", the first button under the title bar at (40, 80).
  f.click({60.0f, 120.0f}, frame);
  EXPECT_EQ(editor.working, Tokens::DESIGN);
  EXPECT_EQ(editor.scale, 1.0f);
  EXPECT_EQ(TOKENS.read(), Tokens::DESIGN) << "published in the frame of the click";
  EXPECT_TRUE(editor.open);
}

TEST(TokenWindow, AMovedTokenIsNamedInAmber) {
  testing::WidgetFrame f;
  TokenEditorState editor = token_editor_start(std::nullopt, true);
  editor.filter = " ROW_H";  // filtered groups start open
  const ui::kit::Color32 amber = ui::kit::Color32::from_rgb(0xe0, 0xa0, 0x30);
  auto frame = [&] {
    std::vector<ui::kit::DrawVertex> vs;
    const ui::kit::FrameOutput out = f.h.run([&](ui::kit::Context& ctx) { design_tokens_window(editor, ctx); });
    for (const auto& l : out.lists) vs.insert(vs.end(), l.vertices.begin(), l.vertices.end());
    return testing::painted(vs, amber);
  };
  EXPECT_FALSE(frame());
  editor.working.metric.row_h = 9.5f;
  EXPECT_TRUE(frame());
  EXPECT_EQ(TOKENS.read().metric.row_h, 32.0f) << "an edit from outside the window is not the window's to publish";
  editor.working.metric.row_h = 32.0f;
  EXPECT_FALSE(frame());
}

// The "font" label is strong text: its glyphs are those of the semibold face, which
// plain text never draws from.
TEST(TokenWindow, TheFontLabelIsStrong) {
  testing::WidgetFrame f;
  TokenEditorState editor = token_editor_start(std::nullopt, true);
  editor.filter = "matches no token";  // the body holds the "font" label alone
  namespace kit = ui::kit;
  const kit::Rect aside{{600.0f, 560.0f}, {800.0f, 600.0f}};
  const auto uvs = [](const std::vector<kit::DrawVertex>& vs, bool inside, kit::Rect r) {
    std::set<std::pair<float, float>> out;
    for (const kit::DrawVertex& v : vs)
      if (r.contains(v.pos) == inside) out.insert({v.uv.x, v.uv.y});
    return out;
  };
  std::vector<kit::DrawVertex> vs;
  for (int i = 0; i < 4; ++i)  // the atlas takes in the faces the frames ask for
    vs = f.frame([&](kit::Ui& ui) {
      ui.painter().text(aside.min, {kit::Align::Min, kit::Align::Min}, "font",
                        {ui.ctx().style().body.size, text::inter_tight_semibold()}, kit::kWhite);
      design_tokens_window(editor, ui.ctx());
    });
  const auto strong = uvs(vs, true, aside), window = uvs(vs, false, aside);
  ASSERT_FALSE(strong.empty());
  EXPECT_TRUE(std::includes(window.begin(), window.end(), strong.begin(), strong.end()));
}

}  // namespace
}  // namespace talvane::sidebar::theme
