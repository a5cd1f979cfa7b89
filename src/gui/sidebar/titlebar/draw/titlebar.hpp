#pragma once
// The window's title bar: room for the system's window buttons, the left panel button
// and the history buttons, the picture's folder and name with the busy rule, the pinned
// values, the zoom readout, the right panel and settings buttons and the EXPORT pill. It
// keeps what fits (see fit.hpp) and changes nothing itself: it returns what the user did.
#include <optional>
#include <string>
#include <vector>

#include "sidebar/ctl.hpp"
#include "sidebar/modules/module.hpp"
#include "sidebar/panel/outcome.hpp"
#include "sidebar/state.hpp"
#include "sidebar/titlebar/fit.hpp"
#include "sidebar/widgets/pill.hpp"
#include "sidebar/widgets/pin.hpp"
#include "ui/kit/ui.hpp"

namespace talvane::sidebar::titlebar {

namespace kit = ui::kit;
using widgets::pin::PinnedValue;

struct TitleBar {
  std::optional<widgets::pill::PillJob> job;
  std::optional<BarMenu> bar_menu;
  bool busy = false;
  float busy_fraction = 0.0f;
  std::optional<float> export_progress;
  std::string folder;
  std::string title = "No image";
  std::string zoom;  // "Fit", "68%", or empty
  std::vector<PinnedValue> pins;
  float export_wash = 0.0f;
  bool can_undo = false, can_redo = false;
  bool left_open = true, right_open = true;
  Tab tab = Tab::File;
};

enum class HistoryStep : std::uint8_t { Undo, Redo };
enum class PanelSide : std::uint8_t { Left, Right };

struct BarResponse {
  std::optional<BarMenu> menu_toggle;
  std::vector<panel::HeadCommand> commands;
  std::vector<controls::ApplyEntry> edits;
  std::optional<kit::Rect> menu_anchor;
  bool open_settings = false;
  bool hover = false;
  std::optional<HistoryStep> step;
  std::optional<PanelSide> panel_toggle;
};

// The export command the EXPORT pill issues, and the reset-all pin's.
inline constexpr panel::HeadCommand EXPORT_COMMAND{7, 0};
inline constexpr panel::HeadCommand RESET_ALL_COMMAND{9, 0};

// The caption of the open title-bar menu: "Window" for the overflow menu; a pin's own
// text for a pin's (a choice without a label names its selected option); empty for a
// pin index past the shown pins.
std::string menu_caption(const TitleBar& bar, BarMenu menu);

// The title bar pins of the state resolved against the live settings, in order; a slot
// that names nothing any more is left out. Every pinned module is described once.
std::vector<PinnedValue> bar_pin_items(modules::ModuleContext& ctx, const SidebarState& state);

// One pin's width, without the gap after it.
float item_width(kit::Ui& ui, const PinnedValue& item);
float readout_width(kit::Ui& ui, std::string_view text);

// The bar across the area's width, bar_height tall, its window buttons placed from the
// window's top-left corner.
BarResponse show(kit::Ui& ui, const TitleBar& bar);
// The bar over `rect`; `origin` is where the window buttons are placed from. The bar
// itself senses clicks and drags under `id` after its items, so they take the pointer
// first.
void draw(kit::Ui& ui, const TitleBar& bar, kit::Rect rect, kit::Id id, BarResponse& out, kit::Vec2 origin);

}  // namespace talvane::sidebar::titlebar
