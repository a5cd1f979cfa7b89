#include "app/app.hpp"

#include "app/style_colours.hpp"
#include "app/update_cards.hpp"

#include <iostream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "film_simulation/core/stage_cache.hpp"
#include "logging/logging.hpp"
#include "presets/file_dialogs.hpp"
#include "record/equality.hpp"
#include "screenshot/screenshot.hpp"
#include "settings/settings.hpp"
#include "sidebar/panel/draw/empty_viewport.hpp"
#include "sidebar/theme/draw/token_window.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/theme/tokens.hpp"
#include "ui/kit/open_url.hpp"
#include "ui/kit/panels.hpp"
#include "util/siphash.hpp"
#include "util/thread_start.hpp"

namespace talvane::app {

namespace {

// What the stage caches of one of the window's workers keep, in bytes, unless each
// stage's latest result takes more: a few results of a fitted picture at its view level
// and at its drag level, without growing with every look a long session tries. The
// context render's latest results alone (a 24-megapixel picture at half size) take
// more, so that worker keeps just those.
constexpr std::uint64_t kWorkerCacheBytes = 192ull << 20;

}  // namespace

kit::Color32 window_background() {
  return sidebar::theme::LIGHT.load() ? kit::Color32::from_gray(214) : kit::Color32::from_gray(11);
}

void publish_palette(const kit::Context& ctx) {
  const auto choice = sidebar::theme::theme_choice();
  const bool light =
      choice ? *choice == sidebar::theme::ThemeChoice::light : ctx.theme_preference() == kit::ThemePreference::Light;
  sidebar::theme::LIGHT.store(light);
}

AppServices AppServices::system() {
  AppServices s;
  if (auto folder = settings::data_dir()) s.data_folder = *folder;
  s.spawn_worker = [](std::uint64_t cache_entries, Sender<fs::WorkerReply> results, fs::RepaintRequest repaint) {
    std::unique_ptr<fs::Pipeline> pipeline(new fs::Pipeline(fs::create_pipeline(cache_entries)));
    fs::CacheBudget::share(std::make_shared<fs::CacheBudget>(kWorkerCacheBytes), pipeline->output_caches);
    auto caches = pipeline->output_caches;
    return SpawnedWorker{fs::spawn_pipeline_worker(std::move(pipeline), std::move(results), std::move(repaint)),
                         std::move(caches)};
  };
  s.start_load = [](LoadJob job, imageload::ProgressSender messages,
                    std::shared_ptr<const imageload::CancelFlag> cancel) {
    start_thread("failed to spawn thread",
                 [job = std::move(job), messages = std::move(messages), cancel = std::move(cancel)]() mutable {
                   if (auto* load = std::get_if<FileLoad>(&job))
                     imageload::load_thread(std::move(load->path), load->load, load->develop, std::move(messages),
                                            std::move(cancel));
                   else if (auto* again = std::get_if<Redevelop>(&job))
                     imageload::develop_thread(std::move(again->decode), again->develop, again->resolution,
                                               std::move(again->cache), std::move(messages), std::move(cancel));
                 })
        .detach();
  };
  s.start_update_check = [](std::shared_ptr<updater::StatusHolder> holder) {
    updater::start_update_check(std::move(holder), updater::UpdateConfig{});
  };
  s.choose_picture = [](const presets::OpenFileRequest& request) {
    presets::DesktopFileDialogs dialogs;
    return dialogs.open_file(request);
  };
  s.spawn_export = [](export_::ExportJob job) { return export_::spawn_export(std::move(job)); };
  s.spawn_lut_bake = [](lut_bake::LutBakeJob job, std::filesystem::path folder) {
    return lut_bake::spawn_lut_bake(std::move(job), std::move(folder));
  };
  s.open_url = [](std::string_view url) { return kit::open_url(url); };
  s.start_install = [](std::shared_ptr<updater::ProgressHolder> holder) {
    updater::start_install(std::move(holder), updater::UpdateConfig{});
  };
  s.restart = restart_program;
  return s;
}

App::App(AppServices s, std::ostream* e)
    : services_(std::move(s)), err_(e), toast_(std::getenv("TALVANE_TAP") ? &error_stream() : nullptr) {
  settings::LoadedSettings read = settings::load_settings_with_notice();
  const settings::Settings& loaded = read.settings;
  settings_notice_ = std::move(read.notice);
  look_state_.look = settings::default_render_params();
  look_state_.look.further.viewing = loaded.viewing;
  look_state_.look.further.behaviour = loaded.behaviour;
  look_state_.look.params.performance = loaded.performance;
  look_state_.look.params.input.resolution_mode = loaded.working_resolution;
  viewport_workers_.textures_nearest = loaded.viewing.zoom_nearest;
  viewport_workers_.cache_entries = viewport_workers_.sent_cache_entries = loaded.performance.cache_entries_per_stage;

  sheet_state_.open_catalogue();
  preset_dock_.presets = presets::PresetStore::open();

  updates_.update_offer.emplace(updates_.update_status, std::string(updater::CURRENT_VERSION),
                                [this](std::shared_ptr<updater::ProgressHolder> holder) {
                                  if (services_.start_install) services_.start_install(std::move(holder));
                                });
  sidebar_ = loaded.sidebar;
  sidebar_.seed();
  loaded_picture_.input_seen = input_settings(look_state_.look.params);
  look_state_.undo.start(
      look_snapshot(look_state_.look.params, look_state_.look.settings, look_state_.settings_hash()));
  saved_preferences_ = live_preferences();
}

void App::take_launch(main::LaunchOptions options) {
  token_editor_ = sidebar::theme::token_editor_start(options.tune_scale, options.tune);
  view_.zoom_override = options.zoom_points;
  jobs_.staged_progress = options.progress;
  developer_ = options.developer;
  if (auto values = sidebar::panel::collect_control_ids(options.set_assignments); values)
    set_launch_values(std::move(*values));
  else
    error_stream() << fmt::format("ERROR: {}\n", values.error());
  std::optional<std::filesystem::path> reopen;
  if (options.open_path) {
    reopen = std::filesystem::path(*options.open_path);
  } else if (const auto last = settings::Settings::load().last_file) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*last, ec)) reopen = *last;
  }
  // A selection without an action only selects, once the scan is complete.
  if (!options.sheet_select.empty()) {
    ContactSheetState::PendingSheetAction pending{{}, options.sheet_action.value_or(main::kSheetSelectOnly)};
    for (const std::uint64_t i : options.sheet_select) pending.selection.push_back(static_cast<std::size_t>(i));
    sheet_state_.pending_sheet_action = std::move(pending);
  }
  sheet_state_.sheet_view.density = options.sheet_density.value_or(sidebar_.sheet_density);
  sheet_state_.sheet_view.expanded = options.sheet_expanded;
  // Pins named at launch replace the saved ones, and are saved in their turn; the menu
  // named is the one open at the first frame (a pin's menu is the first pin's).
  if (!options.bar_pins.empty()) {
    sidebar_.bar_pinned = options.bar_pins;
    sidebar_.changed = true;
  }
  sidebar_.bar_menu.reset();
  if (options.bar_menu)
    sidebar_.bar_menu =
        *options.bar_menu == main::BarMenu::overflow ? sidebar::BarMenu::overflow() : sidebar::BarMenu::pin(0);
  launch_ = std::move(options);
  if (reopen) open_frame(*reopen);
}

void App::set_launch_values(std::vector<sidebar::panel::NamedValue> values) {
  launch_values_ = std::move(values);
  launch_values_pending_ = !launch_values_.empty();
}

App::~App() {
  flush_saves();
  // Workers end on their own once their channels close; the scan stops at its next file.
  viewport_workers_.context_worker.handle.reset();
  viewport_workers_.working_worker.handle.reset();
  if (sheet_state_.sheet && sheet_state_.sheet->scan.cancel) sheet_state_.sheet->scan.cancel->store(true);
  // Every queued catalogue write is committed before the catalogue goes.
  if (sheet_state_.writer) sheet_state_.writer->stop();
  sheet_state_.writer.reset();
}

Status App::restart_after_install() {
  flush_saves();
  if (sheet_state_.writer) sheet_state_.writer->stop();
  const Status restarted = services_.restart ? services_.restart() : restart_program();
  if (sheet_state_.catalogue)
    sheet_state_.writer = std::make_unique<catalogue::CatalogueWriter>(sheet_state_.catalogue);
  return restarted;
}

std::ostream& App::error_stream() const { return err_ ? *err_ : std::cerr; }

std::uint64_t App::look_hash() const { return look_state_.look_hash(preset_dock_.hovered_preset); }

RenderScene App::render_scene() {
  return {look_state_, loaded_picture_, preset_dock_,           pickers_,      display_density_, visible_region_,
          meter_,      toast_,          services_.spawn_worker, error_stream()};
}

bool App::busy() {
  return loaded_picture_.load_in_flight() || launch_values_pending_ ||
         viewport_workers_.rendering(render_scene(), look_hash());
}

void App::window_frame_bookkeeping(kit::Context& ctx) {
  const float radius = sidebar::theme::metric(&sidebar::theme::Metrics::bar_radius);
  const bool light = sidebar::theme::LIGHT.load();
  const kit::Vec2 size = ctx.screen_rect().size();
  const std::array<float, 2> rounded{std::round(size.x), std::round(size.y)};
  WindowFrame& w = window_frame_;
  if (radius != w.bar_radius || light != w.light || rounded != w.size) {
    w.bar_radius = radius;
    w.light = light;
    w.size = rounded;
    w.repaint_countdown = 30;
  } else if (w.repaint_countdown > 0) {
    --w.repaint_countdown;
    ctx.request_repaint();
  }
}

void App::dropped_files(const kit::Context& ctx) {
  const auto& dropped = ctx.dropped_files();
  if (dropped.empty()) return;
  const std::filesystem::path path = dropped.front();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    if (auto first = first_frame_in_folder(path))
      open_frame(*first);
    else
      loaded_picture_.open_error = fmt::format(
          "No RAW files in {}\n\nDrop a folder that holds a shoot, or a RAW file of its own.", path.string());
  } else if (is_supported(path)) {
    open_frame(path);
  } else {
    const auto ext = picture_extension(path);
    loaded_picture_.open_error =
        fmt::format("Unsupported file type: .{}\n\nPlease drop a RAW image file (DNG, NEF, CR2, ARW, etc.)",
                    ext ? std::string(*ext) : std::string("unknown"));
  }
}

std::optional<float> App::fit_density(std::uint32_t width, std::uint32_t height) const {
  if (!viewport_rect_ || width == 0 || height == 0) return std::nullopt;
  const auto& viewing = look_state_.look.further.viewing;
  const float border = viewing.enable_iso_viewing_conditions ? viewing.iso_border_percent / 100.0f : 0.0f;
  const float d = ui::fit_scale(viewport_rect_->size(), static_cast<float>(width), static_cast<float>(height), border) *
                  viewport_ppp_;
  return d > 0.0f ? std::optional(d) : std::nullopt;
}

void App::update(kit::Context& ctx) {
  frame_context_ = &ctx;
  // The catalogue writer's trouble is shown as it happens, not at the next input.
  if (!sheet_state_.notices_wake) sheet_state_.wake_on_notices([waker = ctx.waker()] { waker.wake(); });
  sheet_state_.drawn_entries.clear();  // the sheet panel lists the cells it draws in this frame
  if (updates_.step(services_.start_update_check)) ctx.request_repaint();
  drain_loader(ctx);
  if (!loaded_picture_.load_in_flight() && look_state_.pending_look) take_pending_look();
  key_actions(ctx);
  // Kept for the title bar, whose own undo control gives way to it.
  look_state_.undo_request = undo_redo_keys(ctx);
  apply_launch_values();
  dropped_files(ctx);
  viewport_workers_.graded_display(render_scene(), ctx);

  if (const std::uint64_t h = look_hash(); h != look_state_.last_look_hash) {
    ++look_state_.generation;
    look_state_.last_look_hash = h;
  }
  for (;;) {
    auto [state, progress] = viewport_workers_.render_progress.try_recv();
    if (state != TryRecv::Value) break;
    viewport_workers_.render_stage = progress->stage_number;
    toast_.enter_step(static_cast<unsigned>(progress->stage_number + 2), Clock::now());
  }
  viewport_workers_.drain_results(render_scene(), ctx);
  // A decode setting changed outside the panels (a look applied, the launch's values):
  // no render of the picture about to be replaced goes out.
  notice_input_changes();
  analysis_step(ctx);
  viewport_workers_.request_renders(render_scene(), ctx);

  publish_palette(ctx);
  ctx.set_window_fill(window_background());
  sidebar::theme::NEUTRAL_ACCENT.store(look_state_.look.further.viewing.neutral_accent);
  apply_style_colours(ctx);
  window_frame_bookkeeping(ctx);
  frame_commands_.clear();
  fold_columns(ctx);
  claim_crop_handles(ctx);
  title_bar_panel(ctx);
  // What the title bar asked for (its undo step, its pinned controls' values) is carried
  // out here, after the frame's opening values are taken.
  tick(ctx);
  below_title_bar_ = ctx.free_screen();
  sidebar_panel(ctx);
  left_panel(ctx);
  presets_step(ctx);
  preset_dock_.presets.watch();
  // A switched zoom filter: the shown picture is made again with it.
  if (const bool nearest = look_state_.look.further.viewing.zoom_nearest;
      std::exchange(viewport_workers_.textures_nearest, nearest) != nearest) {
    viewport_workers_.graded_texture.reset();
    viewport_workers_.clear_textures();
    viewport_workers_.render_working_again();
  }
  // An accent switched in this frame is taken over at the start of the next.
  if (look_state_.look.further.viewing.neutral_accent != sidebar::theme::NEUTRAL_ACCENT.load()) ctx.request_repaint();
  // The eyedropper's click waits only while it is armed.
  if (!pickers_.wb_eyedropper) pickers_.wb_pick.reset();

  // What the panels changed: saved, kept in the undo history, and developed again.
  save_changed_settings(ctx);
  if (look_state_.settings_hash() != opening_.look_hash) ctx.request_repaint();
  reload_on_input_changes(ctx);
  if (!record::equal(opening_.crop_ratio, look_state_.look.further.crop_ratio)) apply_crop_aspect();
  const bool held = ctx.pointer().any_down();
  // Renders made under a held button that held a scene light or bands are made again.
  if (!held && std::exchange(viewport_workers_.render_after_release, false)) viewport_workers_.render_again();
  carry_out_commands();
  dispatch_actions();

  const bool white_balance_picked = viewport_panel(ctx);
  if (sheet_state_.expanded() && below_title_bar_)
    kit::floating_area(ctx, kit::Id::from("sheet_expanded"), *below_title_bar_, *below_title_bar_,
                       [&](kit::Ui& ui) { sheet_layer(ui, *below_title_bar_); });
  title_menu_layer(ctx);
  update_cards(
      ctx, *updates_.update_offer, [this] { return restart_after_install(); }, error_stream());
  sheet_frame(ctx);
  qualifier_pick(ctx);
  if (white_balance_picked) white_balance_pick();

  // A look the working render has not been asked for, however it came (a drag, the
  // catalogue, the launch's values), is asked for once no pointer button is held.
  if (!ctx.pointer().any_down() && look_hash() != viewport_workers_.working_request_hash)
    viewport_workers_.working_due = true;
  end_of_frame(ctx);
}

void App::analysis_step(kit::Context& ctx) {
  const bool wanted = scopes_shown();
  // The scopes came into view: this frame's renders measure the look shown, even one
  // already rendered unmeasured.
  if (wanted && !viewport_workers_.analysis_wanted) {
    viewport_workers_.context_request_hash = viewport_workers_.working_request_hash = 0;
    viewport_workers_.working_due = true;
    ctx.request_repaint();
  }
  viewport_workers_.analysis_wanted = wanted;
}

}  // namespace talvane::app
