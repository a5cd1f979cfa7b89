/*
 * Drives the screenshot step frame by frame in a headless context and checks what it asks of the
 * window. With a path set, the step counts idle frames down, requests the image, then waits with
 * settle_frames at -1. A delivered image is written to the path and the window closes; a failed
 * write or an image that never arrives sets failed, reports to err and closes it too.
 */
#include "screenshot/screenshot.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <sstream>

#include <fmt/format.h>

#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::screenshot {
namespace {

namespace kit = ui::kit;

// A window's frames, each serving the screenshot step once.
struct Window {
  kit::HeadlessContext h;
  ScreenshotRequest request;
  std::ostringstream err;
  // Holds the latest frame's commands only, so closed() says nothing about earlier frames.
  std::vector<kit::ViewportCommand> commands;

  // Runs one frame; true when it asked for the image.
  bool frame(bool busy = false) {
    h.run([&](kit::Context& ctx) { screenshot_step(request, ctx, busy, err); });
    commands = h.ctx().take_viewport_commands();
    return std::find(commands.begin(), commands.end(), kit::ViewportCommand::Screenshot) != commands.end();
  }
  bool closed() const {
    return std::find(commands.begin(), commands.end(), kit::ViewportCommand::Close) != commands.end();
  }
};

kit::ColorImage picture(std::uint32_t w, std::uint32_t h) {
  // Widening w first keeps the byte count from wrapping in 32 bits.
  kit::ColorImage image{w, h, image_processing::PictureBytes(std::size_t{w} * h * 4, 0)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    // Red carries the pixel's index, so swapped rows or columns show up in a comparison; it
    // repeats after 256 pixels.
    image.rgba[i] = static_cast<std::uint8_t>(i / 4);
    image.rgba[i + 3] = 255;
  }
  return image;
}

TEST(Screenshot, WithoutAPathTheStepDoesNothing) {
  Window w;
  w.frame();
  EXPECT_TRUE(w.commands.empty());
  EXPECT_EQ(w.h.ctx().repaint_delay(), std::nullopt) << "no frames are asked for";
}

TEST(Screenshot, TenIdleFramesThenTheImageIsWrittenAndTheWindowCloses) {
  testing::TempDir dir;
  Window w;
  w.request.path = dir / "s.png";
  w.request.settle_frames = 10;
  w.request.pixels_per_point = 2.0f;
  // Nine idle frames leave one to go, and the busy frame after them must not use it up.
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(w.frame()) << i;
    EXPECT_EQ(w.h.ctx().repaint_delay(), 0.0) << "frames keep coming while it settles";
  }
  EXPECT_EQ(w.h.ctx().pixels_per_point(), 2.0f);
  EXPECT_FALSE(w.frame(true)) << "a busy frame does not count";
  EXPECT_TRUE(w.frame());
  // -1 marks the wait for the image; the tests below set it directly to skip the settling.
  EXPECT_EQ(w.request.settle_frames, -1);
  EXPECT_FALSE(std::filesystem::exists(*w.request.path));

  w.h.ctx().deliver_screenshot(picture(6, 4));
  w.frame();
  EXPECT_TRUE(w.closed());
  EXPECT_EQ(w.err.str(), fmt::format("Screenshot written to {} (6x4 px @ 2 ppp)\n", w.request.path->string()));

  // libpng's simplified reader needs a zeroed struct with its version set before the read begins.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, w.request.path->c_str()));
  // Set before PNG_IMAGE_SIZE, which depends on the format: 6 x 4 pixels of 4 bytes make 96.
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(png.width, 6u);
  EXPECT_EQ(png.height, 4u);
  const auto expected = picture(6, 4).rgba;
  EXPECT_EQ(pixels, std::vector<std::uint8_t>(expected.begin(), expected.end()));
  // Written through a temporary file beside it, which is gone.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Screenshot, FailuresAreReportedAndTheWindowStillCloses) {
  testing::TempDir dir;
  struct Case {
    std::filesystem::path path;
    kit::ColorImage image;
    // Compared as a prefix, so the missing folder's case need not spell out the rest of its
    // message. The 4 x 4 image fails because it needs 64 bytes and has 60.
    std::string message;
  };
  const Case cases[] = {
      {dir / "s.bmpx", picture(2, 2),
       "Failed to write screenshot: the image format could not be told from the extension of " + (dir / "s.bmpx").string()},
      {dir / "s.png", kit::ColorImage{4, 4, image_processing::PictureBytes(60, 0)},
       "Failed to write screenshot: screenshot buffer size mismatch"},
      {dir / "missing" / "s.png", picture(2, 2), "Failed to write screenshot: "},
  };
  for (const Case& c : cases) {
    Window w;
    w.request.path = c.path;
    w.request.settle_frames = -1;
    // Delivered before the first frame, so a single step has to handle the failure and close.
    w.h.ctx().deliver_screenshot(c.image);
    w.frame();
    EXPECT_TRUE(w.closed());
    EXPECT_TRUE(w.request.failed) << "the run ends with a failure status";
    EXPECT_TRUE(w.err.str().starts_with(c.message)) << w.err.str();
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

TEST(Screenshot, AnImageThatNeverComesEndsTheRunAfterSixHundredFrames) {
  Window w;
  w.request.path = "never.png";
  w.request.settle_frames = -1;
  for (std::uint32_t i = 1; i < kScreenshotPatience; ++i) {
    // Busy frames count towards the patience, unlike while settling. The loop runs 599 of them,
    // and the next one gives up.
    w.frame(true);
    ASSERT_FALSE(w.closed()) << i;
  }
  w.frame(true);
  EXPECT_TRUE(w.closed());
  EXPECT_TRUE(w.request.failed);
  EXPECT_TRUE(w.err.str().starts_with("Screenshot never came back after 600 frames.")) << w.err.str();
}

}  // namespace
}  // namespace talvane::screenshot
