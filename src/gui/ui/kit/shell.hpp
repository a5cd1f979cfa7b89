#pragma once
// The application shell: opens one native window (GLFW, OpenGL 3), runs the creator once
// the window and its GUI context exist, then calls the application's update once per
// displayed frame until the window closes. Frames come on input, on repaint requests and
// while a screenshot is pending.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/context.hpp"
#include "ui/kit/geometry.hpp"
#include "util/result.hpp"

namespace talvane::ui::kit {

class App {
 public:
  virtual ~App() = default;
  virtual void update(Context& ctx) = 0;
};

// What the creator is handed. The window renders through OpenGL, so it carries no GPU
// render state for a compute back end to share.
struct CreationContext {
  Context& ctx;
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// RGBA, 8 bits a channel, straight alpha, rows from the top.
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct NativeOptions {
  std::string title;
  std::optional<IconImage> icon;
  std::optional<Vec2> inner_size;  // points; none: the shell's default
  // Where the toolkit keeps its own settings (floating windows' places); none: nowhere.
  std::optional<std::filesystem::path> toolkit_settings;
  // The desktop's light or dark preference, asked before every frame; none (or no
  // function): the desktop does not say.
  std::function<std::optional<ThemePreference>()> system_theme;
};

// The window's inner size when the options give none, in points.
inline constexpr Vec2 kDefaultInnerSize{1600.0f, 1000.0f};

// Where the pointer grabbed the window when a frame asks the window to follow it: the
// point the held press went down at, not where its drag was noticed, in the window's
// coordinates (`window_per_point` of them to a point); none while nothing holds it.
std::optional<std::array<double, 2>> window_grab(Context& ctx, double window_per_point);

// Runs the window until it closes. Fails with the windowing layer's message when no
// window can be opened (no display, no usable OpenGL).
Status run_native(const NativeOptions& options, const AppCreator& creator);

}  // namespace talvane::ui::kit
