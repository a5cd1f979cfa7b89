/*
 * Parses the window's command line into one `WindowLaunch`, or into a `LaunchStop` that ends the
 * run. `read_window_launch` goes through the options one after another and returns at the first
 * refusal, so their order decides which of several bad options is reported. It fills a main and a
 * demo record side by side, because the checks for both run before `--demo` picks the one to keep.
 * Values that both windows need are read once and moved or copied into the chosen record at the
 * end.
 */
#include "app/launch_options.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "logging/shown_value.hpp"
#include "sidebar/panel/set_assignments.hpp"
#include "presets/preset.hpp"
#include "sidebar/controls/stock_list.hpp"
#include "util/number_text.hpp"

namespace talvane::main {

namespace {

using sidebar::SheetDensity;
using sidebar::controls::ControlId;

// Misuse gets the "ERROR: " prefix and status 2; `stop` below sends its text bare, with status 1
// unless the caller gives another.
std::unexpected<LaunchStop> usage(std::string message) {
  return std::unexpected(LaunchStop{"ERROR: " + message + "\n", 2});
}
std::unexpected<LaunchStop> stop(std::string message, int status = 1) {
  return std::unexpected(LaunchStop{message + "\n", status});
}

// None stands for both a missing option and text that does not read as a number, so callers cannot
// tell a typo from an absent option.
std::optional<float> float_option(const Args& args, std::string_view word) {
  const auto text = args.value(word);
  return text ? parse_float(*text) : std::nullopt;
}

std::optional<std::uint64_t> count_option(const Args& args, std::string_view word) {
  const auto text = args.value(word);
  if (!text) return std::nullopt;
  return parse_unsigned(*text, std::numeric_limits<std::uint64_t>::max());
}

std::optional<std::string> text_option(const Args& args, std::string_view word) {
  const auto text = args.value(word);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Infinity would pass `v > 0` alone, hence the finite test; NaN fails both.
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// A value that reads as a number must be a positive finite one; text that does not read
// counts as absent.
std::expected<std::optional<float>, LaunchStop> positive_option(const Args& args, std::string_view word,
                                                                 std::string_view what) {
  const auto text = args.value(word);
  if (!text) return std::nullopt;
  const auto v = parse_float(*text);
  if (v && !positive_finite(*v)) return usage(fmt::format("{}: expected {} above zero, got {}", word, what, *text));
  return v;
}

// "{width}x{height}", split at the first x or X, both sides trimmed.
std::expected<std::optional<std::array<float, 2>>, LaunchStop> size_option(const Args& args) {
  const auto text = args.value("--size");
  if (!text) return std::nullopt;
  const auto split = text->find_first_of("xX");
  // A size without an x, or with a side that does not read, counts as not given, while one that
  // reads but is out of range stops the run: `1200x800` gives {1200, 800}, `0x800` is refused.
  if (split == std::string_view::npos) return std::nullopt;
  const auto w = parse_float(presets::trim_white_space(text->substr(0, split)));
  const auto h = parse_float(presets::trim_white_space(text->substr(split + 1)));
  if (!w || !h) return std::nullopt;
  for (const float side : {*w, *h})
    if (!positive_finite(side) || side > kMaxWindowSide)
      return usage(fmt::format("--size: expected a width and height above zero and at most {}, got {}",
                               kMaxWindowSide, *text));
  return std::array<float, 2>{*w, *h};
}

std::expected<std::vector<ControlId>, LaunchStop> bar_pins_option(const Args& args) {
  std::vector<ControlId> pins;
  const auto text = args.value("--bar-pins");
  if (!text) return pins;
  std::size_t start = 0;
  // The `<=` lets the loop see an empty last item. The end of the text stands in for a missing
  // comma, and `start` then moves one past the size and ends the loop. `a,,b` yields a, an empty
  // item that is skipped, and b.
  while (start <= text->size()) {
    const std::size_t comma = std::min(text->find(',', start), text->size());
    const std::string_view item = text->substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    // Has its own constructor, so it is matched before the key lookup, which would otherwise
    // decide whether the name is accepted.
    if (item == "reset_all") {
      pins.push_back(ControlId::reset_all());
      continue;
    }
    const auto id = sidebar::controls::control_from_key(item);
    if (!id) return usage(fmt::format("--bar-pins: no control named {}", item));
    pins.push_back(*id);
  }
  return pins;
}

std::vector<std::uint64_t> sheet_select_option(const Args& args) {
  std::vector<std::uint64_t> indices;
  const auto text = args.value("--sheet-select");
  if (!text) return indices;
  std::size_t start = 0;
  while (start <= text->size()) {
    const std::size_t comma = std::min(text->find(',', start), text->size());
    const auto n = parse_unsigned(presets::trim_white_space(text->substr(start, comma - start)),
                                  std::numeric_limits<std::uint64_t>::max());
    // Items that do not read are dropped without a word; order and repeats are kept, so `3,x,3`
    // gives {3, 3}.
    if (n) indices.push_back(*n);
    start = comma + 1;
  }
  return indices;
}

std::expected<std::optional<SheetAction>, LaunchStop> sheet_action_option(const Args& args) {
  // A rating wins over the flags, and among the flags the first in the table wins, whatever their
  // order on the command line.
  if (const auto text = args.value("--sheet-rate")) {
    const auto stars = parse_unsigned(presets::trim_white_space(*text), 255);
    if (!stars) return stop(fmt::format("--sheet-rate: {} is not a number of stars", *text));
    // Also keeps a rating off the codes that mean actions: 6 would come out as kSheetMenu.
    if (*stars > 5) return stop(fmt::format("--sheet-rate: {} is not nought to five", *stars));
    return static_cast<SheetAction>(*stars);
  }
  const std::pair<std::string_view, SheetAction> flags[] = {
      {"--sheet-clear", kSheetClear}, {"--sheet-lens", kSheetLens},   {"--sheet-menu", kSheetMenu},
      {"--sheet-open", kSheetOpen},   {"--sheet-paste", kSheetPaste}, {"--sheet-trash", kSheetTrash},
      {"--sheet-export", kSheetExport}};
  for (const auto& [word, action] : flags)
    if (args.flag(word)) return action;
  return std::nullopt;
}

}  // namespace

std::uint8_t demo_scene_from_name(std::string_view name) {
  // The 7 characters cut off are `module:` itself. The rest must be a module key; an unknown one
  // gives kNoDemoScene and does not fall through to the table.
  if (name.starts_with("module:")) {
    const auto id = settings::module_from_key(name.substr(7));
    return id ? static_cast<std::uint8_t>(*id) : kNoDemoScene;
  }
  static constexpr std::pair<std::string_view, std::uint8_t> scenes[] = {
      {"slider", 27},     {"mini", 28},        {"header", 29},      {"panel-collapsed", 30},
      {"panel", 31},      {"denoise", 32},     {"curate-fav", 34},  {"curate-pins", 35},
      {"menu", 36},       {"row-menu", 37},    {"basic", 38},       {"favs", 39},
      {"dialog", 40},     {"presets", 41},     {"contact-sheet", 42}};
  for (const auto& [scene, code] : scenes)
    if (scene == name) return code;
  return kNoDemoScene;
}

std::expected<WindowLaunch, LaunchStop> read_window_launch(const Args& args, std::ostream& err) {
  WindowLaunch launch;
  LaunchOptions main;
  DemoLaunchOptions demo;

  // 1 to 29, in the order of the option table.
  main.developer = args.flag("--dev");
  if (main.developer) err << "Developer mode enabled\n";
  main.export_now = args.flag("--export-now");
  const auto screenshot_path = text_option(args, "--screenshot");
  const auto open_path = text_option(args, "--open");
  auto ppp = positive_option(args, "--ppp", "pixels per point");
  if (!ppp) return std::unexpected(ppp.error());
  auto size = size_option(args);
  if (!size) return std::unexpected(size.error());
  if (const auto theme = args.value("--theme")) {
    if (*theme == "light")
      launch.theme = sidebar::theme::ThemeChoice::light;
    else if (*theme == "dark")
      launch.theme = sidebar::theme::ThemeChoice::dark;
    else
      return stop(fmt::format("--theme: expected light or dark, got {}", *theme));
  }
  // The text is kept because an unknown name and no `--demo` at all both give kNoDemoScene;
  // `scene_name` tells them apart further down.
  const auto scene_name = args.value("--demo");
  demo.scene = scene_name ? demo_scene_from_name(*scene_name) : kNoDemoScene;
  demo.only_modules = text_option(args, "--only");
  main.progress = float_option(args, "--progress");
  demo.scroll = float_option(args, "--scroll");
  demo.film_index = count_option(args, "--film");
  demo.band_count = count_option(args, "--bands");
  demo.preset_count = count_option(args, "--presets");
  demo.fav_group_count = count_option(args, "--fav-groups");
  auto pins = bar_pins_option(args);
  if (!pins) return std::unexpected(pins.error());
  main.bar_pins = std::move(*pins);
  if (const auto menu = args.value("--bar-menu")) {
    if (*menu == "overflow")
      main.bar_menu = BarMenu::overflow;
    else if (*menu == "pin")
      main.bar_menu = BarMenu::pin;
    else
      return usage(fmt::format("--bar-menu: no menu called {} (overflow|pin)", *menu));
  }
  // Any other word leaves the state unset, where `--bar-menu` above stops the run.
  if (const auto state = args.value("--favs-state")) {
    const auto word = presets::trim_white_space(*state);
    if (word == "rename") demo.favs_state = FavsState::rename;
    if (word == "menu") demo.favs_state = FavsState::menu;
    if (word == "drag") demo.favs_state = FavsState::drag;
  }
  demo.preset_state = text_option(args, "--preset-state");
  demo.sheet_state = text_option(args, "--sheet-state");
  main.sheet_expanded = args.flag("--sheet-expanded");
  if (const auto density = args.value("--sheet-density")) {
    const auto word = presets::trim_white_space(*density);
    if (word == "roomy")
      main.sheet_density = SheetDensity::roomy;
    else if (word == "regular")
      main.sheet_density = SheetDensity::regular;
    else if (word == "tight")
      main.sheet_density = SheetDensity::tight;
    else
      return stop(fmt::format("--sheet-density: no density named {}", *density));
  }
  main.sheet_select = sheet_select_option(args);
  auto action = sheet_action_option(args);
  if (!action) return std::unexpected(action.error());
  main.sheet_action = *action;
  main.preset_hover = text_option(args, "--preset-hover");
  main.preset_apply = text_option(args, "--preset-apply");
  main.tune = args.flag("--tune");
  auto tune_scale = positive_option(args, "--tune-scale", "a factor");
  if (!tune_scale) return std::unexpected(tune_scale.error());
  main.tune_scale = *tune_scale;
  // Kept outside the record as well, so the scale survives when the demo record replaces the main
  // one.
  launch.tune_scale = *tune_scale;

  // The --set assignments, every key resolved in list order.
  auto assignments = collect_set_assignments(args);
  if (!assignments) return stop(assignments.error());
  // Only the keys are checked here; the values go into the record as they were collected.
  for (const auto& a : *assignments)
    if (!sidebar::controls::control_from_key(a.key))
      return usage(fmt::format("--set: no control named {}", logging::shown_value(a.key)));

  // Comes after the option checks above, so a bad `--set` key is reported before an unknown scene.
  // This stop ends the run with status 0.
  if (scene_name && demo.scene == kNoDemoScene) return stop("Unknown --demo scene. Known scenes: slider", 0);

  ScreenshotRequest screenshot;
  if (screenshot_path) {
    screenshot.path = std::filesystem::path(*screenshot_path);
    screenshot.pixels_per_point = *ppp;
    screenshot.settle_frames = 10;
    // Without `--screenshot` this stays empty and a valid `--size` has no effect.
    launch.screenshot_size = size->value_or(kScreenshotSize);
  }
  if (const auto text = args.value("--zoom")) {
    const auto zoom = parse_float(*text);
    if (!zoom || !positive_finite(*zoom))
      return usage("--zoom: expected a positive number of device pixels a source pixel");
    // Device pixels over pixels per point gives points: `--zoom 3` with `--ppp 2` stores 1.5.
    // Without `--ppp` a point counts as one pixel, and the divisor is held at or above the
    // smallest normal float.
    const float points = ppp->has_value() ? std::max(**ppp, std::numeric_limits<float>::min()) : 1.0f;
    main.zoom_points = *zoom / points;
  }

  if (scene_name) {
    const std::size_t films = sidebar::controls::stock_list(false).size();
    // An index counted from 0, so one equal to the list's size is already refused; `--bands` below
    // is a count and may equal its limit.
    if (demo.film_index && *demo.film_index >= films)
      return usage(fmt::format("--film: the film list numbers its {} stocks 0 to {}, got {}", films, films - 1,
                               *demo.film_index));
    if (demo.band_count && *demo.band_count > kMaxDemoBands)
      return usage(fmt::format("--bands: at most {} bands, got {}", kMaxDemoBands, *demo.band_count));
    // A `--pin` that is the last argument has no word to check and passes.
    if (const auto pin = args.find("--pin"); pin && *pin + 1 < args.size() &&
                                             !sidebar::controls::control_from_key(args[*pin + 1]))
      return stop(fmt::format("--pin: no control named {}", args[*pin + 1]), 2);
    demo.set_assignments = std::move(*assignments);
    // From here on `main` is given up: it hands the demo its pins, progress and sheet density, and
    // its other fields, such as the zoom, are dropped.
    demo.bar_pins = std::move(main.bar_pins);
    demo.screenshot = std::move(screenshot);
    demo.open_path = open_path;
    demo.progress = main.progress;
    demo.arguments = args.items();
    demo.sheet_density = main.sheet_density;
    launch.options = std::move(demo);
  } else {
    main.set_assignments = std::move(*assignments);
    main.screenshot = std::move(screenshot);
    main.open_path = open_path;
    launch.options = std::move(main);
  }
  return launch;
}

}  // namespace talvane::main
