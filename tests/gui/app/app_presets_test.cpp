// The window's frames: the presets dock and its thumbnails, calibration charts and the
// neutral-filter save, the sheet in its seam.
#include "app/app_frames.hpp"
#include "support/planted_links.hpp"

namespace talvane::app {
namespace {

// Two presets stored from the live look: "warm" carries exposure and white balance,
// "cool" carries exposure.
struct PresetFrames : AppFrames {
  PresetFrames() : AppFrames({1400.0f, 900.0f}) {}
  void SetUp() override {
    app->sidebar().left_closed = false;  // the presets dock lies in the left column
    stdfs::create_directories(dir / "presets");
    app->preset_dock().presets = presets::PresetStore::open_at(dir / "presets");
    add("Warm", {presets::ModuleId::exposure, presets::ModuleId::white_balance});
    add("Cool", {presets::ModuleId::exposure});
  }
  void add(std::string name, std::set<presets::ModuleId> modules) {
    fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev = name.size() * 0.1f;
    const float kelvin = app->look_state().look.params.white_balance.temperature_k;
    app->look_state().look.params.white_balance.temperature_k = 3000.0f + 100.0f * name.size();
    presets::Preset p;
    p.name = std::move(name);
    p.modules = *app->with_live_modules([&](auto& ctx) { return presets::capture_look(ctx, modules); });
    ASSERT_TRUE(app->preset_dock().presets.add_preset(std::move(p)));
    fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev = 0.0f;
    app->look_state().look.params.white_balance.temperature_k = kelvin;
  }
  // The thumbnails' worker is the third the window starts, and any after it.
  std::size_t thumb_worker() const { return std::max<std::size_t>(workers.size(), 3) - 1; }
  std::vector<std::unique_ptr<fs::RenderRequest>> thumb_requests() { return requests(thumb_worker()); }
  bool thumbs_stopped() {
    for (;;) {
      auto [state, message] = workers[2].messages.try_recv();
      if (state != TryRecv::Value) return false;
      if (std::holds_alternative<fs::worker_msg::Stop>(*message)) return true;
    }
  }
};

TEST_F(PresetFrames, ThumbnailsRenderOneAtATimeAndOnlyWhenTheirLookChanges) {
  open_and_settle();
  EXPECT_EQ(workers.size(), 2u) << "no thumbnail worker while the presets are listed as rows";
  app->sidebar().preset_view = sidebar::PresetView::thumbs;
  std::vector<std::string> rendered;
  auto serve = [&] {
    for (int i = 0; i < 6; ++i) {
      frame();
      auto sent = thumb_requests();
      EXPECT_LE(sent.size(), 1u) << "one request in flight";
      for (auto& r : sent) {
        EXPECT_EQ(r->input->width(), 600u / 16u) << "a sixteenth of the picture";
        rendered.push_back(std::to_string(r->id));
        answer(thumb_worker(), *r);
      }
    }
  };
  serve();
  ASSERT_EQ(workers.size(), 3u);
  EXPECT_EQ(rendered.size(), 2u);
  EXPECT_TRUE(app->preset_dock().preset_thumbs.texture("warm"));
  EXPECT_TRUE(app->preset_dock().preset_thumbs.texture("cool"));

  // Exposure is carried by both: moving it changes no preset's look.
  edit_exposure();
  serve();
  EXPECT_EQ(rendered.size(), 2u);
  // Grain is off in thumbnails: turning it on renders nothing again.
  fs::find_settings<fs::stages::GrainSettings>(app->look_state().look.settings)->enable_grain = true;
  serve();
  EXPECT_EQ(rendered.size(), 2u);
  // White balance is carried by "warm" only: "cool" is rendered again, and keeps its
  // texture until the new one arrives.
  app->look_state().look.params.white_balance.temperature_k += 500.0f;
  frame();
  EXPECT_TRUE(app->preset_dock().preset_thumbs.texture("cool"));
  serve();
  EXPECT_EQ(rendered.size(), 3u);

  // A renamed preset's old texture goes and the new stem is rendered.
  ASSERT_TRUE(app->preset_dock().presets.rename_preset("warm", "Hot"));
  serve();
  EXPECT_FALSE(app->preset_dock().preset_thumbs.texture("warm"));
  EXPECT_TRUE(app->preset_dock().preset_thumbs.texture("hot"));
  EXPECT_EQ(rendered.size(), 4u);

  // The editor open stops the worker and forgets every thumbnail; closing it renders all again.
  app->preset_dock().preset_panel.editor = presets::PresetEditor{};
  frame();
  EXPECT_TRUE(thumbs_stopped());
  EXPECT_FALSE(app->preset_dock().preset_thumbs.texture("hot"));
  app->preset_dock().preset_panel.editor.reset();
  serve();
  EXPECT_EQ(workers.size(), 4u) << "a new worker";
  EXPECT_TRUE(app->preset_dock().preset_thumbs.texture("hot"));
}

TEST_F(PresetFrames, AResultOvertakenByAnotherPictureIsDropped) {
  open_and_settle();
  app->sidebar().preset_view = sidebar::PresetView::thumbs;
  frame();
  auto sent = thumb_requests();
  ASSERT_EQ(sent.size(), 1u);
  app->open_frame(dir / "b.dng");
  finish_load(loads.size() - 1, 300, 200);
  frame();
  answer(2, *sent[0]);
  frame();
  EXPECT_FALSE(app->preset_dock().preset_thumbs.texture("warm"));
  EXPECT_FALSE(app->preset_dock().preset_thumbs.texture("cool"));
}

// The names before an unknown one are applied, in order, on the first frame with the
// picture; then the window closes with status 2.
TEST_F(PresetFrames, AnUnknownPresetApplyNameClosesTheWindowWithStatusTwo) {
  app->launch().preset_apply = "Warm,Cool,";
  frame();
  EXPECT_EQ(*app->exit_status(), 0) << "nothing is looked up before the picture has loaded";
  EXPECT_THAT(err.str(), ::testing::Not(HasSubstr("--preset-apply")));
  open_and_settle();
  EXPECT_THAT(err.str(), HasSubstr("ERROR: --preset-apply: no preset named \n"));
  EXPECT_EQ(*app->exit_status(), 2);
  const auto commands = h.ctx().take_viewport_commands();
  EXPECT_NE(std::ranges::find(commands, kit::ViewportCommand::Close), commands.end());
  ASSERT_TRUE(app->preset_dock().preset_panel.applied);
  EXPECT_EQ(app->preset_dock().preset_panel.applied->stem, "cool") << "Cool last";
  EXPECT_EQ(app->look_state().look.params.white_balance.temperature_k, 3400.0f) << "Warm before it";
}

TEST_F(PresetFrames, PresetApplyWaitsForThePictureAndAppliesInOrder) {
  app->launch().preset_apply = "Cool,Warm";
  app->launch().preset_hover = "Cool";
  frame();
  EXPECT_EQ(*app->exit_status(), 0);
  EXPECT_FALSE(app->preset_dock().preset_panel.applied);
  open_and_settle();
  ASSERT_TRUE(app->preset_dock().preset_panel.applied);
  EXPECT_EQ(app->preset_dock().preset_panel.applied->stem, "warm");
  EXPECT_EQ(app->preset_dock().presets_view.forced_hover, "cool");
  EXPECT_EQ(app->preset_dock().hovered_preset, "Cool");
  frame();
  EXPECT_TRUE(app->preset_dock().preset_panel.applied) << "the mark holds the hash of the look as applied";
  // The look moved away from the preset: the mark goes.
  edit_exposure();
  frame();
  EXPECT_FALSE(app->preset_dock().preset_panel.applied);
}

// The picture's stored look (none here: the defaults) is taken before the presets are
// applied, so it never replaces them; the look saved for the picture is the preset's.
TEST_F(PresetFrames, PresetApplyComesAfterThePicturesStoredLook) {
  stdfs::create_directories(dir / "stills");
  const stdfs::path path = dir / "stills" / "a.png";
  testing::write_text(path, "still a.png");
  app->launch().preset_apply = "Warm";
  app->open_frame(path);
  finish_load(loads.size() - 1, 600, 400);
  frame();
  ASSERT_TRUE(frames_until([&] { return !app->look_state().look_exchange.pending_path(); }));
  answer_rounds(3);
  EXPECT_FLOAT_EQ(exposure(), 0.4f);
  ASSERT_TRUE(app->preset_dock().preset_panel.applied);
  EXPECT_EQ(app->preset_dock().preset_panel.applied->stem, "warm");
  ASSERT_TRUE(app->sheet_state().lone);
  EXPECT_TRUE(app->sheet_state().lone->entries.front().look) << "the preset's look is kept for the picture";
}

// The dock's card follows the panel's height; its hover previews the preset by name.
TEST_F(PresetFrames, TheDock) {
  float natural = 0.0f;
  std::optional<presets::PresetAction> got;
  h.run_ui([&](kit::Ui& ui) {
    app->set_frame_context(&ui.ctx());
    natural = app->presets_dock_height(364.0f);
    got = app->presets_dock(ui, 364.0f, {{0, 0}, {364, 600}});
  });
  EXPECT_EQ(natural, 102.0f + 2 * 42.0f + 4.0f + 16.0f);
  app->preset_dock().preview_preset("cool");
  EXPECT_EQ(app->preset_dock().hovered_preset, "Cool");
  app->preset_dock().preview_preset(std::nullopt);
  EXPECT_FALSE(app->preset_dock().hovered_preset);
}

TEST_F(AppFrames, ACalibrationChartReplacesARunningDecode) {
  app->open_frame(dir / "a.dng");
  frame();
  ASSERT_EQ(loads.size(), 1u);
  ASSERT_TRUE(app->loaded_picture().load_in_flight());
  push(ActionKind::LoadCalibrationChart);
  frame();
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  EXPECT_TRUE(loads[0].cancel->load()) << "the decode is told to stop";
  EXPECT_FALSE(app->loaded_picture().current_path);
  ASSERT_TRUE(app->loaded_picture().develop);
  EXPECT_EQ(app->loaded_picture().develop->width(), 1200u);
  EXPECT_EQ(app->loaded_picture().develop->height(), 800u);
  EXPECT_THAT(err.str(), HasSubstr("Loaded calibration test pattern\n"));

  // The cancelled decode finishing late installs nothing.
  finish_load(0, 600, 400);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(app->loaded_picture().develop->width(), 1200u);
  EXPECT_FALSE(app->loaded_picture().current_path);

  push(ActionKind::LoadCalibrationRampChart);
  frame();
  EXPECT_THAT(err.str(), HasSubstr("Loaded grayscale calibration test pattern\n"));
  EXPECT_EQ(app->loaded_picture().develop->width(), 1200u);
}

TEST_F(AppFrames, NeutralFiltersAreWrittenIntoTheNamedDataFolder) {
  push(ActionKind::SaveNeutralFilters);
  frame();
  EXPECT_THAT(err.str(), HasSubstr("[Calibration] Ignored: --dev is required to write the filter database\n"))
      << "even with no profile loaded";

  app->developer() = true;
  open_and_settle();
  ASSERT_TRUE(app->loaded_picture().film_profile && app->loaded_picture().paper_profile);
  auto* enlarger = fs::find_settings<fs::stages::EnlargerSettings>(app->look_state().look.settings);
  ASSERT_NE(enlarger, nullptr);
  enlarger->dichroic_y = 4.0f;
  enlarger->dichroic_m = -2.0f;

  // No data folder: nothing is written anywhere, the adjustments stay.
  push(ActionKind::SaveNeutralFilters);
  frame();
  EXPECT_THAT(err.str(), HasSubstr("[Calibration] Failed to save: "));
  EXPECT_EQ(enlarger->dichroic_y, 4.0f);

  const stdfs::path data = dir / "data";
  stdfs::create_directories(data);
  const stdfs::path table = data / "enlarger_neutral_ymc_filters.json";
  testing::write_text(table, std::string(film_simulation::builtin_neutral_filter_table()));
  app->services().data_folder = data;
  const std::string& paper = app->loaded_picture().paper_profile->info.stock;
  const std::string& film = app->loaded_picture().film_profile->info.stock;
  const auto before = film_simulation::lookup_neutral_filters(paper, "TH-KG3-L", film);
  push(ActionKind::SaveNeutralFilters);
  frame();
  // The report names the entry, the adjustments folded in and the values they gave.
  EXPECT_THAT(err.str(), HasSubstr(fmt::format("Saved filter adjustments for {}/TH-KG3-L/{}: [+4.0, -2.0, +0.0] -> "
                                               "[{:.1f}, {:.1f}, {:.1f}] CC\n",
                                               paper, film, before[0] + 4.0f, before[1] - 2.0f, before[2])));
  EXPECT_THAT(err.str(), HasSubstr("New neutral filters: Y="));
  EXPECT_EQ(enlarger->dichroic_y, 0.0f);
  EXPECT_EQ(enlarger->dichroic_m, 0.0f);
  EXPECT_NE(testing::read_text(table), film_simulation::builtin_neutral_filter_table());
  EXPECT_EQ(std::distance(stdfs::directory_iterator(data), stdfs::directory_iterator()), 1) << "no temporary left";
}

// A link planted at the data folder's table, leading to a table of the user's or to
// nothing: the save replaces the link with the table it writes, and the file the link led
// to is never written (or made).
TEST_F(AppFrames, AFilterSaveReplacesALinkAtTheTablesName) {
  app->developer() = true;
  open_and_settle();
  auto* enlarger = fs::find_settings<fs::stages::EnlargerSettings>(app->look_state().look.settings);
  ASSERT_NE(enlarger, nullptr);
  const std::string builtin(film_simulation::builtin_neutral_filter_table());
  for (const auto to : {testing::LinkTo::File, testing::LinkTo::Nothing}) {
    const stdfs::path data = dir / std::string(testing::link_name(to)) / "data";
    const stdfs::path table = data / "enlarger_neutral_ymc_filters.json";
    const testing::PlantedLink link(to, table, data.parent_path() / "user", builtin);
    app->services().data_folder = data;
    enlarger->dichroic_y = 4.0f;
    push(ActionKind::SaveNeutralFilters);
    frame();
    EXPECT_THAT(err.str(), HasSubstr("New neutral filters: Y=")) << testing::link_name(to);
    EXPECT_TRUE(link.untouched()) << testing::link_name(to);
    EXPECT_TRUE(link.replaced()) << testing::link_name(to);
    EXPECT_NE(testing::read_text(table), builtin) << testing::link_name(to);
  }
}

// The picture a working request renders, on a small grey frame in place of its source
// and without its spatial effects.
std::vector<float> rendered_grey(const fs::RenderRequest& sent) {
  fs::RenderRequest r;
  r.params = sent.params;
  r.params.performance.gpu = false;
  // Grain and the other effects that read neighbours differ from frame to frame; the
  // filtration does not.
  fs::SettingsList stages;
  for (const auto& record : sent.snapshot.records()) {
    stages.push_back(record->clone_box());
    stages.back()->drop_spatial();
  }
  r.snapshot = fs::SettingsSnapshot::take(stages);
  fs::HostFrame grey = fs::HostFrame::zeros(12, 8);
  for (float& v : grey.values()) v = 0.18f;
  r.metering = std::make_shared<const fs::HostFrame>(grey.clone());
  r.input = fs::StageImage::host(std::move(grey));
  r.placement = {12, 8, 0, 0};
  r.cancel = std::make_shared<fs::CancelFlag>(false);
  fs::Pipeline pipeline = fs::create_pipeline(1);
  auto spectra = fs::make_filter_spectra(false);
  EXPECT_TRUE(spectra);
  auto out = fs::render_snapshot_float(pipeline, r, sent.film_profile, sent.paper_profile,
                                       std::make_shared<const fs::FilterSpectra>(std::move(*spectra)),
                                       std::make_shared<fs::BufferPool>());
  EXPECT_TRUE(out) << out.error();
  if (!out) return {};
  return {out->values().begin(), out->values().end()};
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  float most = 0.0f;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// A save folds the filter adjustments into the data folder's table (made from the built-in
// one on the first save) and zeroes them: the next render prints the picture as before,
// and a window opened later reads the table too.
TEST_F(AppFrames, AFilterSaveKeepsThePictureAsItWas) {
  app->developer() = true;
  const stdfs::path data = dir / "share" / "talvane";
  app->services().data_folder = data;
  open_and_settle();
  auto* enlarger = fs::find_settings<fs::stages::EnlargerSettings>(app->look_state().look.settings);
  ASSERT_NE(enlarger, nullptr);
  enlarger->dichroic_y = 6.0f;
  enlarger->dichroic_m = -4.0f;
  enlarger->dichroic_c = 3.0f;
  frame();
  auto before = requests(1);
  ASSERT_EQ(before.size(), 1u) << "the adjusted look is rendered";
  answer(1, *before[0]);
  const std::vector<float> adjusted = rendered_grey(*before[0]);

  push(ActionKind::SaveNeutralFilters);
  frame();
  EXPECT_THAT(err.str(), HasSubstr("New neutral filters: Y="));
  EXPECT_EQ(enlarger->dichroic_y, 0.0f);
  frame();
  auto after = requests(1);
  ASSERT_EQ(after.size(), 1u) << "the look changed: a render follows at once";

  const std::vector<float> saved = rendered_grey(*after[0]);
  EXPECT_LT(largest_difference(adjusted, saved), 2e-3f) << "the table now carries the adjustments";
  fs::use_builtin_neutral_filters();
  EXPECT_GT(largest_difference(adjusted, rendered_grey(*after[0])), 2e-2f)
      << "without the saved table the zeroed adjustments print another picture";

  const std::string& paper = app->loaded_picture().paper_profile->info.stock;
  const std::string& film = app->loaded_picture().film_profile->info.stock;
  const auto builtin = fs::lookup_neutral_filters(paper, "TH-KG3-L", film);
  ASSERT_TRUE(fs::use_saved_neutral_filters(data));
  const auto reopened = fs::lookup_neutral_filters(paper, "TH-KG3-L", film);
  EXPECT_NEAR(reopened[0], builtin[0] + 6.0f, 1e-3f);
  EXPECT_NEAR(reopened[1], builtin[1] - 4.0f, 1e-3f);
  EXPECT_NEAR(reopened[2], builtin[2] + 3.0f, 1e-3f);
  EXPECT_EQ(fs::lookup_neutral_filters("kodak_2383", "TH-KG3-L", "kodak_vision3_50d"),
            (std::array<float, 3>{61.9452f, 15.5442f, 0.0f}))
      << "every other entry as built in";
}

TEST_F(AppFrames, TheSheetInItsSeamActsInTheFrameAndSavesItsDensity) {
  show_and_scan({"a.dng", "b.dng", "c.dng"});
  const kit::Rect rect{{0.0f, 40.0f}, {380.0f, 580.0f}};
  auto draw = [&] { h.run_ui([&](kit::Ui& ui) { app->sheet_panel(ui, rect, 22.0f); }); };
  draw();
  EXPECT_EQ(app->sheet_state().drawn_entries, (std::vector<std::size_t>{0, 1, 2}));

  // The action bar's third star over entries 0 and 2, carried out by the next frame.
  app->sheet_state().sheet_view.selection = {0, 2};
  draw();
  const auto bar = sidebar::contact_sheet::bar_geometry(rect.min.x, rect.max.x, rect.max.y, 2);
  testing::click(h, {bar.star_x(2), bar.c1}, draw);
  ASSERT_TRUE(app->sheet_state().frame_sheet_action);
  frame();
  EXPECT_FALSE(app->sheet_state().frame_sheet_action);
  EXPECT_EQ(app->sheet_state().sheet->entries[0].rating, catalogue::Rating::Three);
  EXPECT_EQ(app->sheet_state().sheet->entries[1].rating, catalogue::Rating::Unrated);
  EXPECT_EQ(app->sheet_state().sheet->entries[2].rating, catalogue::Rating::Three);

  app->sheet_state().sheet_view.density = sidebar::SheetDensity::tight;
  frame();
  EXPECT_EQ(app->sidebar().sheet_density, sidebar::SheetDensity::tight);
  EXPECT_TRUE(app->sidebar().changed || app->sidebar_save().at) << "the new density is on its way to the file";
}

}  // namespace
}  // namespace talvane::app
