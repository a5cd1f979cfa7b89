#include "ui/kit/shell.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "logging/logging.hpp"
#include "ui/kit/draw_lists.hpp"
#include "ui/kit/frame_damage.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/sub_buffer.hpp"
#include "util/atomic_file.hpp"
#include "util/close_signals.hpp"
#include "util/regular_file.hpp"

namespace talvane::ui::kit {

namespace {

// The shortest time between two frames that no input asked for: 60 a second.
constexpr double kMinFrameInterval = 1.0 / 60.0;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::ui::kit::shell");
  return logger;
}

std::string glfw_error_text = "no reason given";

// The painter's additive blend: the source colour times its alpha added to the target.
void additive_blend(const ImDrawList*, const ImDrawCmd*) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
}

void record_glfw_error(int, const char* description) { glfw_error_text = description ? description : "unknown"; }

// Device textures for the kit; texels are uploaded with straight alpha, which is what the
// renderer blends with. Each texture made is told to `damage`, when given, so that what an
// earlier texture of the same name drew is drawn again.
class GlTextures final : public TextureBackend {
 public:
  explicit GlTextures(FrameDamage* damage) : damage_(damage) {}
  TextureId create(const std::string&, const ColorImage& image, const TextureOptions& options) override {
    const std::uint32_t max = max_side();
    const std::size_t bytes = std::size_t{image.width} * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.width > max || image.height > max || image.rgba.size() < bytes)
      return 0;
    // Opaque pictures (every render) go up as they are.
    const std::uint8_t* texels = image.rgba.data();
    std::vector<std::uint8_t> straight;
    bool opaque = true;
    for (std::size_t i = 3; i < bytes && opaque; i += 4) opaque = image.rgba[i] == 255;
    if (!opaque) {
      straight.assign(image.rgba.begin(), image.rgba.begin() + static_cast<std::ptrdiff_t>(bytes));
      for (std::size_t i = 0; i < straight.size(); i += 4) {
        const unsigned a = straight[i + 3];
        if (a == 0 || a == 255) continue;
        for (std::size_t c = 0; c < 3; ++c)
          straight[i + c] = static_cast<std::uint8_t>(std::min(255u, (straight[i + c] * 255u + a / 2) / a));
      }
      texels = straight.data();
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    auto filter = [](TextureFilter f) { return f == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST; };
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(options.magnification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(options.minification));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // A driver out of memory refuses the texture; the caller is told by the id 0.
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &texture);
      return 0;
    }
    if (damage_) damage_->texture_made(texture);
    return texture;
  }
  void destroy(TextureId id) override {
    const auto texture = static_cast<GLuint>(id);
    glDeleteTextures(1, &texture);
  }
  std::uint32_t max_side() const override {
    if (max_side_ == 0) {
      GLint side = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
      max_side_ = static_cast<std::uint32_t>(std::max(side, 0));
    }
    return max_side_;
  }

 private:
  FrameDamage* damage_;
  mutable std::uint32_t max_side_ = 0;
};

// A renderer that draws on the processor: each pixel it need not draw again is time the
// renders keep.
bool renders_in_software() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string_view renderer = name ? name : "";
  return renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe") ||
         renderer.find("Software Rasterizer") != std::string_view::npos;
}

// The window's contents were lost on the screen (uncovered, say): the next frame shows
// all of them again.
bool window_exposed = false;
void note_exposure(GLFWwindow*) { window_exposed = true; }

// Draws the frame's draw data again over `boxes` alone, into a back buffer that holds the
// frame before: each box is cleared to `fill`, then every command is drawn cut to the part
// of its scissor box within it. A box of the whole window is cleared and drawn as a
// whole.
void draw_within(ImDrawData* data, const FrameOutput& frame, const std::vector<PixelBox>& boxes, Color32 fill) {
  glClearColor(fill.r / 255.0f, fill.g / 255.0f, fill.b / 255.0f, 1.0f);
  if (boxes.size() == 1 && boxes.front() == PixelBox{0, 0, frame.width, frame.height}) {
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    return;
  }
  std::vector<ImVec4> clips;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (const ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) clips.push_back(cmd.ClipRect);
  const float scale = frame.pixels_per_point;
  glEnable(GL_SCISSOR_TEST);
  for (const PixelBox& box : boxes) {
    glScissor(box.x0, frame.height - box.y1, box.x1 - box.x0, box.y1 - box.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    std::size_t i = 0;
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) {
        const ImVec4& c = clips[i++];
        const Rect cut = clip_of_box(scissor_box(Rect{{c.x, c.y}, {c.z, c.w}}, scale, frame.height).intersect(box), scale);
        cmd.ClipRect = ImVec4(cut.min.x, cut.min.y, cut.max.x, cut.max.y);
      }
    ImGui_ImplOpenGL3_RenderDrawData(data);
  }
  glDisable(GL_SCISSOR_TEST);
  std::size_t i = 0;
  for (int l = 0; l < data->CmdListsCount; ++l)
    for (ImDrawCmd& cmd : data->CmdLists[l]->CmdBuffer) cmd.ClipRect = clips[i++];
}

// Files dropped on the window go to its GUI context, for the next frame.
void deliver_drop(GLFWwindow* window, int count, const char** paths) {
  auto* ctx = static_cast<Context*>(glfwGetWindowUserPointer(window));
  if (!ctx) return;
  std::vector<std::filesystem::path> dropped;
  for (int i = 0; i < count; ++i)
    if (paths[i]) dropped.emplace_back(paths[i]);
  ctx->deliver_dropped_files(std::move(dropped));
}

// The window's input goes to the GUI context's queue, for the frames to take in order.
InputQueue* queue_of(GLFWwindow* window) {
  auto* ctx = static_cast<Context*>(glfwGetWindowUserPointer(window));
  return ctx ? &ctx->input_queue() : nullptr;
}
static_assert(GLFW_KEY_LEFT_SHIFT == kKeyLeftShift && GLFW_KEY_LEFT_CONTROL == kKeyLeftControl &&
              GLFW_KEY_LEFT_ALT == kKeyLeftAlt && GLFW_KEY_LEFT_SUPER == kKeyLeftSuper &&
              GLFW_KEY_RIGHT_SHIFT == kKeyRightShift && GLFW_KEY_RIGHT_CONTROL == kKeyRightControl &&
              GLFW_KEY_RIGHT_ALT == kKeyRightAlt && GLFW_KEY_RIGHT_SUPER == kKeyRightSuper &&
              GLFW_KEY_LAST < static_cast<int>(kKeySlots));
void queue_key(GLFWwindow* window, int key, int, int action, int) {
  if (InputQueue* q = queue_of(window); q && action != GLFW_REPEAT) q->key(key, action == GLFW_PRESS);
}
void queue_button(GLFWwindow* window, int button, int action, int) {
  if (InputQueue* q = queue_of(window)) q->button(button, action == GLFW_PRESS);
}
void queue_move(GLFWwindow* window, double x, double y) {
  if (InputQueue* q = queue_of(window)) q->move({static_cast<float>(x), static_cast<float>(y)});
}
void queue_enter(GLFWwindow* window, int entered) {
  InputQueue* q = queue_of(window);
  if (!q) return;
  if (!entered) {
    q->leave();
    return;
  }
  double x = 0.0, y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  q->move({static_cast<float>(x), static_cast<float>(y)});
}
void queue_scroll(GLFWwindow* window, double x, double y) {
  if (InputQueue* q = queue_of(window)) q->scroll({static_cast<float>(x), static_cast<float>(y)});
}
void queue_text(GLFWwindow* window, unsigned int character) {
  if (InputQueue* q = queue_of(window)) q->text(character);
}
// Keys and buttons held when the window loses the keyboard come up: their releases go
// to the window that has it.
void queue_focus(GLFWwindow* window, int focused) {
  if (InputQueue* q = queue_of(window); q && !focused) q->release_all();
}

// The frame just drawn, as RGBA rows from the top; the window is opaque.
ColorImage read_pixels(int width, int height) {
  ColorImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  std::vector<std::uint8_t> bottom_up(std::size_t{image.width} * image.height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  image.rgba.resize(bottom_up.size());
  const std::size_t row = std::size_t{image.width} * 4;
  for (std::size_t y = 0; y < image.height; ++y)
    std::copy_n(bottom_up.data() + (image.height - 1 - y) * row, row, image.rgba.data() + y * row);
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

void load_toolkit_settings(const std::filesystem::path& path) {
  const Result<std::string> text = read_regular_file(path, std::uint64_t{1} << 20);
  if (!text) {
    std::error_code missing;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, missing)))
      log()->warn("the window layout {} is not read: {}", path.string(), text.error());
    return;
  }
  ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
}

void save_toolkit_settings(const std::filesystem::path& path) {
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::GetIO().WantSaveIniSettings = false;
  if (auto saved = write_file_atomically(path, std::string_view(text, size), NewFile::Private, AtLink::Replace); !saved)
    log()->warn("the window layout was not saved: {}", saved.error());
}

// A window the pointer carries: from the title bar's drag until the primary button comes
// up, the window is placed so that the point it was grabbed at stays under the pointer.
class WindowCarry {
 public:
  // `grab`: where the button went down, in the window's coordinates. A drag is noticed
  // only once the pointer has left that point; the pointer's place then would leave the
  // window behind by the travel until then.
  void start(GLFWwindow* window, std::optional<std::array<double, 2>> grab) {
    if (!grab) {
      double x = 0.0, y = 0.0;
      glfwGetCursorPos(window, &x, &y);
      grab = std::array{x, y};
    }
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS) grab_ = grab;
  }
  void stop() { grab_.reset(); }
  void follow(GLFWwindow* window) {
    if (!grab_) return;
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
      grab_.reset();
      return;
    }
    int wx = 0, wy = 0;
    double cx = 0.0, cy = 0.0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetCursorPos(window, &cx, &cy);
    const int dx = static_cast<int>(std::lround(cx - (*grab_)[0]));
    const int dy = static_cast<int>(std::lround(cy - (*grab_)[1]));
    if (dx != 0 || dy != 0) glfwSetWindowPos(window, wx + dx, wy + dy);
  }

 private:
  std::optional<std::array<double, 2>> grab_;  // the pointer's place in the window
};

}  // namespace

std::optional<std::array<double, 2>> window_grab(Context& ctx, double window_per_point) {
  const std::optional<Capture>& held = ctx.capture();
  if (!held) return std::nullopt;
  return std::array{held->origin.x * window_per_point, held->origin.y * window_per_point};
}

Status run_native(const NativeOptions& options, const AppCreator& creator) {
  // Before any thread starts, so every thread the window starts leaves them to the watcher.
  const CloseSignals signals([] { glfwPostEmptyEvent(); });
  glfwSetErrorCallback(record_glfw_error);
  if (!glfwInit()) return fail(fmt::format("the window could not be opened: {}", glfw_error_text));
  struct Terminate {
    ~Terminate() { glfwTerminate(); }
  } terminate;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  float native_ppp = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    float sx = 1.0f, sy = 1.0f;
    glfwGetMonitorContentScale(monitor, &sx, &sy);
    if (std::isfinite(sx) && sx > 0.0f) native_ppp = sx;
  }
  const Vec2 size = options.inner_size.value_or(kDefaultInnerSize);
  const int width = std::max(1, static_cast<int>(std::lround(size.x * native_ppp)));
  const int height = std::max(1, static_cast<int>(std::lround(size.y * native_ppp)));
  GLFWwindow* window = glfwCreateWindow(width, height, options.title.c_str(), nullptr, nullptr);
  if (!window) return fail(fmt::format("the window could not be opened: {}", glfw_error_text));
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage icon{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                   const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &icon);
  }

  // Under a software renderer a frame draws only what changed into a back buffer that
  // keeps the frame before, and copies that part to the screen.
  const std::optional<SubBufferCopy> sub_buffer =
      renders_in_software() ? SubBufferCopy::of_current_context() : std::nullopt;
  FrameDamage damage;
  auto ctx = std::make_unique<Context>(std::make_unique<GlTextures>(sub_buffer ? &damage : nullptr));
  ctx->set_native_pixels_per_point(native_ppp);
  ImGui::SetCurrentContext(ctx->imgui());
  if (options.toolkit_settings) load_toolkit_settings(*options.toolkit_settings);
  // The input reaches the toolkit through the context's queue, not the backend's
  // callbacks; the backend keeps the clipboard, the cursors and the frame's timing.
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  glfwSetWindowUserPointer(window, ctx.get());
  glfwSetDropCallback(window, deliver_drop);
  glfwSetKeyCallback(window, queue_key);
  glfwSetMouseButtonCallback(window, queue_button);
  glfwSetCursorPosCallback(window, queue_move);
  glfwSetCursorEnterCallback(window, queue_enter);
  glfwSetScrollCallback(window, queue_scroll);
  glfwSetCharCallback(window, queue_text);
  glfwSetWindowFocusCallback(window, queue_focus);
  glfwSetWindowRefreshCallback(window, note_exposure);
  if (glfwGetWindowAttrib(window, GLFW_HOVERED)) queue_enter(window, 1);
  ctx->waker().set([] { glfwPostEmptyEvent(); });
  ImGui_ImplOpenGL3_Init("#version 330");
  set_additive_blend(additive_blend);

  CreationContext creation{*ctx};
  std::unique_ptr<App> app = creator(creation);
  GLFWcursor* crosshair = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);

  WindowCarry carry;
  bool first = true;
  double last_frame = glfwGetTime();
  while (!glfwWindowShouldClose(window) && !signals.requested()) {
    std::optional<double> delay = ctx->repaint_delay();
    // A frame the interface asks for itself (an animation, a render on its way) waits for
    // the frame interval: where swapping does not wait for the display, such frames
    // would follow each other without a pause and take the cores from the renders. Input
    // and wake-ups end the wait at once.
    if (delay && !first) delay = std::max(*delay, last_frame + kMinFrameInterval - glfwGetTime());
    if (first || (delay && *delay <= 0.0))
      glfwPollEvents();
    else if (delay)
      glfwWaitEventsTimeout(*delay);
    else
      glfwWaitEvents();
    first = false;
    last_frame = glfwGetTime();
    if (glfwWindowShouldClose(window) || signals.requested()) break;
    carry.follow(window);

    float sx = 1.0f, sy = 1.0f;
    glfwGetWindowContentScale(window, &sx, &sy);
    ctx->set_native_pixels_per_point(sx);
    // The renderer's first frame makes its device objects, the atlas texture among them;
    // a rebuilt atlas replaces that texture.
    ImGui_ImplOpenGL3_NewFrame();
    if (ctx->prepare_fonts()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      damage.repaint_all();
    }
    ImGui_ImplGlfw_NewFrame();
    ctx->take_queued_input();
    ctx->set_system_theme(options.system_theme ? options.system_theme() : std::nullopt);
    int fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glfwGetWindowSize(window, &win_w, &win_h);
    // The interface is laid out in points: framebuffer pixels over pixels per point.
    const float ppp = ctx->pixels_per_point();
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMousePosValid(&io.MousePos) && win_w > 0 && win_h > 0) {
      io.MousePos.x *= static_cast<float>(fb_w) / static_cast<float>(win_w) / ppp;
      io.MousePos.y *= static_cast<float>(fb_h) / static_cast<float>(win_h) / ppp;
    }
    const Vec2 points{static_cast<float>(fb_w) / ppp, static_cast<float>(fb_h) / ppp};
    ctx->set_inner_size(points);
    ctx->set_viewport_maximized(glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE);
    ctx->begin_frame(points, glfwGetTime());
    app->update(*ctx);
    ImDrawData* data = ctx->end_frame();
    // ImGui knows no crosshair; while the frame asks for one, ImGui leaves the cursor alone.
    if (ctx->cursor_icon() == CursorIcon::Crosshair && crosshair) {
      io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
      glfwSetCursor(window, crosshair);
    } else {
      io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    }

    glViewport(0, 0, fb_w, fb_h);
    const Color32 clear = ctx->window_fill();
    std::vector<PixelBox> drawn;
    bool whole = false;
    int frame_height = 0;
    if (sub_buffer) {
      const FrameOutput frame = frame_output(*data);
      drawn = damage.next(frame, clear);
      whole = drawn.size() == 1 && drawn.front() == PixelBox{0, 0, frame.width, frame.height};
      frame_height = frame.height;
      if (!drawn.empty()) draw_within(data, frame, drawn, clear);
    } else {
      glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    for (const ViewportCommand command : ctx->take_viewport_commands()) {
      if (command == ViewportCommand::Screenshot) ctx->deliver_screenshot(read_pixels(fb_w, fb_h));
      if (command == ViewportCommand::Close) glfwSetWindowShouldClose(window, GLFW_TRUE);
      // The frame is laid out in points: framebuffer pixels over pixels per point.
      if (command == ViewportCommand::StartDrag && fb_w > 0)
        carry.start(window, window_grab(*ctx, static_cast<double>(ppp) * win_w / fb_w));
      if (command == ViewportCommand::ToggleMaximized) {
        carry.stop();
        if (glfwGetWindowAttrib(window, GLFW_MAXIMIZED))
          glfwRestoreWindow(window);
        else
          glfwMaximizeWindow(window);
      }
    }
    if (!sub_buffer) {
      glfwSwapBuffers(window);
    } else if (std::exchange(window_exposed, false) || whole) {
      sub_buffer->copy(0, 0, fb_w, fb_h);
    } else {
      // Rows counted from the bottom of the renderer's framebuffer.
      for (const PixelBox& box : drawn)
        sub_buffer->copy(box.x0, frame_height - box.y1, box.x1 - box.x0, box.y1 - box.y0);
    }
    ctx->after_render();
    if (options.toolkit_settings && io.WantSaveIniSettings) save_toolkit_settings(*options.toolkit_settings);
  }

  if (signals.requested()) log()->info("the window closes on a signal");
  // Layout changes not yet saved on the toolkit's own schedule.
  if (options.toolkit_settings && (ImGui::GetIO().WantSaveIniSettings || GImGui->SettingsDirtyTimer > 0.0f))
    save_toolkit_settings(*options.toolkit_settings);
  app.reset();
  if (crosshair) glfwDestroyCursor(crosshair);
  ctx->waker().set(nullptr);
  glfwSetDropCallback(window, nullptr);
  glfwSetKeyCallback(window, nullptr);
  glfwSetMouseButtonCallback(window, nullptr);
  glfwSetCursorPosCallback(window, nullptr);
  glfwSetCursorEnterCallback(window, nullptr);
  glfwSetScrollCallback(window, nullptr);
  glfwSetCharCallback(window, nullptr);
  glfwSetWindowFocusCallback(window, nullptr);
  glfwSetWindowRefreshCallback(window, nullptr);
  glfwSetWindowUserPointer(window, nullptr);
  ctx->after_render();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ctx.reset();
  glfwDestroyWindow(window);
  return {};
}

}  // namespace talvane::ui::kit
