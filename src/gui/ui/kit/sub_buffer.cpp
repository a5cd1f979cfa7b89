/*
 * Looks up the GLX copy extension for the current context, then keeps the display, drawable and
 * entry point that each later copy passes back to GLX.
 */
#include "ui/kit/sub_buffer.hpp"

#include <GL/glx.h>

#include <string_view>

namespace talvane::ui::kit {

std::optional<SubBufferCopy> SubBufferCopy::of_current_context() {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return std::nullopt;
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  constexpr std::string_view kName = "GLX_MESA_copy_sub_buffer";
  bool offered = false;
  // Names are compared whole, between spaces, since a substring search would also match a longer
  // name containing this one.
  for (std::string_view rest = extensions ? extensions : ""; !rest.empty() && !offered;) {
    const std::size_t space = rest.find(' ');
    offered = rest.substr(0, space) == kName;
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  if (!offered) return std::nullopt;
  // The extension check comes first because GLX may return a non-null address even for a function
  // it does not support.
  const auto address = glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA"));
  if (!address) return std::nullopt;
  return SubBufferCopy(display, drawable, address);
}

void SubBufferCopy::copy(int x, int y, int width, int height) const {
  using Copy = void (*)(Display*, GLXDrawable, int, int, int, int);
  reinterpret_cast<Copy>(copy_)(static_cast<Display*>(display_), drawable_, x, y, width, height);
}

}  // namespace talvane::ui::kit
