// The window's frames: the title bars, commands, masks, saves, undo and redo, clicks and
// the columns.
#include <limits>

#include "app/app_frames.hpp"
#include "film_simulation/log_capture.hpp"

namespace talvane::app {
namespace {

// What the window hands the title bars, read back through the headers' own item builder
// (no control specs: only the items the window's state drives).
TEST_F(AppFrames, TitleBarsShowThePictureTheArmedToolsAndTheJobs) {
  namespace header = sidebar::widgets::module_header;
  using settings::ModuleId;
  auto items = [&](ModuleId m) {
    const header::HeadContext ctx{
        &sidebar::modules::module_def(m), {}, header::head_parts(m), std::nullopt, true, false};
    return header::head_items(ctx, app->head_state(), app->sidebar()).items;
  };
  auto input_text = [&] { return std::get<header::Readout>(items(ModuleId::input).at(0)).text; };
  auto lit = [&](ModuleId m) {
    std::vector<bool> out;
    for (const header::HeadItem& i : items(m)) {
      if (const auto* b = std::get_if<header::RoundButton>(&i)) out.push_back(b->active);
      if (const auto* c = std::get_if<header::CommandSwitch>(&i)) out.push_back(c->on);
    }
    return out;
  };
  using Lit = std::vector<bool>;

  frame();
  EXPECT_EQ(input_text(), "No image");
  open_and_settle();
  EXPECT_EQ(input_text(), "a.dng · 600 × 400");
  EXPECT_EQ(lit(ModuleId::white_balance), Lit{false});
  EXPECT_EQ(lit(ModuleId::crop), (Lit{false, false}));
  EXPECT_EQ(lit(ModuleId::selective), (Lit{false, false}));

  push(ActionKind::ToggleEyedropper);
  frame();
  EXPECT_EQ(lit(ModuleId::white_balance), Lit{true});
  tap(kit::Key::Escape);
  EXPECT_EQ(lit(ModuleId::white_balance), Lit{false});

  tap(kit::Key::C);
  ASSERT_TRUE(app->crop_edit().editing);
  EXPECT_EQ(lit(ModuleId::crop), (Lit{true, true})) << "the switch and the button while the crop is edited";
  tap(kit::Key::Escape);
  EXPECT_EQ(lit(ModuleId::crop), (Lit{false, false}));
  app->look_state().look.params.crop = settings::CropRect{0.1f, 0.1f, 0.5f, 0.5f};
  frame();
  EXPECT_EQ(lit(ModuleId::crop), (Lit{true, false})) << "the switch shows the committed crop";
  app->look_state().look.params.crop.reset();
  frame();

  // The Performance header: the draft and the clean render's resolutions.
  auto performance_text = [&] { return std::get<header::Readout>(items(ModuleId::performance).at(0)).text; };
  EXPECT_EQ(performance_text(), "1/2 · Full");
  app->look_state().look.params.performance.preview_resolution = settings::ResolutionMode::Eighth;
  app->look_state().look.params.input.resolution_mode = settings::ResolutionMode::Quarter;
  frame();
  EXPECT_EQ(performance_text(), "1/8 · 1/4");

  push(ActionKind::AddBand, 0);
  frame();
  ASSERT_TRUE(app->pickers().pick.active());
  EXPECT_EQ(lit(ModuleId::selective), (Lit{true, false}));
  EXPECT_EQ(lit(ModuleId::colorize), (Lit{true, false}));
  tap(kit::Key::Escape);
  app->pickers().mask_view = true;
  EXPECT_EQ(lit(ModuleId::selective), (Lit{false, true}));
  app->pickers().mask_view = false;

  // An export's run: the module's band and its pill follow the job, the LUT card's band stays away.
  EXPECT_TRUE(app->head_state().progress.empty());
  push(ActionKind::Export);
  frame();
  ASSERT_TRUE(app->jobs().export_job);
  const header::HeadState running = app->head_state();
  ASSERT_TRUE(running.progress.contains(ModuleId::export_));
  EXPECT_FALSE(running.progress.contains(ModuleId::lut_export));
  const auto pill = std::get<header::PillItem>(items(ModuleId::export_).at(0));
  ASSERT_TRUE(pill.progress);
  EXPECT_EQ(*pill.progress, running.progress.at(ModuleId::export_));
  export_senders[0].send(export_::export_event::Written{dir / "zvk_exported" / "a.png"});
  frame();
  EXPECT_FALSE(app->head_state().progress.contains(ModuleId::export_)) << "no band once the job ended";
  EXPECT_FALSE(app->head_state().pill_progress);

  push(ActionKind::BakeLut);
  frame();
  ASSERT_TRUE(app->jobs().lut_job);
  EXPECT_TRUE(app->head_state().progress.contains(ModuleId::lut_export));
}

// While a picture loads, the rule under the window's title bar fills as the progress
// toast does.
TEST_F(AppFrames, TheTitleBarsRuleFollowsTheToastDuringALoad) {
  frame();
  app->open_frame(dir / "a.dng");
  loads[0].messages.send(lm::Reading{});
  loads[0].messages.send(lm::Denoising{0.5f});
  frame();
  ASSERT_TRUE(app->loaded_picture().load_in_flight());
  const sidebar::titlebar::TitleBar bar = app->title_bar(h.ctx());
  EXPECT_TRUE(bar.busy);
  EXPECT_GT(bar.busy_fraction, 0.0f) << "the reading step is behind";
  EXPECT_NEAR(bar.busy_fraction, app->toast().fraction(Clock::now()), 0.05f);
}

TEST(CommandAction, TheSidebarsCommandsAsWindowActions) {
  struct Case {
    std::uint8_t code;
    std::uint64_t payload;
    std::optional<ActionKind> action;
    std::uint8_t argument = 0;
  };
  const Case cases[] = {
      {0, 0, ActionKind::OpenPicture},
      {2, 0, ActionKind::NextInFolder},
      {3, 0, ActionKind::PreviousFilmStock},
      {6, 0, ActionKind::NextPaperStock},
      {7, 0, ActionKind::Export},
      {8, 0, ActionKind::BakeLut},
      {9, 0, ActionKind::ResetAll},
      {10, 0, ActionKind::ToggleEyedropper},
      {11, 0, ActionKind::AddBand, static_cast<std::uint8_t>(BandKind::Selective)},
      {11, 1, ActionKind::AddBand, static_cast<std::uint8_t>(BandKind::Colorize)},
      {12, 0, ActionKind::ToggleMask},
      {13, 0, std::nullopt},          // a band pick that names no band
      {14, 0, ActionKind::EditCrop},  // enters the crop tool, or applies the crop being edited
      {15, 0, ActionKind::CancelCrop},
      {16, 0, ActionKind::ResetCrop},
      {17, 0, ActionKind::ResetCropAndLeave},
      {18, 0, ActionKind::SaveNeutralFilters},
      {22, 0, ActionKind::OpenLicence},
      {23, 0, std::nullopt},  // the sidebar's own jump
      {26, 0, std::nullopt},
      {255, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto a = command_action(c.code, c.payload);
    EXPECT_EQ(a ? std::optional(a->kind) : std::nullopt, c.action) << int{c.code};
    if (a) EXPECT_EQ(a->argument, c.argument) << int{c.code};
  }
  // A band list's eyedropper names the stage and the band, however far down the list.
  for (const auto [code, kind] :
       {std::pair{std::uint8_t{24}, BandKind::Selective}, std::pair{std::uint8_t{25}, BandKind::Colorize}}) {
    const auto a = command_action(code, 300);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, ActionKind::PickBand);
    EXPECT_EQ(a->argument, static_cast<std::uint8_t>(kind));
    EXPECT_EQ(a->index, 300u);
  }
}

// The title bar's EXPORT pill follows the export: its dim ground and fill while a single
// export runs, and a job section, which widens it, while a batch runs.
TEST_F(AppFrames, TheTitleBarsExportPillShowsTheExportsProgress) {
  open_and_settle();
  const kit::Rect bar{{0.0f, 0.0f}, {800.0f, 30.0f}};
  auto painted = [&] {
    const kit::FrameOutput out = frame();
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
  };
  const auto dim = sidebar::widgets::ACCENT()[1];
  const kit::Rect idle = testing::bounds_of(painted(), sidebar::widgets::accent(), bar);
  ASSERT_TRUE(idle.is_positive());
  EXPECT_FALSE(testing::bounds_of(painted(), dim, bar).is_positive()) << "no export, no progress";

  push(ActionKind::Export);
  frame();
  ASSERT_EQ(exports.size(), 1u);
  export_senders[0].send(export_::export_event::Stage{1, 2});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(testing::bounds_of(painted(), dim, bar).is_positive()) << "the pill shows the export's progress";
  export_senders[0].send(export_::export_event::Written{dir / "zvk_exported" / "a.png"});
  frame();

  app->jobs().export_queue = ExportQueue{{dir / "a.dng", dir / "b.dng"}, 2, 0};
  frame();
  frame();
  const kit::Rect batch = testing::bounds_of(painted(), sidebar::widgets::accent(), bar);
  EXPECT_GT(batch.width(), idle.width() + 10.0f) << "the job section";
}

TEST_F(AppFrames, TheTitleBarsExportButtonStartsAnExport) {
  open_and_settle();
  // EXPORT at the right end of the 800-point title bar.
  click({757.0f, 18.0f});
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].source, dir / "a.dng");
}

// A render whose band sink comes back holding nothing leaves the held band analysis as it
// was, while its measurements still reach the scopes; a sink that holds samples replaces
// the analysis.
TEST_F(AppFrames, ABandSinkThatHoldsNothingChangesNoBandAnalysis) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->enabled = true;
  selective->bands.emplace_back();  // with a band, renders carry a band sink
  fs::MaskStatistics held;
  held.samples = {{0.5f, 0.1f, 0.0f}};
  held.columns = held.rows = 1;
  app->viewport_workers().band_analysis = BandAnalysis{7, 99, std::make_shared<const fs::MaskStatistics>(held), 1, 1};
  fs::Histogram counts;
  counts.fill(3);

  auto answer_with = [&](bool fill_sink) {
    std::size_t sinks = 0;
    for (int round = 0; round < 4; ++round) {
      frame();
      for (std::size_t w : {0u, 1u})
        for (auto& r : requests(w)) {
          if (!r->mask) continue;
          ++sinks;
          if (fill_sink) r->mask->fill({{0.4f, 0.0f, 0.1f}, {0.6f, 0.1f, 0.0f}}, 2, 1);
          fs::RenderResult result;
          const std::size_t width = r->input->width(), height = r->input->height();
          result.output = fs::FrameBytes{image_processing::PictureBytes(width * height * 4, 255), height, width};
          result.id = r->id;
          result.finished_at = std::chrono::steady_clock::now();
          result.scan_analysis = fs::ScanAnalysis{std::make_shared<const fs::Histogram>(counts),
                                                  std::make_shared<const fs::Histogram>(counts),
                                                  std::make_shared<const fs::RgbHistograms>(), std::nullopt};
          workers[w].results.send(std::move(result));
        }
    }
    frame();
    return sinks;
  };
  ASSERT_GT(answer_with(false), 0u) << "the renders asked for the bands' samples";
  ASSERT_TRUE(app->viewport_workers().band_analysis);
  EXPECT_EQ(app->viewport_workers().band_analysis->identity, 99u) << "the held analysis stays";
  EXPECT_EQ(app->viewport_workers().band_analysis->key, 7u);
  ASSERT_TRUE(app->viewport_workers().histogram);
  EXPECT_EQ((*app->viewport_workers().histogram->output_luminance)[0], 3u) << "the scopes took the render's counts";

  edit_exposure();
  ASSERT_GT(answer_with(true), 0u);
  ASSERT_TRUE(app->viewport_workers().band_analysis);
  EXPECT_NE(app->viewport_workers().band_analysis->identity, 99u);
  EXPECT_EQ(app->viewport_workers().band_analysis->width, 2u);
}

TEST_F(AppFrames, MaskOverlayFromTheBandSamples) {
  open_and_settle();
  fs::MaskStatistics stats;
  stats.samples = {{0.5f, 0.1f, 0.0f}, {0.5f, -0.1f, 0.0f}};
  stats.columns = 2;
  stats.rows = 1;
  app->viewport_workers().band_analysis = BandAnalysis{0, 1, std::make_shared<const fs::MaskStatistics>(stats), 2, 1};
  push(ActionKind::ToggleMask);
  frame();
  frame();
  ASSERT_TRUE(app->pickers().mask_texture);
  auto overlay = [&] {
    const auto& made = h.textures();
    const auto at = std::find_if(made.rbegin(), made.rend(), [](const auto& t) { return t.name == "selective-mask"; });
    return at == made.rend() ? std::vector<std::uint8_t>{}
                             : std::vector<std::uint8_t>(at->image.rgba.begin(), at->image.rgba.end());
  };
  // With both stages off every byte is 0: alpha floor(255 x 0.72) = 183 over (6, 7, 12).
  EXPECT_EQ(overlay(), (std::vector<std::uint8_t>{4, 5, 9, 183, 4, 5, 9, 183}));
  const std::size_t made = h.textures().size();
  frame();
  EXPECT_EQ(h.textures().size(), made) << "the same samples and bands: no new overlay";

  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->enabled = true;
  selective->bands.emplace_back();
  selective->bands[0].qualifier = fs::Qualifier{};  // takes every colour
  selective->bands[0].qualifier.invert = true;
  frame();
  EXPECT_EQ(overlay(), (std::vector<std::uint8_t>{4, 5, 9, 183, 4, 5, 9, 183})) << "an inverted band takes nothing";
  selective->bands[0].qualifier.invert = false;
  frame();
  EXPECT_EQ(overlay(), (std::vector<std::uint8_t>(8, 0))) << "a band that takes all leaves the picture as it is";

  push(ActionKind::ToggleMask);
  push(ActionKind::ToggleMask);
  frame();
  EXPECT_TRUE(app->pickers().mask_view);
  push(ActionKind::ToggleMask);
  frame();
  EXPECT_FALSE(app->pickers().mask_texture) << "the overlay goes with the mask view";
}

TEST_F(AppFrames, DeviceTimingsOfTheFrameMeter) {
  // The device is done with the render at the second look.
  struct Stamps : fs::FrameTimestamps {
    int reads = 0;
    std::optional<fs::TimestampSummary> read() override {
      if (reads++ == 0) return std::nullopt;
      return fs::TimestampSummary{3, 1.0f, 2.0f};
    }
  };
  open_and_settle();
  EXPECT_EQ(app->meter().samples().size(), 2u) << "a sample for each result, the meter on or off";
  app->look_state().look.params.performance.frame_meter = true;
  edit_exposure();
  frame();
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u);
  ASSERT_TRUE(working[0]->frame_timestamps) << "the render is timed on the device";
  fs::RenderResult result;
  result.output = fs::FrameBytes{image_processing::PictureBytes(600 * 400 * 4, 255), 400, 600};
  result.id = working[0]->id;
  result.frame_timestamps = std::make_unique<Stamps>();
  workers[1].results.send(std::move(result));
  frame();
  ASSERT_TRUE(std::holds_alternative<timing_overlay::device_timing::Pending>(app->meter().samples().back().device));
  frame();
  const auto* r = std::get_if<timing_overlay::device_timing::Resolved>(&app->meter().samples().back().device);
  ASSERT_TRUE(r) << "read back on the next frame";
  EXPECT_EQ(r->span_ms, 2.0f);
}

TEST_F(AppFrames, ADragSavesOnceAfterItsRelease) {
  open_and_settle();
  mark_settings();
  h.press();
  for (int i = 0; i < 5; ++i) {
    app->look_state().look.further.viewing.iso_border_percent += 1.0f;
    frame();
  }
  EXPECT_FALSE(saved_since_mark()) << "nothing while the button is held";
  h.release();
  frame();
  ASSERT_TRUE(saved_since_mark());
  EXPECT_EQ(settings::Settings::load().viewing.iso_border_percent, 8.0f);
  mark_settings();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(saved_since_mark()) << "the viewing options were written once";

  mark_settings();
  h.ctx().set_inner_size(kit::Vec2{1000.0f, 700.0f});
  h.set_frame_time(1.0 / 60.0);
  frame();
  EXPECT_FALSE(saved_since_mark()) << "a new window size waits for it to settle";
  h.set_frame_time(0.6);
  frame();
  EXPECT_EQ(settings::Settings::load().window_size, (std::array{1000.0f, 700.0f}));
  mark_settings();
  frame();
  EXPECT_FALSE(saved_since_mark()) << "an unchanged size is not written again";
}

// The sidebar's layout (a module collapsed, a column's width) is written in the frame it
// changes, while a button is still held too.
TEST_F(AppFrames, ALayoutChangeIsSavedInItsFrame) {
  frame();
  h.press();
  for (const float width : {300.0f, 304.0f}) {
    app->sidebar().left_w = width;
    app->sidebar().changed = true;
    frame();
    EXPECT_EQ(settings::Settings::load().sidebar.left_w, width);
  }
  app->sidebar().open[settings::ModuleId::grain] = false;
  app->sidebar().changed = true;
  frame();
  EXPECT_FALSE(settings::Settings::load().sidebar.is_open(settings::ModuleId::grain));
}

// The viewing options and the preferences are each written on their own: viewing options
// the file refuses (a value that is not a number) keep neither the preferences from it
// nor themselves from another try.
TEST_F(AppFrames, PreferencesAreSavedWhenTheViewingOptionsAreNot) {
  frame();
  app->look_state().look.further.viewing.iso_border_percent = std::numeric_limits<float>::quiet_NaN();
  auto& draft = app->look_state().look.params.performance.draft_precision;
  draft = draft == settings::Precision::Full ? settings::Precision::Half : settings::Precision::Full;
  frame();
  EXPECT_EQ(settings::Settings::load().performance.draft_precision, draft);
  EXPECT_TRUE(app->preferences_save().failed) << "still to be written";
}

// A save that fails warns once and is not tried again, however many frames go by,
// until what it saves changes; the window's close tries every failed part once more.
// The settings path is a folder, which no save can replace.
TEST_F(AppFrames, AFailedSaveWarnsOnceAndIsTriedAgainWhenItsPartChanges) {
  frame();
  film_simulation::testing::LogCapture log("talvane::settings");
  const auto warnings = [&](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = log.text().find(what); at != std::string::npos; at = log.text().find(what, at + 1)) ++n;
    return n;
  };
  stdfs::create_directories(dir / "taken" / "settings.json");
  testing::Environment moved{{{"TALVANE_SETTINGS", (dir / "taken" / "settings.json").string()}}};
  app->look_state().look.further.viewing.fade = settings::FadeMode::Slow;
  h.ctx().set_inner_size(kit::Vec2{1000.0f, 700.0f});
  app->sidebar().left_w = 330.0f;
  app->sidebar().changed = true;
  h.set_frame_time(0.6);
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(warnings("could not save viewing settings: "), 1u) << log.text();
  EXPECT_EQ(warnings("could not save preferences: "), 1u);
  EXPECT_EQ(warnings("could not save the window size: "), 1u);
  EXPECT_EQ(warnings("could not save sidebar layout: "), 1u);
  EXPECT_EQ(warnings("so it is not written over"), 4u) << "each failure said once";
  EXPECT_TRUE(app->preferences_save().failed);
  EXPECT_FALSE(app->preferences_save().at) << "not due again";

  // A change is tried again, once.
  app->look_state().look.further.viewing.fade = settings::FadeMode::Instant;
  h.ctx().set_inner_size(kit::Vec2{1020.0f, 700.0f});
  for (int i = 0; i < 50; ++i) frame();
  EXPECT_EQ(warnings("could not save viewing settings: "), 2u);
  EXPECT_EQ(warnings("could not save the window size: "), 2u);
  EXPECT_EQ(warnings("could not save sidebar layout: "), 1u);

  // Once the path can be written, the close writes what failed.
  stdfs::remove(dir / "taken" / "settings.json");
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_FALSE(stdfs::exists(dir / "taken" / "settings.json")) << "nothing changed since: nothing tried";
  app.reset();
  const settings::Settings saved = settings::Settings::load();
  EXPECT_EQ(saved.viewing.fade, settings::FadeMode::Instant);
  EXPECT_EQ(saved.window_size, (std::array{1020.0f, 700.0f}));
  EXPECT_EQ(saved.sidebar.left_w, 330.0f);
}

TEST_F(AppFrames, ACacheSizeChangeTellsEachWorkerOnce) {
  open_and_settle();
  app->look_state().look.params.performance.cache_entries_per_stage = 7;
  frame();
  frame();
  for (std::size_t w = 0; w < 2; ++w) {
    std::vector<std::uint64_t> capacities;
    for (;;) {
      auto [state, message] = workers[w].messages.try_recv();
      if (state != TryRecv::Value) break;
      if (auto* c = std::get_if<fs::worker_msg::SetCacheCapacity>(&*message)) capacities.push_back(c->entries);
    }
    EXPECT_EQ(capacities, std::vector<std::uint64_t>{7}) << w;
  }
  EXPECT_EQ(settings::Settings::load().performance.cache_entries_per_stage, 7u);
}

TEST_F(AppFrames, UndoAndRedoKeys) {
  open_and_settle();
  const float start = exposure();
  edit_exposure();
  frame();
  edit_exposure();
  frame();
  EXPECT_EQ(app->look_state().undo.undo_steps(), 2u);
  tap(kit::Key::Z, {.ctrl = true});
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f);
  EXPECT_TRUE(app->view().fit) << "Ctrl+Z never reaches the viewport's zoom key";
  tap(kit::Key::Z, {.ctrl = true});
  EXPECT_FLOAT_EQ(exposure(), start);
  tap(kit::Key::Z, {.shift = true, .ctrl = true});
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f);
  EXPECT_EQ(app->look_state().undo.redo_steps(), 1u);
  // A chord whose keys go down and up between two frames, as a quick hand or a script
  // types it, undoes once.
  h.set_modifiers({.ctrl = true});
  h.key_down(kit::Key::Z);
  h.key_up(kit::Key::Z);
  h.set_modifiers({});
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_FLOAT_EQ(exposure(), start);
  EXPECT_EQ(app->look_state().undo.redo_steps(), 2u);
  tap(kit::Key::Z);
  EXPECT_FALSE(app->view().fit) << "a plain Z zooms in";
}

// A held Z keeps zooming in (its repeats count), a held X steps out once; neither key
// zooms while a widget holds the keyboard's focus.
TEST_F(AppFrames, ZoomKeysCountZsRepeatsAndWaitForAFocusedWidget) {
  open_and_settle();
  ASSERT_TRUE(app->view().fit);
  const float fit = ui::fit_scale(app->viewport_rect().value().size(), 600.0f, 400.0f, 0.0f);
  auto hold = [&](kit::Key key) {
    h.key_down(key);
    for (int i = 0; i < 40; ++i) frame();  // 2/3 s of frames: well past the first repeat
    h.key_up(key);
    frame();
  };
  hold(kit::Key::Z);
  ASSERT_FALSE(app->view().fit);
  EXPECT_GT(app->view().zoom, fit * 1.5f * 1.5f * 1.01f) << "a held Z steps at each repeat";
  const float in = app->view().zoom;
  hold(kit::Key::X);
  EXPECT_FLOAT_EQ(app->view().zoom, in * 0.6666667f) << "one step for one press, however long held";

  const float before = app->view().zoom;
  tap(kit::Key::Tab);
  ASSERT_TRUE(kit::focused(h.ctx()));
  tap(kit::Key::Z);
  tap(kit::Key::X);
  EXPECT_FLOAT_EQ(app->view().zoom, before) << "a focused widget keeps the keys";
  tap(kit::Key::Escape);
  ASSERT_FALSE(kit::focused(h.ctx()));
  tap(kit::Key::X);
  EXPECT_FLOAT_EQ(app->view().zoom, before * 0.6666667f);
}

// Every Tab stop of the window, walked round once with a picture open, is brought into
// view and wears the focus ring (in the accent colour) while it has the focus.
TEST_F(AppFrames, EveryTabStopShowsTheFocusRing) {
  open_and_settle();
  frame();
  const kit::Rect window{{0.0f, 0.0f}, {800.0f, 600.0f}};
  std::vector<kit::Id> stops;
  for (int i = 0; i < 200; ++i) {
    h.key_down(kit::Key::Tab);
    frame();
    h.key_up(kit::Key::Tab);
    const kit::FrameOutput out = frame();
    const std::optional<kit::Id> focus = kit::focused(h.ctx());
    const std::optional<kit::Rect> rect = kit::focused_rect(h.ctx());
    ASSERT_TRUE(focus && rect);
    if (!stops.empty() && *focus == stops.front()) break;
    stops.push_back(*focus);
    // Accent-coloured vertices just outside the widget, where their clip lets them show.
    const std::uint32_t accent = sidebar::widgets::accent().to_straight_abgr();
    const kit::Rect near = rect->expand(6.0f), inside = rect->expand(-1.0f);
    std::size_t ring = 0;
    for (const kit::DrawList& l : out.lists)
      for (const kit::DrawCommand& c : l.commands)
        for (std::uint32_t k = c.first_index; k < c.first_index + c.index_count; ++k) {
          const kit::DrawVertex& v = l.vertices[l.indices[k]];
          ring += v.abgr == accent && near.contains(v.pos) && !inside.contains(v.pos) && c.clip.contains(v.pos) &&
                  window.contains(v.pos);
        }
    EXPECT_GT(ring, 8u) << "Tab stop " << stops.size() << " shows no ring";
  }
  EXPECT_GT(stops.size(), 20u);
}

TEST_F(AppFrames, TheTitleBarsUndoAndRedoButtons) {
  open_and_settle();
  const float start = exposure();
  edit_exposure();
  frame();
  // Undo and redo left of the title, after the left panel's button; a step asked for
  // in one frame is taken in the next.
  const kit::Vec2 undo_button{141.0f, 18.0f}, redo_button{169.0f, 18.0f};
  const auto press = [&](kit::Vec2 at) {
    click(at);
    frame();
  };
  press(undo_button);
  EXPECT_FLOAT_EQ(exposure(), start);
  EXPECT_EQ(app->look_state().undo.redo_steps(), 1u);
  press(redo_button);
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f);
  press(redo_button);
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f) << "nothing left to redo";
}

// Command+Z and a click on the title bar's undo in the same frame take one step back: the
// key's request stands and the control's gives way to it.
TEST_F(AppFrames, AnUndoKeyAndTheUndoControlInOneFrameTakeOneStep) {
  open_and_settle();
  const float start = exposure();
  for (int i = 0; i < 2; ++i) {
    edit_exposure();
    frame();
  }
  ASSERT_EQ(app->look_state().undo.undo_steps(), 2u);
  const kit::Vec2 undo_button{141.0f, 18.0f};
  h.move_pointer(undo_button);
  frame();
  h.press();
  frame();
  // The chord before the release, so that one frame takes all three.
  h.set_modifiers({.ctrl = true});
  h.key_down(kit::Key::Z);
  h.release();
  frame();
  h.key_up(kit::Key::Z);
  h.set_modifiers({});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->look_state().undo.redo_steps(), 1u);
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f);
}

// The window's loop draws a frame when input arrives or a frame asked for another; with
// the pointer held still after a click, only the frames asked for follow.
TEST_F(AppFrames, AClickWithThePointerHeldStillActsWithinTwoFrames) {
  open_and_settle();
  auto asked = [&] { return h.ctx().repaint_delay() == 0.0; };
  ASSERT_TRUE(settle()) << "a settled window waits for input";
  // Up to `limit` frames, each only when the last one asked for it.
  auto quiet_frames = [&](int limit, const std::function<bool()>& done) {
    for (int i = 0; i < limit && !done() && asked(); ++i) frame();
    return done();
  };

  // A tab of the strip: the strip is drawn after the body, so the new tab's body is drawn
  // by the frame that follows the click.
  using sidebar::theme::Metrics;
  const float gap = sidebar::theme::metric(&Metrics::row_gap);
  const float top = sidebar::theme::metric(&Metrics::bar_height) + kit::round_to_32nd(gap);
  const kit::Rect strip{{800.0f - app->sidebar().right_w.value() + gap, top},
                        {800.0f - gap, top + sidebar::theme::metric(&Metrics::tab_strip_h)}};
  ASSERT_NE(app->sidebar().tab, sidebar::Tab::Film);
  click(sidebar::widgets::tabs::tab_rect(strip, 5).center());
  EXPECT_EQ(app->sidebar().tab, sidebar::Tab::Film);
  EXPECT_TRUE(asked()) << "the frame that draws the new tab's body is asked for";

  // The title bar's undo: the step is taken in the next frame and its render asked for in
  // the one after.
  ASSERT_TRUE(settle());
  const float start = exposure();
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  for (auto& r : requests(0)) answer(0, *r);
  ASSERT_TRUE(settle());
  click({141.0f, 18.0f});
  std::vector<std::unique_ptr<fs::RenderRequest>> sent;
  EXPECT_TRUE(quiet_frames(2, [&] {
    for (std::size_t w : {0u, 1u})
      for (auto& r : requests(w)) sent.push_back(std::move(r));
    return !sent.empty();
  })) << "the undone look's render is asked for without further input";
  EXPECT_FLOAT_EQ(exposure(), start);
}

// The cells the sheet drew are those of this frame: a frame that draws no sheet lists
// none, so nothing is asked for cells out of sight.
TEST_F(WideAppFrames, TheDrawnCellsAreThoseOfThisFrame) {
  app->sidebar().left_closed = false;
  show_and_scan({"a.dng", "b.dng", "c.dng"});
  frame();
  const std::vector<std::size_t> drawn = app->sheet_state().drawn_entries;
  ASSERT_FALSE(drawn.empty());
  app->sidebar().left_closed = true;
  frame();
  EXPECT_TRUE(app->sheet_state().drawn_entries.empty()) << "no sheet drawn";
  app->sidebar().left_closed = false;
  frame();
  EXPECT_EQ(app->sheet_state().drawn_entries, drawn);
}

// The scan's results are taken in before the thumbnails are asked for: a drawn entry
// has its tile asked for in the very frame its scan result arrives.
TEST_F(WideAppFrames, ADrawnEntryScannedInAFrameHasItsTileAskedForInIt) {
  app->sidebar().left_closed = false;
  std::vector<bool> scanned(3, false);
  int arrivals = 0;
  show_and_scan({"a.dng", "b.dng", "c.dng"}, [&] {
    const auto& entries = app->sheet_state().sheet->entries;
    const auto& drawn = app->sheet_state().drawn_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].scanned && !scanned[i] && std::ranges::find(drawn, i) != drawn.end()) {
        ++arrivals;
        EXPECT_GT(app->sheet_state().sheet_thumbs.pending(), 0u) << "entry " << i;
      }
      scanned[i] = entries[i].scanned;
    }
  });
  EXPECT_GT(arrivals, 0);
}

// The expanded sheet is drawn once, by its layer: its cells, its head's buttons and the
// Escape key act on it while the left column is open beneath it.
TEST_F(WideAppFrames, TheExpandedSheetTakesClicksAndEscape) {
  app->sidebar().left_closed = false;
  show_and_scan({"a.dng", "b.dng", "c.dng"});
  app->sheet_state().sheet_view.expanded = true;
  frame();
  frame();
  ASSERT_TRUE(app->below_title_bar());
  using sidebar::theme::Metrics;
  const kit::Rect layer = *app->below_title_bar();
  const kit::Rect snapped{{kit::round_to_32nd(layer.min.x), kit::round_to_32nd(layer.min.y)},
                          {kit::round_to_32nd(layer.max.x), kit::round_to_32nd(layer.max.y)}};
  const kit::Rect card = snapped.expand(-sidebar::theme::metric(&Metrics::row_gap));
  // The first cell's picture: where the panel anchors a menu opened on it.
  app->sheet_state().sheet_view.menu.emplace(0, sidebar::contact_sheet::SheetRect{});
  frame();
  const auto box = app->sheet_state().sheet_view.menu->second;
  app->sheet_state().sheet_view.menu.reset();
  frame();
  ASSERT_GT(box.width(), 0.0f);
  EXPECT_GE(box.left, card.min.x) << "the cell lies in the expanded sheet";

  // Near its lower left corner, clear of the stars over its middle.
  click({box.left + 8.0f, box.bottom - 8.0f});
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{0}));
  tap(kit::Key::Escape);
  EXPECT_TRUE(app->sheet_state().sheet_view.selection.empty()) << "Escape clears the selection first";
  EXPECT_TRUE(app->sheet_state().sheet_view.expanded);
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->sheet_state().sheet_view.expanded) << "then leaves the expanded sheet";

  // The head's filter-row and collapse buttons, right to left from the card's corner.
  app->sheet_state().sheet_view.expanded = true;
  frame();
  sidebar::contact_sheet::Show show;
  show.radius = sidebar::theme::metric(&Metrics::sheet_radius_alone);
  const float i = show.corner_inset(), b = sidebar::theme::metric(&Metrics::sheet_btn);
  const float g = sidebar::theme::metric(&Metrics::sheet_head_gap), cy = card.min.y + i + b / 2.0f;
  const bool filter_row = app->sheet_state().sheet_view.filter_row;
  click({card.max.x - i - b / 2.0f, cy});
  EXPECT_NE(app->sheet_state().sheet_view.filter_row, filter_row);
  click({card.max.x - i - b - g - b / 2.0f, cy});
  EXPECT_FALSE(app->sheet_state().sheet_view.expanded);
}

// Side columns fold, left first, when the viewport between them would be narrower than
// its least width; in a wide window both stay.
TEST_F(AppFrames, SmallWindowsFoldTheLeftColumnFirst) {
  app->sidebar().left_closed = false;
  frame();
  frame();
  EXPECT_TRUE(app->columns_folded().left);
  EXPECT_FALSE(app->columns_folded().right);
  ASSERT_TRUE(app->viewport_rect());
  EXPECT_GE(app->viewport_rect()->width(), 300.0f);
  EXPECT_FALSE(app->sidebar().left_closed) << "the choice to show it is kept for a larger window";
}

// Where both columns do not fit, a column's title-bar toggle opens it when it is folded
// away, and the other column folds in its place; closing it brings the other back.
TEST_F(AppFrames, AFoldedColumnsToggleOpensItAndFoldsTheOther) {
  app->sidebar().left_closed = false;
  frame();
  frame();
  ASSERT_TRUE(app->columns_folded().left);
  const kit::Vec2 left_toggle{96.0f, 18.0f}, right_toggle{800.0f - 139.0f, 18.0f};
  const auto shown = [&] {
    return std::pair{!app->sidebar().left_closed && !app->columns_folded().left,
                     !app->sidebar().right_closed && !app->columns_folded().right};
  };
  click(left_toggle);
  frame();
  EXPECT_EQ(shown(), std::pair(true, false)) << "the left column opens, the right folds";
  ASSERT_TRUE(app->viewport_rect());
  EXPECT_GE(app->viewport_rect()->width(), 300.0f);
  click(right_toggle);
  frame();
  EXPECT_EQ(shown(), std::pair(false, true)) << "the right one opens again, the left folds";
  click(left_toggle);
  frame();
  click(left_toggle);
  frame();
  EXPECT_EQ(shown(), std::pair(false, true)) << "closing the left column brings the right back";
  EXPECT_TRUE(app->sidebar().left_closed);
  EXPECT_FALSE(app->sidebar().right_closed);
}

TEST_F(WideAppFrames, AWideWindowKeepsBothColumns) {
  app->sidebar().left_closed = false;
  frame();
  frame();
  EXPECT_FALSE(app->columns_folded().left || app->columns_folded().right);
  ASSERT_TRUE(app->viewport_rect());
  EXPECT_LT(app->viewport_rect()->width(),
            1400.0f - 2.0f * sidebar::theme::metric(&sidebar::theme::Metrics::min_left_w));
}

}  // namespace
}  // namespace talvane::app
