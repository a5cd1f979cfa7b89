/*
 * Drives a HeadlessContext through frames and checks what lasts from one frame to the next: stored
 * values, animations, textures, styles, scale, and events that end after a single frame. In most
 * tests input or state is changed between calls to run, then the values a widget would read inside
 * the frame are collected and compared outside it. The repaint delay is the other thing watched:
 * 0.0 asks for a frame at once, and no value means the window may stay idle. The last test leaves
 * the context aside and starts real programs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"
#include "ui/kit/open_url.hpp"

namespace talvane::ui::kit {
namespace {

TEST(Context, MemoryKeepsOneRecordPerIdAndType) {
  Memory m;
  const Id id = Id::from("drag anchor");
  m.insert_temp(id, 3.5f);
  m.insert_temp(id, std::string("label"));
  m.insert_temp(id.with(1), 7.0f);
  EXPECT_EQ(m.get_temp<float>(id), 3.5f);
  EXPECT_EQ(m.get_temp<std::string>(id), "label");
  EXPECT_EQ(m.get_temp<float>(id.with(1)), 7.0f);
  // The lookup goes by type as well as id: a float and a string are stored here, yet asking for an
  // int finds nothing and converts nothing.
  EXPECT_EQ(m.get_temp<int>(id), std::nullopt);
  // The returned reference points into the stored record. The fallback 0.0f is not used because
  // 3.5 is already there, so the sum is 4.5.
  m.get_temp_mut_or(id, 0.0f) += 1.0f;
  EXPECT_EQ(m.get_temp<float>(id), 4.5f);
  m.remove<float>(id);
  EXPECT_EQ(m.get_temp<float>(id), std::nullopt);
  EXPECT_EQ(m.get_temp<std::string>(id), "label");
  EXPECT_NE(Id::from("a").with(1), Id::from("a").with(2));
  // Deriving an id from a parent is not the same as joining the two names, so nested ids do not
  // collide with a longer plain one.
  EXPECT_NE(Id::from("ab"), Id::from("a").with("b"));
}

TEST(Context, AnimatedBoolMovesOverTheAnimationTime) {
  HeadlessContext h;
  const Id id = Id::from("open");
  std::vector<float> values;
  // Runs one frame and returns the delay it asked for, so a single call gives both the new value
  // and whether the animation goes on.
  auto frame = [&](bool target) {
    h.run([&](Context& ctx) { values.push_back(ctx.animate_bool(id, target)); });
    return h.ctx().repaint_delay();
  };
  frame(false);
  EXPECT_EQ(values.back(), 0.0f) << "the first call answers at once";
  EXPECT_EQ(frame(true), 0.0) << "an animation asks for the next frame";
  // The share of the way covered in one frame, 0.2. One frame has already run, so four more reach
  // 1.0 and the ten in the loop leave room to come to rest.
  const float step = (1.0f / 60.0f) / (1.0f / 12.0f);
  EXPECT_NEAR(values.back(), step, 1e-4f);
  for (int i = 0; i < 10; ++i) frame(true);
  EXPECT_EQ(values.back(), 1.0f);
  EXPECT_EQ(frame(true), std::nullopt) << "at rest it asks for nothing";
  // Turning back starts from the value reached and moves in this same frame: 1.0 - 0.2 = 0.8.
  frame(false);
  EXPECT_NEAR(values.back(), 1.0f - step, 1e-4f);
}

TEST(Context, ATextureLivesUntilTheFrameAfterItsLastHandleWent) {
  HeadlessContext h;
  // Four bytes a pixel: 2 x 2 x 4 = 16.
  const ColorImage image{2, 2, image_processing::PictureBytes(16, 255)};
  TextureHandle kept;
  h.run([&](Context& ctx) {
    // The handle is assigned to a variable outside the lambda, so it outlives the frame; the next
    // one is local and goes when the lambda returns.
    kept = ctx.load_texture("kept", image);
    const TextureHandle dropped = ctx.load_texture("dropped", image);
    EXPECT_EQ(h.live_textures(), 2u);
  });
  // The dropped one went with the end of its frame, after drawing.
  EXPECT_EQ(h.live_textures(), 1u);
  EXPECT_EQ(h.textures()[0].name, "kept");
  EXPECT_TRUE(h.textures()[0].alive);
  h.run([&](Context&) { kept.reset(); });
  EXPECT_EQ(h.live_textures(), 0u);
}

// The dark and the light style start as one; a change to either is its own from then on.
TEST(Context, EachThemesStyleIsCopiedBeforeItChanges) {
  HeadlessContext h;
  Context& ctx = h.ctx();
  EXPECT_TRUE(ctx.styles_shared());
  // Taking one theme's style for writing must separate it from the other first, or this colour
  // would show up in the dark style too.
  ctx.style_mut(ThemePreference::Light).visuals.hovered.fg_stroke.color = Color32::from_rgb(1, 2, 3);
  EXPECT_FALSE(ctx.styles_shared());
  EXPECT_EQ(ctx.style_mut(ThemePreference::Light).visuals.hovered.fg_stroke.color, Color32::from_rgb(1, 2, 3));
  EXPECT_NE(ctx.style_mut(ThemePreference::Dark).visuals.hovered.fg_stroke.color, Color32::from_rgb(1, 2, 3));
}

// The toolkit follows the system's theme; where the system says nothing, the fallback
// (dark) holds, and the style in force is that theme's.
TEST(Context, TheThemeFollowsTheSystemOrFallsBack) {
  HeadlessContext h;
  Context& ctx = h.ctx();
  // Marks the light style with a colour the dark one lacks, so the loop can tell which style is in
  // force, not just which preference is reported.
  ctx.style_mut(ThemePreference::Light).visuals.hovered.fg_stroke.color = Color32::from_rgb(1, 2, 3);
  struct Case {
    std::optional<ThemePreference> system;
    ThemePreference expected;
  };
  const Case cases[] = {{std::nullopt, ThemePreference::Dark},
                        {ThemePreference::Light, ThemePreference::Light},
                        {ThemePreference::Dark, ThemePreference::Dark},
                        {std::nullopt, ThemePreference::Dark}};
  // One context goes through the cases in order, so each starts from the theme the last one left.
  for (const Case& c : cases) {
    ctx.set_system_theme(c.system);
    EXPECT_EQ(ctx.theme_preference(), c.expected);
    EXPECT_EQ(ctx.style().visuals.hovered.fg_stroke.color == Color32::from_rgb(1, 2, 3),
              c.expected == ThemePreference::Light);
  }
}

TEST(Context, PixelsPerPointAndZoomAreSeparate) {
  HeadlessContext h({800.0f, 600.0f}, 1.0f);
  Context& ctx = h.ctx();
  ctx.set_pixels_per_point(2.0f);
  EXPECT_EQ(ctx.pixels_per_point(), 2.0f);
  ctx.set_zoom_factor(1.5f);
  // The two factors multiply: 2.0 x 1.5 = 3.0.
  EXPECT_EQ(ctx.pixels_per_point(), 3.0f);
  ctx.set_zoom_factor(1.0f);
  EXPECT_EQ(ctx.pixels_per_point(), 2.0f) << "resetting the zoom keeps the pixels per point";
  // Both calls must leave the earlier 2.0 in place; a zero or infinite scale would spoil
  // conversions between points and pixels.
  ctx.set_pixels_per_point(0.0f);
  ctx.set_pixels_per_point(std::numeric_limits<float>::infinity());
  EXPECT_EQ(ctx.pixels_per_point(), 2.0f) << "no scale of zero or infinity";
}

TEST(Context, ClipboardAndViewportCommands) {
  HeadlessContext h;
  h.run([](Context& ctx) {
    ctx.copy_text("    row_h = 40.0; // was 32.0");
    ctx.send_viewport_command(ViewportCommand::Screenshot);
  });
  EXPECT_EQ(h.clipboard(), "    row_h = 40.0; // was 32.0");
  // Taking the commands also empties the list, so a command is handed over once and the second
  // call finds none.
  EXPECT_EQ(h.ctx().take_viewport_commands(), std::vector<ViewportCommand>{ViewportCommand::Screenshot});
  EXPECT_TRUE(h.ctx().take_viewport_commands().empty());
  h.ctx().deliver_screenshot(ColorImage{1, 1, {1, 2, 3, 255}});
  // ASSERT_NE returns from the lambda alone; the test itself goes on to the next frame even when
  // this fails.
  h.run([](Context& ctx) { ASSERT_NE(ctx.screenshot_event(), nullptr); });
  h.run([](Context& ctx) { EXPECT_EQ(ctx.screenshot_event(), nullptr) << "an event lasts one frame"; });

  h.ctx().deliver_dropped_files({"/photos/a.nef", "/photos/b.nef"});
  EXPECT_EQ(h.ctx().repaint_delay(), 0.0) << "a drop asks for a frame";
  h.run([](Context& ctx) {
    EXPECT_EQ(ctx.dropped_files(), (std::vector<std::filesystem::path>{"/photos/a.nef", "/photos/b.nef"}));
  });
  h.run([](Context& ctx) { EXPECT_TRUE(ctx.dropped_files().empty()) << "a drop lasts one frame"; });
}

TEST(Context, TheWakerWorksFromOtherThreadsUntilTheWindowGoes) {
  HeadlessContext h;
  // Atomic because the callback runs on whichever thread calls wake.
  std::atomic<int> woken = 0;
  h.ctx().waker().set([&] { ++woken; });
  const Waker copy = h.ctx().waker();
  std::thread([copy] { copy.wake(); }).join();
  EXPECT_EQ(woken.load(), 1);
  // Clearing the callback through the context's waker also silences the copy taken earlier, so the
  // two must share their state rather than hold a callback each.
  h.ctx().waker().set(nullptr);
  copy.wake();
  EXPECT_EQ(woken.load(), 1) << "a copy kept past the window does nothing";
}

TEST(Context, KeysArePressedOnTheFrameTheyGoDown) {
  HeadlessContext h;
  std::vector<bool> pressed;
  auto frame = [&] { h.run([&](Context& ctx) { pressed.push_back(ctx.key_pressed(Key::Escape)); }); };
  frame();
  h.key_down(Key::Escape);
  frame();
  frame();  // held
  h.key_up(Key::Escape);
  frame();
  EXPECT_EQ(pressed, (std::vector<bool>{false, true, false, false}));
}

// A frame that took input asks for one more, so a change the input made after the
// widgets that show it were drawn appears without further input; a quiet frame asks
// for none, so an idle window draws nothing.
TEST(Context, InputIsFollowedByOneMoreFrame) {
  // The order matters because one context takes them in turn: the button and the key must go down
  // before they can come up.
  const std::vector<std::pair<const char*, std::function<void(HeadlessContext&)>>> inputs{
      {"pointer moves", [](HeadlessContext& h) { h.move_pointer({30.0f, 40.0f}); }},
      {"button goes down", [](HeadlessContext& h) { h.press(); }},
      {"button comes up", [](HeadlessContext& h) { h.release(); }},
      {"key goes down", [](HeadlessContext& h) { h.key_down(Key::Tab); }},
      {"key comes up", [](HeadlessContext& h) { h.key_up(Key::Tab); }},
      {"wheel turns", [](HeadlessContext& h) { h.scroll({0.0f, 1.0f}); }},
  };
  HeadlessContext h;
  auto frame = [&] {
    h.run([](Context&) {});
    return h.ctx().repaint_delay();
  };
  frame();
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    // From the second round on, this is also the extra frame the previous input asked for. It must
    // ask for none itself, or one input would keep the window drawing for ever.
    EXPECT_EQ(frame(), std::nullopt) << "a quiet frame asks for none";
    input(h);
    EXPECT_EQ(frame(), 0.0) << "the input's frame asks for the next one";
  }
  EXPECT_EQ(frame(), std::nullopt);
}

// The address reaches the handler as one argument, shell characters and all.
TEST(OpenUrl, ArgumentsReachTheProgramVerbatim) {
  testing::TempDir dir;
  // A shell would split this at the spaces and the semicolon and run the substitutions; only an
  // argument passed on untouched gives a file of exactly this name.
  const std::string name = "a b; touch pwned $(touch pwned2) `touch pwned3` 'q'";
  ASSERT_TRUE(spawn_detached({"touch", (dir.path() / name).string()}));
  const auto made = dir.path() / name;
  // The program runs on its own after the call returns, so the file may appear a little later and
  // has to be waited for.
  EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(made); }));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing but the one file";

  // A program that cannot be started is reported to the caller as an error that names it, followed
  // by a reason the test leaves open.
  const auto missing = spawn_detached({"talvane-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot start talvane-no-such-program: ")) << missing.error();
  // An empty list names no program to start, so it must fail as well.
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace
}  // namespace talvane::ui::kit
