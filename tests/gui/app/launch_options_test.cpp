/*
 * Checks how a command line turns into window options, and which inputs stop the launch with which
 * message and status. Tests build an argument list, hand it with an error stream to
 * read_window_launch, and look either at the returned error or at the variant inside the result,
 * which holds LaunchOptions for the main window or DemoLaunchOptions for a demo scene. A stop's
 * message travels in the returned error, while the stream receives what is printed during reading.
 * The last test runs the program itself to see the same message and status come out of the
 * process.
 */
#include "app/launch_options.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "support/run_program.hpp"

namespace talvane::main {
namespace {

// Puts the program name in front, so a test lists just the words after it. Anything that counts
// the arguments has to include this one.
Args args(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "talvane");
  return Args(std::move(rest));
}

// Reads a command line that is expected to open the main window and drops whatever was printed. A
// stop is recorded as a failure and gives default options, so the calling test carries on with its
// other checks. The is_demo test comes before std::get because asking the variant for the wrong
// alternative throws. A demo launch also gives the defaults, but records no failure.
LaunchOptions main_options(std::vector<std::string> rest) {
  std::ostringstream err;
  auto launch = read_window_launch(args(std::move(rest)), err);
  EXPECT_TRUE(launch.has_value()) << (launch ? "" : launch.error().message);
  if (!launch || launch->is_demo()) return {};
  return std::get<LaunchOptions>(launch->options);
}

// Each row must stop the launch with exactly this text, including the "ERROR: " prefix where there
// is one and the final newline. The status is not always a failure: an unknown demo scene stops
// with 0.
TEST(LaunchOptions, Stops) {
  struct Case {
    std::vector<std::string> rest;
    std::string message;
    int status;
  };
  // Several rows sit on a boundary. A blank after a comma stays part of a pin's name, hence the
  // two blanks before grain_mix. A rating of 6 is read and then refused by range, while 300
  // already fails as a number. A name of 300 bytes is quoted as its first 200, an ellipsis and the
  // full length. Film 20 is the first index past a list of 20, and 18446744073709551615, the
  // largest unsigned 64-bit value, must be reported as typed instead of wrapping to a small index.
  const Case cases[] = {
      {{"--theme", "blue"}, "--theme: expected light or dark, got blue\n", 1},
      {{"--bar-pins", "grain_amount, grain_mix"}, "ERROR: --bar-pins: no control named  grain_mix\n", 2},
      {{"--bar-menu", "Pin"}, "ERROR: --bar-menu: no menu called Pin (overflow|pin)\n", 2},
      {{"--sheet-density", "dense"}, "--sheet-density: no density named dense\n", 1},
      {{"--sheet-rate", " x"}, "--sheet-rate:  x is not a number of stars\n", 1},
      {{"--sheet-rate", "6"}, "--sheet-rate: 6 is not nought to five\n", 1},
      {{"--sheet-rate", "300"}, "--sheet-rate: 300 is not a number of stars\n", 1},
      {{"--set", "grain_amount=x"}, "--set grain_amount: x is not a number\n", 1},
      {{"--set", "no_such=1"}, "ERROR: --set: no control named no_such\n", 2},
      {{"--set", "reset_all=1"}, "ERROR: --set: no control named reset_all\n", 2},
      {{"--set", std::string(300, 'k') + "=1"},
       "ERROR: --set: no control named " + std::string(200, 'k') + "\u2026 (300 bytes)\n", 2},
      {{"--demo", "sliders"}, "Unknown --demo scene. Known scenes: slider\n", 0},
      {{"--demo", "module:nope"}, "Unknown --demo scene. Known scenes: slider\n", 0},
      // The demo's set-ups stay within their lists: no stock past the film list, no
      // unbounded band list, no pin of a control that does not exist.
      {{"--demo", "slider", "--film", "20"},
       "ERROR: --film: the film list numbers its 20 stocks 0 to 19, got 20\n", 2},
      {{"--demo", "slider", "--film", "18446744073709551615"},
       "ERROR: --film: the film list numbers its 20 stocks 0 to 19, got 18446744073709551615\n", 2},
      {{"--demo", "slider", "--bands", "65"}, "ERROR: --bands: at most 64 bands, got 65\n", 2},
      {{"--demo", "slider", "--bands", "4000000000000"},
       "ERROR: --bands: at most 64 bands, got 4000000000000\n", 2},
      {{"--demo", "curate-fav", "--pin", "grain_nope"}, "--pin: no control named grain_nope\n", 2},
      {{"--zoom", "0"}, "ERROR: --zoom: expected a positive number of device pixels a source pixel\n", 2},
      {{"--zoom", "nan"}, "ERROR: --zoom: expected a positive number of device pixels a source pixel\n", 2},
      {{"--zoom", "two"}, "ERROR: --zoom: expected a positive number of device pixels a source pixel\n", 2},
      {{"--zoom", "inf"}, "ERROR: --zoom: expected a positive number of device pixels a source pixel\n", 2},
      // Values that read as numbers but cannot scale or size anything.
      {{"--ppp", "0"}, "ERROR: --ppp: expected pixels per point above zero, got 0\n", 2},
      {{"--ppp", "-2"}, "ERROR: --ppp: expected pixels per point above zero, got -2\n", 2},
      {{"--ppp", "inf"}, "ERROR: --ppp: expected pixels per point above zero, got inf\n", 2},
      {{"--tune-scale", "nan"}, "ERROR: --tune-scale: expected a factor above zero, got nan\n", 2},
      {{"--tune-scale", "-1.5"}, "ERROR: --tune-scale: expected a factor above zero, got -1.5\n", 2},
      {{"--size", "1200x0"}, "ERROR: --size: expected a width and height above zero and at most 16384, got 1200x0\n", 2},
      {{"--size", "-5 X 100"}, "ERROR: --size: expected a width and height above zero and at most 16384, got -5 X 100\n", 2},
      {{"--size", "1e9x800"}, "ERROR: --size: expected a width and height above zero and at most 16384, got 1e9x800\n", 2},
      {{"--size", "infx800"}, "ERROR: --size: expected a width and height above zero and at most 16384, got infx800\n", 2},
      // The first error in table order wins: --theme (7) before --bar-menu (17).
      {{"--bar-menu", "x", "--theme", "grey"}, "--theme: expected light or dark, got grey\n", 1},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    const auto launch = read_window_launch(args(c.rest), err);
    // Has to be fatal: error() may not be read on a launch that succeeded. The expected message
    // labels the row that failed.
    ASSERT_FALSE(launch.has_value()) << c.message;
    EXPECT_EQ(launch.error().message, c.message);
    EXPECT_EQ(launch.error().status, c.status) << c.message;
  }
}

// --dev stands after the bad --theme, yet its line is already printed when the launch stops, so
// position on the command line does not decide. The exact comparison also shows that the stop's
// own message is not written to the stream.
TEST(LaunchOptions, DeveloperMessageComesBeforeALaterStop) {
  std::ostringstream err;
  const auto launch = read_window_launch(args({"--theme", "blue", "--dev"}), err);
  EXPECT_FALSE(launch.has_value());
  EXPECT_EQ(err.str(), "Developer mode enabled\n");
}

// Text that is no number is dropped and the launch goes on, unlike a readable but unusable value
// such as "--ppp 0", which stops it. Here "two" and "half" leave their fields empty.
TEST(LaunchOptions, UnreadableNumbersCountAsAbsent) {
  std::ostringstream err;
  const auto launch =
      read_window_launch(args({"--screenshot", "s.png", "--ppp", "two", "--size", "big", "--tune-scale", "--progress",
                               "half", "--favs-state", "open"}),
                         err);
  ASSERT_TRUE(launch.has_value());
  const auto& options = std::get<LaunchOptions>(launch->options);
  EXPECT_EQ(options.screenshot.pixels_per_point, std::nullopt);
  // --screenshot asks for a size and "big" gives none, so the default size steps in.
  EXPECT_EQ(launch->screenshot_size, kScreenshotSize);
  // --tune-scale takes "--progress" as its value, which is no number.
  EXPECT_EQ(options.tune_scale, std::nullopt);
  EXPECT_EQ(options.progress, std::nullopt);
}

TEST(LaunchOptions, Screenshot) {
  {
    const auto launch = read_window_launch(args({"--size", "800x600", "--ppp", "2"}), std::cerr);
    ASSERT_TRUE(launch.has_value());
    const auto& options = std::get<LaunchOptions>(launch->options);
    // Without --screenshot neither the size nor the pixels per point count.
    EXPECT_EQ(launch->screenshot_size, std::nullopt);
    EXPECT_EQ(options.screenshot.path, std::nullopt);
    // No frames to wait for without a picture to take; with --screenshot the count below is 10.
    EXPECT_EQ(options.screenshot.settle_frames, 0);
  }
  std::ostringstream err;
  // Blanks around the numbers and a capital X are accepted in a size.
  const auto launch = read_window_launch(args({"--screenshot", "/tmp/s.png", "--size", " 1200 X 800 ", "--ppp", "2"}), err);
  ASSERT_TRUE(launch.has_value());
  const auto& options = std::get<LaunchOptions>(launch->options);
  EXPECT_EQ(launch->screenshot_size, (std::array<float, 2>{1200.0f, 800.0f}));
  EXPECT_EQ(options.screenshot.path, std::filesystem::path("/tmp/s.png"));
  EXPECT_EQ(options.screenshot.pixels_per_point, 2.0f);
  EXPECT_EQ(options.screenshot.settle_frames, 10);
}

TEST(LaunchOptions, Fields) {
  // --zoom counts device pixels a source pixel, but the field is in points, so it is divided by
  // the pixels per point: 2 / 2 = 1. The pixels per point count here even without --screenshot.
  // With no --ppp the 3 stays 3.
  const auto zoomed = main_options({"--zoom", "2", "--ppp", "2"});
  EXPECT_EQ(zoomed.zoom_points, 1.0f);
  EXPECT_EQ(main_options({"--zoom", "3"}).zoom_points, 3.0f);

  // An entry that is no number is skipped without stopping the launch, and a blank before a number
  // is allowed.
  EXPECT_EQ(main_options({"--sheet-select", "3,a, 5"}).sheet_select, (std::vector<std::uint64_t>{3, 5}));
  // One action survives when several are given. The rating wins here as the first and the lens
  // wins below as the last, so neither position decides; the kind of action does.
  EXPECT_EQ(main_options({"--sheet-rate", "3", "--sheet-trash"}).sheet_action, SheetAction{3});
  EXPECT_EQ(main_options({"--sheet-export", "--sheet-lens"}).sheet_action, kSheetLens);
  EXPECT_EQ(main_options({}).sheet_action, std::nullopt);

  // The empty entry between the two commas is skipped, which leaves two pins. reset_all is a valid
  // pin although --set refuses it as a control.
  const auto pins = main_options({"--bar-pins", "reset_all,,grain_amount"}).bar_pins;
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_TRUE(pins[0].is_reset_all());
  EXPECT_EQ(pins[1], *sidebar::controls::control_from_key("grain_amount"));

  // The blank in " tight" is trimmed before the density is looked up.
  const auto o = main_options({"--dev", "--export-now", "--tune", "--tune-scale", "1.25", "--open", "a.dng",
                               "--sheet-expanded", "--sheet-density", " tight", "--bar-menu", "pin", "--progress",
                               "0.4", "--preset-apply", "Warm", "--set", "grain_amount=0.5", "--set", "grain_amount=1"});
  EXPECT_TRUE(o.developer && o.export_now && o.tune && o.sheet_expanded);
  EXPECT_EQ(o.tune_scale, 1.25f);
  EXPECT_EQ(o.open_path, "a.dng");
  EXPECT_EQ(o.sheet_density, sidebar::SheetDensity::tight);
  EXPECT_EQ(o.bar_menu, BarMenu::pin);
  EXPECT_EQ(o.progress, 0.4f);
  EXPECT_EQ(o.preset_apply, "Warm");
  // Both assignments to the same control are kept in the order given, so the later value is still
  // there at index 1.
  ASSERT_EQ(o.set_assignments.size(), 2u);
  EXPECT_EQ(o.set_assignments[1].value, 1.0f);
}

TEST(LaunchOptions, ThemeAndDemo) {
  std::ostringstream err;
  // The first --theme wins, and the second is not even checked: "blue" alone would stop the
  // launch.
  const auto launch = read_window_launch(args({"--theme", "light", "--theme", "blue"}), err);
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->theme, sidebar::theme::ThemeChoice::light);

  // Blanks around the state's name are trimmed, and a leading plus sign is accepted in the film
  // index.
  const auto demo = read_window_launch(args({"--demo", "slider", "--favs-state", " drag ", "--film", "+3",
                                             "--screenshot", "d.png", "--open", "x.dng"}),
                                       err);
  ASSERT_TRUE(demo.has_value());
  ASSERT_TRUE(demo->is_demo());
  const auto& d = std::get<DemoLaunchOptions>(demo->options);
  EXPECT_EQ(d.scene, 27);
  EXPECT_EQ(d.favs_state, FavsState::drag);
  EXPECT_EQ(d.film_index, 3u);
  EXPECT_EQ(d.screenshot.settle_frames, 10);
  EXPECT_EQ(d.open_path, "x.dng");
  // The ten words above plus the program name that args() adds.
  EXPECT_EQ(d.arguments.size(), 11u);

  // The largest accepted values, one below those that stop the launch in the Stops test: index 19
  // of 20 stocks, and 64 bands.
  const auto at_the_ends = read_window_launch(
      args({"--demo", "slider", "--film", "19", "--bands", "64", "--pin", "grain_amount"}), err);
  ASSERT_TRUE(at_the_ends.has_value()) << "the last stock and the most bands";
  EXPECT_EQ(std::get<DemoLaunchOptions>(at_the_ends->options).band_count, 64u);
  EXPECT_TRUE(read_window_launch(args({"--film", "99"}), err).has_value()) << "the main window has no use for --film";

  // --demo as the last element selects nothing.
  const auto last = read_window_launch(args({"--demo"}), err);
  ASSERT_TRUE(last.has_value());
  EXPECT_FALSE(last->is_demo());

  // A "module:" name gives the module's own enum value as the scene number. Scene names are
  // matched by case, so "Slider" is unknown although "slider" is a scene.
  EXPECT_EQ(demo_scene_from_name("module:grain"), static_cast<std::uint8_t>(*settings::module_from_key("grain")));
  EXPECT_EQ(demo_scene_from_name("contact-sheet"), 42);
  EXPECT_EQ(demo_scene_from_name("Slider"), kNoDemoScene);
}

// The program stops before any window opens, so this needs no display.
TEST(LaunchOptions, ProgramStopsWithTheOptionsMessage) {
  // Status and message must pass through the process unchanged, once for a stop with status 1 and
  // once for one with status 2.
  const auto run = testing::run_program({"--theme", "blue"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "--theme: expected light or dark, got blue\n");
  const auto ppp = testing::run_program({"--screenshot", "/tmp/never.png", "--ppp", "0"});
  EXPECT_EQ(ppp.status, 2);
  EXPECT_EQ(ppp.err, "ERROR: --ppp: expected pixels per point above zero, got 0\n");
}

}  // namespace
}  // namespace talvane::main
