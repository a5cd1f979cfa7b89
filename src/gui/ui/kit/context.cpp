/*
 * Wraps one ImGui context and gives widgets a per-frame view of input, styles, textures, fonts and
 * repaint requests. A frame runs as take_queued_input, begin_frame, the widgets, end_frame and,
 * once the draw data has been rendered, after_render. begin_frame clears what belongs to a single
 * frame and moves deliveries that arrived since the last one into view. Many methods read ImGui's
 * current context directly, so begin_frame makes this one current and leaves it so. Requests for
 * another frame gather in one delay, of which the shortest wins.
 */
#include "ui/kit/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <limits>

namespace talvane::ui::kit {

// How far an animation has got, from 0 to 1, and when it was last advanced; animate_bool keeps one
// per id in the memory.
struct AnimatedBool {
  float value = 0.0f;
  double last_time = 0.0;
};

// The state falls into two kinds: begin_frame resets the claim, cursor, consumed keys, free screen
// and repaint delay, while styles, scale, capture and hovered files last until changed.
// Screenshots and dropped files have an incoming slot, so that all widgets of a frame see the same
// ones.
struct Context::Impl {
  ImGuiContext* imgui = nullptr;
  std::unique_ptr<TextureBackend> textures;
  std::shared_ptr<TextureGraveyard> graveyard = std::make_shared<TextureGraveyard>();
  std::unique_ptr<FontAtlas> fonts;
  // The dark and the light theme's styles; one object until either is changed alone.
  std::shared_ptr<Style> dark_style = std::make_shared<Style>();
  // Member initialisers run in declaration order, so dark_style has to stay declared above this.
  std::shared_ptr<Style> light_style = dark_style;
  Memory memory;
  PointerFrame pointer;
  std::optional<Capture> capture;
  std::optional<Id> claim;  // this frame's
  Rect screen;
  Color32 window_fill = kBlack;
  Rect free_screen;
  double time = 0.0;
  // Until the first frame there is no earlier time to take a difference from.
  bool time_started = false;
  float native_ppp = 1.0f;
  std::optional<float> ppp_override;
  float zoom = 1.0f;
  // Empty when nobody has asked for a further frame.
  std::optional<double> repaint;  // seconds from the end of this frame
  std::vector<ViewportCommand> commands;
  std::optional<ThemePreference> system_theme;
  std::optional<ColorImage> screenshot;  // delivered for the current frame
  std::optional<ColorImage> incoming;    // delivered for the next frame
  // One bit per key, which limits Key to 64 values.
  std::uint64_t consumed_keys = 0;  // bits by `Key`, this frame
  CursorIcon cursor = CursorIcon::Default;
  std::optional<Vec2> inner_size;
  bool maximized = false;
  std::vector<std::filesystem::path> dropped;           // for the current frame
  std::vector<std::filesystem::path> incoming_dropped;  // for the next frame
  std::vector<HoveredFile> hovered;
  Waker waker;
  InputQueue queue;
  std::vector<std::function<void()>> at_end;  // this frame's

  // The override replaces the native scale but not the zoom, which multiplies either.
  float ppp() const { return ppp_override.value_or(native_ppp) * zoom; }
  std::shared_ptr<Style>& style_of(ThemePreference theme) {
    return theme == ThemePreference::Light ? light_style : dark_style;
  }
  // The earliest request wins: 0.5 followed by 0.1 gives 0.1, and a later 2.0 changes nothing.
  void want_repaint_after(double seconds) { repaint = repaint ? std::min(*repaint, seconds) : seconds; }
};

namespace {

// ImGui's names of the keys a frame asks about, in the order of `Key`; -1 where ImGui
// names none and the key is known by its character.
constexpr ImGuiKey kImGuiKeys[] = {ImGuiKey_Escape,    ImGuiKey_Enter,     ImGuiKey_Space,     ImGuiKey_Tab,
                                   ImGuiKey_Backspace, ImGuiKey_Delete,    ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
                                   ImGuiKey_UpArrow,   ImGuiKey_DownArrow, ImGuiKey_A,         ImGuiKey_C,
                                   ImGuiKey_V,         ImGuiKey_X,         ImGuiKey_Z,         -1,
                                   -1,                 -1};
// Parallel to kImGuiKeys: an entry counts only where that table holds -1, so the last three rows
// pair up with F, W and 1.
constexpr int kKeyCharacters[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'F', 'W', '1'};
// Guards the lengths only; a change to the order of Key has to be carried into both tables by
// hand.
static_assert(std::size(kImGuiKeys) == std::size(kKeyCharacters));

// Makes a context current for one scope and puts the former one back on every way out. It serves
// calls made outside a frame, where another context may be in use.
class CurrentContext {
 public:
  explicit CurrentContext(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~CurrentContext() { ImGui::SetCurrentContext(previous_); }

 private:
  ImGuiContext* previous_;
};

// Any pointer, key or text event reached this frame.
bool had_input(const ImGuiIO& io) {
  // ImGui works these values out in NewFrame, so this has to be asked after it. Held buttons and
  // keys don't count, otherwise resting on one would keep frames coming.
  if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f || io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f)
    return true;
  if (!io.InputQueueCharacters.empty()) return true;
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b)
    if (io.MouseClicked[b] || io.MouseReleased[b]) return true;
  // A duration of 0 marks a key that went down this frame; a previous duration of 0 or more on a
  // key now up marks its release.
  for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k)
    if (io.KeysDownDuration[k] == 0.0f || (io.KeysDownDurationPrev[k] >= 0.0f && !io.KeysDown[k])) return true;
  return false;
}

}  // namespace

Context::Context(std::unique_ptr<TextureBackend> textures) : impl_(std::make_unique<Impl>()) {
  impl_->textures = std::move(textures);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  impl_->imgui = ImGui::CreateContext();
  // GetIO and GetStyle act on the current context, so the new one must be current before they are
  // touched.
  ImGui::SetCurrentContext(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the window keeps the toolkit's settings itself
  io.LogFilename = nullptr;
  io.MouseDoubleClickTime = 0.3f;
  io.MouseDoubleClickMaxDist = 6.0f;
  io.MouseDragThreshold = 6.0f;
  ImGuiStyle& style = ImGui::GetStyle();
  // ImGui asserts that the minimum window size is at least 1. With no padding, border or rounding,
  // a window's content covers its whole rectangle.
  style.WindowMinSize = ImVec2(1.0f, 1.0f);
  style.WindowPadding = ImVec2(0.0f, 0.0f);
  style.WindowBorderSize = 0.0f;
  style.WindowRounding = 0.0f;
  impl_->fonts = std::make_unique<FontAtlas>(io.Fonts);
  // A context that was current before stays so; without one, the new context takes its place.
  ImGui::SetCurrentContext(previous == nullptr ? impl_->imgui : previous);
}

Context::~Context() {
  // Textures go before the backend that made them.
  impl_->memory = Memory();
  if (impl_->textures)
    for (const TextureId id : impl_->graveyard->take()) impl_->textures->destroy(id);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::DestroyContext(impl_->imgui);
  // If ours was the current one it is gone now and must not be made current again.
  if (previous != impl_->imgui) ImGui::SetCurrentContext(previous);
}

ImGuiContext* Context::imgui() const { return impl_->imgui; }

// Returns true only when the atlas was rebuilt. The current body font and scale go into the
// rebuild, so changes to them should be made before this call.
bool Context::prepare_fonts() {
  CurrentContext current(impl_->imgui);
  if (!impl_->fonts->needs_rebuild()) return false;
  impl_->fonts->rebuild(style().body, impl_->ppp());
  return true;
}

InputQueue& Context::input_queue() { return impl_->queue; }

// Has to run before begin_frame, because NewFrame derives clicks, releases and movement by
// comparing this state with the previous frame's.
void Context::take_queued_input() {
  CurrentContext current(impl_->imgui);
  ImGuiIO& io = ImGui::GetIO();
  // The loops below copy slot by slot, so the queue's arrays must be as long as ImGui's.
  static_assert(std::size(decltype(io.KeysDown){}) == kKeySlots);
  static_assert(std::size(decltype(io.MouseDown){}) == kQueuedButtons);
  FrameEvents taken;
  const QueuedInputState& s = impl_->queue.take_frame(taken);
  for (std::size_t k = 0; k < kKeySlots; ++k) io.KeysDown[k] = s.keys[k];
  for (std::size_t b = 0; b < kQueuedButtons; ++b) io.MouseDown[b] = s.buttons[b];
  // ImGui takes -FLT_MAX as having no pointer, which begin_frame turns into an empty position.
  io.MousePos = s.pos ? ImVec2(s.pos->x, s.pos->y) : ImVec2(-FLT_MAX, -FLT_MAX);
  io.KeyShift = s.shift;
  io.KeyCtrl = s.ctrl;
  io.KeyAlt = s.alt;
  io.KeySuper = s.super;
  // Scroll is added, not assigned, so wheel movement already waiting in ImGui is kept.
  io.MouseWheelH += taken.scroll.x;
  io.MouseWheel += taken.scroll.y;
  for (const unsigned int c : taken.text) io.AddInputCharacter(c);
}

void Context::begin_frame(Vec2 screen_size, double time) {
  ImGui::SetCurrentContext(impl_->imgui);
  Impl& s = *impl_;
  ImGuiIO& io = ImGui::GetIO();
  // Held to at least one point each way, so a window shrunk to nothing still has a usable screen.
  io.DisplaySize = ImVec2(std::max(screen_size.x, 1.0f), std::max(screen_size.y, 1.0f));
  io.DisplayFramebufferScale = ImVec2(s.ppp(), s.ppp());
  // ImGui needs a step above zero, so a clock that stands still or runs back counts as 0.0001
  // seconds; the first frame is taken as a sixtieth.
  io.DeltaTime = s.time_started ? static_cast<float>(std::max(time - s.time, 1e-4)) : 1.0f / 60.0f;
  s.time = time;
  s.time_started = true;
  s.screen = Rect{{0.0f, 0.0f}, {io.DisplaySize.x, io.DisplaySize.y}};
  s.free_screen = s.screen;
  s.repaint.reset();
  // Stands after the reset, which would otherwise wipe it: input still queued asks for another
  // frame at once.
  if (s.queue.pending()) s.want_repaint_after(0.0);
  // The exchange also discards the last frame's image, so a delivery shows for a single frame.
  s.screenshot = std::exchange(s.incoming, std::nullopt);
  s.dropped = std::exchange(s.incoming_dropped, {});
  s.consumed_keys = 0;
  s.claim.reset();
  s.cursor = CursorIcon::Default;
  ImGui::NewFrame();

  PointerFrame& p = s.pointer;
  // Read before p.pos is overwritten, while it still describes the previous frame. Entering or
  // leaving the window produces no mouse delta in ImGui, so that change is checked separately
  // below.
  const bool was_inside = p.pos.has_value();
  p.pos = ImGui::IsMousePosValid(&io.MousePos) ? std::optional<Vec2>(Vec2{io.MousePos.x, io.MousePos.y}) : std::nullopt;
  p.delta = ImGui::IsMousePosValid(&io.MousePos) ? Vec2{io.MouseDelta.x, io.MouseDelta.y} : Vec2{};
  p.time = time;
  // The wheel counts lines; widgets receive points.
  p.scroll = Vec2{io.MouseWheelH, io.MouseWheel} * kLineScrollPoints;
  for (std::size_t b = 0; b < kPointerButtons; ++b) {
    p.buttons[b].down = io.MouseDown[b];
    p.buttons[b].pressed = io.MouseClicked[b];
    p.buttons[b].released = io.MouseReleased[b];
    p.buttons[b].double_pressed = io.MouseDoubleClicked[b];
  }
  // What this frame's input changed (a click, a key, a drag step) is drawn by widgets
  // that came before the change, or read at the top of the next frame: input is always
  // followed by one more frame, so its effect shows without further input.
  if (had_input(io) || p.pos.has_value() != was_inside) s.want_repaint_after(0.0);
  // A widget that held the pointer and was not drawn when its button came up lets go.
  if (s.capture) {
    // On the frame of the release the capture still stands, so its widget can react to it; one
    // frame later it is dropped here, along with ImGui's active item.
    const ButtonFrame& button = p.button(s.capture->button);
    if (!button.down && !button.released) {
      s.capture.reset();
      ImGui::ClearActiveID();
    }
  }
}

// Holds the callback until end_frame, which runs them in the order they came, on top of what the
// widgets drew before.
void Context::paint_at_end(std::function<void()> paint) { impl_->at_end.push_back(std::move(paint)); }

ImDrawData* Context::end_frame() {
  ImGui::SetCurrentContext(impl_->imgui);
  // Must come before Render, which closes the frame to drawing. The list is emptied first, so a
  // callback that queues another doesn't disturb the loop; the new one waits for the next
  // end_frame.
  for (const auto& paint : std::exchange(impl_->at_end, {})) paint();
  ImGui::Render();
  impl_->fonts->end_frame();
  // Glyphs or definitions that need a new atlas wait for prepare_fonts, so another frame is
  // requested to show them.
  if (impl_->fonts->needs_rebuild()) impl_->want_repaint_after(0.0);
  return ImGui::GetDrawData();
}

// Call once the draw data has been rendered: it may still refer to textures whose handles were
// dropped during the frame.
void Context::after_render() {
  if (!impl_->textures) return;
  for (const TextureId id : impl_->graveyard->take()) impl_->textures->destroy(id);
}

double Context::time() const { return impl_->time; }
double Context::delta_time() const { return ImGui::GetIO().DeltaTime; }
Rect Context::screen_rect() const { return impl_->screen; }
Color32 Context::window_fill() const { return impl_->window_fill; }
// Drops the alpha and keeps the channels as stored, so (60, 60, 60, 128) becomes an opaque (60,
// 60, 60).
void Context::set_window_fill(Color32 fill) { impl_->window_fill = Color32::from_rgb(fill.r, fill.g, fill.b); }
Rect Context::free_screen() const { return impl_->free_screen; }
void Context::set_free_screen(Rect rect) { impl_->free_screen = rect; }
const PointerFrame& Context::pointer() const { return impl_->pointer; }

Modifiers Context::modifiers() const {
  const ImGuiIO& io = ImGui::GetIO();
  return {io.KeyShift, io.KeyCtrl, io.KeyAlt};
}

// Keys ImGui names go through its key map; for the others the character code is itself the slot,
// so input must file those keys under that code.
int key_index(Key key) {
  const auto k = static_cast<std::size_t>(key);
  return kImGuiKeys[k] >= 0 ? ImGui::GetKeyIndex(kImGuiKeys[k]) : kKeyCharacters[k];
}

// A consumed key reads as not pressed for whoever asks later in the same frame.
bool Context::key_pressed(Key key, bool repeats) const {
  if (impl_->consumed_keys >> static_cast<unsigned>(key) & 1u) return false;
  return ImGui::IsKeyPressed(key_index(key), repeats);
}

// Takes a Ctrl shortcut for the first caller that matches, key repeats included. Without `shift` a
// held Shift is not refused, so where both forms exist the shifted one must be asked first.
bool Context::consume_key(Key key, bool shift) {
  const Modifiers m = modifiers();
  if (!m.ctrl || (shift && !m.shift) || !key_pressed(key, true)) return false;
  impl_->consumed_keys |= std::uint64_t{1} << static_cast<unsigned>(key);
  return true;
}

bool Context::wants_keyboard_input() const { return ImGui::GetIO().WantTextInput; }

const Style& Context::style() const { return *impl_->style_of(theme_preference()); }
Style& Context::style_mut() { return style_mut(theme_preference()); }
// Copies on first write: while both themes share one object, the edited theme gets its own copy
// and the other keeps the original. A reference obtained earlier may then show the other theme's
// style, so don't hold one across this call.
Style& Context::style_mut(ThemePreference theme) {
  std::shared_ptr<Style>& style = impl_->style_of(theme);
  if (style.use_count() > 1) style = std::make_shared<Style>(*style);
  return *style;
}
bool Context::styles_shared() const { return impl_->dark_style == impl_->light_style; }

float Context::pixels_per_point() const { return impl_->ppp(); }
void Context::set_pixels_per_point(float ppp) {
  // Divided by the zoom so that ppp() returns the value given: 2.5 at zoom 1.25 stores 2.0. Later
  // zoom changes still scale it.
  if (std::isfinite(ppp) && ppp > 0.0f) impl_->ppp_override = ppp / impl_->zoom;
  impl_->want_repaint_after(0.0);
}
float Context::zoom_factor() const { return impl_->zoom; }
void Context::set_zoom_factor(float zoom) {
  if (std::isfinite(zoom) && zoom > 0.0f) impl_->zoom = zoom;
  impl_->want_repaint_after(0.0);
}
void Context::set_native_pixels_per_point(float ppp) {
  if (std::isfinite(ppp) && ppp > 0.0f) impl_->native_ppp = ppp;
}

ThemePreference Context::theme_preference() const { return impl_->system_theme.value_or(kFallbackTheme); }
void Context::set_system_theme(std::optional<ThemePreference> theme) { impl_->system_theme = theme; }
std::optional<ThemePreference> Context::system_theme() const { return impl_->system_theme; }

void Context::request_repaint() { impl_->want_repaint_after(0.0); }
void Context::request_repaint_after(double seconds) { impl_->want_repaint_after(std::max(seconds, 0.0)); }
std::optional<double> Context::repaint_delay() const { return impl_->repaint; }
const Waker& Context::waker() const { return impl_->waker; }

// The callback runs under the lock, so once set has returned on another thread the old one is no
// longer in use. It should be brief and not call back into the waker.
void Waker::wake() const {
  std::lock_guard lock(state_->mutex);
  if (state_->wake) state_->wake();
}
void Waker::set(std::function<void()> wake) const {
  std::lock_guard lock(state_->mutex);
  state_->wake = std::move(wake);
}

void Context::send_viewport_command(ViewportCommand command) {
  impl_->commands.push_back(command);
  impl_->want_repaint_after(0.0);
}
std::vector<ViewportCommand> Context::take_viewport_commands() { return std::exchange(impl_->commands, {}); }
void Context::deliver_screenshot(ColorImage image) {
  // A second image before the next frame replaces the first, unlike dropped files, which
  // accumulate.
  impl_->incoming = std::move(image);
  impl_->want_repaint_after(0.0);
}
const ColorImage* Context::screenshot_event() const { return impl_->screenshot ? &*impl_->screenshot : nullptr; }

void Context::set_cursor_icon(CursorIcon icon) {
  // ImGui has no crosshair: the shell sets that one itself.
  static constexpr ImGuiMouseCursor cursors[] = {
      ImGuiMouseCursor_Arrow,     ImGuiMouseCursor_Hand,       ImGuiMouseCursor_Hand,       ImGuiMouseCursor_ResizeAll,
      ImGuiMouseCursor_ResizeEW,  ImGuiMouseCursor_ResizeNS,   ImGuiMouseCursor_TextInput,  ImGuiMouseCursor_ResizeNWSE,
      ImGuiMouseCursor_ResizeNESW, ImGuiMouseCursor_Arrow};
  // The table is indexed by CursorIcon's value, so the two orders must match.
  ImGui::SetMouseCursor(cursors[static_cast<std::size_t>(icon)]);
  impl_->cursor = icon;
}
CursorIcon Context::cursor_icon() const { return impl_->cursor; }

std::optional<Vec2> Context::inner_size() const { return impl_->inner_size; }
void Context::set_inner_size(std::optional<Vec2> size) { impl_->inner_size = size; }
bool Context::viewport_maximized() const { return impl_->maximized; }
void Context::set_viewport_maximized(bool maximized) { impl_->maximized = maximized; }

// The view may lack a terminating zero, which ImGui's call needs; hence the copy.
void Context::copy_text(std::string_view text) { ImGui::SetClipboardText(std::string(text).c_str()); }

Memory& Context::memory() { return impl_->memory; }

// The first call for an id returns the target at once, so nothing animates on appearing.
// Afterwards the value moves in a straight line: with an animation time of 0.1 seconds, a frame
// 0.02 seconds later shifts it by 0.2. A change of mind midway turns back from the value reached.
float Context::animate_bool(Id id, bool value) {
  const float target = value ? 1.0f : 0.0f;
  auto stored = impl_->memory.get_temp<AnimatedBool>(id);
  if (!stored) {
    impl_->memory.insert_temp(id, AnimatedBool{target, impl_->time});
    return target;
  }
  AnimatedBool a = *stored;
  const double span = style().animation_time;
  // A time of zero or less makes the step 1, a jump straight to the target.
  const float step = span > 0.0 ? static_cast<float>((impl_->time - a.last_time) / span) : 1.0f;
  a.value = a.value < target ? std::min(target, a.value + step) : std::max(target, a.value - step);
  a.last_time = impl_->time;
  impl_->memory.insert_temp(id, a);
  // The exact comparison works because min and max return the target itself on arrival; until then
  // each step asks for the next frame.
  if (a.value != target) request_repaint();
  return a.value;
}

void Context::set_fonts(FontDefinitions definitions) { impl_->fonts->set_definitions(std::move(definitions)); }
FontAtlas& Context::fonts() { return *impl_->fonts; }

std::shared_ptr<const Galley> Context::layout(LayoutJob job) {
  return kit::layout(*impl_->fonts, impl_->ppp(), std::move(job));
}
std::shared_ptr<const Galley> Context::layout_no_wrap(std::string text, const FontId& font, Color32 color) {
  return layout(LayoutJob::single(std::move(text), font, color));
}

TextureHandle Context::load_texture(std::string name, const ColorImage& image, const TextureOptions& options) {
  // Uses the name before it is moved from below. A backend must be present here, while
  // after_render and max_texture_side also cope without one.
  const TextureId id = impl_->textures->create(name, image, options);
  return std::make_shared<const Texture>(id, std::move(name),
                                         Vec2{static_cast<float>(image.width), static_cast<float>(image.height)},
                                         impl_->graveyard);
}

std::uint32_t Context::max_texture_side() const { return impl_->textures ? impl_->textures->max_side() : 0; }

void Context::deliver_dropped_files(std::vector<std::filesystem::path> paths) {
  auto& incoming = impl_->incoming_dropped;
  incoming.insert(incoming.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  impl_->want_repaint_after(0.0);
}
const std::vector<std::filesystem::path>& Context::dropped_files() const { return impl_->dropped; }
void Context::set_hovered_files(std::vector<HoveredFile> files) {
  // Replaces the whole list and outlives the frame, so an empty list has to be set when the
  // hovering ends.
  impl_->hovered = std::move(files);
  impl_->want_repaint_after(0.0);
}
const std::vector<HoveredFile>& Context::hovered_files() const { return impl_->hovered; }

std::optional<Capture>& Context::capture() { return impl_->capture; }

// The last claim of a frame stands as the claim, but a press goes to the first claimant to see it,
// since a capture already held is left alone. If several buttons went down at once, the lowest
// numbered one is captured.
void Context::claim_pointer(Id id) {
  Impl& s = *impl_;
  s.claim = id;
  const PointerFrame& in = s.pointer;
  if (s.capture || !in.pos) return;
  for (std::size_t b = 0; b < kWidgetButtons; ++b)
    if (in.buttons[b].pressed) {
      s.capture = Capture{id, static_cast<PointerButton>(b), *in.pos, in.time, false, in.buttons[b].double_pressed};
      return;
    }
}

std::optional<Id> Context::pointer_claim() const { return impl_->claim; }

}  // namespace talvane::ui::kit
