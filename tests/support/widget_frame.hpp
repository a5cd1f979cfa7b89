#pragma once
// A headless window for widget tests: the interface fonts installed, the palette and
// the live tokens put back when the test ends, and what a frame painted searchable by
// colour (the vertices of a shape carry its colour; its anti-aliased fringe does not).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/create_app.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::testing {

namespace kit = ui::kit;

// A primary click at `at` over three frames: the pointer arrives, the button goes down,
// it comes up.
template <class Frame>
void click(kit::HeadlessContext& h, kit::Vec2 at, Frame&& frame) {
  h.move_pointer(at);
  frame();
  h.press();
  frame();
  h.release();
  frame();
}

// `key` pressed in one frame and let go in the next.
template <class Frame>
void tap(kit::HeadlessContext& h, kit::Key key, Frame&& frame) {
  h.key_down(key);
  frame();
  h.key_up(key);
  frame();
}

class WidgetFrame {
 public:
  explicit WidgetFrame(bool light = true, kit::Vec2 screen = {800.0f, 600.0f}, float ppp = 1.0f)
      : h(screen, ppp),
        light_before_(sidebar::theme::LIGHT.load()),
        accent_before_(sidebar::theme::NEUTRAL_ACCENT.load()),
        tokens_before_(sidebar::theme::TOKENS.read()) {
    app::install_fonts(h.ctx());
    sidebar::theme::LIGHT.store(light);
    sidebar::theme::NEUTRAL_ACCENT.store(false);
    // The first frame builds the font atlas.
    h.run_ui([](kit::Ui&) {});
  }
  ~WidgetFrame() {
    sidebar::theme::LIGHT.store(light_before_);
    sidebar::theme::NEUTRAL_ACCENT.store(accent_before_);
    sidebar::theme::TOKENS.replace(tokens_before_);
  }

  // One frame drawing `body` in a central panel; every vertex it painted.
  std::vector<kit::DrawVertex> frame(const std::function<void(kit::Ui&)>& body) {
    const kit::FrameOutput out = h.run_ui(body);
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
  }

  // A primary click at `at`; see `testing::click`.
  template <class Frame>
  void click(kit::Vec2 at, Frame&& frame) {
    testing::click(h, at, frame);
  }

  // `key` pressed and let go; see `testing::tap`.
  template <class Frame>
  void tap(kit::Key key, Frame&& frame) {
    testing::tap(h, key, frame);
  }

  // Rings the keyboard's focus in `colour`, so a test can find the ring among what a frame painted.
  void mark_focus_ring(kit::Color32 colour) { h.ctx().style_mut().visuals.focus_ring.color = colour; }

  kit::HeadlessContext h;

 private:
  bool light_before_;
  bool accent_before_;
  sidebar::theme::Tokens tokens_before_;
};

// The bounds of the vertices painted in `colour` (premultiplied, as the widgets give it),
// of those inside `within` when given.
inline kit::Rect bounds_of(const std::vector<kit::DrawVertex>& vs, kit::Color32 colour,
                           kit::Rect within = {{-1e30f, -1e30f}, {1e30f, 1e30f}}) {
  const std::uint32_t want = colour.to_straight_abgr();
  kit::Rect r = kit::Rect::nothing();
  for (const kit::DrawVertex& v : vs)
    if (v.abgr == want && within.contains(v.pos)) r = r.union_with(kit::Rect{v.pos, v.pos});
  return r;
}

// Whether `drawn`, the bounds of a focus ring, lies just outside `rect` all round.
inline bool rings(kit::Rect drawn, kit::Rect rect) {
  const kit::Rect reach = rect.expand(8.0f);
  return drawn.min.x < rect.min.x && drawn.min.y < rect.min.y && drawn.max.x > rect.max.x &&
         drawn.max.y > rect.max.y && reach.union_with(drawn) == reach;
}

// What shows of the shapes painted in `colour`: per draw command, their vertices' bounds
// cut to its clip rectangle (and to `within`).
inline kit::Rect shown_in(const kit::FrameOutput& out, kit::Color32 colour,
                          kit::Rect within = {{-1e30f, -1e30f}, {1e30f, 1e30f}}) {
  const std::uint32_t want = colour.to_straight_abgr();
  kit::Rect shown = kit::Rect::nothing();
  for (const kit::DrawList& l : out.lists)
    for (const kit::DrawCommand& c : l.commands) {
      kit::Rect in = kit::Rect::nothing();
      for (std::uint32_t i = c.first_index; i < c.first_index + c.index_count; ++i)
        if (const kit::DrawVertex& v = l.vertices[l.indices[i]]; v.abgr == want) in = in.union_with({v.pos, v.pos});
      const kit::Rect p = in.intersect(c.clip).intersect(within);
      if (p.min.x < p.max.x && p.min.y < p.max.y) shown = shown.union_with(p);
    }
  return shown;
}

inline bool painted(const std::vector<kit::DrawVertex>& vs, kit::Color32 colour) {
  const std::uint32_t want = colour.to_straight_abgr();
  return std::any_of(vs.begin(), vs.end(), [want](const kit::DrawVertex& v) { return v.abgr == want; });
}

}  // namespace talvane::testing
