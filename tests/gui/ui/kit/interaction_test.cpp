#include <gtest/gtest.h>

#include "ui/kit/focus.hpp"
#include "ui/kit/headless.hpp"
#include "ui/kit/panels.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/scroll.hpp"

namespace talvane::ui::kit {
namespace {

// One frame of pointer input and what the widget must report for it.
struct Step {
  std::optional<Vec2> pos;
  bool down;
  double time;
  bool hovered;
  const char* expect;  // the flags that are set: p(ressed) c(licked) d(ouble) s(tarted) g (dragged) t (stopped)
};

std::string flags(const Response& r) {
  std::string f;
  if (r.pressed) f += 'p';
  if (r.clicked) f += 'c';
  if (r.double_clicked) f += 'd';
  if (r.drag_started) f += 's';
  if (r.dragged) f += 'g';
  if (r.drag_stopped) f += 't';
  return f;
}

void run_steps(Sense sense, const std::vector<Step>& steps, std::optional<Capture>& capture) {
  const Rect rect{{0, 0}, {100, 40}};
  bool was_down = false;
  std::optional<Vec2> last;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    PointerFrame in;
    in.pos = s.pos;
    in.delta = s.pos && last ? *s.pos - *last : Vec2{};
    in.time = s.time;
    in.buttons[0] = {s.down, s.down && !was_down, !s.down && was_down, false};
    const Response r = sense_pointer(Id::from("w"), rect, sense, s.hovered, in, capture);
    EXPECT_EQ(flags(r), s.expect) << "step " << i;
    was_down = s.down;
    last = s.pos;
  }
}

TEST(Interaction, PointerSteps) {
  struct Case {
    const char* name;
    Sense sense;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a click comes on release",
       Sense::clicks(),
       {{Vec2{10, 10}, false, 0.0, true, ""}, {Vec2{10, 10}, true, 0.1, true, "p"}, {Vec2{12, 11}, false, 0.2, true, "c"}}},
      {"moving past the click distance leaves no click",
       Sense::clicks(),
       {{Vec2{10, 10}, true, 0.0, true, "p"}, {Vec2{30, 10}, true, 0.1, true, ""}, {Vec2{30, 10}, false, 0.2, true, ""}}},
      {"a press held too long is no click",
       Sense::clicks(),
       {{Vec2{10, 10}, true, 0.0, true, "p"}, {Vec2{10, 10}, false, 1.0, true, ""}}},
      {"released outside the widget is no click",
       Sense::clicks(),
       {{Vec2{98, 10}, true, 0.0, true, "p"}, {Vec2{103, 10}, false, 0.1, false, ""}}},
      {"a drag starts past the distance, follows and stops on release",
       Sense::click_and_drag(),
       {{Vec2{10, 10}, true, 0.0, true, "p"},
        {Vec2{14, 10}, true, 0.1, true, ""},
        {Vec2{20, 10}, true, 0.2, true, "sg"},
        {Vec2{200, 10}, true, 0.3, false, "g"},
        {Vec2{200, 10}, false, 0.4, false, "t"}}},
      {"a press held still becomes a drag after the click time",
       Sense::drags(),
       {{Vec2{10, 10}, true, 0.0, true, "p"}, {Vec2{10, 10}, true, 0.9, true, "sg"}, {Vec2{10, 10}, false, 1.0, true, "t"}}},
      {"a press that began elsewhere is not taken",
       Sense::clicks(),
       {{Vec2{10, 10}, false, 0.0, false, ""}, {Vec2{10, 10}, true, 0.1, false, ""}, {Vec2{10, 10}, true, 0.2, true, ""},
        {Vec2{10, 10}, false, 0.3, true, ""}}},
      {"hover only never takes the pointer",
       Sense::hover(),
       {{Vec2{10, 10}, true, 0.0, true, ""}, {Vec2{10, 10}, false, 0.1, true, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Capture> capture;
    run_steps(c.sense, c.steps, capture);
    EXPECT_FALSE(capture.has_value()) << "the pointer is let go when its button comes up";
  }
}

TEST(Interaction, DragDeltaIsTheFramesMovement) {
  std::optional<Capture> capture;
  PointerFrame in;
  in.pos = Vec2{10, 10};
  in.buttons[0] = {true, true, false, false};
  sense_pointer(Id::from("w"), Rect{{0, 0}, {100, 40}}, Sense::drags(), true, in, capture);
  in.buttons[0] = {true, false, false, false};
  in.pos = Vec2{30, 15};
  in.delta = Vec2{20, 5};
  const Response r = sense_pointer(Id::from("w"), Rect{{0, 0}, {100, 40}}, Sense::drags(), true, in, capture);
  EXPECT_TRUE(r.drag_started);
  EXPECT_EQ(r.drag_delta, (Vec2{20, 5}));
  EXPECT_EQ(r.press_origin, (Vec2{10, 10}));
}

// The points a drag travels before it is recognised belong to it: moved in one-point
// steps, the deltas add up to the whole way from the press, for a press that moves and
// for one held still past the click time and then moved.
TEST(Interaction, DragDeltasAddUpToTheTravelFromThePress) {
  for (const double wait : {0.0, 1.0}) {
    SCOPED_TRACE(wait);
    std::optional<Capture> capture;
    PointerFrame in;
    in.pos = Vec2{10, 10};
    in.buttons[0] = {true, true, false, false};
    sense_pointer(Id::from("w"), Rect{{0, 0}, {100, 40}}, Sense::drags(), true, in, capture);
    in.buttons[0] = {true, false, false, false};
    Vec2 sum;
    int started = 0;
    for (int x = 11; x <= 60; ++x) {
      in.time = wait + 0.01 * x;
      in.delta = Vec2{1, 0};
      in.pos = Vec2{static_cast<float>(x), 10};
      const Response r = sense_pointer(Id::from("w"), Rect{{0, 0}, {100, 40}}, Sense::drags(), true, in, capture);
      started += r.drag_started ? 1 : 0;
      if (r.dragged) sum = sum + r.drag_delta;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(sum, (Vec2{50, 0}));
  }
}

// A frame of the headless context with one widget over (0,0)-(100,40).
struct Widget {
  HeadlessContext h;
  Response r;
  void frame(Sense sense = Sense::click_and_drag()) {
    h.run_ui([&](Ui& ui) { r = ui.allocate_response({100.0f, 40.0f}, sense); });
  }
};

TEST(Interaction, ClickOnAllocatedRectComesOnRelease) {
  Widget w;
  w.frame();  // the toolkit learns which window is under the pointer
  w.h.move_pointer({20.0f, 20.0f});
  w.frame();
  EXPECT_TRUE(w.r.hovered);
  w.h.press();
  w.frame();
  EXPECT_TRUE(w.r.pressed);
  EXPECT_TRUE(w.r.is_pointer_button_down_on);
  EXPECT_FALSE(w.r.clicked);
  w.h.release();
  w.frame();
  EXPECT_TRUE(w.r.clicked);
  EXPECT_FALSE(w.r.double_clicked);
  w.frame();
  EXPECT_FALSE(w.r.clicked);
}

TEST(Interaction, DoubleClickAndSecondaryClick) {
  Widget w;
  w.h.move_pointer({20.0f, 20.0f});
  w.frame();
  for (int click = 0; click < 2; ++click) {
    w.h.press();
    w.frame();
    w.h.release();
    w.frame();
    EXPECT_TRUE(w.r.clicked) << click;
    EXPECT_EQ(w.r.double_clicked, click == 1);
  }
  w.h.press(PointerButton::Secondary);
  w.frame();
  EXPECT_FALSE(w.r.pressed) << "pressed is the primary button's";
  w.h.release(PointerButton::Secondary);
  w.frame();
  EXPECT_TRUE(w.r.secondary_clicked);
  EXPECT_FALSE(w.r.clicked);
}

TEST(Interaction, DisabledRegionsSenseHoverOnly) {
  HeadlessContext h;
  Response r;
  auto frame = [&] {
    h.run_ui([&](Ui& ui) {
      ui.disable();
      r = ui.allocate_response({100.0f, 40.0f}, Sense::clicks());
    });
  };
  h.move_pointer({20.0f, 20.0f});
  frame();
  h.press();
  frame();
  h.release();
  frame();
  EXPECT_TRUE(r.hovered);
  EXPECT_FALSE(r.enabled);
  EXPECT_FALSE(r.clicked);
}

TEST(Interaction, SplitterDragResizesTheSidePanelWithinItsBounds) {
  HeadlessContext h({800.0f, 600.0f});
  float width = 0.0f;
  const SidePanelOptions options{300.0f, 200.0f, 400.0f, true, std::nullopt};
  auto frame = [&] { h.run([&](Context& ctx) { width = side_panel(ctx, "left", Side::Left, options, [](Ui&) {}); }); };
  frame();
  EXPECT_EQ(width, 300.0f);
  h.move_pointer({298.0f, 100.0f});  // on the grip at the inner edge
  frame();
  h.press();
  frame();
  for (float x = 310.0f; x <= 600.0f; x += 30.0f) {
    h.move_pointer({x, 100.0f});
    frame();
  }
  h.release();
  frame();
  frame();
  EXPECT_EQ(width, 400.0f) << "held at the widest";
}

// The grip lies along the inner edge, as wide as the options say: 10 points inside the
// edge is on a grip of 12 and off one of 5.
TEST(Interaction, TheSplitterGripIsAsWideAsAsked) {
  for (const float grip : {5.0f, 12.0f}) {
    HeadlessContext h({800.0f, 600.0f});
    float width = 0.0f;
    SidePanelOptions options{300.0f, 200.0f, 400.0f, true, std::nullopt};
    options.grip = grip;
    auto frame = [&] { h.run([&](Context& ctx) { width = side_panel(ctx, "left", Side::Left, options, [](Ui&) {}); }); };
    frame();
    h.move_pointer({290.0f, 100.0f});
    frame();
    h.press();
    frame();
    for (float x = 300.0f; x <= 340.0f; x += 10.0f) {
      h.move_pointer({x, 100.0f});
      frame();
    }
    h.release();
    frame();
    EXPECT_EQ(width, grip > 10.0f ? 350.0f : 300.0f) << grip;
  }
}

// Without a grip of its own the panel takes the style's resize grab radius.
TEST(Interaction, TheSplitterGripFollowsTheStyleWhenNotGiven) {
  for (const float radius : {5.0f, 12.0f}) {
    HeadlessContext h({800.0f, 600.0f});
    h.ctx().style_mut().interaction.resize_grab_radius_side = radius;
    float width = 0.0f;
    const SidePanelOptions options{300.0f, 200.0f, 400.0f, true, std::nullopt};
    auto frame = [&] { h.run([&](Context& ctx) { width = side_panel(ctx, "left", Side::Left, options, [](Ui&) {}); }); };
    frame();
    h.move_pointer({290.0f, 100.0f});
    frame();
    h.press();
    frame();
    for (float x = 300.0f; x <= 340.0f; x += 10.0f) {
      h.move_pointer({x, 100.0f});
      frame();
    }
    h.release();
    frame();
    EXPECT_EQ(width, radius > 10.0f ? 350.0f : 300.0f) << radius;
  }
}

bool painted_in(const FrameOutput& out, Color32 colour) {
  for (const DrawList& list : out.lists)
    for (const DrawVertex& v : list.vertices)
      if (v.abgr == colour.to_straight_abgr()) return true;
  return false;
}

// The splitter's edge shows the style's hovered foreground under the pointer and the
// active one while it is dragged, over the panel's content; nothing elsewhere.
TEST(Interaction, TheSplitterEdgeShowsTheHoveredAndActiveForeground) {
  constexpr Color32 hovered = Color32::from_rgb(200, 10, 10), active = Color32::from_rgb(10, 200, 10);
  HeadlessContext h({800.0f, 600.0f});
  Visuals& visuals = h.ctx().style_mut().visuals;
  visuals.hovered.fg_stroke = {2.0f, hovered};
  visuals.active.fg_stroke = {2.0f, active};
  const SidePanelOptions options{300.0f, 200.0f, 400.0f, true, Color32::from_gray(30)};
  auto frame = [&] {
    return h.run([&](Context& ctx) {
      side_panel(ctx, "left", Side::Left, options, [](Ui& ui) {
        // Content up to the edge: the line lies over it.
        ui.painter().rect_filled(ui.max_rect(), {}, Color32::from_gray(60));
      });
    });
  };
  struct Case {
    const char* what;
    std::function<void()> input;
    bool hovered, active;
  };
  const Case cases[] = {
      {"away from the edge", [&] { h.move_pointer({100.0f, 100.0f}); }, false, false},
      {"on the grip", [&] { h.move_pointer({298.0f, 100.0f}); }, true, false},
      {"pressed on it", [&] { h.press(); }, false, true},
      {"dragged", [&] { h.move_pointer({330.0f, 100.0f}); }, false, true},
      {"let go away from it", [&] { h.release(); h.move_pointer({100.0f, 100.0f}); }, false, false},
  };
  frame();
  for (const Case& c : cases) {
    c.input();
    frame();
    const FrameOutput out = frame();
    EXPECT_EQ(painted_in(out, hovered), c.hovered) << c.what;
    EXPECT_EQ(painted_in(out, active), c.active) << c.what;
  }
}

}  // namespace
}  // namespace talvane::ui::kit

namespace talvane::ui::kit {
namespace {

// Three focusable buttons around one that takes no focus. Tab walks the focusable ones in
// drawing order and wraps, Shift+Tab walks back; Space or Enter clicks the focused one;
// a pointer press, Escape or a frame that does not draw the focused button drops the focus.
TEST(Interaction, TheKeyboardWalksTheFocusAndActivatesIt) {
  HeadlessContext h;
  std::vector<FocusResponse> r(4);
  bool draw_first = true;
  auto frame = [&] {
    h.run_ui([&](Ui& ui) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        const Rect rect = Rect::from_min_size({0.0f, 50.0f * static_cast<float>(i)}, {100.0f, 40.0f});
        const Id id = Id::from("button").with(i);
        r[i] = {};
        if (i == 2)
          r[i].response = ui.interact(rect, id, Sense::clicks());
        else if (i > 0 || draw_first)
          r[i] = interact_focusable(ui, rect, id);
      }
    });
  };
  auto focused_buttons = [&] {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < r.size(); ++i)
      if (r[i].has_focus) out.push_back(i);
    return out;
  };
  // The key's frame, as the checks below see it, then the frame it comes up in.
  auto tap = [&](Key key, Modifiers m = {}) {
    h.set_modifiers(m);
    h.key_down(key);
    frame();
    const std::vector<FocusResponse> at_press = r;
    h.key_up(key);
    h.set_modifiers({});
    frame();
    r = at_press;
  };
  frame();
  EXPECT_TRUE(focused_buttons().empty());
  tap(Key::Tab);
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{0});
  tap(Key::Tab);
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{1});
  tap(Key::Tab);
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{3}) << "a widget that takes no focus is passed over";
  tap(Key::Tab);
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{0}) << "the walk wraps";
  tap(Key::Tab, {.shift = true});
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{3});
  EXPECT_EQ(focused(h.ctx()), Id::from("button").with(3));

  for (const Key key : {Key::Space, Key::Enter}) {
    tap(key);
    EXPECT_TRUE(r[3].response.clicked);
    EXPECT_FALSE(r[0].response.clicked || r[1].response.clicked);
  }
  frame();
  EXPECT_FALSE(r[3].response.clicked) << "one click per press";

  tap(Key::Escape);
  EXPECT_TRUE(focused_buttons().empty()) << "Escape drops the focus";
  tap(Key::Tab);
  h.move_pointer({300.0f, 300.0f});
  h.press();
  frame();
  h.release();
  frame();
  EXPECT_TRUE(focused_buttons().empty()) << "a press elsewhere drops the focus";
  tap(Key::Tab);
  EXPECT_EQ(focused_buttons(), std::vector<std::size_t>{0});
  draw_first = false;
  frame();
  draw_first = true;
  frame();
  EXPECT_TRUE(focused_buttons().empty()) << "a frame without the focused widget drops it";
}

// The focused widget wears a ring in the style's focus colour just outside its edge,
// drawn after (over) whatever the widget itself drew.
TEST(Interaction, TheFocusedWidgetWearsARing) {
  HeadlessContext h;
  const Color32 ring = Color32::from_rgb(255, 0, 255);
  h.ctx().style_mut().visuals.focus_ring.color = ring;
  const Rect rect = Rect::from_min_size({20.0f, 20.0f}, {100.0f, 30.0f});
  auto frame = [&] {
    const FrameOutput out = h.run_ui([&](Ui& ui) {
      interact_focusable(ui, rect, Id::from("pill"));
      ui.painter().rect_filled(rect, CornerRadius::same(15), Color32::from_gray(40));  // the widget's ground
    });
    Rect bounds = Rect::nothing();
    std::size_t last_ground = 0, first_ring = SIZE_MAX, i = 0;
    for (const DrawList& l : out.lists)
      for (const std::uint32_t index : l.indices) {
        const DrawVertex& v = l.vertices[index];
        if (v.abgr == ring.to_straight_abgr()) {
          bounds = bounds.union_with({v.pos, v.pos});
          first_ring = std::min(first_ring, i);
        }
        if (v.abgr == Color32::from_gray(40).to_straight_abgr()) last_ground = i;
        ++i;
      }
    return std::tuple{bounds, first_ring > last_ground || first_ring == SIZE_MAX};
  };
  EXPECT_FALSE(std::get<0>(frame()).is_positive()) << "no ring without the focus";
  h.key_down(Key::Tab);
  const auto [bounds, over] = frame();
  h.key_up(Key::Tab);
  ASSERT_TRUE(bounds.is_positive());
  EXPECT_TRUE(over) << "the ring is drawn over the widget";
  // Just outside the widget's edge, all round.
  EXPECT_LT(bounds.min.x, rect.min.x);
  EXPECT_GT(bounds.min.x, rect.min.x - 8.0f);
  EXPECT_GT(bounds.max.y, rect.max.y);
  EXPECT_LT(bounds.max.y, rect.max.y + 8.0f);
  EXPECT_TRUE(std::get<0>(frame()).is_positive()) << "it stays while the focus does";
}

// A widget the Tab key moves the focus to below (or above) a scroll area's view is
// scrolled into it in the next frame.
TEST(Interaction, TheFocusIsScrolledIntoView) {
  HeadlessContext h({300.0f, 200.0f});
  std::optional<Rect> shown;
  auto frame = [&] {
    h.run_ui([&](Ui& ui) {
      vertical_scroll(ui, Id::from("list"), {}, [&](Ui& body) {
        for (int i = 0; i < 10; ++i) {
          const Rect r = body.allocate_space({100.0f, 50.0f});
          interact_focusable(body, r, Id::from("row").with(i));
        }
      });
      shown = focused_rect(ui.ctx());
    });
  };
  frame();
  frame();
  for (int i = 0; i < 10; ++i) {
    h.key_down(Key::Tab);
    frame();
    h.key_up(Key::Tab);
    frame();
    ASSERT_TRUE(shown);
    EXPECT_GE(shown->min.y, 0.0f) << "row " << i;
    EXPECT_LE(shown->max.y, 200.0f) << "row " << i;
  }
  h.set_modifiers({.shift = true});
  h.key_down(Key::Tab);
  frame();
  h.key_up(Key::Tab);
  h.set_modifiers({});
  frame();
  frame();
  ASSERT_TRUE(shown);
  EXPECT_GE(shown->min.y, 0.0f) << "Shift+Tab wraps to the last row, scrolled to";
  EXPECT_LE(shown->max.y, 200.0f);
}

}  // namespace
}  // namespace talvane::ui::kit
