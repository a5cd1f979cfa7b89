// The window's frames: the update, open-error and overwrite cards, the jobs and batch
// exports, the scopes and the catalogue state.
#include "app/app_frames.hpp"
#include "film_simulation/core/stage_cache.hpp"

namespace talvane::app {
namespace {

// The updater's cards over the window, driven by clicks: each frame shows the card the
// offer holds, and a click carries out its button.
class UpdateCards : public AppFrames {
 protected:
  UpdateCards() {
    app->services().start_install = [this](std::shared_ptr<updater::ProgressHolder> holder) {
      installs.push_back(std::move(holder));
    };
    app->services().restart = [this]() -> Status {
      ++restarts;
      saves_waiting = app->preferences_save().at.has_value() || app->sidebar_save().at.has_value();
      return fail("no program file");
    };
  }

  // The card shown in the last frame, as the dialog draws it.
  std::optional<updater::UpdateCard> shown() const {
    auto card = app->updates().update_offer->banner();
    return card ? card : app->updates().update_offer->install_card();
  }
  std::optional<kit::Vec2> button(std::string_view label) {
    const auto card = shown();
    if (!card) return std::nullopt;
    const sidebar::dialog::DialogSpec spec = update_dialog(*card);
    const auto lay = sidebar::dialog::layout(h.ctx(), h.ctx().screen_rect(), spec);
    const auto rects = sidebar::dialog::button_rects(h.ctx(), spec, lay.card);
    for (std::size_t i = 0; i < spec.buttons.size(); ++i)
      if (spec.buttons[i].label == label) return rects.at(i).center();
    return std::nullopt;
  }
  void offer(std::string version) {
    app->updates().update_status->set(
        updater::UpdateStatus::available({std::move(version), "2026-12-01", "Faster.", 1048576}));
    frame();
  }
  void progress(updater::UpdateProgress p) {
    installs.at(0)->progress.set(std::move(p));
    frame();
  }

  std::vector<std::shared_ptr<updater::ProgressHolder>> installs;
  int restarts = 0;
  std::optional<bool> saves_waiting;  // at the restart
};

TEST_F(UpdateCards, LaterDeclinesForTheRun) {
  frame();
  EXPECT_FALSE(shown()) << "no release, no card";
  offer("0.8.0");
  const auto card = shown();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title, "Talvane 0.8.0 is available");
  EXPECT_EQ(card->message, "Faster.");
  ASSERT_EQ(card->rows.size(), 3u);
  EXPECT_EQ(card->rows[1].value, "0.7.5");
  EXPECT_EQ(card->rows[2].value, "1.0 MB");
  click(button("Later").value());
  EXPECT_FALSE(shown());
  offer("0.8.1");
  EXPECT_FALSE(shown()) << "a declined offer does not come back";
  EXPECT_TRUE(installs.empty());
}

TEST_F(UpdateCards, AnInstallRunsToARestartThatFails) {
  offer("0.8.0");
  click(button("Update now").value());
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(shown()->title, "Updating");
  EXPECT_TRUE(button("Cancel")) << "a download of unknown size";
  EXPECT_TRUE(button("")) << "an empty share beside it";

  progress({updater::InstallPhase::Downloading, {}, 512, 1024});
  EXPECT_TRUE(button("50%"));
  EXPECT_EQ(shown()->rows.at(0).value, "512 bytes / 1.0 KB");

  progress({updater::InstallPhase::Installed, {}, 1024, 1024});
  EXPECT_EQ(shown()->message, "The update is installed");
  // Saves still waiting for their quiet time are written before the program starts anew.
  app->preferences_save().at = 1e9;
  app->sidebar_save().at = 1e9;
  click(button("Restart now").value());
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(saves_waiting, false);
  EXPECT_TRUE(app->sheet_state().writer || !app->sheet_state().catalogue) << "the catalogue writer runs again";
  EXPECT_THAT(err.str(), HasSubstr("Failed to restart: no program file\n"));
  frame();
  EXPECT_TRUE(button("Restart now")) << "the card stays";
}

TEST_F(UpdateCards, AFailedInstallIsClosed) {
  offer("0.8.0");
  click(button("Update now").value());
  progress({updater::InstallPhase::Failed, "the archive did not verify", 0, 0});
  EXPECT_EQ(shown()->message, "the archive did not verify");
  click(button("Close").value());
  EXPECT_FALSE(shown());
  EXPECT_EQ(restarts, 0);
}

// The card's ground, centred on the last frame's viewport, and its buttons there.
struct CardPlace {
  kit::Rect card;
  std::vector<kit::Rect> buttons;
};

TEST_F(AppFrames, TheOpenErrorCard) {
  const auto ground = sidebar::widgets::gray_by_palette(0xff, 0x17);
  const auto painted = [&] { return testing::bounds_of(painted_frame(), ground, app->viewport_rect().value()); };
  app->open_frame(dir / "notes.dng");
  loads[0].messages.send(lm::Failed{"not a picture"});
  frame();
  ASSERT_EQ(app->loaded_picture().open_error, "not a picture");
  const ViewportCard card = open_error_card("not a picture");
  const auto lay = sidebar::dialog::layout(h.ctx(), app->viewport_rect().value(), card.spec());
  const auto button = sidebar::dialog::button_rects(h.ctx(), card.spec(), lay.card).at(0);
  const kit::Rect shown = painted();
  for (const auto& [at, want] : {std::pair{shown.min.x, lay.card.min.x},
                                 {shown.min.y, lay.card.min.y},
                                 {shown.max.x, lay.card.max.x},
                                 {shown.max.y, lay.card.max.y}})
    EXPECT_NEAR(at, want, 1.0f);

  // The first Tab reaches the card's button, ahead of the title bar and the sidebar, and
  // Enter presses it. A cancelled dialog leaves neither the card nor a load behind.
  tap(kit::Key::Tab);
  EXPECT_EQ(kit::focused_rect(h.ctx()), std::optional<kit::Rect>(button));
  EXPECT_TRUE(dialogs.empty());
  tap(kit::Key::Enter);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(app->loaded_picture().open_error);
  EXPECT_EQ(loads.size(), 1u);
  EXPECT_FALSE(painted().is_positive());

  app->loaded_picture().open_error = "not a picture";
  frame();
  chosen = dir / "b.dng";
  click(button.center());
  ASSERT_EQ(dialogs.size(), 2u);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(std::get<FileLoad>(loads[1].job).path, dir / "b.dng");
  EXPECT_EQ(app->loaded_picture().current_path, dir / "b.dng");
}

TEST_F(AppFrames, TheOverwriteCardsButtons) {
  stdfs::create_directories(dir / "presets");
  app->preset_dock().presets = presets::PresetStore::open_at(dir / "presets");
  presets::Preset p;
  p.name = "Warm";
  const json::Value kept = *json::parse(R"({"grain_amount": 3.0})");
  p.modules[presets::ModuleId::grain] = kept;
  open_and_settle();

  const auto place = [&](std::string_view stem) {
    const ViewportCard card = overwrite_card(app->preset_dock().presets.entries(), stem);
    const auto lay = sidebar::dialog::layout(h.ctx(), app->viewport_rect().value(), card.spec());
    return CardPlace{lay.card, sidebar::dialog::button_rects(h.ctx(), card.spec(), lay.card)};
  };
  const auto ground = sidebar::widgets::gray_by_palette(0xff, 0x17);
  const auto card_shown = [&] { return testing::bounds_of(painted_frame(), ground, app->viewport_rect().value()); };
  EXPECT_FALSE(card_shown().is_positive()) << "no question, no card";

  for (std::size_t pressed : {0u, 1u, 2u}) {
    SCOPED_TRACE(pressed);
    const std::string stem = *app->preset_dock().presets.add_preset(p);
    app->preset_dock().preset_panel.editor.reset();
    app->preset_dock().preset_panel.overwrite_question = stem;
    const CardPlace at = place(stem);
    const kit::Rect shown = card_shown();
    EXPECT_NEAR(shown.center().x, at.card.center().x, 1.0f) << "over the picture";
    EXPECT_NEAR(shown.center().y, at.card.center().y, 1.0f);
    EXPECT_NEAR(shown.width(), at.card.width(), 2.0f);
    EXPECT_TRUE(card_shown().is_positive()) << "shown every frame until answered";

    click(at.buttons[pressed].center());
    EXPECT_FALSE(app->preset_dock().preset_panel.overwrite_question);
    EXPECT_FALSE(card_shown().is_positive());
    const json::Value& grain = app->preset_dock().presets.find(stem)->preset.modules.at(presets::ModuleId::grain);
    EXPECT_EQ(grain != kept, pressed == 0) << "OVERWRITE takes the frame's values";
    EXPECT_EQ(app->preset_dock().preset_panel.editor.has_value(), pressed == 1)
        << "Save As... opens a new preset from the frame";
    if (pressed == 1) {
      EXPECT_EQ(app->preset_dock().preset_panel.editor->source, "a.dng");
      EXPECT_EQ(app->preset_dock().preset_panel.editor->name, "");
    }
  }

  // A stem no preset holds still gets its card; OVERWRITE then changes nothing.
  app->preset_dock().preset_panel.overwrite_question = "gone";
  const CardPlace at = place("gone");
  frame();
  const std::size_t count = app->preset_dock().presets.entries().size();
  click(at.buttons[0].center());
  EXPECT_FALSE(app->preset_dock().preset_panel.overwrite_question);
  EXPECT_EQ(app->preset_dock().presets.entries().size(), count);
}

TEST_F(AppFrames, JobsEndWithOneTerminalEvent) {
  auto [sender, receiver] = channel<export_::ExportEvent>();
  app->jobs().export_job = export_::ExportHandle{std::move(receiver), nullptr};
  sender.send(export_::export_event::Stage{1, 2});
  h.set_frame_time(0.05);
  frame();
  ASSERT_TRUE(app->jobs().progress_bar);
  const float first = *app->jobs().progress_bar;
  EXPECT_GT(first, 0.0f);
  EXPECT_LE(first, 0.7f);
  sender.reset();  // the job's thread went without a word
  frame();
  EXPECT_FALSE(app->jobs().export_job);
  EXPECT_FALSE(app->jobs().progress_bar);
  EXPECT_THAT(err.str(), HasSubstr("[Export] failed: the export ended without a result"));
  EXPECT_EQ(app->jobs().export_fade, 0.0f) << "a failed export leaves no fade";

  auto [lut_sender, lut_receiver] = channel<lut_bake::LutEvent>();
  app->jobs().lut_job = lut_bake::LutBakeHandle{std::move(lut_receiver), nullptr};
  lut_sender.reset();
  frame();
  EXPECT_FALSE(app->jobs().lut_job);
  EXPECT_THAT(err.str(), HasSubstr("[LUT] failed: the bake ended without a result"));
}

TEST_F(AppFrames, ABatchExportsOnePictureAtATimeAndItsBarNeverMovesBack) {
  open_and_settle();
  app->jobs().export_queue = ExportQueue{{dir / "a.dng", dir / "b.dng"}, 2, 0};
  float last = 0.0f;
  auto watch = [&] {
    frame();
    if (app->jobs().progress_bar) {
      EXPECT_GE(*app->jobs().progress_bar, last);
      last = *app->jobs().progress_bar;
    }
  };
  watch();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].source, dir / "a.dng");
  export_senders[0].send(export_::export_event::Stage{2, 2});
  watch();
  export_senders[0].send(export_::export_event::Failed{"disk full"});
  watch();
  EXPECT_TRUE(app->jobs().progress_bar) << "the bar stays between the pictures";
  watch();
  ASSERT_EQ(exports.size(), 2u) << "a failed picture still moves the batch on";
  EXPECT_EQ(app->jobs().batch.done, 1u);
  export_senders[1].send(export_::export_event::Written{dir / "zvk_exported" / "b.png"});
  watch();
  EXPECT_FALSE(app->jobs().export_queue);
  EXPECT_FALSE(app->jobs().progress_bar);
  EXPECT_GT(app->jobs().export_fade, 0.9f) << "an export that ended well fades out";
  EXPECT_EQ(app->viewport_notices(), std::vector<std::string>{"The export of a.dng failed: disk full"})
      << "the batch's failure is said in the window";
}

// A failed export says why in the window until the user asks for another export; a
// batch counts its failures.
TEST_F(AppFrames, AFailedExportIsSaidInTheWindow) {
  open_and_settle();
  push(ActionKind::Export);
  frame();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_TRUE(app->viewport_notices().empty());
  export_senders[0].send(export_::export_event::Failed{"could not write the file: no room"});
  frame();
  frame();
  EXPECT_EQ(app->viewport_notices(),
            std::vector<std::string>{"The export of a.dng failed: could not write the file: no room"});
  EXPECT_EQ(app->jobs().export_fade, 0.0f);

  push(ActionKind::Export);
  frame();
  EXPECT_TRUE(app->viewport_notices().empty()) << "asked for again, the old failure goes";
  export_senders[1].send(export_::export_event::Written{dir / "zvk_exported" / "a.png"});
  frame();
  EXPECT_TRUE(app->viewport_notices().empty());

  app->jobs().export_queue = ExportQueue{{dir / "b.dng", dir / "c.dng"}, 2, 0};
  for (std::size_t i = 2; i < 4; ++i) {
    frame();
    ASSERT_EQ(exports.size(), i + 1);
    export_senders[i].send(export_::export_event::Failed{"disk full"});
    frame();
  }
  EXPECT_EQ(app->viewport_notices(), std::vector<std::string>{"2 exports failed; the last, of c.dng: disk full"});
}

TEST_F(AppFrames, LaunchValuesEditTheLoadedPicture) {
  app->set_launch_values({{sidebar::controls::control_from_key("input_ev").value(), 1.0f}});
  app->open_frame(dir / "a.jpg");  // a still: its own catalogue entry is scanned for a stored look
  frame();
  EXPECT_TRUE(app->launch_values_pending()) << "not before the picture has loaded";
  finish_load(0, 60, 40);
  // The values wait for the entry's scan, which runs on its own thread.
  ASSERT_TRUE(frames_until([&] { return !app->launch_values_pending(); }));
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev, 1.0f);
  // The user's own edit of that control holds while the sidebar draws frame after frame.
  fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev = 0.25f;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev, 0.25f);
}

// A launch value the controls refuse closes the window with status 1, its message on the
// error stream, and takes back the values before it: nothing of them is saved.
TEST_F(AppFrames, ARefusedLaunchValueClosesTheWindowWithTheLookAsItWas) {
  using sidebar::controls::control_from_key;
  app->set_launch_values({{control_from_key("input_ev").value(), 1.0f}, {control_from_key("scatter_core").value(), 1.0f}});
  const float before = exposure();
  open_and_settle();
  // The values wait for the picture's own catalogue entry, scanned on its own thread.
  ASSERT_TRUE(frames_until([&] { return !app->launch_values_pending(); }));
  EXPECT_EQ(err.str(), "--set: scatter_core takes no single value\n");
  EXPECT_EQ(*app->exit_status(), 1);
  const auto commands = h.ctx().take_viewport_commands();
  EXPECT_NE(std::ranges::find(commands, kit::ViewportCommand::Close), commands.end());
  EXPECT_EQ(exposure(), before) << "the exposure taken before the refusal is undone";
}

// The viewport of the headless 800 x 600 window shows a 600 x 400 picture fitted at 4/3:
// from (0, 33.3) to (800, 566.7).
TEST_F(AppFrames, TwoExportPressesStartOneJob) {
  open_and_settle();
  push(ActionKind::Export);
  push(ActionKind::Export);
  push(ActionKind::BakeLut);
  frame();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].source, dir / "a.dng");
  EXPECT_TRUE(exports[0].film && exports[0].paper);
  EXPECT_TRUE(app->jobs().export_job);
  EXPECT_FALSE(app->jobs().lut_job) << "no LUT bake while an export runs";
  export_senders[0].send(export_::export_event::Written{dir / "zvk_exported" / "a.png"});
  frame();
  push(ActionKind::BakeLut);
  push(ActionKind::Export);
  frame();
  EXPECT_EQ(lut_folders.size(), 1u) << "a LUT bake once no export runs";
  EXPECT_EQ(exports.size(), 2u) << "and an export beside it";
  push(ActionKind::OpenLicence);
  frame();
  ASSERT_EQ(opened_urls.size(), 1u);
  EXPECT_THAT(opened_urls[0], ::testing::EndsWith("/LICENSE"));
}

// The activity map follows the development while a picture loads, by module.
TEST_F(AppFrames, TheActivityMapFollowsTheLoad) {
  using settings::ModuleId;
  const auto entry = [](ModuleId m) { return static_cast<std::uint8_t>(m); };
  app->open_frame(dir / "a.dng");
  loads[0].messages.send(lm::Reading{});
  frame();
  EXPECT_EQ(app->viewport_workers().activity, (std::map<std::uint8_t, float>{{entry(ModuleId::input), 0.0f}}));
  loads[0].messages.send(lm::Denoising{1.5f});
  frame();
  EXPECT_EQ(app->viewport_workers().activity, (std::map<std::uint8_t, float>{{entry(ModuleId::denoise), 1.0f}}))
      << "clamped";
  loads[0].messages.send(lm::Sharpening{0.25f});
  frame();
  EXPECT_EQ(app->viewport_workers().activity.at(entry(ModuleId::capture_sharpen)), 0.25f);
  EXPECT_EQ(app->head_state().progress.at(ModuleId::capture_sharpen), 0.25f) << "its module header shows it";
  finish_load(0, 60, 40);
  frame();
  EXPECT_TRUE(app->viewport_workers().activity.empty());
}

// The left column's Scopes card asks the renders for the scan analysis while it shows,
// and nothing is asked of them once it is folded or the column closed.
TEST_F(WideAppFrames, TheScopesCardAsksForTheScanAnalysis) {
  app->sidebar().left_closed = false;
  app->open_frame(dir / "a.dng");
  finish_load(0, 600, 400);
  frame();
  frame();
  auto context = requests(0);
  ASSERT_EQ(context.size(), 1u);
  EXPECT_TRUE(context[0]->scan_analysis) << "the scopes are shown";
  answer(0, *context[0]);
  for (auto& r : requests(1)) answer(1, *r);
  frame();

  app->sidebar().left_folded.insert(sidebar::LeftCard::Scopes);
  frame();
  EXPECT_FALSE(app->viewport_workers().analysis_wanted);
  app->sidebar().left_folded.clear();
  frame();
  EXPECT_TRUE(app->viewport_workers().analysis_wanted);
  app->sidebar().left_closed = true;
  frame();
  EXPECT_FALSE(app->viewport_workers().analysis_wanted);
}

// Counts that the device writes when the test says so.
struct DeviceCounts final : fs::DeviceHistogram {
  explicit DeviceCounts(std::uint32_t fill) : fill(fill) {}
  bool poll() override {
    if (!written) return false;
    luma_.emplace();
    luma_->fill(fill);
    channels_.emplace();
    for (auto& c : *channels_) c.fill(fill);
    return true;
  }
  const std::optional<fs::Histogram>& luma() const override { return luma_; }
  const std::optional<fs::RgbHistograms>& channels() const override { return channels_; }
  std::uint32_t fill;
  bool written = false;
  std::optional<fs::Histogram> luma_;
  std::optional<fs::RgbHistograms> channels_;
};

// A render counted on the device hands over its read-back: the frames collect it without
// waiting, and the scopes show the counts once the device has written them.
TEST_F(WideAppFrames, TheScopesShowCountsReadBackFromTheDevice) {
  app->sidebar().left_closed = false;
  app->open_frame(dir / "a.dng");
  finish_load(0, 600, 400);
  frame();
  frame();
  auto context = requests(0);
  ASSERT_EQ(context.size(), 1u);
  ASSERT_TRUE(context[0]->scan_analysis);
  const auto linear = std::make_shared<DeviceCounts>(2), output = std::make_shared<DeviceCounts>(5);
  fs::RenderResult result;
  const std::size_t w = context[0]->input->width(), hgt = context[0]->input->height();
  result.output = fs::FrameBytes{image_processing::PictureBytes(w * hgt * 4, 255), hgt, w};
  result.id = context[0]->id;
  result.finished_at = std::chrono::steady_clock::now();
  result.scan_analysis = fs::ScanAnalysis{nullptr, nullptr, nullptr, fs::PendingScan{linear, output}};
  workers[0].results.send(std::move(result));
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  EXPECT_TRUE(app->viewport_workers().histogram_readback);
  EXPECT_FALSE(app->viewport_workers().shown_histogram) << "nothing counted yet";
  frame();
  EXPECT_FALSE(app->viewport_workers().shown_histogram);

  linear->written = output->written = true;
  frame();
  EXPECT_FALSE(app->viewport_workers().histogram_readback);
  ASSERT_TRUE(app->viewport_workers().shown_histogram && app->viewport_workers().shown_histogram->output_luminance &&
              app->viewport_workers().shown_histogram->linear);
  EXPECT_EQ((*app->viewport_workers().shown_histogram->output_luminance)[10], 5u);
  EXPECT_EQ((*app->viewport_workers().shown_histogram->linear)[10], 2u);
}

// With the scopes shown, a drag asks only for what the view shows; in the fitted view
// the release's render of the whole frame measures it for the scopes, and no render of
// the whole picture at the context's level follows to share the cores with the next edit.
TEST_F(WideAppFrames, InTheFittedViewTheScopesMeasureTheViewsOwnRender) {
  app->sidebar().left_closed = false;
  for (const auto round_trip : {std::chrono::milliseconds(10), std::chrono::milliseconds(40)}) {
    SCOPED_TRACE(round_trip.count());
    open_and_settle();
    ASSERT_TRUE(app->viewport_workers().analysis_wanted);
    h.press();
    std::size_t context = 0, working = 0;
    for (int i = 0; i < 3; ++i) {
      app->viewport_workers().last_round_trip = round_trip;
      edit_exposure();
      frame();
      for (auto& r : requests(0)) ++context, answer(0, *r);
      for (auto& r : requests(1)) {
        ++working;
        EXPECT_FALSE(r->scan_analysis) << "the scopes wait while the button is held";
        answer(1, *r);
      }
      frame();
    }
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(working, 3u);
    edit_exposure();
    frame();
    auto last = requests(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_FALSE(last[0]->scan_analysis);
    h.release();
    frame();
    frame();
    EXPECT_TRUE(requests(0).empty()) << "the view's own render comes first";
    answer(1, *last[0]);
    bool measured = false;
    for (int i = 0; i < 6; ++i) {
      app->viewport_workers().last_round_trip = round_trip;
      frame();
      EXPECT_TRUE(requests(0).empty()) << "frame " << i;
      for (auto& r : requests(1)) {
        measured = measured || r->scan_analysis != nullptr;
        answer(1, *r);
      }
    }
    EXPECT_TRUE(measured) << "a working render of the released look, the whole frame, carries the scan analysis";
    EXPECT_EQ(app->viewport_workers().working_request_hash, app->look_hash());
    EXPECT_FALSE(app->viewport_workers().context_shown) << "the view keeps its own render";
  }
  // A look drawn while the card was folded is measured once the card shows again.
  app->sidebar().left_folded.insert(sidebar::LeftCard::Scopes);
  edit_exposure();
  for (int i = 0; i < 3; ++i) {
    frame();
    for (auto& r : requests(0)) answer(0, *r);
    for (auto& r : requests(1)) {
      EXPECT_FALSE(r->scan_analysis) << "folded";
      answer(1, *r);
    }
  }
  app->sidebar().left_folded.clear();
  std::size_t measuring = 0;
  for (int i = 0; i < 4; ++i) {
    frame();
    EXPECT_TRUE(requests(0).empty());
    for (auto& r : requests(1)) {
      measuring += r->scan_analysis != nullptr;
      answer(1, *r);
    }
  }
  EXPECT_EQ(measuring, 1u);
}

// Zoomed in, the view's render covers part of the frame: the scopes are measured by a
// render of the whole picture that is never shown, from a picture half the context's size,
// after the view's own render; the context worker keeps none of its stage results, and
// what it held before goes before the render starts.
TEST_F(WideAppFrames, ZoomedInTheScopesMeasureASmallerWholePicture) {
  app->sidebar().left_closed = false;
  open_and_settle(4000, 3000);
  h.move_pointer({500.0f, 400.0f});
  for (int i = 0; i < 4; ++i) {
    h.scroll({0.0f, 6.0f});
    frame();
  }
  for (int i = 0; i < 6; ++i) {
    frame();
    auto view = requests(1);
    for (auto& r : requests(0)) {
      EXPECT_FALSE(r->scan_analysis && !view.empty()) << "the scopes' render waits for the view's";
      answer(0, *r);
    }
    for (auto& r : view) answer(1, *r);
  }
  edit_exposure();
  for (const auto& cache : workers[0].pipeline->output_caches)
    cache->put(1, fs::StageImage::host(fs::HostFrame::zeros(1, 1)));
  std::vector<std::unique_ptr<fs::RenderRequest>> scopes;
  for (int i = 0; i < 12; ++i) {
    frame();
    auto view = requests(1);
    for (auto& r : requests(0)) {
      if (r->scan_analysis) {
        EXPECT_TRUE(view.empty()) << "the scopes' render waits for the view's";
        EXPECT_FALSE(r->keep_outputs);
        for (const auto& cache : workers[0].pipeline->output_caches) EXPECT_EQ(cache->size(), 0u);
        scopes.push_back(std::move(r));
      } else {
        answer(0, *r);
      }
    }
    for (auto& r : scopes) answer(0, *r);
    for (auto& r : view) {
      EXPECT_FALSE(r->input->width() == 4000u && r->input->height() == 3000u && r->scan_analysis)
          << "a part of the frame measures nothing";
      answer(1, *r);
    }
    if (!scopes.empty()) break;
  }
  ASSERT_EQ(scopes.size(), 1u);
  ASSERT_TRUE(app->viewport_workers().context);
  EXPECT_EQ(scopes[0]->input->width(), app->viewport_workers().context->width() / 2);
  EXPECT_EQ(scopes[0]->input->height(), app->viewport_workers().context->height() / 2);
  frame();
  EXPECT_FALSE(app->viewport_workers().context_shown);
  for (const auto& cache : workers[0].pipeline->output_caches) EXPECT_EQ(cache->size(), 0u);
}

// The catalogue's trouble is said where the sheet would be: why there is none (locked by
// another program, say), or what opening it found over the sheet; nothing when all is well.
TEST_F(WideAppFrames, TheCatalogueStateTakesTheSheetsPlace) {
  app->sidebar().left_closed = false;
  const kit::Color32 trouble = sidebar::presets_panel::draw::error_ink();
  ASSERT_TRUE(app->sheet_state().catalogue);
  EXPECT_TRUE(app->sheet_state().catalogue_state().empty());
  EXPECT_FALSE(testing::painted(painted_frame(), trouble));

  app->sheet_state().catalogue->set_saving_notice("the catalogue is not saving: disk full");
  EXPECT_EQ(app->sheet_state().catalogue_state(), std::vector<std::string>{"the catalogue is not saving: disk full"});
  EXPECT_TRUE(testing::painted(painted_frame(), trouble));
  app->sheet_state().catalogue->set_saving_notice(std::nullopt);

  app->sheet_state().writer.reset();
  app->sheet_state().catalogue.reset();
  app->sheet_state().catalogue_notice =
      "the catalogue at c.db could not be opened: another running program holds its lock";
  const auto lines = app->sheet_state().catalogue_state();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "No catalogue: the catalogue at c.db could not be opened: another running program holds its lock");
  const kit::Rect said = testing::bounds_of(painted_frame(), trouble);
  ASSERT_TRUE(said.is_positive());
  EXPECT_LT(said.max.x, 400.0f) << "in the left column";
}

// Over a sheet the catalogue's trouble is said at the sheet's foot: the cell under the
// pointer stays where it is when the notice comes and when it goes.
TEST_F(WideAppFrames, TheCatalogueStateLeavesTheCellsWhereTheyAre) {
  app->sidebar().left_closed = false;
  show_and_scan({"a.dng", "b.dng", "c.dng"});
  frame();
  const auto first_cell = [&] {
    // Where the panel anchors a menu opened on the first cell: its picture's box.
    app->sheet_state().sheet_view.menu.emplace(0, sidebar::contact_sheet::SheetRect{});
    frame();
    const auto box = app->sheet_state().sheet_view.menu->second;
    app->sheet_state().sheet_view.menu.reset();
    return box;
  };
  const kit::Color32 trouble = sidebar::presets_panel::draw::error_ink();
  const auto before = first_cell();
  ASSERT_GT(before.width(), 0.0f);

  app->sheet_state().catalogue->set_saving_notice("the catalogue could not be written: database is locked");
  frame();
  const auto during = first_cell();
  EXPECT_EQ(during.left, before.left);
  EXPECT_EQ(during.top, before.top) << "the cells do not move down";
  EXPECT_EQ(during.bottom, before.bottom);
  const kit::Rect said = testing::bounds_of(painted_frame(), trouble);
  ASSERT_TRUE(said.is_positive());
  EXPECT_GT(said.min.y, before.top) << "said at the foot of the sheet, not above its cells";
  EXPECT_LT(said.max.x, 400.0f) << "in the left column";

  app->sheet_state().catalogue->set_saving_notice(std::nullopt);
  frame();
  const auto after = first_cell();
  EXPECT_EQ(after.top, before.top);
  EXPECT_FALSE(testing::painted(painted_frame(), trouble));
}

// A window that waits for input still shows the writer's trouble at once: a change of
// the catalogue's notices, made on the writer's thread, wakes it.
TEST_F(AppFrames, TheCatalogueNoticesWakeTheWindow) {
  std::atomic<int> woken{0};
  h.ctx().waker().set([&] { ++woken; });
  frame();
  ASSERT_TRUE(app->sheet_state().catalogue);
  for (const std::optional<std::string> notice :
       {std::optional<std::string>("the catalogue is not saving: disk full"), std::optional<std::string>()}) {
    const int before = woken;
    std::thread([&] { app->sheet_state().catalogue->set_saving_notice(notice); }).join();
    EXPECT_GT(woken, before) << notice.value_or("cleared");
  }
}

}  // namespace
}  // namespace talvane::app
