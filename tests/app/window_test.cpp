/*
 * These tests cover the window from launch arguments to pixels. Some run in this process and check
 * the native options, the icon, the fonts and the created app; the others start the program under
 * xvfb-run, have it write a screenshot and probe single pixels of the PNG. SettingsFile keeps the
 * tests that use it away from the user's own settings, by the environment here and by the same
 * path handed to the started program. The screenshot tests skip themselves where xvfb-run is not
 * installed.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "app/create_app.hpp"
#include "app/window_launch.hpp"
#include "support/dng_writer.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

namespace kit = ui::kit;

// Points TALVANE_SETTINGS at a file of a fresh folder for the test's life.
struct SettingsFile {
  testing::TempDir dir;
  // Built from dir, so dir has to be declared first. The file itself does not exist until a test
  // writes it.
  std::filesystem::path path = dir / "settings.json";
  // Empty when the variable was not set, which lets the destructor unset it again instead of
  // leaving an empty value behind.
  std::optional<std::string> before;
  SettingsFile() {
    // The value is copied into a string before setenv runs, because the pointer from getenv may
    // not outlive a change of that variable.
    if (const char* v = std::getenv("TALVANE_SETTINGS")) before = v;
    ::setenv("TALVANE_SETTINGS", path.c_str(), 1);
  }
  ~SettingsFile() {
    if (before)
      ::setenv("TALVANE_SETTINGS", before->c_str(), 1);
    else
      ::unsetenv("TALVANE_SETTINGS");
  }
};

struct Png {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // There is no bounds check, so callers assert the picture's size before they probe it. Alpha is
  // dropped.
  std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// Any failure gives a Png of width 0, which the callers' size assertions then catch.
Png read_png(const std::filesystem::path& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return out;
  png.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format is set first; RGBA takes 4 bytes a pixel.
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, which the index in at() relies on. On failure a
  // fresh Png is returned, since out already holds a sized buffer.
  if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) return {};
  out.width = png.width;
  out.height = png.height;
  return out;
}

bool has_xvfb() { return testing::run_command({"sh", "-c", "command -v xvfb-run"}).status == 0; }

main::WindowLaunch launch_of(std::vector<std::string> rest) {
  // The argument list starts with the program's name, as in main, so the tests pass only what
  // follows it.
  rest.insert(rest.begin(), "talvane");
  std::ostringstream err;
  auto launch = main::read_window_launch(main::Args(std::move(rest)), err);
  EXPECT_TRUE(launch.has_value());
  return std::move(*launch);
}

TEST(Window, NativeOptions) {
  SettingsFile settings;
  testing::write_text(settings.path, R"({"window_size": [1280.0, 720.0]})");

  const auto plain = native_options(launch_of({}));
  EXPECT_EQ(plain.title, "Talvane v0.7.5");
  EXPECT_EQ(plain.inner_size, (kit::Vec2{1280.0f, 720.0f})) << "the saved window size";
  EXPECT_EQ(plain.toolkit_settings, settings.dir / "imgui.ini") << "beside the settings file, not in the working folder";

  const auto shot = native_options(launch_of({"--screenshot", "s.png", "--size", "1200x800"}));
  // An explicit size wins over the saved 1280 x 720.
  EXPECT_EQ(shot.inner_size, (kit::Vec2{1200.0f, 800.0f}));
  // Without --size a screenshot takes a fixed size and not the saved one, so its result does not
  // vary with the settings file.
  EXPECT_EQ(native_options(launch_of({"--screenshot", "s.png"})).inner_size, (kit::Vec2{1600.0f, 1000.0f}));

  EXPECT_EQ(native_options(launch_of({"--demo", "slider"})).title, "Talvane — widget scratch");
}

TEST(Window, IconIsA256SquareWithAlpha) {
  const auto icon = decode_app_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  // Byte 3 is the alpha of pixel (0, 0). The next check reads the alpha of pixel (128, 128), at
  // (128 * 256 + 128) * 4 + 3 = 131587.
  EXPECT_EQ(icon->rgba[3], 0) << "the corner outside the rounded square is clear";
  EXPECT_EQ(icon->rgba[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(Window, InterfaceFonts) {
  const kit::FontDefinitions d = interface_fonts();
  const auto& proportional = d.families.at(kit::FontFamily::proportional());
  EXPECT_EQ(proportional.front(), "InterTight");
  EXPECT_GE(proportional.size(), 2u) << "the toolkit's own face stays behind it";
  EXPECT_EQ(d.families.at(kit::FontFamily::monospace()), kit::FontDefinitions::toolkit_default().families.at(kit::FontFamily::monospace()));
  for (const char* name : {"InterTightMedium", "InterTightSemiBold", "Inter"}) {
    // The order matters: the face itself comes first and InterTight stands behind it.
    EXPECT_EQ(d.families.at(kit::FontFamily::named(name)), (std::vector<std::string>{name, "InterTight"}));
    const auto& face = d.font_data.at(name);
    ASSERT_EQ(face.files.size(), 2u) << "latin and latin-ext";
    // A face whose ratio cannot be read counts as 0 and so fails the comparison.
    for (const auto file : face.files) EXPECT_NEAR(kit::em_height_ratio(file).value_or(0.0f), 1.21f, 0.01f) << name;
  }
}

TEST(Window, CreatorTakesTheLaunchOptions) {
  SettingsFile settings;
  const auto picture = settings.dir / "last.dng";
  // The content is no real picture; the test looks only at which path is chosen, so it is enough
  // that the file exists.
  testing::write_text(picture, "x");
  // The doubled braces are fmt's escape for the literal braces of the JSON object.
  testing::write_text(settings.path, fmt::format(R"({{"last_file": "{}"}})", picture.string()));
  kit::HeadlessContext h;
  kit::CreationContext creation{h.ctx()};

  auto opened = create_app(std::get<main::LaunchOptions>(launch_of({"--open", "/no/such.dng", "--tune-scale", "1.5"}).options),
                           creation);
  EXPECT_EQ(opened->current_path, std::filesystem::path("/no/such.dng")) << "--open is taken as it is";
  EXPECT_TRUE(opened->token_editor.open);
  EXPECT_EQ(opened->token_editor.working.metric.row_h, 48.0f);

  EXPECT_EQ(create_app(main::LaunchOptions{}, creation)->current_path, picture) << "else the last file";
  // The settings still name the picture here; only the file has gone.
  std::filesystem::remove(picture);
  EXPECT_EQ(create_app(main::LaunchOptions{}, creation)->current_path, std::nullopt) << "unless it is gone";
}


// The whole road: a raw file opened, decoded and developed on the loader thread,
// rendered by the viewport workers and shown fitted to the window.
TEST(Window, ShowsTheOpenedPicture) {
  if (testing::run_command({"sh", "-c", "command -v xvfb-run"}).status != 0)
    GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  SettingsFile settings;
  // At 600 x 400 each picture pixel covers 2.5 window pixels, so the band of rows 70 to 89 lands
  // on y 175 to 225. The probe at (300, 200) therefore reads a sample of 600, and the one at (300,
  // 100) reads column 120, 2000 + 120 * 100 = 14000.
  testing::DngSpec spec;
  spec.width = 240;
  spec.height = 160;
  // Light from the left edge to the right one, a dark band across the middle.
  spec.samples = testing::mosaic_samples(240, 160, spec.cfa, [](std::uint32_t r, std::uint32_t c, std::uint8_t) {
    const bool band = r >= 70 && r < 90;
    return static_cast<std::uint16_t>(band ? 600 : 2000 + c * 100);
  });
  const auto dng = settings.dir / "pic.dng";
  const auto bytes = testing::write_dng(spec);
  // The string is built with an explicit length, so zero bytes in the DNG do not cut it short.
  testing::write_text(dng, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto out = settings.dir / "v.png";
  const auto run = testing::run_command(
      {"xvfb-run", "-a", TALVANE_PROGRAM, "--open", dng.string(), "--screenshot", out.string(), "--size", "600x400"},
      {{"TALVANE_SETTINGS", settings.path.string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  const Png shot = read_png(out);
  ASSERT_EQ(shot.width, 600u);
  // The picture fills the 3:2 window: no ground at the corners, lighter to the right,
  // the band darker than the rows around it.
  auto luma = [&](std::uint32_t x, std::uint32_t y) {
    const auto p = shot.at(x, y);
    return p[0] + p[1] + p[2];
  };
  // The empty window's ground is (11, 11, 11), which sums to 33.
  EXPECT_NE(luma(5, 5), 33) << "the dark ground";
  // The probes read columns 224 and 16, with samples of 24400 and 3600. The margin of 30 is on the
  // sum of three channels.
  EXPECT_GT(luma(560, 100), luma(40, 100) + 30);
  EXPECT_LT(luma(300, 200), luma(300, 100));
  EXPECT_NE(run.err.find("Screenshot written to"), std::string::npos) << run.err;
}

// The real window under a virtual display, with software OpenGL.
TEST(Window, ScreenshotUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  struct Case {
    std::vector<std::string> size;
    std::uint32_t width, height;
    // Kept as text because it is compared with the scale printed in the program's message.
    const char* ppp;
  };
  // --size is the window's; --ppp draws the interface larger in it.
  for (const Case& c : {Case{{"--size", "1200x800"}, 1200, 800, "1"}, Case{{"--size", "600x400", "--ppp", "2"}, 600, 400, "2"}}) {
    // Each case gets a fresh folder, so nothing the first run saves can reach the second.
    SettingsFile settings;
    const auto out = settings.dir / "window.png";
    std::vector<std::string> argv{"xvfb-run", "-a", TALVANE_PROGRAM, "--screenshot", out.string()};
    argv.insert(argv.end(), c.size.begin(), c.size.end());
    const auto run = testing::run_command(argv, {{"TALVANE_SETTINGS", settings.path.string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(fmt::format("Screenshot written to {} ({}x{} px @ {} ppp)", out.string(), c.width, c.height,
                                       c.ppp)),
              std::string::npos)
        << run.err;

    const Png png = read_png(out);
    const std::vector<std::uint8_t>& pixels = png.rgba;
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    // The dark ground, and the hint's heading in #a0a0a0 a third of the way down.
    std::size_t ground = 0;
    std::uint8_t brightest = 0;
    // Starts one past the last row, so a window with no ink at all fails the upper bound below.
    std::uint32_t first_ink = c.height;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint8_t* p = &pixels[(std::size_t{y} * c.width + x) * 4];
        // Every pixel that is not exactly the ground colour counts as ink, the soft edges of
        // letters included.
        if (p[0] == 11 && p[1] == 11 && p[2] == 11) ++ground;
        else first_ink = std::min(first_ink, y);
        brightest = std::max(brightest, p[0]);
      }
    EXPECT_GT(ground, std::size_t{c.width} * c.height * 9 / 10);
    // Equality also rules out anything with a brighter red channel than the heading.
    EXPECT_EQ(brightest, 0xa0);
    EXPECT_GE(first_ink, c.height / 3);
    // Subtracting '0' turns the one-digit scale into a number. The heading must start in rows 266
    // to 277 of the 800-pixel window, and in rows 133 to 156 of the 400-pixel one at scale 2.
    EXPECT_LT(first_ink, c.height / 3 + 12 * (c.ppp[0] - '0'));
    EXPECT_FALSE(std::filesystem::exists(settings.dir / "imgui.ini")) << "the panels keep no layout";
  }
}

// The demo's scenes in the light palette: cards at the left of the window's ground, rows,
// chips, title bars, menus and dialog cards where their tokens put them.
TEST(Window, DemoScreenshotsUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  using Rgb = std::array<std::uint8_t, 3>;
  // One pixel and the exact colour expected there, without tolerance; what is the text shown when
  // it differs.
  struct Probe {
    std::uint32_t x, y;
    Rgb rgb;
    const char* what;
  };
  struct Case {
    const char* scene;
    std::vector<Probe> probes;
    // The size of any scene that names none; the dialog scene sets its own.
    const char* size = "400x480";
  };
  const Rgb ground{214, 214, 214}, card{255, 255, 255};
  // Many probes come in pairs on either side of an edge, so a shifted or resized element fails one
  // of them. In the slider scene, x = 200 and x = 300 on the same row enclose the end of Mix's
  // fill.
  const Case cases[] = {
      {"slider",
       {{4, 12, ground, "two row gaps above the first card"},
        {4, 60, card, "the card's padding"},
        {356, 60, ground, "right of the 348-point card"},
        {200, 69, Rgb{220, 220, 220}, "Mix filled to 75 %"},
        {300, 69, Rgb{240, 240, 240}, "and its ground beyond"},
        {20, 110, Rgb{26, 26, 26}, "the riding switch on"}}},
      {"mini",
       {{4, 30, card, "the chip card"},
        {14, 39, Rgb{233, 233, 233}, "a chip's ground"},
        {14, 58, card, "the gap between chip rows"}}},
      {"module:grain",
       {{4, 4, ground, "a row gap above the first card"},
        {312, 24, Rgb{196, 196, 196}, "the Grain switch off, in the title bar"},
        {300, 64, Rgb{249, 249, 249}, "Amount's ground faint while the grain is off"},
        {182, 143, Rgb{240, 240, 240}, "the closed Advanced pill at full strength among the faint rows"}}},
      {"header",
       {{4, 12, ground, "three row gaps above the gallery"},
        {200, 30, card, "the gallery's frame"},
        {312, 73, Rgb{196, 196, 196}, "Grain's switch, off, in the second title bar"}}},
      {"menu",
       {{200, 382, card, "the module menu over the gap under the Denoise card"},
        {60, 382, ground, "the gap left of the menu, which hangs from the bar's right end"}}},
      {"row-menu",
       {{30, 305, Rgb{233, 233, 233}, "the control menu's first row, marked"},
        {300, 382, card, "the module submenu, moved inside the window"}}},
      {"dialog",
       {{600, 100, ground, "above the cards"},
        {200, 280, card, "the first card, centred in its third"},
        {720, 454, Rgb{201, 149, 0}, "the progress on the primary button"},
        {640, 445, Rgb{240, 240, 240}, "the Cancel button's ground"},
        {300, 385, Rgb{245, 245, 245}, "a fact row"}},
       "1200x800"},
  };
  for (const Case& c : cases) {
    SettingsFile settings;
    const auto out = settings.dir / "demo.png";
    const auto run = testing::run_command({"xvfb-run", "-a", TALVANE_PROGRAM, "--demo", c.scene, "--theme", "light",
                                           "--size", c.size, "--screenshot", out.string()},
                                          {{"TALVANE_SETTINGS", settings.path.string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const Png png = read_png(out);
    // The same string is the --size argument and the expected result. Stopping on a mismatch also
    // keeps the probes below inside the picture.
    ASSERT_EQ(fmt::format("{}x{}", png.width, png.height), c.size) << c.scene;
    for (const Probe& p : c.probes) EXPECT_EQ(png.at(p.x, p.y), p.rgb) << c.scene << ": " << p.what;
  }
}

}  // namespace
}  // namespace talvane::app
