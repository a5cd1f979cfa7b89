#pragma once
// Copies parts of a window's back buffer to the screen and leaves the back buffer as it
// was (GLX_MESA_copy_sub_buffer), so the next frame draws over what this one drew.
#include <optional>

namespace talvane::ui::kit {

class SubBufferCopy {
 public:
  // For the window of the current OpenGL context, where its GLX offers the copy.
  static std::optional<SubBufferCopy> of_current_context();
  // The pixels [x, x + width) x [y, y + height), rows counted from the bottom; waits for
  // the drawing before them.
  void copy(int x, int y, int width, int height) const;

 private:
  // The X display, the window's GLX drawable and the extension's entry point.
  SubBufferCopy(void* display, unsigned long drawable, void (*copy)())
      : display_(display), drawable_(drawable), copy_(copy) {}
  void* display_;
  unsigned long drawable_;
  void (*copy_)();
};

}  // namespace talvane::ui::kit
