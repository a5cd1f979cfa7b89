// Input given between two frames reaches the frames in order: what one frame cannot see
// without losing a change waits for the next.
#include <gtest/gtest.h>

#include <string>

#include "ui/kit/focus.hpp"
#include "ui/kit/headless.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::ui::kit {
namespace {

// What each frame saw until the queue is empty: per frame, the letters of the
// commands (Z with command, Tab with shift and without) and the primary clicks.
std::string frames_until_idle(HeadlessContext& h) {
  std::string seen;
  for (int i = 0; i < 10 && (i == 0 || h.ctx().input_queue().pending()); ++i) {
    if (i > 0) {
      EXPECT_EQ(h.ctx().repaint_delay(), 0.0) << "queued input asks for a frame at once";
    }
    h.run_ui([&](Ui& ui) {
      Context& ctx = ui.ctx();
      std::string frame;
      if (ctx.consume_key(Key::Z, false)) frame += ctx.modifiers().shift ? "R" : "U";
      if (ctx.key_pressed(Key::Tab)) frame += ctx.modifiers().shift ? "b" : "t";
      if (ui.interact(Rect{{0, 0}, {100, 100}}, Id::from("target"), Sense::clicks()).clicked) frame += "c";
      if (ctx.pointer().any_down()) frame += "h";
      seen += frame.empty() ? "." : frame;
      seen += ' ';
    });
  }
  return seen;
}

TEST(InputQueue, AQuickChordActsOnceAndAQuickClickClicks) {
  struct Case {
    const char* name;
    std::function<void(HeadlessContext&)> input;  // all given before one frame
    const char* frames;
  };
  const Case cases[] = {
      {"Ctrl+Z down and up together undoes once",
       [](HeadlessContext& h) {
         h.set_modifiers({.ctrl = true});
         h.key_down(Key::Z);
         h.key_up(Key::Z);
         h.set_modifiers({});
       },
       "U . "},
      {"Ctrl+Shift+Z redoes once",
       [](HeadlessContext& h) {
         h.set_modifiers({.shift = true, .ctrl = true});
         h.key_down(Key::Z);
         h.key_up(Key::Z);
         h.set_modifiers({});
       },
       "R . "},
      {"Shift+Tab steps back once",
       [](HeadlessContext& h) {
         h.set_modifiers({.shift = true});
         h.key_down(Key::Tab);
         h.key_up(Key::Tab);
         h.set_modifiers({});
       },
       "b . "},
      {"two quick Tabs step twice",
       [](HeadlessContext& h) {
         for (int i = 0; i < 2; ++i) {
           h.key_down(Key::Tab);
           h.key_up(Key::Tab);
         }
       },
       "t . t . "},
      {"Z pressed before Ctrl is no command",
       [](HeadlessContext& h) {
         h.key_down(Key::Z);
         h.set_modifiers({.ctrl = true});
         h.key_up(Key::Z);
         h.set_modifiers({});
       },
       ". . . "},
      {"a press and its release between two frames click once",
       [](HeadlessContext& h) {
         h.move_pointer({50, 50});
         h.press();
         h.release();
       },
       "h c "},
      {"the side buttons count as held",
       [](HeadlessContext& h) {
         h.move_pointer({50, 50});
         h.press(PointerButton::Back);
         h.release(PointerButton::Back);
         h.press(PointerButton::Forward);
         h.release(PointerButton::Forward);
       },
       "h h . "},
  };
  for (const Case& c : cases) {
    HeadlessContext h;
    h.run_ui([](Ui&) {});
    c.input(h);
    EXPECT_EQ(frames_until_idle(h), c.frames) << c.name;
  }
}

// A drag given between two frames: the press is taken where it happened, and the frame
// with the last move still sees the button held.
TEST(InputQueue, AQuickDragIsPressedWhereItStartedAndMovesBeforeItEnds) {
  HeadlessContext h;
  h.run_ui([](Ui&) {});
  h.move_pointer({10, 10});
  h.press();
  h.move_pointer({40, 10});
  h.move_pointer({80, 10});
  h.release();
  std::vector<std::string> frames;
  for (int i = 0; i < 4; ++i)
    h.run_ui([&](Ui& ui) {
      const Response r = ui.interact(Rect{{0, 0}, {100, 100}}, Id::from("handle"), Sense::drags());
      const PointerFrame& p = ui.ctx().pointer();
      std::string f = p.pos ? std::to_string(static_cast<int>(p.pos->x)) : "-";
      if (r.pressed) f += " pressed";
      if (r.drag_started) f += " started";
      if (r.dragged) f += " dragged";
      if (r.drag_stopped) f += " stopped";
      frames.push_back(f);
    });
  EXPECT_EQ(frames, (std::vector<std::string>{"10 pressed", "80 started dragged", "80 stopped", "80"}));
}

// The focus walk takes a quick Shift+Tab as one step back.
TEST(InputQueue, AQuickShiftTabMovesTheFocusBack) {
  HeadlessContext h;
  const auto draw = [&] {
    std::optional<Id> focus;
    h.run_ui([&](Ui& ui) {
      for (int i = 0; i < 3; ++i)
        interact_focusable(ui, Rect::from_min_size({0, 30.0f * i}, {20, 20}), Id::from("stop").with(i));
      focus = focused(ui.ctx());
    });
    return focus;
  };
  draw();
  h.set_modifiers({.shift = true});
  h.key_down(Key::Tab);
  h.key_up(Key::Tab);
  h.set_modifiers({});
  EXPECT_EQ(draw(), Id::from("stop").with(2)) << "back from no focus to the last stop";
  EXPECT_EQ(draw(), Id::from("stop").with(2));
  EXPECT_EQ(draw(), Id::from("stop").with(2));
}

}  // namespace
}  // namespace talvane::ui::kit
