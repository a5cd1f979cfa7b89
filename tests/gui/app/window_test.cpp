#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/create_app.hpp"
#include "app/window_launch.hpp"
#include "settings/settings.hpp"
#include "support/dng_writer.hpp"
#include "support/run_program.hpp"
#include "sidebar/theme/tokens.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"
#include "ui/viewport_view.hpp"

namespace talvane::app {
namespace {

namespace kit = ui::kit;

// Points TALVANE_SETTINGS at a file of a fresh folder for the test's life.
struct SettingsFile {
  testing::TempDir dir;
  std::filesystem::path path = dir / "settings.json";
  std::optional<std::string> before;
  SettingsFile() {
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
  std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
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

// Settings that close the left column, so the central area reaches the window's left edge.
constexpr const char* kLeftPanelClosed = R"({"sidebar": {"left_closed": true}})";

bool has_xvfb() { return testing::run_command({"sh", "-c", "command -v xvfb-run"}).status == 0; }

// A run under xvfb-run. The wrapper itself now and then fails to remove its temporary
// folder on a busy machine and then ends with status 5, whatever the program did: such a
// run is taken once more.
testing::ProgramRun run_under_xvfb(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env = {}) {
  testing::ProgramRun run = testing::run_command(argv, env);
  if (run.status == 5 && run.err.find("problem while cleaning up temporary directory") != std::string::npos)
    run = testing::run_command(argv, env);
  return run;
}

main::WindowLaunch launch_of(std::vector<std::string> rest) {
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
  EXPECT_EQ(plain.toolkit_settings, settings.dir / "imgui.ini")
      << "beside the settings file, not in the working folder";

  const auto shot = native_options(launch_of({"--screenshot", "s.png", "--size", "1200x800"}));
  EXPECT_EQ(shot.inner_size, (kit::Vec2{1200.0f, 800.0f}));
  EXPECT_EQ(native_options(launch_of({"--screenshot", "s.png"})).inner_size, (kit::Vec2{1600.0f, 1000.0f}));

  EXPECT_EQ(native_options(launch_of({"--demo", "slider"})).title, "Talvane — widget scratch");
}

TEST(Window, IconIsA256SquareWithAlpha) {
  const auto icon = decode_app_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(icon->rgba[3], 0) << "the corner outside the rounded square is clear";
  EXPECT_EQ(icon->rgba[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(Window, InterfaceFonts) {
  const kit::FontDefinitions d = interface_fonts();
  const auto& proportional = d.families.at(kit::FontFamily::proportional());
  EXPECT_EQ(proportional.front(), "InterTight");
  EXPECT_GE(proportional.size(), 2u) << "the toolkit's own face stays behind it";
  EXPECT_EQ(d.families.at(kit::FontFamily::monospace()),
            kit::FontDefinitions::toolkit_default().families.at(kit::FontFamily::monospace()));
  for (const char* name : {"InterTightMedium", "InterTightSemiBold", "Inter"}) {
    EXPECT_EQ(d.families.at(kit::FontFamily::named(name)), (std::vector<std::string>{name, "InterTight"}));
    const auto& face = d.font_data.at(name);
    ASSERT_EQ(face.files.size(), 7u) << "latin, latin-ext, greek, cyrillic, cyrillic-ext, vietnamese and the whole of Inter";
    for (const auto file : face.files) EXPECT_NEAR(kit::em_height_ratio(file).value_or(0.0f), 1.21f, 0.01f) << name;
  }
  // The system's script fonts that are installed serve every family on demand, and belong
  // to none.
  for (const std::string& face : d.on_demand) {
    ASSERT_TRUE(d.font_data.contains(face)) << face;
    EXPECT_EQ(d.font_data.at(face).files.size(), 1u) << face;
    for (const auto& [family, faces] : d.families)
      EXPECT_EQ(std::find(faces.begin(), faces.end(), face), faces.end()) << face << " in " << family.key();
  }
}

TEST(Window, CreatorTakesTheLaunchOptions) {
  SettingsFile settings;
  const auto picture = settings.dir / "last.dng";
  testing::write_text(picture, "x");
  testing::write_text(settings.path, fmt::format(R"({{"last_file": "{}"}})", picture.string()));
  kit::HeadlessContext h;
  kit::CreationContext creation{h.ctx()};

  auto opened = create_app(
      std::get<main::LaunchOptions>(launch_of({"--open", "/no/such.dng", "--tune-scale", "1.5"}).options), creation);
  EXPECT_EQ(opened->loaded_picture().current_path, std::filesystem::path("/no/such.dng")) << "--open is taken as it is";
  EXPECT_TRUE(opened->token_editor().open);
  EXPECT_EQ(opened->token_editor().working.metric.row_h, 48.0f);

  EXPECT_EQ(create_app(main::LaunchOptions{}, creation)->loaded_picture().current_path, picture)
      << "else the last file";
  std::filesystem::remove(picture);
  EXPECT_EQ(create_app(main::LaunchOptions{}, creation)->loaded_picture().current_path, std::nullopt)
      << "unless it is gone";

  // Title-bar pins named at launch replace the saved ones and are to be saved; the menu
  // named opens. Without them the saved pins stand and no menu is open.
  using sidebar::controls::control_from_key;
  const std::vector<sidebar::controls::ControlId> saved{*control_from_key("grain_amount")};
  struct Case {
    std::vector<std::string> args;
    std::vector<sidebar::controls::ControlId> pins;
    bool changed;
    std::optional<sidebar::BarMenu> menu;
  };
  const Case cases[] = {
      {{}, saved, false, std::nullopt},
      {{"--bar-pins", "halation,reset_all"},
       {*control_from_key("halation"), sidebar::controls::ControlId::reset_all()},
       true,
       std::nullopt},
      {{"--bar-menu", "overflow"}, saved, false, sidebar::BarMenu::overflow()},
      {{"--bar-menu", "pin"}, saved, false, sidebar::BarMenu::pin(0)},
  };
  for (const Case& c : cases) {
    sidebar::SidebarState state;
    state.bar_pinned = saved;
    state.seeded = true;
    ASSERT_TRUE(settings::save_sidebar_state(state));
    auto app = create_app(std::get<main::LaunchOptions>(launch_of(c.args).options), creation);
    EXPECT_EQ(app->sidebar().bar_pinned, c.pins) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app->sidebar().changed, c.changed) << ::testing::PrintToString(c.args);
    EXPECT_EQ(app->sidebar().bar_menu, c.menu) << ::testing::PrintToString(c.args);
  }
}

// The whole road: a raw file opened, decoded and developed on the loader thread,
// rendered by the viewport workers and shown fitted to the window.
TEST(Window, ShowsTheOpenedPicture) {
  if (testing::run_command({"sh", "-c", "command -v xvfb-run"}).status != 0)
    GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  SettingsFile settings;
  testing::DngSpec spec;
  spec.width = 240;
  spec.height = 160;
  // Light from the left edge to the right one, a dark band across the middle.
  spec.samples = testing::mosaic_samples(240, 160, spec.cfa, [](std::uint32_t r, std::uint32_t c, std::uint8_t) {
    const bool band = r >= 70 && r < 90;
    return static_cast<std::uint16_t>(band ? 600 : 2000 + c * 100);
  });
  const auto dng = settings.dir / "pic.dng";
  testing::write_text(settings.path, kLeftPanelClosed);
  const auto bytes = testing::write_dng(spec);
  testing::write_text(dng, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto out = settings.dir / "v.png";
  const auto run = run_under_xvfb(
      {"xvfb-run", "-a", TALVANE_PROGRAM, "--open", dng.string(), "--screenshot", out.string(), "--size", "1000x400"},
      {{"TALVANE_SETTINGS", settings.path.string()}});
  ASSERT_EQ(run.status, 0) << run.err;
  const Png shot = read_png(out);
  ASSERT_EQ(shot.width, 1000u);
  // Under the 36-point title bar and left of the 364-point sidebar the 3:2 picture fills
  // the central area's height (x 45 to 591): no ground at its corner, lighter to the
  // right, the band (y 195 to 241) darker than the rows around it.
  EXPECT_NE(shot.luma(50, 40), 33) << "the dark ground";
  EXPECT_EQ(shot.luma(20, 200), 33) << "the ground beside the picture";
  EXPECT_GT(shot.luma(560, 100), shot.luma(80, 100) + 30);
  EXPECT_LT(shot.luma(318, 218), shot.luma(318, 100));
  EXPECT_NE(run.err.find("Screenshot written to"), std::string::npos) << run.err;
}

// The real window under a virtual display, with software OpenGL.
TEST(Window, ScreenshotUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  struct Case {
    std::vector<std::string> size;
    std::uint32_t width, height;
    const char* ppp;
  };
  // --size is the window's; --ppp draws the interface larger in it.
  for (const Case& c :
       {Case{{"--size", "1200x800"}, 1200, 800, "1"}, Case{{"--size", "1400x800", "--ppp", "2"}, 1400, 800, "2"}}) {
    SettingsFile settings;
    testing::write_text(settings.path, kLeftPanelClosed);
    const auto out = settings.dir / "window.png";
    std::vector<std::string> argv{"xvfb-run", "-a", TALVANE_PROGRAM, "--screenshot", out.string()};
    argv.insert(argv.end(), c.size.begin(), c.size.end());
    const auto run = run_under_xvfb(argv, {{"TALVANE_SETTINGS", settings.path.string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(
                  fmt::format("Screenshot written to {} ({}x{} px @ {} ppp)", out.string(), c.width, c.height, c.ppp)),
              std::string::npos)
        << run.err;

    const Png png = read_png(out);
    const std::vector<std::uint8_t>& pixels = png.rgba;
    ASSERT_EQ(png.width, c.width);
    ASSERT_EQ(png.height, c.height);
    // The central area, under the 36-point title bar and left of the 364-point sidebar:
    // the dark ground, and the hint's heading in #a0a0a0 a third of the way down.
    const std::uint32_t scale = static_cast<std::uint32_t>(c.ppp[0] - '0');
    const std::uint32_t top = 36 * scale, right = c.width - 364 * scale, height = c.height - top;
    std::size_t ground = 0;
    std::uint8_t brightest = 0;
    std::uint32_t first_ink = height;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < right; ++x) {
        const std::uint8_t* p = &pixels[(std::size_t{y + top} * c.width + x) * 4];
        if (p[0] == 11 && p[1] == 11 && p[2] == 11)
          ++ground;
        else
          first_ink = std::min(first_ink, y);
        brightest = std::max(brightest, p[0]);
      }
    EXPECT_GT(ground, std::size_t{right} * height * 9 / 10);
    EXPECT_EQ(brightest, 0xa0);
    EXPECT_GE(first_ink, height / 3);
    EXPECT_LT(first_ink, height / 3 + 12 * scale);
    EXPECT_FALSE(std::filesystem::exists(settings.dir / "imgui.ini")) << "the panels keep no layout";
  }
}

// Hostile paths around the window: a FIFO in place of the settings file (and of the
// toolkit's layout file) does not hold the window back and is left as it is; a screenshot
// that cannot be written ends the run with status 1.
TEST(Window, SpecialFilesAndAnUnwritableScreenshotUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  SettingsFile settings;
  ASSERT_EQ(::mkfifo(settings.path.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((settings.dir / "imgui.ini").c_str(), 0600), 0);
  const auto out = settings.dir / "window.png";
  const std::map<std::string, std::string> env{{"TALVANE_SETTINGS", settings.path.string()}};
  const auto run = run_under_xvfb(
      {"timeout", "240", "xvfb-run", "-a", TALVANE_PROGRAM, "--screenshot", out.string(), "--size", "640x480"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_png(out).width, 640u) << run.err;
  for (const auto& fifo : {settings.path, settings.dir / "imgui.ini"})
    EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << fifo << " is left alone";

  const auto nowhere = settings.dir / "missing" / "window.png";
  const auto failed = run_under_xvfb(
      {"timeout", "240", "xvfb-run", "-a", TALVANE_PROGRAM, "--screenshot", nowhere.string(), "--size", "640x480"}, env);
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_NE(failed.err.find("Failed to write screenshot: "), std::string::npos) << failed.err;
}

// A `--set` the controls refuse ends the window's run with status 1 and its message, as
// the headless modes do, before any screenshot is taken.
TEST(Window, RefusedSetValuesEndTheRunUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  struct Case {
    const char* assignment;
    const char* message;
  };
  for (const Case& c : {Case{"scatter_core=1", "--set: scatter_core takes no single value\n"},
                        Case{"crop_ratio=7", "crop_ratio has no option 7\n"}}) {
    SettingsFile settings;
    const auto out = settings.dir / "window.png";
    const auto run = run_under_xvfb({"timeout", "240", "xvfb-run", "-a", TALVANE_PROGRAM, "--set", c.assignment,
                                     "--screenshot", out.string(), "--size", "640x480"},
                                    {{"TALVANE_SETTINGS", settings.path.string()}});
    EXPECT_EQ(run.status, 1) << c.assignment << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.assignment;
  }
}

// The demo's scenes in the light palette: cards at the left of the window's ground, rows,
// chips, title bars, menus and dialog cards where their tokens put them.
TEST(Window, DemoScreenshotsUnderXvfb) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  using Rgb = std::array<std::uint8_t, 3>;
  struct Probe {
    std::uint32_t x, y;
    Rgb rgb;
    const char* what;
  };
  struct Case {
    const char* scene;
    std::vector<Probe> probes;
    const char* size = "400x480";
  };
  const Rgb ground{214, 214, 214}, card{255, 255, 255};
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
      {"panel",
       {{30, 4, ground, "a row gap above the tab strip"},
        {4, 30, ground, "the strip a row gap in"},
        {132, 14, Rgb{240, 240, 240}, "the File tab selected"},
        {20, 76, card, "the first card a row gap under the strip"},
        {360, 100, ground, "right of the 348-point cards"},
        // The Input card's notes under Highlight Recovery and Demosaic quality put the
        // Denoise card's first row at the window's foot.
        {200, 476, Rgb{249, 249, 249}, "no curation banner"}}},
      {"header",
       {{4, 12, ground, "a row gap left of the first window title bar"},
        {200, 30, card, "the first window title bar's ground"},
        {4, 240, ground, "two row gaps under the fifth title bar"},
        {200, 250, card, "the gallery's frame"},
        {312, 293, Rgb{196, 196, 196}, "Grain's switch, off, in the gallery's second title bar"}}},
      {"menu",
       {{200, 476, card, "the module menu over the Denoise card's rows"},
        {60, 476, Rgb{237, 237, 237}, "the faint row left of the menu, which hangs from the bar's right end"}}},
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
    const auto run = run_under_xvfb({"xvfb-run", "-a", TALVANE_PROGRAM, "--demo", c.scene, "--theme", "light",
                                           "--size", c.size, "--screenshot", out.string()},
                                          {{"TALVANE_SETTINGS", settings.path.string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    const Png png = read_png(out);
    ASSERT_EQ(fmt::format("{}x{}", png.width, png.height), c.size) << c.scene;
    for (const Probe& p : c.probes) EXPECT_EQ(png.at(p.x, p.y), p.rgb) << c.scene << ": " << p.what;
  }
}

// The viewport's tools in the real window under a virtual display. No launch option opens
// the crop tool or arms a picker, so the test sets them: it starts itself again under
// xvfb-run, and that run opens the window, stages the tool once the picture has loaded
// and takes the screenshot the program's own --screenshot would.
constexpr const char* kScene = "TALVANE_VIEWPORT_SCENE";
constexpr std::array<std::uint8_t, 3> kWhitePixel{255, 255, 255};
constexpr const char* kPicture = "TALVANE_VIEWPORT_PICTURE";
constexpr const char* kShot = "TALVANE_VIEWPORT_SHOT";

// Forwards the frames and, on the first one with the picture in, puts the tool in place.
class Staged final : public kit::App {
 public:
  Staged(std::unique_ptr<app::App> app, std::string scene) : app_(std::move(app)), scene_(std::move(scene)) {}
  void update(kit::Context& ctx) override {
    if (!staged_ && app_->loaded_picture().develop && !app_->loaded_picture().load_in_flight() &&
        app_->viewport_workers().viewport_picture) {
      staged_ = true;
      stage(ctx);
    } else if (std::exchange(crop_box_, false)) {
      app_->crop_edit().edit = {0.2f, 0.25f, 0.6f, 0.4f};
    }
    app_->update(ctx);
  }

 private:
  void stage(kit::Context& ctx) {
    if (scene_ == "crop") {
      app_->actions().push_back({ActionKind::EditCrop});
      app_->look_state().look.further.crop_ratio.aspect_preset = settings::AspectPreset::Ratio3x2;
      crop_box_ = true;
    } else if (scene_ == "picker") {
      app_->actions().push_back({ActionKind::ToggleEyedropper});
      app_->pickers().wb_sample_percent = 4.0f;
    } else if (scene_ == "drop") {
      ctx.set_hovered_files({{std::filesystem::path(std::getenv(kPicture)), "image/x-adobe-dng"}});
    }
    ctx.request_repaint();
  }

  std::unique_ptr<app::App> app_;
  std::string scene_;
  bool staged_ = false;
  bool crop_box_ = false;
};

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
  spec.samples = testing::mosaic_samples(
      600, 400, spec.cfa, [](std::uint32_t, std::uint32_t, std::uint8_t) { return static_cast<std::uint16_t>(1800); });
  const auto path = dir / "grey.dng";
  const auto bytes = testing::write_dng(spec);
  testing::write_text(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path;
}

// Settings that close the right sidebar, so that the viewport is the window's width under
// the title bar (at the full working resolution a fresh file has); and where a 600 x 400
// picture fits in it in an 800 x 600 window.
constexpr const char* kRightPanelClosed =
    R"({"working_resolution": "Full", "sidebar": {"right_closed": true, "left_closed": true}})";
kit::Rect fitted_in_window() {
  const kit::Rect area{{0.0f, sidebar::theme::metric(&sidebar::theme::Metrics::bar_height)}, {800.0f, 600.0f}};
  const float s = ui::fit_scale(area.size(), 600.0f, 400.0f, 0.0f);
  return kit::Rect::from_center_size(area.center(), {600.0f * s, 400.0f * s});
}

TEST(ViewportShots, ToolsAndDropOverlayUnderXvfb) {
  if (const char* scene = std::getenv(kScene)) {
    run_scene(scene);
    return;
  }
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  testing::TempDir dir;
  const auto picture = grey_picture(dir);
  testing::write_text(dir / "settings.json", kRightPanelClosed);
  auto shoot = [&](const std::string& scene) {
    const auto out = dir / (scene + ".png");
    const auto run = run_under_xvfb(
        // A screen the window's size: the pointer rests at its centre, over the picture.
        {"xvfb-run", "-a", "-s", "-screen 0 800x600x24", std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=ViewportShots.ToolsAndDropOverlayUnderXvfb"},
        {{kScene, scene},
         {kPicture, picture.string()},
         {kShot, out.string()},
         {"TALVANE_SETTINGS", (dir / "settings.json").string()}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return read_png(out);
  };

  // 600 x 400 fitted to 800 x 564: the picture is 800 x 533.3 under the title bar.
  const kit::Rect fitted = fitted_in_window();
  const auto px = [&](float fx, float fy) {
    return std::array{static_cast<std::uint32_t>(fitted.min.x + fx * fitted.width()),
                      static_cast<std::uint32_t>(fitted.min.y + fy * fitted.height())};
  };
  const Png crop = shoot("crop");
  ASSERT_EQ(crop.width, 800u);
  // The edit (0.2, 0.25, 0.6, 0.4): the probes a point or two inside its corner and edge.
  const float top = fitted.min.y + 0.25f * fitted.height(), bottom = fitted.min.y + 0.65f * fitted.height();
  EXPECT_EQ(crop.at(161, static_cast<std::uint32_t>(std::ceil(top)) + 1), kWhitePixel) << "the top-left handle";
  EXPECT_EQ(crop.at(400, static_cast<std::uint32_t>(bottom) - 1), kWhitePixel) << "the bottom edge's handle";
  const auto [left_x, left_y] = px(0.1f, 0.5f);
  const auto [in_x, in_y] = px(0.375f, 0.5f);
  const auto [above_x, above_y] = px(0.5f, 0.125f);
  EXPECT_LT(crop.luma(left_x, left_y) * 10, crop.luma(in_x, in_y) * 6) << "outside the edit darkened by 140 / 255";
  EXPECT_NEAR(crop.luma(left_x, left_y), crop.luma(above_x, above_y), 3)
      << "the bands left of and above the edit alike";

  const Png picker = shoot("picker");
  ASSERT_EQ(picker.width, 800u);
  // A 4 % circle on an 800-point picture around the pointer at the centre: radius 32,
  // white and 2 points wide, a black ring of 1 point just inside it.
  EXPECT_EQ(picker.at(400 + 31, 300), kWhitePixel) << "the white ring";
  EXPECT_LT(picker.luma(400 + 30, 300), 60) << "the black ring inside it";
  EXPECT_EQ(picker.at(400 + 20, 300), picker.at(200, 300)) << "the disc itself is not filled";

  // The window darkened by black at 180 / 255, a 3-point blue ring 20 points in.
  const Png drop = shoot("drop");
  ASSERT_EQ(drop.width, 800u);
  EXPECT_EQ(drop.at(10, static_cast<std::uint32_t>(fitted.min.y) - 4), (std::array<std::uint8_t, 3>{3, 3, 3}))
      << "the ground 0b0b0b above the picture, darkened";
  EXPECT_EQ(drop.at(21, 300), (std::array<std::uint8_t, 3>{100, 150, 255})) << "the ring";
  EXPECT_LT(drop.luma(200, 300) * 10, picker.luma(200, 300) * 4) << "the picture darkened";
}

// The program's own --zoom, and an export from the window beside the source.
TEST(ViewportShots, ZoomedInAndExportedFromTheWindow) {
  if (!has_xvfb()) GTEST_SKIP() << "xvfb-run is not installed: no window screenshot";
  testing::TempDir dir;
  const auto picture = grey_picture(dir);
  testing::write_text(dir / "settings.json", kRightPanelClosed);
  const auto out = dir / "zoom.png";
  for (int run_index = 0; run_index < 2; ++run_index) {
    const auto run = run_under_xvfb({"xvfb-run", "-a", TALVANE_PROGRAM, "--open", picture.string(), "--zoom", "2",
                                           "--export-now", "--screenshot", out.string(), "--size", "800x600"},
                                          {{"TALVANE_SETTINGS", (dir / "settings.json").string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[Export] wrote " +
                           (dir / "zvk_exported" / (run_index == 0 ? "grey.png" : "grey_1.png")).string()),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "zvk_exported" / "grey.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "zvk_exported" / "grey_1.png")) << "the next free name";

  // Two points a picture pixel: the picture covers the viewport; the readout "200%" sits
  // in its dark box 8 points from the bottom-right corner.
  const Png shot = read_png(out);
  ASSERT_EQ(shot.width, 800u);
  const auto under_bar = static_cast<std::uint32_t>(fitted_in_window().min.y);
  EXPECT_EQ(shot.at(20, under_bar), shot.at(400, 300)) << "no ground, no toast";
  EXPECT_LT(shot.luma(790, 590) * 10, shot.luma(700, 590) * 6) << "the readout's box, black at 140 / 255";
  EXPECT_EQ(shot.at(780, 598), shot.at(700, 590)) << "nothing below the box";
}

}  // namespace
}  // namespace talvane::app
