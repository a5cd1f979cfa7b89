/*
 * Carries a scripted capture from the first settling frame to the closed window and encodes the
 * pixels as PNG. Each call of the step function brings the scale and zoom to the wanted values,
 * then looks for a delivered image; if there is one, it is written, the outcome goes to the
 * message stream and the window is told to close. Without one, the call advances one of two
 * counters held in the request: first the idle countdown, whose end asks for the image, then the
 * wait for its arrival. Nothing is kept outside the request, so the same object must be passed on
 * every frame.
 */
#include "screenshot/screenshot.hpp"

#include <png.h>

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/atomic_file.hpp"

namespace talvane::screenshot {

namespace {

// A float as its shortest decimal, without a trailing ".0": 1, 1.5.
std::string shortest(float v) {
  // Without a format argument `to_chars` picks the shortest text that reads back as the same
  // float; 64 bytes are more than that can need, so the error code is not looked at.
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

bool is_png(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The detour through unsigned char is required: `tolower` is undefined for negative values,
  // which a plain char can hold in a non-ASCII extension.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

}  // namespace

Status write_screenshot(const std::filesystem::path& path, const ui::kit::ColorImage& image) {
  // The first factor is widened so the whole product is computed in `size_t`. A 1920x1080 image
  // needs 8294400 bytes; a longer buffer passes, a shorter one would be read past its end by the
  // encoder.
  if (std::size_t{image.width} * image.height * 4 > image.rgba.size()) return fail("screenshot buffer size mismatch");
  if (!is_png(path))
    return fail(fmt::format("the image format could not be told from the extension of {}", path.string()));
  return write_file_atomically(path, [&](std::FILE* out) -> Status {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // The zeros mean that the samples are 8-bit already and that the rows are packed with no gap,
    // which is the layout the size check above assumes.
    if (!png_image_write_to_stdio(&png, out, 0, image.rgba.data(), 0, nullptr))
      return fail(fmt::format("cannot encode PNG: {}", png.message));
    return {};
  });
}

void screenshot_step(ScreenshotRequest& request, ui::kit::Context& ctx, bool busy, std::ostream& err) {
  if (!request.path) return;
  constexpr float eps = std::numeric_limits<float>::epsilon();
  if (request.pixels_per_point && std::abs(*request.pixels_per_point - ctx.pixels_per_point()) > eps)
    ctx.set_pixels_per_point(*request.pixels_per_point);
  if (std::abs(ctx.zoom_factor() - 1.0f) > eps) ctx.set_zoom_factor(1.0f);

  // Looked at before either counter moves, so an image that arrives on the last frame of patience
  // is still written.
  if (const ui::kit::ColorImage* shot = ctx.screenshot_event()) {
    const Status written = write_screenshot(*request.path, *shot);
    if (written)
      err << fmt::format("Screenshot written to {} ({}x{} px @ {} ppp)\n", request.path->string(), shot->width,
                         shot->height, shortest(ctx.pixels_per_point()));
    else
      err << fmt::format("Failed to write screenshot: {}\n", written.error());
    request.failed = !written;
    ctx.send_viewport_command(ui::kit::ViewportCommand::Close);
    return;
  }

  // Both counters advance only when a frame is drawn, so an idle window has to be kept repainting
  // or the capture would stall.
  ctx.request_repaint();
  if (request.settle_frames >= 0) {
    // A busy frame leaves the countdown where it is and does not restart it. From 10, the tenth
    // idle frame reaches 0, stores -1 and asks for the image; the -1 sends later frames to the
    // waiting branch, so the request goes out once.
    if (!busy && --request.settle_frames <= 0) {
      request.settle_frames = -1;
      ctx.send_viewport_command(ui::kit::ViewportCommand::Screenshot);
    }
    return;
  }
  if (++request.frames_waited >= kScreenshotPatience) {
    err << fmt::format(
        "Screenshot never came back after {} frames. On macOS the readback stalls while the display is asleep — "
        "re-run under `caffeinate -d -u -i`.\n",
        kScreenshotPatience);
    request.failed = true;
    ctx.send_viewport_command(ui::kit::ViewportCommand::Close);
  }
}

}  // namespace talvane::screenshot
