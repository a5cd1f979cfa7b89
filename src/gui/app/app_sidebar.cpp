// The title bar and the right sidebar of the window, and the saving of the sidebar's
// layout.
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "imageload/extent.hpp"
#include "settings/settings.hpp"
#include "sidebar/menu/context_menus.hpp"
#include "sidebar/menu/panel_menus.hpp"
#include "sidebar/panel/draw/tab_body.hpp"
#include "sidebar/panel/menu_actions.hpp"
#include "sidebar/widgets/card_ground.hpp"
#include "sidebar/theme/tokens.hpp"
#include "sidebar/titlebar/draw/titlebar.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "sidebar/widgets/tabs.hpp"
#include "ui/kit/panels.hpp"
#include "ui/kit/scroll.hpp"

namespace talvane::app {

namespace {

namespace panel = sidebar::panel;
namespace titlebar = sidebar::titlebar;
using sidebar::theme::Metrics;

// Slot 0: the open picture's file name and size; slot 2: the draft and the clean
// render's resolutions.
constexpr std::uint8_t kPictureSlot = 0;
constexpr std::uint8_t kResolutionSlot = 2;
// The tool flags: the white-balance eyedropper, the crop being edited, a qualifier pick,
// the mask overlay, and the crop switch.
enum ToolFlag : std::size_t { kWhiteBalancePick, kCropEdit, kBandPick, kMaskView, kCropSwitch };

}  // namespace

// Builds the header values afresh from the app's state and changes nothing itself; whatever is not
// set here keeps HeadState's default. sidebar_panel takes one for each frame it draws and lends it
// to the tab body.
sidebar::widgets::module_header::HeadState App::head_state() const {
  sidebar::widgets::module_header::HeadState head;
  if (loaded_picture_.current_path) {
    std::string text = loaded_picture_.current_path->filename().string();
    // The size joins the name once a developed picture exists, so a loading file reads "a.tif" and
    // later "a.tif · 6000 × 4000".
    if (loaded_picture_.develop)
      text += fmt::format(" · {} × {}", loaded_picture_.develop->width(), loaded_picture_.develop->height());
    head.slots[kPictureSlot] = std::move(text);
  }
  head.tools[kWhiteBalancePick] = pickers_.wb_eyedropper;
  head.tools[kCropEdit] = crop_edit_.editing;
  head.tools[kBandPick] = pickers_.pick.active();
  head.tools[kMaskView] = pickers_.mask_view;
  // The switch reads on from the moment editing begins, even while the parameters hold no crop
  // yet.
  head.tools[kCropSwitch] = crop_edit_.editing || look_state_.look.params.crop.has_value();
  const settings::RenderParams& params = look_state_.look.params;
  head.slots[kResolutionSlot] = fmt::format("{} · {}", level_name(params.performance.preview_resolution),
                                            level_name(params.input.resolution_mode));
  // The window's bar: a batch's whole run, never moving back.
  if (jobs_.export_job || jobs_.lut_job) {
    // The shared bar wins over a job's own fraction: with the bar at 0.4 and the job at 0.9, the
    // header shows 0.4. When both jobs run, the export's progress is the one taken.
    const float fraction =
        jobs_.progress_bar.value_or(jobs_.export_job ? jobs_.export_job->progress : jobs_.lut_progress);
    head.progress[jobs_.export_job ? settings::ModuleId::export_ : settings::ModuleId::lut_export] = fraction;
    head.pill_progress = fraction;
  }
  // Written after the job's bar, so an activity of the same module replaces it. refresh_overlays
  // erases an entry when its work has no fraction, which takes the bar off the card.
  for (const auto& [entry, fraction] : viewport_workers_.activity)
    head.progress[static_cast<settings::ModuleId>(entry)] = fraction;
  head.pill_wash = jobs_.export_fade;
  return head;
}

// Gathers what the bar draws, before any click of this frame is handled; title_bar_panel also
// reads the menu's caption from this same value.
titlebar::TitleBar App::title_bar(const kit::Context& ctx) {
  titlebar::TitleBar bar;
  bar.bar_menu = sidebar_.bar_menu;
  bar.busy = busy();
  bar.busy_fraction = toast_.fraction(Clock::now());
  if (loaded_picture_.current_path) {
    // Only the last part of the parent is shown: "/a/b/c.tif" gives "b". A bare file name has no
    // parent and leaves the folder empty.
    if (loaded_picture_.current_path->has_parent_path())
      bar.folder = loaded_picture_.current_path->parent_path().filename().string();
    bar.title = loaded_picture_.current_path->filename().string();
  }
  // Covers both no open picture and a path that ends without a file name.
  if (bar.title.empty()) bar.title = "No image";
  // The zoom is kept per logical point, so the scale factor turns it into physical pixels: 0.5 at
  // 2 pixels per point reads "100%".
  if (viewport_workers_.viewport_picture)
    bar.zoom = view_.fit ? std::string("Fit") : fmt::format("{:.0f}%", view_.zoom * ctx.pixels_per_point() * 100.0f);
  bar.pins = with_live_modules(
      [&](sidebar::modules::ModuleContext& live) { return titlebar::bar_pin_items(live, sidebar_); });
  // Between two pictures of a batch the queue remains while no export job runs, so the count is
  // tied to the queue, and the progress falls back to the shared bar instead of vanishing.
  if (jobs_.export_queue) bar.job = sidebar::widgets::pill::PillJob{jobs_.batch.done, jobs_.batch.total};
  // The batch's whole run, as the module header's pill shows it.
  if (jobs_.export_job)
    bar.export_progress = jobs_.progress_bar.value_or(jobs_.export_job->progress);
  else if (jobs_.export_queue)
    bar.export_progress = jobs_.progress_bar;
  bar.export_wash = jobs_.export_fade;
  // Whether a column is shown is not the same as its stored closed flag, since a column may also
  // be folded for want of room.
  bar.left_open = left_shown();
  bar.right_open = right_shown();
  bar.tab = sidebar_.tab;
  bar.can_undo = look_state_.undo.undo_steps() > 0;
  bar.can_redo = look_state_.undo.redo_steps() > 0;
  return bar;
}

// Runs before tick, which takes the undo request and the pinned edits gathered here within the
// same frame.
void App::title_bar_panel(kit::Context& ctx) {
  kit::top_panel(ctx, "titlebar", sidebar::theme::metric(&Metrics::bar_height), window_background(), [&](kit::Ui& ui) {
    const titlebar::TitleBar bar = title_bar(ctx);
    const titlebar::BarResponse out = titlebar::show(ui, bar);
    // A request the keyboard made this frame stands.
    if (out.step && look_state_.undo_request == UndoRedo::None)
      look_state_.undo_request = *out.step == titlebar::HistoryStep::Undo ? UndoRedo::Undo : UndoRedo::Redo;
    title_bar_edits_ = out.edits;
    // Asking for the open menu closes it; asking for another one replaces it.
    if (out.menu_toggle) sidebar_.bar_menu = sidebar_.bar_menu == out.menu_toggle ? std::nullopt : out.menu_toggle;
    // The anchor holds for one frame only. Because bar was filled before the toggle, a menu opened
    // by this frame's click gets its anchor, and so its first drawing, in the next frame.
    title_menu_.reset();
    if (out.menu_anchor && bar.bar_menu)
      title_menu_ = TitleMenuRequest{*out.menu_anchor, titlebar::menu_caption(bar, *bar.bar_menu)};
    if (out.panel_toggle) {
      // The toggle acts on what is shown: a column folded away for room opens, and the
      // other one folds in its place if the room requires it.
      const bool left = *out.panel_toggle == titlebar::PanelSide::Left;
      const bool shown = left ? left_shown() : right_shown();
      (left ? sidebar_.left_closed : sidebar_.right_closed) = shown;
      // Only opening a column changes the preference, to true for the left one and false for the
      // right; closing one leaves the earlier choice.
      if (!shown) keep_left_ = left;
      sidebar_.changed = true;
    }
    // Asking for the settings while their tab is open must not mark the layout as changed.
    if (out.open_settings && sidebar_.tab != sidebar::Tab::App) {
      sidebar_.tab = sidebar::Tab::App;
      sidebar_.changed = true;
    }
    // Appended rather than assigned, because the list is shared with other sources of commands,
    // such as the sidebar's tab body.
    frame_commands_.insert(frame_commands_.end(), out.commands.begin(), out.commands.end());
  });
}

// Needs both this frame's anchor and a menu still open: a click that closes the menu clears
// bar_menu after the anchor was set, and nothing is drawn.
void App::title_menu_layer(kit::Context& ctx) {
  // The open title-bar menu, over the panels and the expanded sheet.
  if (title_menu_ && sidebar_.bar_menu) {
    const kit::Rect screen = ctx.screen_rect();
    kit::floating_area(ctx, kit::Id::from("bar_menu"), screen, [&](kit::Ui& area) {
      sidebar::menu::apply_placement_menu(area, screen, sidebar_, *sidebar_.bar_menu, title_menu_->anchor,
                                          title_menu_->caption);
    });
  }
}

// The limits and the starting width come from the same minimum, so a stored width is brought into
// the range the grip allows.
kit::SidePanelOptions column_panel_options(std::optional<float> stored_width, float minimum) {
  const sidebar::WidthRange range = sidebar::panel_width_range(minimum);
  return {.default_width = sidebar::clamp_panel_width(stored_width, minimum),
          .min_width = range.min,
          .max_width = range.max,
          .resizable = true,
          .fill = window_background(),
          .grip = sidebar::theme::metric(&Metrics::row_gap)};
}

void App::sidebar_panel(kit::Context& ctx) {
  if (!right_shown()) return;
  const kit::SidePanelOptions options =
      column_panel_options(sidebar_.right_w, sidebar::theme::metric(&Metrics::min_right_w));
  const float width = kit::side_panel(ctx, "right_panel", kit::Side::Right, options, [&](kit::Ui& ui) {
    // The strip's room is reserved before the scroll area takes the rest, but the tabs are drawn
    // last. A tab chosen there therefore reaches the body in the next frame.
    const kit::Rect strip = sidebar::widgets::tabs::allocate(ui);
    // Taken out as it is used, so a jump scrolls once; left in place, it would pull the body back
    // every frame.
    const kit::ScrollOptions scroll{.scroll_to = std::exchange(sidebar_scroll_to_, std::nullopt)};
    const kit::Rect visible = ui.available_rect();
    kit::vertical_scroll(ui, ui.make_id("scroll"), scroll, [&](kit::Ui& body) {
      with_live_modules([&](sidebar::modules::ModuleContext& live) {
        // No launch value is queued here: `--set` is applied once, before the first frame.
        panel::SidebarFrame frame{live, {}};
        sidebar::controls::CtlApp app_view;
        if (viewport_workers_.band_analysis && viewport_workers_.band_analysis->statistics)
          app_view.mask = viewport_workers_.band_analysis->statistics.get();
        if (loaded_picture_.decode) app_view.still_read_as = loaded_picture_.decode->still_space;
        app_view.capture_radius_text = notes_.capture_radius_text;
        app_view.interpret_reason = notes_.interpret_reason;
        app_view.lut_note = notes_.lut_block_reason;
        app_view.lut_status = {notes_.lut_destination_text, notes_.lut_missing_text, notes_.lut_selective_text};
        app_view.view_note = notes_.embedded_note;
        app_view.development_note = notes_.development_note;
        app_view.cache_text = notes_.cache_text;
        // The frame holds bare pointers to app_view and head, so both must live until
        // sidebar_tab_body returns.
        frame.app = &app_view;
        if (jobs_.export_queue) frame.export_job = panel::ExportJobView{jobs_.batch.done, jobs_.batch.total};
        if (jobs_.export_job)
          frame.export_progress = jobs_.progress_bar.value_or(jobs_.export_job->progress);
        else if (jobs_.export_queue)
          frame.export_progress = jobs_.progress_bar;
        frame.export_wash = jobs_.export_fade;
        const sidebar::widgets::module_header::HeadState head = head_state();
        frame.head = &head;
        sidebar::menu::SidebarMenus menus;
        const panel::PanelOutcome outcome = panel::sidebar_tab_body(body, sidebar_, frame, menus, frame_commands_);
        // Turns a position on screen into one within the body: a target at 900 with the body's top
        // at 100 gives 800. The next frame's scroll area uses it.
        if (outcome.scroll_to) sidebar_scroll_to_ = *outcome.scroll_to - (body.max_rect().min.y);
        sidebar_all_discrete_ = outcome.all_discrete;
        curve_shown_ = outcome.curve_shown;  // one tab body a frame
      });
    });
    sidebar::widgets::paint_scroll_fade(ui.painter(), visible);
    sidebar::widgets::tabs::show(ui, strip, sidebar_);
  });
  // Hands back the width as laid out, including a drag of the grip. A hidden column returns
  // earlier and leaves the stored width alone.
  sidebar_.set_right_width(width);
}

// Handles the commands in the order they were gathered. The bound on the payload guards the cast
// to ModuleId, so a jump to a number outside the modules does nothing.
void App::carry_out_commands() {
  for (const panel::HeadCommand& c : frame_commands_) {
    // A jump from a card to its module's own card.
    if (c.code == panel::kShowModuleCommand && c.payload < settings::MODULE_COUNT)
      panel::show_module(sidebar_, static_cast<settings::ModuleId>(c.payload));
    // Actions are queued in actions_ instead of being run here; a command that maps to no action
    // adds nothing.
    if (const auto action = command_action(c.code, c.payload)) actions_.push_back(*action);
  }
}

}  // namespace talvane::app
