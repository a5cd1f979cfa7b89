/*
 * Drives a `Context` without a window: input calls only queue events, and each `run` takes its
 * share of them, advances a made-up clock, draws one frame and returns its output. Textures go to
 * a recorder that keeps what was asked for and hands out ids. The recorder is moved into the
 * context while a plain pointer stays here, so tests can read the record and change its limits
 * between frames.
 */
#include "ui/kit/headless.hpp"

#include <imgui.h>

#include "ui/kit/panels.hpp"

namespace talvane::ui::kit {

class HeadlessContext::Recorder final : public TextureBackend {
 public:
  TextureId create(const std::string& name, const ColorImage& image, const TextureOptions& options) override {
    // Id 0 stands for a refusal; it uses up no id and leaves no record.
    if (refuse || image.width > max || image.height > max) return 0;
    textures.push_back({next_id, name, image, options, true});
    return next_id++;
  }
  std::uint32_t max_side() const override { return max; }
  // The record stays with `alive` cleared, so a test can still inspect a destroyed texture and
  // `live_textures` can leave it out.
  void destroy(TextureId id) override {
    for (RecordedTexture& t : textures)
      if (t.id == id) t.alive = false;
  }

  std::vector<RecordedTexture> textures;
  TextureId next_id = 1000;  // clear of the font atlas's id
  std::uint32_t max = 16384;
  bool refuse = false;
};

HeadlessContext::HeadlessContext(Vec2 screen_size, float pixels_per_point) : screen_size_(screen_size) {
  auto recorder = std::make_unique<Recorder>();
  // Taken before the move below, which empties `recorder`.
  recorder_ = recorder.get();
  ctx_ = std::make_unique<Context>(std::move(recorder));
  ctx_->set_native_pixels_per_point(pixels_per_point);
  // `GetIO` works on the current ImGui context, so this one has to be made current before its
  // settings are written.
  ImGui::SetCurrentContext(ctx_->imgui());
  ImGuiIO& io = ImGui::GetIO();
  // Keys are known by the toolkit's own numbers.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
  // Draw commands carry vertex offsets, as the window's renderer takes them.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

HeadlessContext::~HeadlessContext() = default;

void HeadlessContext::move_pointer(Vec2 pos) { ctx_->input_queue().move(pos); }
void HeadlessContext::pointer_leaves() { ctx_->input_queue().leave(); }
void HeadlessContext::press(PointerButton button) { ctx_->input_queue().button(static_cast<int>(button), true); }
void HeadlessContext::release(PointerButton button) { ctx_->input_queue().button(static_cast<int>(button), false); }
void HeadlessContext::key_down(Key key) { ctx_->input_queue().key(key_index(key), true); }
void HeadlessContext::key_up(Key key) { ctx_->input_queue().key(key_index(key), false); }
void HeadlessContext::scroll(Vec2 lines) { ctx_->input_queue().scroll(lines); }

void HeadlessContext::set_modifiers(Modifiers modifiers) {
  // The left-hand keys go down or up as a keyboard's would.
  const auto set = [&](int key, bool down, bool& held) {
    // Compared with what this method last asked for: going from shift to shift and ctrl queues one
    // event, ctrl down.
    if (down != held) ctx_->input_queue().key(key, down);
    held = down;
  };
  set(kKeyLeftShift, modifiers.shift, modifiers_.shift);
  set(kKeyLeftControl, modifiers.ctrl, modifiers_.ctrl);
  set(kKeyLeftAlt, modifiers.alt, modifiers_.alt);
}

FrameOutput HeadlessContext::run(const std::function<void(Context&)>& body) {
  ctx_->prepare_fonts();
  ctx_->take_queued_input();
  // Time moves before the frame begins, so the first frame runs at 1/60 s rather than 0.
  time_ += frame_time_;
  ctx_->begin_frame(screen_size_, time_);
  body(*ctx_);
  // The draw data is turned into the returned output before `after_render` lets the context move
  // on from this frame.
  FrameOutput out = frame_output(*ctx_->end_frame());
  ctx_->after_render();
  return out;
}

FrameOutput HeadlessContext::run_ui(const std::function<void(Ui&)>& body) {
  return run([&](Context& ctx) { central_panel(ctx, std::nullopt, body); });
}

const std::vector<RecordedTexture>& HeadlessContext::textures() const { return recorder_->textures; }

void HeadlessContext::set_max_texture_side(std::uint32_t side) { recorder_->max = side; }
void HeadlessContext::refuse_textures(bool refuse) { recorder_->refuse = refuse; }

std::size_t HeadlessContext::live_textures() const {
  std::size_t n = 0;
  for (const RecordedTexture& t : recorder_->textures) n += t.alive ? 1 : 0;
  return n;
}

std::string HeadlessContext::clipboard() const {
  // The clipboard functions are also reached through the current context, which another
  // `HeadlessContext` may have changed.
  ImGui::SetCurrentContext(ctx_->imgui());
  const char* text = ImGui::GetClipboardText();
  return text ? text : "";
}

}  // namespace talvane::ui::kit
