#pragma once
// The GUI context of one window (or of a headless run): the toolkit's own context, the
// frame's input, per-id memory, fonts, textures, the pixel scale, repaint requests and
// the commands a frame sends to its window. Main thread only.
//
// A frame: the window (or the headless runner) fills the toolkit's input, calls
// `begin_frame`, draws, calls `end_frame`, renders the draw data, then `after_render`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/fonts.hpp"
#include "ui/kit/galley.hpp"
#include "ui/kit/geometry.hpp"
#include "ui/kit/id.hpp"
#include "ui/kit/input_queue.hpp"
#include "ui/kit/memory.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/response.hpp"
#include "ui/kit/texture.hpp"

struct ImGuiContext;
struct ImDrawData;

namespace talvane::ui::kit {

// A file dragged over the window: its path when the platform gives one (some give only
// the type while the drag lasts), and its MIME type.
struct HoveredFile {
  std::optional<std::filesystem::path> path;
  std::string mime;
};

enum class CursorIcon : std::uint8_t {
  Default,
  PointingHand,
  Grab,
  Grabbing,
  ResizeHorizontal,
  ResizeVertical,
  Text,
  ResizeNwSe,  // north-west to south-east
  ResizeNeSw,
  Crosshair,
};
// What a frame asks of its window: close it, read its pixels, let the pointer carry it
// while the primary button stays down, or maximise it when it is not and restore it when it is.
enum class ViewportCommand : std::uint8_t { Close, Screenshot, StartDrag, ToggleMaximized };
enum class ThemePreference : std::uint8_t { Dark, Light };

// Keys a frame can ask about.
enum class Key : std::uint8_t { Escape, Enter, Space, Tab, Backspace, Delete, Left, Right, Up, Down, A, C, V, X, Z, F, W, Num1 };

// The index of `key` in the toolkit's key state: the toolkit's mapping for the keys it
// names, the key's character code (the windowing layer's number) for the others.
int key_index(Key key);

// Points one line of a wheel scrolls.
inline constexpr float kLineScrollPoints = 40.0f;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;  // the command modifier
  bool alt = false;
};

// How the toolkit draws a widget in one state: the stroke of its foreground (its text,
// or the edge line of a panel's splitter).
struct WidgetVisuals {
  Stroke fg_stroke;
};

// The toolkit's widget looks by state: under the pointer, and pressed or dragged.
struct Visuals {
  WidgetVisuals hovered{{1.5f, Color32::from_gray(240)}};
  WidgetVisuals active{{2.0f, Color32::from_gray(255)}};
  // The ring around the widget that has the keyboard focus.
  Stroke focus_ring{2.0f, Color32::from_gray(255)};
};

// The toolkit's look of its own widgets, and the kit's text styles.
struct Style {
  FontId heading = FontId::proportional(18.0f);
  FontId body = FontId::proportional(12.5f);
  FontId small = FontId::proportional(9.0f);
  Vec2 item_spacing{8.0f, 3.0f};
  double animation_time = 1.0 / 12.0;  // seconds
  float disabled_opacity = 0.5f;
  InteractionRules interaction;
  Visuals visuals;
};

// Wakes the window from any thread, so that it draws another frame; does nothing once
// the window has gone.
class Waker {
 public:
  void wake() const;
  // The window's own way to wake itself; none: waking does nothing.
  void set(std::function<void()> wake) const;

 private:
  struct State {
    std::mutex mutex;
    std::function<void()> wake;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Context {
 public:
  explicit Context(std::unique_ptr<TextureBackend> textures);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // --- the frame, driven by the window or the headless runner
  // Rebuilds the font atlas when a frame asked for it; true when it did, so the renderer
  // uploads the atlas anew.
  bool prepare_fonts();
  // The window's key, button, pointer, wheel and text events, queued as they arrive.
  InputQueue& input_queue();
  // Hands the toolkit this frame's share of the queued events (see `InputQueue`); the
  // pointer position stays in the window's own units, for the window to scale.
  void take_queued_input();
  // Starts a frame over `screen_size` points at `time` seconds; the toolkit's input
  // (pointer, buttons, keys) is already filled in. Events still queued ask for another
  // frame at once.
  void begin_frame(Vec2 screen_size, double time);
  ImDrawData* end_frame();
  // Frees the textures whose last handle went during the frame just drawn.
  void after_render();

  // Painting that goes over everything else the frame drew in its layer (the keyboard
  // focus ring): run by `end_frame`, in the order given, before the drawing is closed.
  void paint_at_end(std::function<void()> paint);

  // --- what a frame reads and asks for
  double time() const;
  // Seconds since the last frame began.
  double delta_time() const;
  Rect screen_rect() const;
  // The opaque colour the window is cleared to before a frame is drawn (black until set);
  // a panel filled with it draws no fill of its own.
  Color32 window_fill() const;
  void set_window_fill(Color32 fill);
  // The part of the screen no panel has taken yet this frame; panels shrink it.
  Rect free_screen() const;
  void set_free_screen(Rect rect);
  const PointerFrame& pointer() const;
  Modifiers modifiers() const;
  // A press of `key` arrived this frame; with `repeats`, an auto-repeated one counts too.
  // A key consumed this frame reads as not pressed.
  bool key_pressed(Key key, bool repeats = false) const;
  // Takes this frame's press of `key` with command (and shift, when `shift`) held, so no
  // later reader sees it; whether there was one.
  bool consume_key(Key key, bool shift);
  // A text field has the keyboard.
  bool wants_keyboard_input() const;
  // The style in force: the one of the theme preference.
  const Style& style() const;
  Style& style_mut();
  // The style used under `theme`; one still shared with the other theme is copied first,
  // so a change reaches this theme's alone.
  Style& style_mut(ThemePreference theme);
  // Whether the two themes still share one style.
  bool styles_shared() const;

  float pixels_per_point() const;
  void set_pixels_per_point(float ppp);
  float zoom_factor() const;
  void set_zoom_factor(float zoom);
  // The scale the window's display has; the pixels per point follow it until set.
  void set_native_pixels_per_point(float ppp);

  // The theme in force. The toolkit follows the system: the system's theme when the
  // window's platform layer reports one, otherwise the fallback theme.
  ThemePreference theme_preference() const;
  // What the platform layer reports of the desktop's preference, once a frame; none: the
  // desktop does not say.
  void set_system_theme(std::optional<ThemePreference> theme);
  std::optional<ThemePreference> system_theme() const;
  static constexpr ThemePreference kFallbackTheme = ThemePreference::Dark;

  void request_repaint();
  void request_repaint_after(double seconds);
  // A handle that other threads may keep and call to ask for a frame.
  const Waker& waker() const;
  // How soon the window should draw another frame without input; none: wait for input.
  std::optional<double> repaint_delay() const;

  void send_viewport_command(ViewportCommand command);
  std::vector<ViewportCommand> take_viewport_commands();
  // A screenshot of the window, delivered to the frame after the one that asked.
  void deliver_screenshot(ColorImage image);
  const ColorImage* screenshot_event() const;

  void set_cursor_icon(CursorIcon icon);
  // The cursor this frame asked for last.
  CursorIcon cursor_icon() const;

  // The window's inner size in points, when the windowing layer reports one.
  std::optional<Vec2> inner_size() const;
  void set_inner_size(std::optional<Vec2> size);
  // The window reports itself maximized.
  bool viewport_maximized() const;
  void set_viewport_maximized(bool maximized);
  void copy_text(std::string_view text);

  Memory& memory();
  // 0 to 1: how far `id`'s bool has moved towards `value`, over the style's animation
  // time; the first call answers `value` at once.
  float animate_bool(Id id, bool value);

  // Fonts; new definitions take effect from the next frame.
  void set_fonts(FontDefinitions definitions);
  FontAtlas& fonts();
  std::shared_ptr<const Galley> layout(LayoutJob job);
  std::shared_ptr<const Galley> layout_no_wrap(std::string text, const FontId& font, Color32 color);

  // A texture of `image`, alive while a handle is; one that is not `is_valid` failed.
  TextureHandle load_texture(std::string name, const ColorImage& image, const TextureOptions& options = {});
  std::uint32_t max_texture_side() const;

  // Files dropped on the window, delivered to the next frame.
  void deliver_dropped_files(std::vector<std::filesystem::path> paths);
  const std::vector<std::filesystem::path>& dropped_files() const;
  // The files being dragged over the window, as the platform reports them, until it
  // reports others (none: nothing is dragged over it).
  void set_hovered_files(std::vector<HoveredFile> files);
  const std::vector<HoveredFile>& hovered_files() const;

  // The widget that holds the pointer, if any.
  std::optional<Capture>& capture();
  // For the rest of this frame the pointer is `id`'s, ahead of whatever lies under it: no
  // other widget is hovered, and a press that starts in this frame is held by `id`.
  void claim_pointer(Id id);
  std::optional<Id> pointer_claim() const;

  ImGuiContext* imgui() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvane::ui::kit
