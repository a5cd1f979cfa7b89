// The window's left side panel: the left column (the Info and Scopes cards, the presets
// dock and their grips) over the contact sheet.
#include <fmt/format.h>

#include "app/app.hpp"
#include "sidebar/left/draw/left_column.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::app {

using sidebar::theme::Metrics;

bool App::scopes_shown() const {
  return !sidebar.left_closed && !sidebar.left_folded.contains(sidebar::LeftCard::Scopes);
}

void App::left_panel(kit::Context& ctx) {
  if (sidebar.left_closed) return;
  const kit::SidePanelOptions options =
      column_panel_options(sidebar.left_w, sidebar::theme::metric(&Metrics::min_left_w));
  const float width = kit::side_panel(ctx, "left_panel", kit::Side::Left, options, [&](kit::Ui& ui) {
    const std::string name = current_path ? current_path->filename().string() : std::string();
    const std::string white = decode && decode->white_balance ? fmt::format("{:.0f}K", as_shot.temperature_k)
                                                              : std::string();
    sidebar::left::LeftColumnInputs in;
    in.as_shot = white;
    in.file_name = name;
    in.shot = decode && decode->shot ? &*decode->shot : nullptr;
    if (shown_histogram) {
      in.luma = shown_histogram->output_luminance.get();
      in.channels = shown_histogram->output_channels.get();
    }
    auto height = [&](float w) { return presets_dock_height(w); };
    auto draw = [&](kit::Ui& area, float column_width, kit::Rect dock) {
      return presets_dock(area, column_width, dock);
    };
    sidebar::left::LeftColumnLayout column =
        sidebar::left::sections(ui, ui.available_rect(), sidebar, in, {height, draw});
    if (column.sheet.height() > 0.0f)
      sheet_panel(ui, column.sheet, sidebar::theme::metric(&Metrics::sheet_radius_in_column));
    // The presets' floating menus lie over the column; an action from one replaces the dock's.
    std::optional<presets::PresetAction> action = std::move(column.action);
    if (auto menu = presets_menus(ui, ui.max_rect())) action = std::move(menu);
    if (action) preset_action(std::move(*action));
  });
  sidebar.set_left_width(width);
}

}  // namespace talvane::app
