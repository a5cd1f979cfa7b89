#pragma once
// The window launch options: read from the argument list before any window opens, into
// the record the main window's creator takes (`LaunchOptions`) or the one the demo
// window's creator takes (`DemoLaunchOptions`). Most options preset a piece of interface
// state for one run; the windows act on each field as their creators say.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/args.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/panel/set_assignment.hpp"
#include "sidebar/state.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "screenshot/screenshot_request.hpp"

namespace talvane::main {

enum class BarMenu : std::uint8_t { overflow, pin };
enum class FavsState : std::uint8_t { rename, menu, drag };

// What the contact sheet does with a scripted selection: 0 to 5 rate it with that many
// stars, then the actions below; the last only selects.
using SheetAction = std::uint8_t;
inline constexpr SheetAction kSheetMenu = 6, kSheetLens = 7, kSheetClear = 8, kSheetOpen = 9, kSheetPaste = 10,
                             kSheetTrash = 11, kSheetExport = 12, kSheetSelectOnly = 255;

using screenshot::ScreenshotRequest;

struct LaunchOptions {
  std::optional<BarMenu> bar_menu;
  std::vector<sidebar::controls::ControlId> bar_pins;
  std::vector<std::uint64_t> sheet_select;
  std::vector<sidebar::panel::SetAssignment> set_assignments;
  ScreenshotRequest screenshot;
  std::optional<std::string> open_path;
  std::optional<std::string> preset_hover;
  std::optional<std::string> preset_apply;
  std::optional<float> progress;
  std::optional<float> zoom_points;
  std::optional<float> tune_scale;
  bool developer = false;
  bool export_now = false;
  bool tune = false;
  bool sheet_expanded = false;
  std::optional<sidebar::SheetDensity> sheet_density;
  std::optional<SheetAction> sheet_action;
};

// The demo scene codes: a module's id for "module:{key}", then the named scenes.
inline constexpr std::uint8_t kNoDemoScene = 255;
std::uint8_t demo_scene_from_name(std::string_view name);

struct DemoLaunchOptions {
  std::optional<std::uint64_t> film_index;
  std::optional<std::uint64_t> band_count;
  std::optional<std::uint64_t> preset_count;
  std::optional<std::uint64_t> fav_group_count;
  std::vector<sidebar::panel::SetAssignment> set_assignments;
  std::vector<sidebar::controls::ControlId> bar_pins;
  ScreenshotRequest screenshot;
  std::optional<std::string> only_modules;
  std::optional<std::string> preset_state;
  std::optional<std::string> sheet_state;
  std::optional<std::string> open_path;
  std::optional<float> progress;
  std::optional<float> scroll;
  std::vector<std::string> arguments;  // the whole list; the demo reads `--pin` itself
  std::optional<FavsState> favs_state;
  std::optional<sidebar::SheetDensity> sheet_density;
  std::uint8_t scene = kNoDemoScene;
};

// The most bands `--bands` gives each of the demo's Selective and Colorize stages.
inline constexpr std::uint64_t kMaxDemoBands = 64;

// A window to open: the record for its creator, the two process-wide effects (the theme
// choice of `--theme`, the token scale of `--tune-scale`) and, with `--screenshot`, the
// inner size in points (1600 x 1000 unless `--size` gives one).
struct WindowLaunch {
  std::variant<LaunchOptions, DemoLaunchOptions> options;
  std::optional<sidebar::theme::ThemeChoice> theme;
  std::optional<float> tune_scale;
  std::optional<std::array<float, 2>> screenshot_size;

  bool is_demo() const { return std::holds_alternative<DemoLaunchOptions>(options); }
};

// The run ends before a window opens: the text for the error stream (with its line
// end) and the exit status.
struct LaunchStop {
  std::string message;
  int status = 1;
};

inline constexpr std::array<float, 2> kScreenshotSize = {1600.0f, 1000.0f};
// The largest window side `--size` takes, in points.
inline constexpr float kMaxWindowSide = 16384.0f;

// Reads every window option in the fixed order of the option table. "Developer mode
// enabled" goes to `err` at once when `--dev` is present, before any later option can
// stop the run. `--ppp`, `--tune-scale` and `--size` values that read as numbers but are
// not finite and above zero stop it with an "ERROR: " line and status 2, as does a
// `--zoom` that is not such a number. For the demo, a `--film` past the film list and
// `--bands` above kMaxDemoBands stop it the same way, and a `--pin` naming no control
// stops it with "--pin: no control named {}" and status 2.
std::expected<WindowLaunch, LaunchStop> read_window_launch(const Args& args, std::ostream& err);

}  // namespace talvane::main
