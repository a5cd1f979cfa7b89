#pragma once
// The main window's application object: everything the window keeps from one displayed
// frame to the next, and the per-frame update that takes in what the background threads
// delivered (the loader, the viewport workers, the folder scan, the update check, the
// export and LUT jobs), follows every edit of the look through its settings hash and a
// look generation, sends the context and working renders, and shows the newest result.
// The state lives in components (the look and its history, the loaded picture, the
// viewport workers, the contact sheet, the presets dock, the update check, the jobs);
// the App keeps the window's own state and the work that spans them.
//
// Only the main thread touches the App. Threads it starts share nothing with it but
// channels, cancel flags and reference-counted handles; the ways it starts them are
// services that tests replace with fakes.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "app/app_action.hpp"
#include "app/clock.hpp"
#include "app/contact_sheet_state.hpp"
#include "app/jobs.hpp"
#include "app/loaded_picture.hpp"
#include "app/look_state.hpp"
#include "app/overlay_refresh.hpp"
#include "film_simulation/render/render_params.hpp"
#include "sheet/picture_files.hpp"
#include "app/pickers.hpp"
#include "app/preset_dock_state.hpp"
#include "app/preset_thumbs.hpp"
#include "app/render_plan.hpp"
#include "app/sheet_thumbs.hpp"
#include "app/undo.hpp"
#include "app/updater_state.hpp"
#include "ui/viewport_picture.hpp"
#include "app/viewport_workers.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/writer.hpp"
#include "export/export.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/grading/qualifier.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "imageload/imageload.hpp"
#include "lut_bake/lut_bake.hpp"
#include "app/launch_options.hpp"
#include "module_notes/module_notes.hpp"
#include "presets/look.hpp"
#include "presets/preset_actions.hpp"
#include "presets/preset_store.hpp"
#include "progress_toast/progress_toast.hpp"
#include "sheet/look_exchange.hpp"
#include "sheet/scan.hpp"
#include "sheet/sheet.hpp"
#include "sidebar/contact_sheet/view.hpp"
#include "sidebar/panel/apply.hpp"
#include "sidebar/panel/headless.hpp"
#include "sidebar/titlebar/draw/titlebar.hpp"
#include "sidebar/presets_panel/model.hpp"
#include "sidebar/state.hpp"
#include "sidebar/theme/token_editor_state.hpp"
#include "timing_overlay/timing_overlay.hpp"
#include "ui/crop_tool.hpp"
#include "ui/kit/color.hpp"
#include "ui/kit/panels.hpp"
#include "ui/kit/shell.hpp"
#include "ui/kit/ui.hpp"
#include "ui/viewport_view.hpp"
#include "updater/update_check.hpp"
#include "updater/update_offer.hpp"
#include "util/channel.hpp"
#include "util/trash.hpp"

namespace talvane::sidebar::widgets::module_header {
struct HeadState;
}

namespace talvane::app {

namespace kit = ui::kit;
namespace fs = film_simulation;

// The window's ground: #d6d6d6 in the light palette, #0b0b0b in the dark one.
kit::Color32 window_background();
// A side column's panel: resizable between the widths its minimum allows by a grip of
// `row_gap` along its inner edge, starting at the stored width, on the window's ground.
kit::SidePanelOptions column_panel_options(std::optional<float> stored_width, float minimum);

// Copies the theme choice (else the toolkit's preference) into `LIGHT`.
void publish_palette(const kit::Context& ctx);

// What the overlay says while files are dragged over the window: whether any of them
// (a folder, or a picture by its extension) would open.
std::string_view drop_overlay_label(const std::vector<kit::HoveredFile>& hovered);

// How the App starts its threads and shows the open dialog.
struct AppServices {
  SpawnWorker spawn_worker;
  LoadStarter start_load;
  std::function<void(std::shared_ptr<updater::StatusHolder>)> start_update_check;
  std::function<presets::DialogAnswer(const presets::OpenFileRequest&)> choose_picture;
  std::function<export_::ExportHandle(export_::ExportJob)> spawn_export;
  std::function<lut_bake::LutBakeHandle(lut_bake::LutBakeJob, std::filesystem::path)> spawn_lut_bake;
  // Opens an address in the desktop's browser.
  std::function<Status(std::string_view)> open_url;
  // Moves each file to the desktop trash; the ones that did not go.
  std::function<std::vector<util::TrashFailure>(std::span<const std::filesystem::path>)> move_to_trash =
      util::move_to_trash;

  // The data folder whose neutral-filter table the developer mode's calibration writes
  // and renders read in front of the built-in one; empty: there is none, nothing is
  // written and renders read the built-in table alone.
  std::filesystem::path data_folder;

  // Runs the installation of the offered release, reporting into the holder; none: the
  // offer's "Update now" installs nothing.
  std::function<void(std::shared_ptr<updater::ProgressHolder>)> start_install;
  // Starts the program anew and ends this process; returns only with the error.
  std::function<Status()> restart;

  // The program's own: real workers and threads, the desktop's dialog.
  static AppServices system();
};

// The preferences the settings file holds (or is about to hold).
struct Preferences {
  settings::ViewingParams viewing;
  settings::PerformanceParams performance;
  settings::BehaviourParams behaviour;
  settings::ResolutionMode working_resolution = settings::ResolutionMode::Full;
};

// A part of the settings file waiting to be written: once no pointer button is held and
// its time (the frame clock's seconds) has come. A write that fails has warned; it is
// tried again when the part changes, or when the window closes.
struct PendingSave {
  std::optional<double> at;
  bool failed = false;  // the last write of the part failed

  // Changed: written no sooner than `quiet` seconds from now.
  void mark(double now, double quiet) { at = now + quiet; }
  bool ready(double now, bool held) const { return at && !held && now >= *at; }
  void done(const Status& written) {
    at.reset();
    failed = !written;
  }
  // Written, or its last write failed: due when the window closes.
  bool unsaved() const { return at || failed; }
};

// What the frame's tick finds before the title bar's values and the side panels change
// anything; once the panels have drawn, the frame compares the live values with these.
// (The saves and the re-development compare with what was last written and developed,
// which also catches a change made outside the panels.)
struct FrameOpening {
  std::uint64_t look_hash = 0;  // the settings hash, before the title bar's values
  settings::CropRatioParams crop_ratio;
  // The all-discrete byte of the title bar's pinned values applied this frame: 1 when
  // all were switches or choices, 0 when any was a slider, 2 when there were none.
  std::uint8_t apply_outcome = 2;
};

class App final : public kit::App {
 public:
  // Reads the settings file, opens the catalogue with its writer and the preset store.
  explicit App(AppServices services = AppServices::system(), std::ostream* err = nullptr);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The launch's options taken in: the view, the staged progress, the developer mode,
  // the `--set` values, the sheet's selection, density and expansion, and the picture it
  // opens (the given one, else the last file).
  void take_launch(main::LaunchOptions options);

  // The frame, in order: what the threads delivered taken in, the keys, the renders
  // asked for, the title bar and the tick, the side panels, then what the panels changed
  // (saves, undo, re-development, the crop's ratio) and the actions they asked for, the
  // viewport and the layers, the contact sheet, the catalogue exchange and the pickers.
  void update(kit::Context& ctx) override;

  // --- opening pictures
  void open_frame(const std::filesystem::path& path);
  // The open dialog, or (without `always_ask`) a reload of the current picture.
  void open_file(bool always_ask);

  // The combined look hash: the settings hash, mixed with the previewed preset's name.
  std::uint64_t look_hash() const;
  // Something is still on its way to the screen: a load, a render in flight or due, or
  // the launch's control values still to apply.
  bool busy();
  // What the module cards' title bars show of the window: the open picture, the armed
  // tools, the running export and LUT jobs.
  sidebar::widgets::module_header::HeadState head_state() const;
  void apply_sheet_action(const sidebar::contact_sheet::SheetAction& action);

  // The window's left column hands two of its parts to their owners: the presets dock
  // (app_presets_dock.cpp) and the contact sheet drawn in the rectangle the column leaves
  // (app_sheet.cpp).
  float presets_dock_height(float width);
  std::optional<presets::PresetAction> presets_dock(kit::Ui& ui, float column_width, kit::Rect dock);
  void sheet_panel(kit::Ui& ui, kit::Rect rect, float radius);

  // Runs `f` on the live settings bound as the modules bind them.
  template <class F>
  auto with_live_modules(F&& f);

  // --- the components
  LookState& look_state() { return look_state_; }
  LoadedPicture& loaded_picture() { return loaded_picture_; }
  const progress_toast::ProgressToast& toast() const { return toast_; }
  // The lines the viewport shows about what it leaves out: of the settings, of the picture.
  std::vector<std::string> viewport_notices() const;
  ViewportWorkers& viewport_workers() { return viewport_workers_; }
  Pickers& pickers() { return pickers_; }
  Jobs& jobs() { return jobs_; }
  ContactSheetState& sheet_state() { return sheet_state_; }
  PresetDockState& preset_dock() { return preset_dock_; }
  UpdaterState& updates() { return updates_; }

  // --- the window's own state
  // Side columns folded this frame to leave the viewport its least width.
  struct ColumnsFolded {
    bool left = false;
    bool right = false;
  };
  AppServices& services() { return services_; }
  sidebar::SidebarState& sidebar() { return sidebar_; }
  ui::ViewState& view() { return view_; }
  ui::CropEdit& crop_edit() { return crop_edit_; }
  std::vector<AppAction>& actions() { return actions_; }
  main::LaunchOptions& launch() { return launch_; }
  bool& developer() { return developer_; }
  // What the title bar shows of the window this frame.
  sidebar::titlebar::TitleBar title_bar(const kit::Context& ctx);
  PendingSave& preferences_save() { return preferences_save_; }
  PendingSave& sidebar_save() { return sidebar_save_; }
  const timing_overlay::FrameMeter& meter() const { return meter_; }
  std::optional<kit::Rect> viewport_rect() const { return viewport_rect_; }
  // The file the viewport shows as opening: the one the loader works on, then the loaded
  // picture until its first render is on screen; none otherwise.
  std::optional<std::filesystem::path> opening_file() const;
  std::optional<std::array<float, 4>> visible_region() const { return visible_region_; }
  std::optional<float> display_density() const { return display_density_; }
  std::optional<kit::Rect> below_title_bar() const { return below_title_bar_; }
  const sidebar::theme::TokenEditorState& token_editor() const { return token_editor_; }
  ColumnsFolded columns_folded() const { return columns_folded_; }
  const FrameOpening& frame_opening() const { return opening_; }
  // Set when the window is to close with this status; the shell's caller reads it.
  std::shared_ptr<int> exit_status() const { return exit_status_; }
  // `--set` values, applied once the launch picture's look has settled.
  void set_launch_values(std::vector<sidebar::panel::NamedValue> values);
  bool launch_values_pending() const { return launch_values_pending_; }
  // The pickers' lines go to `out`; none: standard output.
  void set_picker_out(std::ostream* out) { picker_out_ = out; }
  // The context the panels draw into outside a frame's update.
  void set_frame_context(kit::Context* ctx) { frame_context_ = ctx; }

 private:
  // --- opening pictures
  void take_pending_look();
  // The live look of the editing modules that differ from their defaults; none when
  // nothing is edited or it does not read.
  std::optional<presets::Look> current_look();
  // The editing modules' live settings, edited or not; none when they do not read.
  std::optional<presets::Look> live_modules_look(const std::set<settings::ModuleId>& modules);
  // current_look with the modules of the applied look that did not read put back, as
  // stored, unless edited since: what the catalogue keeps for the picture.
  std::optional<presets::Look> look_to_store();
  // The open picture's stored look has not been taken yet, and will be.
  bool stored_look_to_come();
  // What the window says while the open picture's look has modules that did not read.
  std::optional<std::string> unread_look_notice() const;
  void drain_loader(kit::Context& ctx);
  void install_loaded(kit::Context& ctx, imageload::DevelopOutput output);
  // No picture: nothing rendered from it is kept or asked for again.
  void forget_picture();
  // Another picture opens: the open one's development, decode and renders' sources and
  // caches go; its picture stays on screen until the new one replaces it.
  void release_outgoing_picture();
  void dropped_files(const kit::Context& ctx);
  // A changed decode or development marks the picture to be loaded or developed again,
  // and keeps the renders of the outgoing one from being asked for.
  void notice_input_changes();
  // The above, then the marked work started once no load is in flight and no button is held.
  void reload_on_input_changes(const kit::Context& ctx);
  void catalogue_exchange(const kit::Context& ctx);
  void apply_launch_values();

  // --- the viewport workers
  // What the renders read of the window this frame.
  RenderScene render_scene();
  // Device pixels per picture pixel that fit a w x h picture to the viewport.
  std::optional<float> fit_density(std::uint32_t width, std::uint32_t height) const;

  // --- the frame's actions, keys, saves and undo
  void dispatch_actions();
  void start_export();
  // The window's shortcuts, before the panels draw; the undo and redo keys are consumed.
  void key_actions(kit::Context& ctx);
  UndoRedo undo_redo_keys(kit::Context& ctx);
  void apply_undo_redo(kit::Context& ctx);
  Preferences live_preferences() const;
  // The parts of the settings file that changed, and the undo step of a settled look.
  void save_changed_settings(const kit::Context& ctx);
  // Writes every save still waiting, pointer or not.
  void flush_saves();
  // Writes what waits (settings, queued catalogue writes) and starts the program anew; returns
  // only on failure, with the writer running again.
  Status restart_after_install();
  void tick(kit::Context& ctx);
  // The scan analysis the renders bring while the left column shows the Scopes card;
  // asked for again when the card comes into view.
  void analysis_step(kit::Context& ctx);
  void end_of_frame(kit::Context& ctx);
  // The overlays of the tick: the selective mask, the timing overlay, the activity map
  // and the histogram shown.
  void refresh_overlays(kit::Context& ctx);
  // `--progress`: the toast pinned at `p` and, over a selection, an export batch staged
  // that far along; nothing is exported.
  void stage_progress(float p, Clock::time_point now);
  void preset_action(presets::PresetAction action);
  void step_in_folder(int step);
  void cycle_stock(bool print, int step);
  void bake_lut();
  void launch_actions();
  void batch_export();

  // --- the crop tool
  void edit_crop();
  void commit_crop();
  void cancel_crop();
  void reset_crop();
  // The C key: commits an edit, or enters the tool (drawing a new box without a crop).
  void crop_key();
  // The edit reshaped to the aspect preset (the keys).
  void fit_crop_aspect();
  // The crop or the edit fitted to a changed ratio setting.
  void apply_crop_aspect();

  // --- the pickers
  void cancel_pick();
  void add_band(BandKind kind);
  void pick_band(BandKind kind, std::size_t index);
  fs::Qualifier* band_qualifier(BandKind kind, std::size_t index);
  void toggle_mask();
  void qualifier_pick(const kit::Context& ctx);
  void white_balance_pick();
  void refresh_mask_overlay(kit::Context& ctx);
  // The band the sidebar points at: the one whose eyedropper it pressed, while that pick runs.
  BandFocus band_focus() const {
    return pickers_.pick.active() ? BandFocus{pickers_.pick.kind, pickers_.pick.band} : BandFocus{};
  }

  // --- the panels
  // The viewport; true when a white-balance pick was stored.
  bool viewport_panel(kit::Context& ctx);
  // While the crop tool adjusts its rectangle, the pointer beside the viewport but within
  // reach of a handle the viewport shows is the viewport's before any panel's.
  void claim_crop_handles(kit::Context& ctx) const;
  // The title bar's panel and the right sidebar's.
  void title_bar_panel(kit::Context& ctx);
  void sidebar_panel(kit::Context& ctx);
  void left_panel(kit::Context& ctx);
  // The left column shows the Scopes card, whose histograms the renders measure.
  bool scopes_shown() const;
  // The side columns this frame: open in the sidebar state and not folded away because
  // the viewport between them would be too narrow (the left one folds first).
  bool left_shown() const { return !sidebar_.left_closed && !columns_folded_.left; }
  bool right_shown() const { return !sidebar_.right_closed && !columns_folded_.right; }
  void fold_columns(const kit::Context& ctx);
  // The title bar's and the sidebar's queued commands: window actions and card jumps.
  void carry_out_commands();
  void window_frame_bookkeeping(kit::Context& ctx);
  std::ostream& error_stream() const;
  // The developer mode's calibration: the enlarger's filter adjustments written into the
  // neutral-filter table, and the test charts in place of the picture.
  void save_neutral_filters();
  void load_calibration_chart(bool ramp);

  // --- the contact sheet and the presets dock
  // Runs the launch's sheet action in the frame the folder scan completes.
  void launch_sheet_action();
  // The catalogue's notices for a card `width` wide: each line laid out, and the card's
  // height; none when there is nothing to say.
  struct NoticeCard {
    std::vector<std::shared_ptr<const kit::Galley>> lines;
    float height = 0.0f;
  };
  std::optional<NoticeCard> catalogue_state_card(kit::Ui& ui, float width) const;
  // The sheet in `rect` with its cell menu; the action of this frame's input, if any.
  std::optional<sidebar::contact_sheet::SheetAction> contact_sheet_ui(kit::Ui& ui, kit::Rect rect, float radius);
  // The expanded sheet over `rect`, the window below the title bar.
  void sheet_layer(kit::Ui& ui, kit::Rect rect);
  // After the panels: the sheet's action carried out, the look exchanged with the
  // catalogue, the scans' results taken in, the launch's sheet action, the thumbnails fed
  // and uploaded, frames asked for while sheet work is under way, a changed density saved.
  void sheet_frame(kit::Context& ctx);
  // The open title-bar menu, drawn after every panel and layer so that it lies on top.
  void title_menu_layer(kit::Context& ctx);
  // The presets panel's floating menus (a preset's context menu, the reset button's pin
  // menu) over `area`; the left panel draws them once a frame after the left column, and
  // an action of theirs replaces the dock's of that frame.
  std::optional<presets::PresetAction> presets_menus(kit::Ui& ui, kit::Rect area);
  // After the left panel: the applied mark is dropped once the look has moved away from
  // the preset, and the thumbnails' worker runs while the presets are shown as tiles,
  // the left panel is open and no preset is being edited.
  void presets_step(kit::Context& ctx);

  // --- state, grouped as the window keeps it
  AppServices services_;
  std::ostream* err_;
  std::ostream* picker_out_ = nullptr;  // the pickers' lines; none: standard output

  // The components
  LookState look_state_;
  LoadedPicture loaded_picture_;
  ViewportWorkers viewport_workers_;
  Pickers pickers_;
  Jobs jobs_;
  ContactSheetState sheet_state_;
  PresetDockState preset_dock_;
  UpdaterState updates_;

  // Viewport view
  ui::ViewState view_;
  std::optional<float> display_density_;                // device pixels per picture pixel
  std::optional<kit::Rect> viewport_rect_;              // points, of the last frame
  float viewport_ppp_ = 1.0f;                           // the pixels per point it was drawn at
  std::optional<kit::Rect> picture_rect_;               // points, of the last frame
  kit::Id viewport_id_;
  std::optional<std::array<float, 4>> visible_region_;  // x, y, width, height: fractions of the frame
  ui::CropEdit crop_edit_;
  struct WindowFrame {
    float bar_radius = -1.0f;
    bool light = false;
    std::array<float, 2> size{-1.0f, -1.0f};
    int repaint_countdown = 0;
  } window_frame_;
  ColumnsFolded columns_folded_;
  // The left column was opened last by its toggle: where both columns do not fit, the
  // right one folds rather than the left.
  bool keep_left_ = false;
  std::optional<kit::Rect> below_title_bar_;

  // Actions, overlays and saves
  std::vector<AppAction> actions_;
  progress_toast::ProgressToast toast_;
  timing_overlay::FrameMeter meter_;
  Preferences saved_preferences_;
  // What reading the settings file at start left out, shown for the whole run.
  std::optional<std::string> settings_notice_;
  PendingSave preferences_save_, sidebar_save_, window_save_;
  std::optional<std::array<float, 2>> saved_window_size_;

  // Sidebar
  sidebar::SidebarState sidebar_;
  main::ModuleNotes notes_;  // the modules' notes, recomputed every frame before the panels
  bool developer_ = false;
  // What the sidebar and the title bar asked the window for this frame, in order; the
  // sidebar's own (a jump to a module) are carried out where they are made.
  std::vector<sidebar::panel::HeadCommand> frame_commands_;
  // The title bar's pinned controls' values of this frame, applied by the tick.
  std::vector<sidebar::controls::ApplyEntry> title_bar_edits_;
  FrameOpening opening_;
  std::optional<float> sidebar_scroll_to_;  // a revealed card, brought up next frame
  sidebar::panel::Discrete sidebar_all_discrete_;  // the last tab body's change kind
  bool curve_shown_ = false;  // this frame's body showed the Scanner's curve
  // The open title-bar menu's opener and caption, set in the frames its opener is drawn;
  // the window's menu layer shows the menu there.
  struct TitleMenuRequest {
    kit::Rect anchor;
    std::string caption;
  };
  std::optional<TitleMenuRequest> title_menu_;
  sidebar::theme::TokenEditorState token_editor_;

  // Launch
  main::LaunchOptions launch_;
  std::shared_ptr<int> exit_status_ = std::make_shared<int>(0);
  kit::Context* frame_context_ = nullptr;  // of the frame being drawn
  bool closing_ = false;
  std::vector<sidebar::panel::NamedValue> launch_values_;
  bool launch_values_pending_ = false;
};

template <class F>
auto App::with_live_modules(F&& f) {
  sidebar::modules::AppParams app = sidebar::panel::app_params_of(look_state_.look.params, look_state_.look.further);
  sidebar::modules::ModuleContext ctx{app, look_state_.look.settings, look_state_.look.further.crop_ratio};
  ctx.white_balance_reference = loaded_picture_.as_shot;
  struct Store {
    App& self;
    sidebar::modules::AppParams& app;
    ~Store() { sidebar::panel::store_app_params(app, self.look_state_.look.params, self.look_state_.look.further); }
  } store{*this, app};
  return f(ctx);
}

}  // namespace talvane::app
