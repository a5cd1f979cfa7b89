// The viewport's tools in the real window under a virtual display. No launch option opens
// the crop tool or arms a picker, so the test sets them: it starts itself again under
// xvfb-run, and that run opens the window, stages the tool once the picture has loaded
// and takes the screenshot the program's own --screenshot would.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <sstream>

#include "app/app.hpp"
#include "app/create_app.hpp"
#include "app/window_launch.hpp"
#include "support/dng_writer.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace talvane::app {
namespace {

namespace kit = ui::kit;

constexpr const char* kScene = "TALVANE_VIEWPORT_SCENE";
constexpr const char* kPicture = "TALVANE_VIEWPORT_PICTURE";
constexpr const char* kShot = "TALVANE_VIEWPORT_SHOT";

// Forwards the frames and, on the first one with the picture in, puts the tool in place.
class Staged final : public kit::App {
 public:
  Staged(std::unique_ptr<app::App> app, std::string scene) : app_(std::move(app)), scene_(std::move(scene)) {}
  void update(kit::Context& ctx) override {
    if (!staged_ && app_->develop && !app_->load_in_flight() && app_->viewport_picture) {
      staged_ = true;
      stage(ctx);
    } else if (std::exchange(crop_box_, false)) {
      app_->crop_edit.edit = {0.2f, 0.25f, 0.6f, 0.4f};
    }
    app_->update(ctx);
  }

 private:
  void stage(kit::Context& ctx) {
    if (scene_ == "crop") {
      app_->actions.push_back({ActionKind::EditCrop});
      app_->look.further.crop_ratio.aspect_preset = settings::AspectPreset::Ratio3x2;
      crop_box_ = true;
    } else if (scene_ == "picker") {
      app_->actions.push_back({ActionKind::ToggleEyedropper});
      app_->wb_sample_percent = 4.0f;
    }
    ctx.request_repaint();
  }

  std::unique_ptr<app::App> app_;
  std::string scene_;
  bool staged_ = false;
  bool crop_box_ = false;
};

struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int luma(std::uint32_t x, std::uint32_t y) const {
    const auto p = at(x, y);
    return p[0] + p[1] + p[2];
  }
};

Png read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return out;
  png.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = png.width;
  out.height = png.height;
  return out;
}

// The window of one scene, in this process.
void run_scene(const std::string& scene) {
  main::LaunchOptions options;
  options.open_path = std::getenv(kPicture);
  options.screenshot.path = std::filesystem::path(std::getenv(kShot));
  options.screenshot.settle_frames = 10;
  kit::NativeOptions native;
  native.title = kMainTitle;
  native.inner_size = kit::Vec2{800.0f, 600.0f};
  const auto ran = kit::run_native(native, [&](kit::CreationContext& creation) -> std::unique_ptr<kit::App> {
    return std::make_unique<Staged>(create_app(options, creation), scene);
  });
  ASSERT_TRUE(ran) << ran.error();
}

// A flat grey picture of 600 x 400, so that whatever the tools draw stands out.
std::filesystem::path grey_picture(const testing::TempDir& dir) {
  testing::DngSpec spec;
  spec.width = 600;
  spec.height = 400;
  spec.samples = testing::mosaic_samples(600, 400, spec.cfa, [](std::uint32_t, std::uint32_t, std::uint8_t) {
    return static_cast<std::uint16_t>(1800);
  });
  const auto path = dir / "grey.dng";
  const auto bytes = testing::write_dng(spec);
  testing::write_text(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path;
}

TEST(ViewportShots, CropToolAndEyedropperUnderXvfb) {
  if (const char* scene = std::getenv(kScene)) {
    run_scene(scene);
    return;
  }
  if (testing::run_command({"sh", "-c", "command -v xvfb-run"}).status != 0)
    GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  testing::TempDir dir;
  const auto picture = grey_picture(dir);
  auto shoot = [&](const std::string& scene) {
    const auto out = dir / (scene + ".png");
    const auto run = testing::run_command(
        // A screen the window's size: the pointer rests at its centre, over the picture.
        {"xvfb-run", "-a", "-s", "-screen 0 800x600x24", std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=ViewportShots.CropToolAndEyedropperUnderXvfb"},
        {{kScene, scene}, {kPicture, picture.string()}, {kShot, out.string()},
         {"TALVANE_SETTINGS", (dir / "settings.json").string()}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return read_png(out);
  };

  // 600 x 400 fitted to 800 x 600: the picture spans (0, 33.3) to (800, 566.7).
  const Png crop = shoot("crop");
  ASSERT_EQ(crop.width, 800u);
  // The edit (0.2, 0.25, 0.6, 0.4) spans (160, 166.7) to (640, 380).
  EXPECT_EQ(crop.at(161, 168), (std::array{255, 255, 255})) << "the top-left handle";
  EXPECT_EQ(crop.at(400, 379), (std::array{255, 255, 255})) << "the bottom edge's handle";
  EXPECT_LT(crop.luma(80, 300) * 10, crop.luma(300, 300) * 6) << "outside the edit darkened by 140 / 255";
  EXPECT_NEAR(crop.luma(80, 300), crop.luma(400, 100), 3) << "the bands left of and above the edit alike";

  const Png picker = shoot("picker");
  ASSERT_EQ(picker.width, 800u);
  // A 4 % circle on an 800-point picture around the pointer at the centre: radius 32,
  // white and 2 points wide, a black ring of 1 point just inside it.
  EXPECT_EQ(picker.at(400 + 31, 300), (std::array{255, 255, 255})) << "the white ring";
  EXPECT_LT(picker.luma(400 + 30, 300), 60) << "the black ring inside it";
  EXPECT_EQ(picker.at(400 + 20, 300), picker.at(200, 300)) << "the disc itself is not filled";
}

// The program's own --zoom, and an export from the window beside the source.
TEST(ViewportShots, ZoomedInAndExportedFromTheWindow) {
  if (testing::run_command({"sh", "-c", "command -v xvfb-run"}).status != 0)
    GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  testing::TempDir dir;
  const auto picture = grey_picture(dir);
  const auto out = dir / "zoom.png";
  for (int run_index = 0; run_index < 2; ++run_index) {
    const auto run = testing::run_command({"xvfb-run", "-a", TALVANE_PROGRAM, "--open", picture.string(), "--zoom", "2",
                                           "--export-now", "--screenshot", out.string(), "--size", "800x600"},
                                          {{"TALVANE_SETTINGS", (dir / "settings.json").string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[Export] wrote " + (dir / "zvk_exported" / (run_index == 0 ? "grey.png" : "grey_1.png")).string()),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "zvk_exported" / "grey.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "zvk_exported" / "grey_1.png")) << "the next free name";

  // Two points a picture pixel: the picture covers the viewport; the readout "200%" sits
  // in its dark box 8 points from the bottom-right corner.
  const Png shot = read_png(out);
  ASSERT_EQ(shot.width, 800u);
  EXPECT_EQ(shot.at(20, 20), shot.at(400, 300)) << "no ground, no toast";
  EXPECT_LT(shot.luma(790, 590) * 10, shot.luma(700, 590) * 6) << "the readout's box, black at 140 / 255";
  EXPECT_EQ(shot.at(780, 598), shot.at(700, 590)) << "nothing below the box";
}

}  // namespace
}  // namespace talvane::app
