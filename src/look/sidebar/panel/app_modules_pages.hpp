#pragma once
// The logic of the Application tab's Modules page and the small operations over the
// module tables that the sidebar shares: module key lists, the modules that offer
// title-bar controls by tab, and a recorded body run turned back into control values.
// Drawing the pages belongs to the window.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/module_id.hpp"
#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "util/result.hpp"

namespace talvane::sidebar {
struct SidebarState;
}
namespace talvane::sidebar::panel {
struct NamedValue;
}

namespace talvane::sidebar::modules {

using settings::parse_module_keys;

// One tab of the Modules page: its name and its modules, the Modules page itself left out.
struct VisibilityTab {
  std::string_view name;
  std::vector<ModuleDef> modules;
};
// The tab table as the Modules page lists it; a tab left empty is skipped.
std::vector<VisibilityTab> visibility_tabs();

// A module missing from the sidebar's `visible` map is listed.
bool module_listed(const SidebarState& state, ModuleId id);
// The Modules page's click: a missing entry becomes false, a present one is negated; the
// state is marked changed.
void toggle_module_listed(SidebarState& state, ModuleId id);

// The title-bar controls a module offers (possibly none).
using TitleBarControls = FunctionRef<std::span<const controls::ControlId>(ModuleId)>;

struct TitleBarTab {
  Tab tab;
  std::vector<std::pair<ModuleDef, std::span<const controls::ControlId>>> modules;
};
// For each tab in the order given, its modules in tab order whose list is not empty; a
// tab without a row in the tab table, or with no such module, is left out.
std::vector<TitleBarTab> title_bar_modules_by_tab(std::span<const Tab> tabs, TitleBarControls controls);

// The `--set` requests addressed to `module` (a request's ModuleKind mapped to its
// ModuleId), in request order, each typed by the first description of its control in
// `specs`; a request whose control `specs` does not describe is dropped. With
// `unclaimed`, every identity of a described control is removed from it. Fails as the
// typing does (a triple takes no single value).
Result<std::vector<controls::ApplyEntry>> module_set_requests(std::span<const panel::NamedValue> requests,
                                                              ModuleId module,
                                                              std::span<const controls::ControlSpec> specs,
                                                              std::vector<controls::ControlId>* unclaimed = nullptr);

// The entries a control context records while a body runs.
struct RecordedDiscrete {
  enum class Kind : std::uint8_t { Switch, Choice, Other };
  controls::ControlId id;
  Kind kind = Kind::Other;
  bool flag = false;        // Switch
  std::uint64_t choice = 0;  // Choice
};
struct RecordedSlider {
  controls::ControlId id;
  float value = 0.0f;
};
// The discrete entries first, in recorded order (a switch as Flag, a choice as Choice,
// other kinds skipped), then every slider entry as Num.
std::vector<controls::ApplyEntry> recorded_values(std::span<const RecordedDiscrete> discrete,
                                                  std::span<const RecordedSlider> sliders);

}  // namespace talvane::sidebar::modules
