// The window's left side panel: the left column (the Info and Scopes cards, the presets
// dock and their grips) over the contact sheet.
#include <fmt/format.h>

#include "app/app.hpp"
#include "sidebar/left/draw/left_column.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/panels.hpp"

namespace talvane::app {

using sidebar::theme::Metrics;

namespace {
// Points the viewport keeps between the columns; with less, one column folds (the left
// one, unless the left was the one opened last), then the other.
constexpr float kLeastViewportWidth = 320.0f;
}  // namespace

bool App::scopes_shown() const { return left_shown() && !sidebar_.left_folded.contains(sidebar::LeftCard::Scopes); }

void App::fold_columns(const kit::Context& ctx) {
  const float least = kLeastViewportWidth;
  const float left = sidebar::clamp_panel_width(sidebar_.left_w, sidebar::theme::metric(&Metrics::min_left_w));
  const float right = sidebar::clamp_panel_width(sidebar_.right_w, sidebar::theme::metric(&Metrics::min_right_w));
  // The kept column takes its room first; the other folds when what is left is too
  // narrow, and the kept one too when the window is.
  const auto fold = [&](bool kept_open, float kept_w, bool& kept_folded, bool other_open, float other_w,
                        bool& other_folded) {
    float room = ctx.screen_rect().width();
    if (kept_open) room -= kept_w;
    other_folded = other_open && room - other_w < least;
    kept_folded = kept_open && room < least;
  };
  if (keep_left_)
    fold(!sidebar_.left_closed, left, columns_folded_.left, !sidebar_.right_closed, right, columns_folded_.right);
  else
    fold(!sidebar_.right_closed, right, columns_folded_.right, !sidebar_.left_closed, left, columns_folded_.left);
}

void App::left_panel(kit::Context& ctx) {
  if (!left_shown()) return;
  const kit::SidePanelOptions options =
      column_panel_options(sidebar_.left_w, sidebar::theme::metric(&Metrics::min_left_w));
  const float width = kit::side_panel(ctx, "left_panel", kit::Side::Left, options, [&](kit::Ui& ui) {
    const std::string name =
        loaded_picture_.current_path ? loaded_picture_.current_path->filename().string() : std::string();
    const std::string white = loaded_picture_.decode && loaded_picture_.decode->white_balance
                                  ? fmt::format("{:.0f}K", loaded_picture_.as_shot.temperature_k)
                                  : std::string();
    sidebar::left::LeftColumnInputs in;
    in.as_shot = white;
    in.file_name = name;
    in.shot = loaded_picture_.decode && loaded_picture_.decode->shot ? &*loaded_picture_.decode->shot : nullptr;
    if (viewport_workers_.shown_histogram) {
      in.luma = viewport_workers_.shown_histogram->output_luminance.get();
      in.channels = viewport_workers_.shown_histogram->output_channels.get();
    }
    auto height = [&](float w) { return presets_dock_height(w); };
    auto draw = [&](kit::Ui& area, float column_width, kit::Rect dock) {
      return presets_dock(area, column_width, dock);
    };
    sidebar::left::LeftColumnLayout column =
        sidebar::left::sections(ui, ui.available_rect(), sidebar_, in, {height, draw});
    // An expanded sheet is drawn by its own layer, once.
    if (column.sheet.height() > 0.0f && !sheet_state_.expanded())
      sheet_panel(ui, column.sheet, sidebar::theme::metric(&Metrics::sheet_radius_in_column));
    // The presets' floating menus lie over the column; an action from one replaces the dock's.
    std::optional<presets::PresetAction> action = std::move(column.action);
    if (auto menu = presets_menus(ui, ui.max_rect())) action = std::move(menu);
    if (action) preset_action(std::move(*action));
  });
  sidebar_.set_left_width(width);
}

}  // namespace talvane::app
