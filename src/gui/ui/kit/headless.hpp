#pragma once
// A GUI context with no window and no renderer: fonts are built, frames run on synthetic
// pointer and key input, and what a frame painted comes back as plain draw lists. Widget
// tests run in it; so does any frame whose output nobody looks at.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/context.hpp"
#include "ui/kit/draw_lists.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::ui::kit {

// A texture the headless renderer was asked to make.
struct RecordedTexture {
  TextureId id = 0;
  std::string name;
  ColorImage image;
  TextureOptions options;
  bool alive = true;
};

class HeadlessContext {
 public:
  explicit HeadlessContext(Vec2 screen_size = {800.0f, 600.0f}, float pixels_per_point = 1.0f);
  ~HeadlessContext();

  Context& ctx() { return *ctx_; }

  // Input, queued as a window's events are: each frame takes its share in order (see
  // `InputQueue`), so a press and its release given before one frame show in two.
  void move_pointer(Vec2 pos);
  void pointer_leaves();
  void press(PointerButton button = PointerButton::Primary);
  void release(PointerButton button = PointerButton::Primary);
  void key_down(Key key);
  void key_up(Key key);
  // The wheel turned by `lines` (x across, y up) in the next frame.
  void scroll(Vec2 lines);
  // The modifier keys go down or up to hold `modifiers`.
  void set_modifiers(Modifiers modifiers);
  // How much time the next frame adds (1/60 s unless changed).
  void set_frame_time(double seconds) { frame_time_ = seconds; }

  // One frame in which `body` draws with the context.
  FrameOutput run(const std::function<void(Context&)>& body);
  // One frame in which `body` draws in a central panel over the whole screen.
  FrameOutput run_ui(const std::function<void(Ui&)>& body);

  // The textures made; one refused is not among them.
  const std::vector<RecordedTexture>& textures() const;
  // Textures wider or higher than `side` are refused (16384 unless changed).
  void set_max_texture_side(std::uint32_t side);
  // While set, every texture is refused, as a renderer out of memory would.
  void refuse_textures(bool refuse);
  std::size_t live_textures() const;
  // The text the frames put on the clipboard last.
  std::string clipboard() const;

 private:
  class Recorder;
  Recorder* recorder_;
  std::unique_ptr<Context> ctx_;
  Vec2 screen_size_;
  double time_ = 0.0;
  double frame_time_ = 1.0 / 60.0;
  Modifiers modifiers_;
};

}  // namespace talvane::ui::kit
