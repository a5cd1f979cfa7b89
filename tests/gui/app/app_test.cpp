// The application object's frames with fake workers and a fake loader: the tests play
// the threads' part by hand, so every request, result and load message is in view.
#include "app/app.hpp"

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/update_cards.hpp"
#include "app/viewport_cards.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "json/read.hpp"
#include "settings/settings.hpp"
#include "sidebar/complex/draw/paint_support.hpp"
#include "sidebar/complex/strip.hpp"
#include "sidebar/contact_sheet/geometry.hpp"
#include "sidebar/controls/stock_list.hpp"
#include "sidebar/panel/menu_actions.hpp"
#include "sidebar/theme/theme_choice.hpp"
#include "sidebar/widgets/common.hpp"
#include "sidebar/widgets/module_header.hpp"
#include "sidebar/widgets/tabs.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "sidebar/presets_panel/draw/palette.hpp"
#include "support/widget_frame.hpp"
#include "ui/kit/focus.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

namespace stdfs = std::filesystem;
namespace lm = imageload::load_message;
using ::testing::HasSubstr;

struct FakeWorker {
  Receiver<fs::WorkerMsg> messages;
  Sender<fs::WorkerReply> results;
};

struct FakeLoad {
  LoadJob job;
  imageload::ProgressSender messages;
  std::shared_ptr<const imageload::CancelFlag> cancel;
};

class AppFrames : public ::testing::Test {
 protected:
  explicit AppFrames(kit::Vec2 screen = {800.0f, 600.0f}) : h(screen) {
    AppServices s;
    s.spawn_worker = [this](std::uint64_t, Sender<fs::WorkerReply> results, fs::RepaintRequest) {
      auto [sender, receiver] = channel<fs::WorkerMsg>();
      workers.push_back({std::move(receiver), std::move(results)});
      return fs::WorkerHandle(std::move(sender), std::thread());
    };
    s.start_load = [this](LoadJob job, imageload::ProgressSender messages,
                          std::shared_ptr<const imageload::CancelFlag> cancel) {
      loads.push_back({std::move(job), std::move(messages), std::move(cancel)});
    };
    s.start_update_check = [](std::shared_ptr<updater::StatusHolder>) {};
    s.choose_picture = [this](const presets::OpenFileRequest& request) {
      dialogs.push_back(request);
      return presets::DialogAnswer(chosen);
    };
    s.spawn_export = [this](export_::ExportJob job) {
      exports.push_back(std::move(job));
      auto [sender, receiver] = channel<export_::ExportEvent>();
      export_senders.push_back(std::move(sender));
      return export_::ExportHandle{std::move(receiver), std::make_shared<export_::CancelFlag>(false)};
    };
    s.spawn_lut_bake = [this](lut_bake::LutBakeJob, stdfs::path folder) {
      lut_folders.push_back(std::move(folder));
      auto [sender, receiver] = channel<lut_bake::LutEvent>();
      lut_senders.push_back(std::move(sender));
      return lut_bake::LutBakeHandle{std::move(receiver), std::make_shared<lut_bake::CancelFlag>(false)};
    };
    s.open_url = [this](std::string_view url) {
      opened_urls.emplace_back(url);
      return Status{};
    };
    s.move_to_trash = [this](std::span<const stdfs::path> paths) {
      std::vector<util::TrashFailure> failures;
      for (const stdfs::path& p : paths) {
        trashed.push_back(p);
        if (p.filename() == refused_by_trash)
          failures.push_back({p, "no trash here"});
        else
          stdfs::remove(p);
      }
      return failures;
    };
    app = std::make_unique<App>(std::move(s), &err);
    // The viewport's geometry below is the window's less the right sidebar: the left
    // column stays closed unless a test opens it.
    app->sidebar().left_closed = true;
  }

  // Shows a folder of `names` (each file different) and runs frames until its scan is
  // complete; `each` runs after every frame.
  void show_and_scan(
      const std::vector<std::string>& names, const std::function<void()>& each = [] {}) {
    stdfs::create_directories(dir / "pics");
    for (const std::string& n : names) testing::write_text(dir / "pics" / n, "picture " + n);
    app->sheet_state().show_folder(dir / "pics");
    ASSERT_TRUE(app->sheet_state().sheet);
    for (int i = 0; i < 5000 && !app->sheet_state().sheet->scan_finished; ++i) {
      frame();
      each();
      if (!app->sheet_state().sheet->scan_finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(app->sheet_state().sheet->scan_finished);
  }

  void frame() {
    h.run([&](kit::Context& ctx) { app->update(ctx); });
  }

  // The render requests a worker received since the last call.
  std::vector<std::unique_ptr<fs::RenderRequest>> requests(std::size_t worker) {
    std::vector<std::unique_ptr<fs::RenderRequest>> out;
    if (worker >= workers.size()) return out;
    for (;;) {
      auto [state, message] = workers[worker].messages.try_recv();
      if (state != TryRecv::Value) return out;
      if (auto* render = std::get_if<fs::worker_msg::Render>(&*message)) out.push_back(std::move(render->request));
    }
  }

  void answer(std::size_t worker, const fs::RenderRequest& request) {
    fs::RenderResult result;
    const std::size_t w = request.input->width(), hgt = request.input->height();
    result.output = fs::FrameBytes{image_processing::PictureBytes(w * hgt * 4, 255), hgt, w};
    result.id = request.id;
    result.finished_at = std::chrono::steady_clock::now();
    workers[worker].results.send(std::move(result));
  }

  // The fake loader's job `i` ends with a developed picture of w x h.
  void finish_load(std::size_t i, std::uint32_t w, std::uint32_t hgt,
                   std::optional<std::array<float, 3>> gains = std::nullopt) {
    auto decode = std::make_shared<imageload::Decode>();
    decode->white_balance = gains;
    imageload::DevelopOutput out;
    out.develop = imageload::Develop::from_host(fs::HostFrame::zeros(w, hgt));
    out.decode = decode;
    if (auto* again = std::get_if<Redevelop>(&loads[i].job)) out.decode = again->decode;
    loads[i].messages.send(lm::Reading{});
    loads[i].messages.send(lm::Done{std::move(out)});
  }

  // Opens a picture and installs it, with its first two requests answered.
  void open_and_settle(std::uint32_t w = 600, std::uint32_t hgt = 400) {
    app->open_frame(dir / "a.dng");
    finish_load(loads.size() - 1, w, hgt);
    frame();
    for (int i = 0; i < 2; ++i) {
      for (auto& r : requests(0)) answer(0, *r);
      for (auto& r : requests(1)) answer(1, *r);
      frame();
    }
    // A busy machine can take long between frames: the round trip that decides whether
    // an edit goes to the context worker first is that of a quick worker.
    app->viewport_workers().last_round_trip = std::chrono::milliseconds(10);
  }

  void edit_exposure() {
    fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev += 0.25f;
  }
  float exposure() {
    return fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev;
  }

  // One frame with `key` pressed under `modifiers`.
  void tap(kit::Key key, kit::Modifiers modifiers = {}) {
    h.set_modifiers(modifiers);
    h.key_down(key);
    frame();
    h.key_up(key);
    h.set_modifiers({});
    frame();
  }
  // A press at `from`, moved to `to`, released; a frame for each step.
  void drag(kit::Vec2 from, kit::Vec2 to) {
    h.move_pointer(from);
    frame();
    h.press();
    frame();
    h.move_pointer(to);
    frame();
    frame();
    h.release();
    frame();
  }
  void click(kit::Vec2 at) {
    testing::click(h, at, [this] { frame(); });
  }
  // The fitted 600 x 400 picture in the last frame's viewport, which the title bar and the
  // sidebar leave short of the window.
  kit::Rect fitted_picture() {
    const kit::Rect area = app->viewport_rect().value();
    const float s = ui::fit_scale(area.size(), 600.0f, 400.0f, 0.0f);
    return kit::Rect::from_center_size(area.center(), {600.0f * s, 400.0f * s});
  }
  // The whole point (pointer positions are whole points) nearest `fraction` of the picture.
  kit::Vec2 on_picture(kit::Vec2 fraction) {
    const kit::Rect picture = fitted_picture();
    return {std::floor(picture.min.x + fraction.x * picture.width()),
            std::floor(picture.min.y + fraction.y * picture.height())};
  }
  kit::Vec2 fraction_of(kit::Vec2 point) {
    const kit::Rect picture = fitted_picture();
    return {(point.x - picture.min.x) / picture.width(), (point.y - picture.min.y) / picture.height()};
  }
  void push(ActionKind kind, std::uint8_t argument = 0, std::uint64_t index = 0) {
    app->actions().push_back({kind, argument, index});
  }
  // A settings file holding a member no save keeps: its absence tells that a save ran.
  void mark_settings() { testing::write_text(dir / "settings.json", R"({"marker": 1})"); }
  bool saved_since_mark() { return testing::read_text(dir / "settings.json").find("marker") == std::string::npos; }

  testing::TempDir dir;
  testing::Environment env{{{"TALVANE_SETTINGS", (dir / "settings.json").string()}}};
  kit::HeadlessContext h;
  std::ostringstream err;
  std::vector<FakeWorker> workers;
  std::vector<FakeLoad> loads;
  std::vector<presets::OpenFileRequest> dialogs;
  std::optional<stdfs::path> chosen;
  std::vector<export_::ExportJob> exports;
  std::vector<Sender<export_::ExportEvent>> export_senders;
  std::vector<stdfs::path> lut_folders;
  std::vector<Sender<lut_bake::LutEvent>> lut_senders;
  std::vector<std::string> opened_urls;
  std::vector<stdfs::path> trashed;
  std::string refused_by_trash;
  std::unique_ptr<App> app;
};

// A window wide enough for both columns.
class WideAppFrames : public AppFrames {
 protected:
  WideAppFrames() : AppFrames({1400.0f, 900.0f}) {}
};

TEST_F(AppFrames, OpeningSendsOneContextAndOneWorkingRequest) {
  frame();
  EXPECT_TRUE(workers.empty()) << "no worker before the first request";
  app->open_frame(dir / "a.dng");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(std::get<FileLoad>(loads[0].job).path, dir / "a.dng");
  frame();
  EXPECT_TRUE(app->loaded_picture().load_in_flight());
  finish_load(0, 600, 400);
  frame();
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  ASSERT_EQ(workers.size(), 2u);

  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(context.size(), 1u);
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(context[0]->input->width(), 300u) << "the context renders at the preview level, 1/2";
  EXPECT_EQ(working[0]->input->width(), 600u);
  EXPECT_EQ(context[0]->id, app->look_state().generation);
  EXPECT_EQ(working[0]->id, app->look_state().generation);
  EXPECT_TRUE(context[0]->film_profile && context[0]->paper_profile);
  EXPECT_TRUE(working[0]->progress) << "the working render reports its stages";
  EXPECT_FALSE(context[0]->progress);

  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());
  answer(0, *context[0]);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, 300u) << "the context render is shown first";
  answer(1, *working[0]);
  frame();
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, 600u);
  EXPECT_FALSE(app->viewport_workers().context_shown);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requests(0).empty()) << "the look has not changed";
  EXPECT_TRUE(requests(1).empty());
  EXPECT_FALSE(app->busy());
}

// A picture larger than the view: its first picture is a working render at the drag
// level, which goes alone (the context render, larger, is no quicker way there); the
// view's own level follows and stays.
TEST_F(AppFrames, ALargePicturesFirstPictureComesFromTheDragLevelAlone) {
  app->open_frame(dir / "a.dng");
  frame();
  finish_load(0, 3000, 2000);
  frame();
  auto first = requests(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(requests(0).empty()) << "no context render to show first";
  answer(1, *first[0]);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, first[0]->input->width());
  frame();
  auto view = requests(1);
  ASSERT_EQ(view.size(), 1u) << "the view's own level follows";
  EXPECT_GT(view[0]->input->width(), first[0]->input->width());
  EXPECT_LT(view[0]->input->width(), 3000u) << "the fitted view's level";
  answer(1, *view[0]);
  frame();
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, view[0]->input->width());
  for (int i = 0; i < 3; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    EXPECT_TRUE(requests(1).empty());
    frame();
  }
}

// The viewport shows the opening state from the open until the first render is on
// screen, the time between the development and that render included.
TEST_F(AppFrames, TheOpeningStateLastsUntilTheFirstPicture) {
  frame();
  EXPECT_FALSE(app->opening_file()) << "the empty window";
  app->open_frame(dir / "a.dng");
  frame();
  EXPECT_EQ(app->opening_file(), dir / "a.dng");
  finish_load(0, 600, 400);
  frame();
  ASSERT_FALSE(app->loaded_picture().load_in_flight());
  EXPECT_FALSE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->opening_file(), dir / "a.dng") << "developed, not yet rendered";
  EXPECT_EQ(app->loaded_picture().load_step, "Rendering...");
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_FALSE(app->opening_file());
}

TEST_F(AppFrames, ADragSendsContextRendersOnlyWhileWorkingRendersAreSlow) {
  struct Case {
    std::chrono::milliseconds round_trip;
    std::size_t context_during, working_during;
  };
  for (const Case& c : {Case{std::chrono::milliseconds(250), 3, 0}, Case{std::chrono::milliseconds(40), 0, 3}}) {
    SCOPED_TRACE(c.round_trip.count());
    open_and_settle();
    h.press();
    std::size_t context = 0, working = 0;
    for (int i = 0; i < 3; ++i) {
      app->viewport_workers().last_round_trip = c.round_trip;
      edit_exposure();
      frame();
      for (auto& r : requests(0)) ++context, answer(0, *r);
      for (auto& r : requests(1)) ++working, answer(1, *r);
      frame();
    }
    EXPECT_EQ(context, c.context_during);
    EXPECT_EQ(working, c.working_during);
    h.release();
    frame();
    frame();
    auto after = requests(1);
    EXPECT_EQ(after.size(), 1u) << "the working render of the view's own level follows the release";
    for (auto& r : after) answer(1, *r);
    for (auto& r : requests(0)) answer(0, *r);
    frame();
  }
}

// A drag renders at the drag level, coarser than the view's own; the release asks for the
// view's own level, whose picture stays on screen.
TEST_F(AppFrames, ADragRendersCoarserAndTheReleaseAtTheViewsLevel) {
  open_and_settle(3000, 2000);
  for (int i = 0; i < 3; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    for (auto& r : requests(1)) answer(1, *r);
    frame();
  }
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  const std::uint32_t view_width = app->viewport_workers().viewport_picture->width;
  ASSERT_LT(view_width, 3000u) << "the fitted view needs a coarser level than the loaded one";

  h.press();
  frame();
  EXPECT_TRUE(requests(1).empty()) << "a press alone changes nothing";
  for (int i = 0; i < 3; ++i) {
    edit_exposure();
    frame();
    auto sent = requests(1);
    ASSERT_EQ(sent.size(), 1u) << "drag frame " << i;
    EXPECT_LT(sent[0]->input->width(), view_width) << "drag frame " << i;
    answer(1, *sent[0]);
    frame();
    EXPECT_LT(app->viewport_workers().viewport_picture->width, view_width) << "the drag's picture is shown";
    for (auto& r : requests(0)) answer(0, *r);
  }
  h.release();
  frame();
  auto after = requests(1);
  ASSERT_EQ(after.size(), 1u) << "the release asks for the view's own level";
  EXPECT_EQ(after[0]->input->width(), view_width);
  EXPECT_EQ(after[0]->id, app->look_state().generation);
  answer(1, *after[0]);
  frame();
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, view_width);
  for (int i = 0; i < 3; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    EXPECT_TRUE(requests(1).empty()) << "the released picture stays";
    frame();
  }
}

// Values that the render does not read while their module is switched off ask for no
// render, nor for a development; the same values with the module on do.
TEST_F(AppFrames, ASwitchedOffModulesValuesAskForNoRender) {
  namespace st = fs::stages;
  auto& look = [this]() -> settings::RenderDefaults& { return app->look_state().look; }();
  struct Case {
    const char* name;
    std::function<void(settings::RenderDefaults&)> edit;
    bool renders;
  };
  const std::vector<Case> cases = {
      {"grain amount, grain off",
       [](settings::RenderDefaults& l) { fs::find_settings<st::GrainSettings>(l.settings)->grain_amount += 0.5f; },
       false},
      {"halation, halation off",
       [](settings::RenderDefaults& l) {
         fs::find_settings<st::OpticalSettings>(l.settings)->halation.halation_amount += 0.5f;
       },
       false},
      {"sharpen amount, sharpen off",
       [](settings::RenderDefaults& l) { fs::find_settings<st::SharpenSettings>(l.settings)->amount += 0.1f; }, false},
      {"denoise strength, denoise off", [](settings::RenderDefaults& l) { l.params.denoise.strength -= 0.25f; },
       false},
      {"capture sharpening radius, sharpening off",
       [](settings::RenderDefaults& l) { l.params.capture_sharpen.radius += 0.1f; }, false},
      {"grain amount, grain on",
       [](settings::RenderDefaults& l) {
         auto* g = fs::find_settings<st::GrainSettings>(l.settings);
         g->enable_grain = true;
         g->grain_amount += 0.5f;
       },
       true},
      {"film format, optical off",
       [](settings::RenderDefaults& l) { fs::find_settings<st::OpticalSettings>(l.settings)->film_format_mm = 60.0f; },
       true},
      {"input EV", [](settings::RenderDefaults& l) { fs::find_settings<st::ExposureSettings>(l.settings)->input_ev += 1.0f; },
       true},
  };
  open_and_settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t loads_before = loads.size();
    const std::uint64_t generation = app->look_state().generation;
    c.edit(look);
    frame();
    frame();
    auto context = requests(0), working = requests(1);
    EXPECT_EQ(!context.empty() || !working.empty(), c.renders);
    for (auto& r : context) answer(0, *r);
    for (auto& r : working) answer(1, *r);
    EXPECT_EQ(app->look_state().generation > generation, c.renders);
    EXPECT_EQ(loads.size(), loads_before) << "nothing is developed again";
    // The next case starts from a settled picture.
    for (int i = 0; i < 10; ++i) {
      auto context = requests(0), working = requests(1);
      for (auto& r : context) answer(0, *r);
      for (auto& r : working) answer(1, *r);
      frame();
      if (context.empty() && working.empty() && !app->viewport_workers().context_worker.in_flight &&
          !app->viewport_workers().working_worker.in_flight)
        break;
    }
  }
}

TEST_F(AppFrames, OneRequestInFlightPerWorker) {
  open_and_settle();
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  edit_exposure();
  frame();
  auto context = requests(0);
  ASSERT_EQ(context.size(), 1u);
  frame();
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u) << "the working render follows a change made while nothing is held";
  for (int i = 0; i < 4; ++i) {
    edit_exposure();
    frame();
  }
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());

  answer(1, *working[0]);
  frame();
  frame();
  auto next = requests(1);
  ASSERT_EQ(next.size(), 1u) << "the newest look, once the running render delivered";
  EXPECT_EQ(next[0]->id, app->look_state().generation);
  EXPECT_TRUE(working[0]->cancel->load()) << "the earlier render's flag is set all the same";
  EXPECT_FALSE(next[0]->cancel->load());
  answer(0, *context[0]);
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  frame();
  EXPECT_EQ(requests(0).size(), 1u) << "the context render catches up with the look";
}

TEST_F(AppFrames, ResultsOfAnEarlierPictureAreDropped) {
  app->open_frame(dir / "a.dng");
  finish_load(0, 600, 400);
  frame();
  auto old_context = requests(0);
  auto old_working = requests(1);
  ASSERT_EQ(old_working.size(), 1u);

  app->open_frame(dir / "b.dng");
  frame();
  finish_load(1, 800, 400);
  frame();
  answer(0, *old_context[0]);
  answer(1, *old_working[0]);
  frame();
  EXPECT_FALSE(app->viewport_workers().viewport_picture) << "the first picture is never shown";
  frame();
  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u) << "the new picture's renders go once the workers are free";
  EXPECT_EQ(working[0]->input->width(), 800u);
  answer(1, *working[0]);
  answer(0, *context[0]);
  frame();
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, 800u)
      << "a context result no newer than the working one is not shown";
}

TEST_F(AppFrames, QuickOpensKeepOneLoadAndTheLatestWins) {
  app->open_frame(dir / "a.dng");
  app->open_frame(dir / "b.dng");
  app->open_frame(dir / "c.dng");
  frame();
  ASSERT_EQ(loads.size(), 1u) << "one decode at a time";
  EXPECT_TRUE(loads[0].cancel->load()) << "the running load is told to stop";
  EXPECT_EQ(app->loaded_picture().current_path, dir / "c.dng");
  EXPECT_TRUE(app->loaded_picture().load_in_flight());

  loads[0].messages.send(lm::Failed{std::string(imageload::kCancelled)});
  loads[0].messages.reset();  // its thread ends
  frame();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(std::get<FileLoad>(loads[1].job).path, dir / "c.dng") << "b was replaced before it started";
  EXPECT_FALSE(app->loaded_picture().open_error) << "the cancelled load's failure is not shown";
  EXPECT_FALSE(settings::Settings::load().last_file) << "remembered only once the load succeeds";
  finish_load(1, 60, 40);
  frame();
  EXPECT_EQ(settings::Settings::load().last_file, dir / "c.dng");
}

TEST_F(AppFrames, FailedLoads) {
  app->open_frame(dir / "bad.dng");
  loads[0].messages.send(lm::Failed{"the file is not a picture"});
  frame();
  EXPECT_THAT(err.str(), HasSubstr("ERROR: the file is not a picture\n"));
  EXPECT_EQ(app->loaded_picture().open_error, "the file is not a picture");
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  EXPECT_FALSE(settings::Settings::load().last_file) << "a file that failed is not reopened at the next start";

  app->open_frame(dir / "gone.dng");
  EXPECT_FALSE(app->loaded_picture().open_error);
  loads[1].messages.reset();  // the thread ended without a word
  frame();
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  EXPECT_EQ(app->loaded_picture().open_error, "the load ended without a result");

  open_and_settle();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  app->open_frame(dir / "bad.dng");
  loads.back().messages.send(lm::Failed{"truncated"});
  frame();
  EXPECT_FALSE(app->viewport_workers().viewport_picture) << "the earlier picture goes with the failed one";
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  edit_exposure();
  frame();
  frame();
  EXPECT_TRUE(requests(0).empty()) << "nothing of the earlier picture is rendered again";
  EXPECT_TRUE(requests(1).empty());
}

TEST_F(AppFrames, ACancelledChooserKeepsTheFolderAndThePicture) {
  open_and_settle();
  app->open_file(true);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].folder, dir.path());
  EXPECT_EQ(dialogs[0].file_name, "a.dng");
  EXPECT_EQ(app->loaded_picture().current_path, dir / "a.dng");
  EXPECT_EQ(app->loaded_picture().dialog_folder, dir.path());
  EXPECT_EQ(loads.size(), 1u);

  app->open_file(false);
  EXPECT_EQ(loads.size(), 2u) << "without asking: the current picture again";
  chosen = dir / "b.dng";
  app->open_file(true);
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(app->loaded_picture().current_path, dir / "b.dng");
}

TEST_F(AppFrames, ARefusedTextureKeepsThePictureOnScreen) {
  open_and_settle();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  const auto shown = app->viewport_workers().viewport_picture->tiles.at(0).texture;
  h.refuse_textures(true);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->tiles.at(0).texture, shown);
  h.refuse_textures(false);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  EXPECT_NE(app->viewport_workers().viewport_picture->tiles.at(0).texture, shown);
}

TEST_F(AppFrames, DevelopSettingsRedevelopOnceTheButtonIsUp) {
  open_and_settle();
  const auto decode = app->loaded_picture().decode;
  const auto generation = app->look_state().generation;
  const auto shown = app->viewport_workers().viewport_picture->tiles.at(0).texture;
  h.press();
  app->look_state().look.params.capture_sharpen.enabled = true;
  for (int i = 0; i < 3; ++i) {
    app->look_state().look.params.capture_sharpen.radius += 0.1f;
    frame();
  }
  EXPECT_EQ(loads.size(), 1u) << "nothing while the slider is held";
  EXPECT_TRUE(requests(1).empty()) << "the new picture brings its own renders";
  h.release();
  frame();
  ASSERT_EQ(loads.size(), 2u);
  const auto* again = std::get_if<Redevelop>(&loads[1].job);
  ASSERT_TRUE(again) << "the decoded picture is developed again, not read again";
  EXPECT_EQ(again->decode, decode);
  EXPECT_FLOAT_EQ(again->develop.sharpen.radius, 1.05f);

  app->view().fit = false;
  app->look_state().look.params.white_balance.temperature_k = 4000.0f;
  finish_load(1, 600, 400);
  frame();
  EXPECT_GT(app->look_state().generation, generation);
  EXPECT_FALSE(app->view().fit) << "the view stays";
  EXPECT_EQ(app->look_state().look.params.white_balance.temperature_k, 4000.0f) << "the live white balance stays";
  EXPECT_EQ(app->viewport_workers().viewport_picture->tiles.at(0).texture, shown)
      << "the picture stays until the new render";
  EXPECT_TRUE(requests(0).empty()) << "no context render for a picture developed in place";
  EXPECT_EQ(requests(1).size(), 1u);

  app->look_state().look.params.input.resolution_mode = settings::ResolutionMode::Half;
  frame();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<FileLoad>(loads[2].job)) << "a decode setting reads the file again";
}

TEST_F(AppFrames, AsShotWhiteBalance) {
  app->open_frame(dir / "a.dng");
  finish_load(0, 60, 40);
  frame();
  EXPECT_EQ(app->loaded_picture().as_shot.temperature_k, 5003.0f);
  EXPECT_EQ(app->loaded_picture().as_shot.tint, 16.0f);
  EXPECT_EQ(app->loaded_picture().as_shot.red, 1.0f);

  app->open_frame(dir / "b.dng");
  finish_load(1, 60, 40, std::array{2.0f, 1.0f, 1.6f});
  frame();
  EXPECT_NE(app->loaded_picture().as_shot.temperature_k, 5003.0f);
  EXPECT_EQ(app->look_state().look.params.white_balance.temperature_k, app->loaded_picture().as_shot.temperature_k)
      << "a new file takes it";
  EXPECT_TRUE(app->view().fit);
}

// A new file: the view fits, the crop is the whole frame again and a camera rendition
// that the file does not carry gives way to the film.
TEST_F(AppFrames, ANewFileStartsFromAFittedWholeFrame) {
  open_and_settle();
  app->view().fit = false;
  app->view().pan = {30.0f, -20.0f};
  app->look_state().look.params.crop = settings::CropRect{0.1f, 0.1f, 0.5f, 0.5f};
  app->look_state().look.params.input.display_mode = settings::DisplayMode::Graded;
  app->open_frame(dir / "b.dng");
  finish_load(loads.size() - 1, 300, 200);
  frame();
  EXPECT_TRUE(app->view().fit);
  EXPECT_EQ(app->view().pan, (kit::Vec2{}));
  EXPECT_FALSE(app->look_state().look.params.crop);
  EXPECT_FALSE(app->crop_edit().editing);
  EXPECT_EQ(app->look_state().look.params.input.display_mode, settings::DisplayMode::Film);
}

// Starting and ending a preset preview each change the look once, with the live settings
// untouched.
TEST_F(AppFrames, APreviewChangesTheLookOnceEachWay) {
  open_and_settle();
  const std::uint64_t before = app->look_state().generation;
  const std::uint64_t settings = app->look_state().settings_hash();
  app->preset_dock().hovered_preset = "Warm";
  frame();
  frame();
  EXPECT_EQ(app->look_state().generation, before + 1);
  EXPECT_EQ(app->look_state().settings_hash(), settings);
  app->preset_dock().hovered_preset.reset();
  frame();
  frame();
  EXPECT_EQ(app->look_state().generation, before + 2);
}

TEST_F(AppFrames, DroppedFiles) {
  struct Case {
    std::vector<stdfs::path> dropped;
    std::string error;
  };
  stdfs::create_directory(dir / "empty");
  for (const Case& c : {Case{{dir / "notes"},
                             "Unsupported file type: .unknown\n\nPlease drop a RAW image file "
                             "(DNG, NEF, CR2, ARW, etc.)"},
                        Case{{dir / "photo.Jpg"}, "Unsupported file type: .Jpg\n\n"},
                        Case{{dir / "empty"}, "No RAW files in " + (dir / "empty").string()}}) {
    h.ctx().deliver_dropped_files(c.dropped);
    frame();
    ASSERT_TRUE(app->loaded_picture().open_error);
    EXPECT_THAT(*app->loaded_picture().open_error, ::testing::StartsWith(c.error));
  }
  EXPECT_TRUE(loads.empty());
  h.ctx().deliver_dropped_files({dir / "one.png", dir / "two.nef", dir / "three.nef"});
  frame();
  ASSERT_EQ(loads.size(), 1u) << "the first of them alone";
  EXPECT_EQ(app->loaded_picture().current_path, dir / "one.png");
}

TEST_F(AppFrames, DropOverlayWhileFilesAreDraggedOver) {
  using Files = std::vector<kit::HoveredFile>;
  stdfs::create_directory(dir / "shoot");
  const kit::HoveredFile folder{dir / "shoot", "inode/directory"}, text{dir / "notes.txt", "text/plain"},
      raw{dir / "a.CR3", "image/x-canon-cr3"}, mixed_case{dir / "b.Jpg", "image/jpeg"},
      no_path{std::nullopt, "image/jpeg"};
  struct Case {
    Files hovered;
    std::string_view label;
  };
  for (const Case& c :
       {Case{{folder}, "Drop to open"}, Case{{text}, "Not a supported RAW file"}, Case{{text, raw}, "Drop to open"},
        Case{{mixed_case}, "Not a supported RAW file"}, Case{{no_path}, "Not a supported RAW file"}})
    EXPECT_EQ(drop_overlay_label(c.hovered), c.label) << c.hovered.size() << " files";

  // The window darkened whole, and the outline 20 points in from its edges.
  auto painted = [&] {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
  };
  const auto shade = kit::Color32::from_rgba_premultiplied(0, 0, 0, 180);
  const auto outline = kit::Color32::from_rgb(100, 150, 255);
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive()) << "nothing dragged, no overlay";
  h.ctx().set_hovered_files({text, raw});
  const auto with_files = painted();
  // The shade's edges lie on the window's, within half a point of anti-aliased fringe.
  // The ring's outer edge lies on its rectangle and its fringe reaches up to a point out
  // from it, so the outline is found within a point and a half of the rectangle.
  const kit::Rect dark = testing::bounds_of(with_files, shade), ring = testing::bounds_of(with_files, outline);
  for (const auto& [at, want] :
       {std::pair{dark.min.x, 0.0f}, {dark.min.y, 0.0f}, {dark.max.x, 800.0f}, {dark.max.y, 600.0f}})
    EXPECT_NEAR(at, want, 1.0f);
  for (const auto& [at, want] :
       {std::pair{ring.min.x, 20.0f}, {ring.min.y, 20.0f}, {ring.max.x, 780.0f}, {ring.max.y, 580.0f}})
    EXPECT_NEAR(at, want, 1.5f);
  EXPECT_TRUE(loads.empty()) << "hovering opens nothing";

  app->loaded_picture().open_error = "no such file";
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive()) << "the open-error card takes the frame";
  app->loaded_picture().open_error.reset();
  h.ctx().set_hovered_files({});
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive());
}

TEST(ViewportCards, TheOverwriteQuestion) {
  std::vector<presets::PresetEntry> entries(2);
  entries[0].stem = "warm";
  entries[0].preset.name = "Warm Evening";
  entries[0].preset.modules[presets::ModuleId::grain] = json::Value(json::Object{});
  entries[1].stem = "three";
  entries[1].preset.name = "Three";
  for (auto id : {presets::ModuleId::grain, presets::ModuleId::sharpen, presets::ModuleId::crop})
    entries[1].preset.modules[id] = json::Value(json::Object{});
  struct Case {
    std::string_view stem, title, count;
  };
  for (const Case& c :
       {Case{"warm", "Overwrite Warm Evening?", "Its 1 module are"},
        Case{"three", "Overwrite Three?", "Its 3 modules are"}, Case{"gone", "Overwrite gone?", "Its 0 modules are"}}) {
    const ViewportCard card = overwrite_card(entries, c.stem);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(
        card.body,
        fmt::format("{} replaced by this frame's values. Frames already carrying it keep what they have.", c.count));
    ASSERT_EQ(card.buttons.size(), 3u);
    EXPECT_EQ(card.buttons[0].label, "OVERWRITE");
    EXPECT_TRUE(card.buttons[0].primary);
    EXPECT_EQ(card.buttons[1].label, "Save As...");
    EXPECT_FALSE(card.buttons[1].primary);
    EXPECT_EQ(card.buttons[2].label, "Cancel");
  }
}

// Switching the viewport's zoom filter makes the shown picture again with the new
// filtering, without a change of the look.
TEST_F(AppFrames, TheZoomFilterRemakesTheShownPicture) {
  open_and_settle();
  for (const bool nearest : {true, false}) {
    app->look_state().look.further.viewing.zoom_nearest = nearest;
    frame();  // the switch is noticed after this frame's requests
    frame();
    auto sent = requests(1);
    ASSERT_EQ(sent.size(), 1u) << nearest;
    answer(1, *sent[0]);
    frame();
    const auto& made = h.textures();
    const auto shown = std::find_if(made.rbegin(), made.rend(),
                                    [](const kit::RecordedTexture& t) { return t.name.starts_with("display_image"); });
    ASSERT_NE(shown, made.rend());
    EXPECT_EQ(shown->options.magnification, nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear)
        << nearest;
  }
}

// The viewing setting's accent reaches every painter.
TEST_F(AppFrames, TheViewingAccentIsPublished) {
  for (const bool neutral : {true, false, true}) {
    app->look_state().look.further.viewing.neutral_accent = neutral;
    frame();
    EXPECT_EQ(sidebar::theme::NEUTRAL_ACCENT.load(), neutral);
  }
}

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
  const auto painted = [&] {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return testing::bounds_of(all, ground, app->viewport_rect().value());
  };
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

  // A cancelled dialog leaves neither the card nor a load behind.
  click(button.center());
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
  const auto card_shown = [&] {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return testing::bounds_of(all, ground, app->viewport_rect().value());
  };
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
}

TEST_F(AppFrames, LaunchValuesEditTheLoadedPicture) {
  app->set_launch_values({{sidebar::controls::control_from_key("input_ev").value(), 1.0f}});
  app->open_frame(dir / "a.jpg");  // a still: its own catalogue entry is scanned for a stored look
  frame();
  EXPECT_TRUE(app->launch_values_pending()) << "not before the picture has loaded";
  finish_load(0, 60, 40);
  // The values wait for the entry's scan, which runs on its own thread.
  for (int i = 0; i < 2000 && app->launch_values_pending(); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(app->launch_values_pending());
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev, 1.0f);
  // The user's own edit of that control holds while the sidebar draws frame after frame.
  fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev = 0.25f;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look_state().look.settings)->input_ev, 0.25f);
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
  push(ActionKind::OpenLicencePage);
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

// With the scopes shown, a drag asks only for what the view shows; once the button is up
// the scopes' whole-picture render follows the view's own render of the look.
TEST_F(WideAppFrames, TheScopesWaitForTheDragsEndAndTheViewsOwnRender) {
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
      for (auto& r : requests(1)) ++working, answer(1, *r);
      frame();
    }
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(working, 3u);
    edit_exposure();
    frame();
    auto last = requests(1);
    ASSERT_EQ(last.size(), 1u);
    h.release();
    frame();
    frame();
    EXPECT_TRUE(requests(0).empty()) << "the view's own render comes first";
    // The view's renders of the look (a change of level may ask for one more) come first.
    answer(1, *last[0]);
    std::vector<std::unique_ptr<fs::RenderRequest>> scopes;
    for (int i = 0; i < 6 && scopes.empty(); ++i) {
      app->viewport_workers().last_round_trip = round_trip;
      frame();
      scopes = requests(0);
      if (!scopes.empty()) EXPECT_EQ(app->viewport_workers().working_request_hash, app->look_hash());
      for (auto& r : requests(1)) answer(1, *r);
    }
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_TRUE(scopes[0]->scan_analysis);
    EXPECT_EQ(scopes[0]->id, app->look_state().generation);
    answer(0, *scopes[0]);
    frame();
    EXPECT_FALSE(app->viewport_workers().context_shown) << "the view keeps its own render";
  }
}

// The catalogue's trouble is said where the sheet would be: why there is none (locked by
// another program, say), or what opening it found over the sheet; nothing when all is well.
TEST_F(WideAppFrames, TheCatalogueStateTakesTheSheetsPlace) {
  app->sidebar().left_closed = false;
  const auto painted_frame = [&] {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
  };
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
      {22, 0, ActionKind::OpenLicencePage},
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
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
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
    app->sidebar().left_w = 300.0f + static_cast<float>(i);
    app->sidebar().changed = true;
    frame();
  }
  EXPECT_FALSE(saved_since_mark()) << "nothing while the button is held";
  h.release();
  frame();
  ASSERT_TRUE(saved_since_mark());
  EXPECT_EQ(settings::Settings::load().viewing.iso_border_percent, 8.0f);
  EXPECT_EQ(settings::Settings::load().sidebar.left_w, std::nullopt) << "the layout waits half a second more";
  mark_settings();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_FALSE(saved_since_mark()) << "the viewing options were written once";
  h.set_frame_time(0.5);
  frame();
  ASSERT_TRUE(saved_since_mark());
  EXPECT_EQ(settings::Settings::load().sidebar.left_w, 304.0f);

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

TEST_F(AppFrames, AFailedSaveIsTriedAgain) {
  frame();
  testing::write_text(dir / "blocked", "a file where the settings folder should be");
  testing::Environment moved{{{"TALVANE_SETTINGS", (dir / "blocked" / "settings.json").string()}}};
  app->look_state().look.further.viewing.fade = settings::FadeMode::Slow;
  frame();
  EXPECT_TRUE(app->preferences_save().at) << "still to be written";
  stdfs::remove(dir / "blocked");
  frame();
  EXPECT_FALSE(stdfs::exists(dir / "blocked")) << "not tried again at once";
  h.set_frame_time(0.6);
  frame();
  EXPECT_FALSE(app->preferences_save().at);
  EXPECT_EQ(settings::Settings::load().viewing.fade, settings::FadeMode::Slow);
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
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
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

// The window's loop draws a frame when input arrives or a frame asked for another; with
// the pointer held still after a click, only the frames asked for follow.
TEST_F(AppFrames, AClickWithThePointerHeldStillActsWithinTwoFrames) {
  open_and_settle();
  auto asked = [&] { return h.ctx().repaint_delay() == 0.0; };
  for (int i = 0; i < 100 && asked(); ++i) frame();
  ASSERT_FALSE(asked()) << "a settled window waits for input";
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
  for (int i = 0; i < 100 && asked(); ++i) frame();
  const float start = exposure();
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  for (auto& r : requests(0)) answer(0, *r);
  for (int i = 0; i < 100 && asked(); ++i) {
    frame();
    for (auto& r : requests(1)) answer(1, *r);
    for (auto& r : requests(0)) answer(0, *r);
  }
  ASSERT_FALSE(asked());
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

TEST_F(AppFrames, CropKeysAndTheEscapeChain) {
  open_and_settle();
  tap(kit::Key::C);
  ASSERT_TRUE(app->crop_edit().editing);
  EXPECT_TRUE(app->crop_edit().new_box) << "no crop yet: a new box is drawn";
  std::vector<settings::AspectPreset> presets;
  for (int i = 0; i < 6; ++i) {
    tap(kit::Key::A);
    presets.push_back(app->look_state().look.further.crop_ratio.aspect_preset);
  }
  using P = settings::AspectPreset;
  EXPECT_EQ(presets, (std::vector{P::Square, P::Ratio4x3, P::Ratio3x2, P::Ratio16x9, P::Ratio5x4, P::Free}));
  tap(kit::Key::V, {.ctrl = true});
  EXPECT_TRUE(app->look_state().look.further.crop_ratio.ratio_landscape) << "Ctrl+V does not flip the ratio";

  app->pickers().wb_eyedropper = true;
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->crop_edit().editing) << "the first Escape cancels the crop edit";
  EXPECT_TRUE(app->pickers().wb_eyedropper);
  EXPECT_FALSE(app->look_state().look.params.crop);
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->pickers().wb_eyedropper) << "the second switches the eyedropper off";

  // Drawing a box in the viewport and clicking commits it.
  tap(kit::Key::C);
  const kit::Vec2 from = on_picture({0.25f, 0.125f}), to = on_picture({0.75f, 0.6875f});
  h.move_pointer(from);
  frame();
  h.move_pointer(to);
  frame();
  click(to);
  EXPECT_FALSE(app->crop_edit().editing);
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, fraction_of(from).x, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->width, fraction_of(to).x - fraction_of(from).x, 1e-3f);
  EXPECT_TRUE(app->view().fit);
}

// C pressed with the pointer anywhere, then a drag across the picture: the box is the
// drag's, from its press to its release, and it stays there for Enter.
TEST_F(AppFrames, ANewCropBoxRunsFromThePressToTheRelease) {
  open_and_settle();
  h.move_pointer(on_picture({0.5f, 0.5f}));
  frame();
  tap(kit::Key::C);
  ASSERT_TRUE(app->crop_edit().new_box);
  const kit::Vec2 from = on_picture({0.2f, 0.25f}), to = on_picture({0.4f, 0.6f});
  drag(from, to);
  h.move_pointer(on_picture({0.9f, 0.9f}));
  frame();
  const ui::CropBox drawn{fraction_of(from).x, fraction_of(from).y, fraction_of(to).x - fraction_of(from).x,
                          fraction_of(to).y - fraction_of(from).y};
  const ui::CropBox& edit = app->crop_edit().edit;
  EXPECT_NEAR(edit.x, drawn.x, 1e-3f);
  EXPECT_NEAR(edit.y, drawn.y, 1e-3f);
  EXPECT_NEAR(edit.w, drawn.w, 1e-3f) << "moving the pointer after the release leaves the box";
  EXPECT_NEAR(edit.h, drawn.h, 1e-3f);
  tap(kit::Key::Enter);
  ASSERT_FALSE(app->crop_edit().editing);
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, drawn.x, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->y, drawn.y, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->width, drawn.w, 1e-3f);
  EXPECT_NEAR(app->look_state().look.params.crop->height, drawn.h, 1e-3f);
}

TEST_F(AppFrames, CropActionsAndHandleDrags) {
  open_and_settle();
  push(ActionKind::EditCrop);
  frame();
  ASSERT_TRUE(app->crop_edit().editing);
  EXPECT_EQ(app->crop_edit().edit, ui::kWholePicture) << "without a crop the edit starts as the whole picture";
  // Pressed about 4 points from the top-left corner, which follows the pointer.
  const kit::Vec2 to = on_picture({0.125f, 0.1f}), at = fraction_of(to);
  drag(on_picture({0.0f, 0.0f}) + kit::Vec2{3.0f, 3.0f}, to);
  EXPECT_NEAR(app->crop_edit().edit.x, at.x, 1e-4f);
  EXPECT_NEAR(app->crop_edit().edit.y, at.y, 1e-4f);
  EXPECT_NEAR(app->crop_edit().edit.w, 1.0f - at.x, 1e-4f) << "the right edge stays";
  push(ActionKind::EditCrop);
  frame();
  ASSERT_TRUE(app->look_state().look.params.crop);
  EXPECT_NEAR(app->look_state().look.params.crop->x, at.x, 1e-4f);

  push(ActionKind::EditCrop);
  frame();
  app->crop_edit().edit = {0.0f, 0.0f, 0.05f, 0.1f};
  push(ActionKind::CancelCrop);
  frame();
  ASSERT_TRUE(app->look_state().look.params.crop) << "cancelling puts the crop back";
  push(ActionKind::EditCrop);
  frame();
  app->crop_edit().edit = {0.0f, 0.0f, 0.05f, 0.1f};
  push(ActionKind::EditCrop);
  frame();
  EXPECT_FALSE(app->look_state().look.params.crop) << "committing a box under 1 % removes the crop";
}

TEST_F(AppFrames, WheelZoomRendersTheVisibleRegion) {
  open_and_settle();
  h.move_pointer({400.0f, 300.0f});
  frame();
  h.scroll({0.0f, 10.0f});
  frame();
  EXPECT_FALSE(app->view().fit);
  ASSERT_TRUE(app->visible_region());
  EXPECT_LT((*app->visible_region())[2], 1.0f) << "only part of the picture is in view";
  EXPECT_GT(*app->display_density(), 4.0f / 3.0f);
  h.scroll({0.0f, -40.0f});
  frame();
  EXPECT_TRUE(app->view().fit);
}

// The working level the zoom needs changes once the wheel rests: frames that scroll send
// no working render for it.
TEST_F(AppFrames, AWorkingLevelChangeWaitsForTheWheelToRest) {
  open_and_settle(4000, 3000);
  h.move_pointer({400.0f, 300.0f});
  frame();
  // Whatever the settling still asks for is answered first.
  for (int i = 0; i < 5; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    for (auto& r : requests(1)) answer(1, *r);
    frame();
  }
  ASSERT_FALSE(app->viewport_workers().working_worker.in_flight);
  ASSERT_TRUE(app->viewport_workers().working.level);
  const auto level_before = *app->viewport_workers().working.level;
  for (int i = 0; i < 3; ++i) {
    h.scroll({0.0f, 6.0f});
    frame();
    EXPECT_TRUE(requests(1).empty()) << "scrolling, frame " << i;
  }
  frame();
  const auto sent = requests(1);
  EXPECT_EQ(sent.size(), 1u) << "the wheel rests";
  ASSERT_TRUE(app->viewport_workers().working.level);
  EXPECT_NE(*app->viewport_workers().working.level, level_before) << "a finer level for the closer view";
}

TEST_F(AppFrames, WhiteBalanceEyedropper) {
  std::ostringstream out;
  app->set_picker_out(&out);
  open_and_settle();
  push(ActionKind::ToggleEyedropper);
  frame();
  ASSERT_TRUE(app->pickers().wb_eyedropper);
  app->look_state().look.params.white_balance.temperature_k = 3000.0f;
  click({400.0f, 300.0f});
  EXPECT_NE(out.str().find("[WB Picker] Sampled RAW RGB (linear): R=0.000, G=0.000, B=0.000\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("too dark"), std::string::npos);
  EXPECT_NE(app->look_state().look.params.white_balance.temperature_k, 3000.0f) << "set from neutral gains";
  EXPECT_FALSE(app->pickers().wb_pick) << "taken in the frame of the click";
  tap(kit::Key::Escape);
  EXPECT_FALSE(app->pickers().wb_eyedropper);
}

TEST_F(AppFrames, QualifierPickOnANewBand) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  push(ActionKind::AddBand, 0);
  frame();
  ASSERT_EQ(selective->bands.size(), 1u);
  ASSERT_TRUE(app->pickers().pick.active());
  tap(kit::Key::Escape);
  EXPECT_TRUE(selective->bands.empty()) << "cancelling before a sample removes the new band";
  EXPECT_FALSE(app->pickers().pick.active());

  push(ActionKind::AddBand, 0);
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  const kit::Vec2 middle = on_picture({0.5f, 0.5f});
  click(middle);
  ASSERT_TRUE(app->pickers().pick.request);
  EXPECT_FALSE(app->pickers().pick.request->widen);
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  auto working = requests(1);
  ASSERT_FALSE(working.empty());
  ASSERT_TRUE(working.back()->pick) << "the next working render carries the pick";
  EXPECT_NEAR(working.back()->pick->request.x, fraction_of(middle).x, 1e-3f);
  working.back()->pick->put({0.6f, 0.1f, 0.0f});
  frame();
  EXPECT_FALSE(app->pickers().pick.request);
  EXPECT_EQ(app->pickers().pick.added_kind, BandKind::None) << "a sampled band stays when the pick is cancelled";
  EXPECT_NEAR(selective->bands[0].qualifier.lightness.handles[1], 0.5f, 1e-4f) << "the plateau around L 0.6";
  tap(kit::Key::Delete);
  EXPECT_TRUE(app->pickers().pick.active()) << "a reset keeps the pick";
  EXPECT_EQ(selective->bands[0].qualifier.lightness.handles,
            fs::stages::default_selective_qualifier().lightness.handles);
  tap(kit::Key::Escape);
  ASSERT_EQ(selective->bands.size(), 1u) << "a band that took a sample stays";
}

// The band actions: a pick starts on a band, moves to another, ends on its own band's
// second press; an index past the bands does nothing; a band press while picking ends
// the pick and keeps what it sampled (and the band it added).
TEST_F(AppFrames, BandPicksStartMoveAndEnd) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->bands.resize(2);
  selective->bands[0].qualifier.opacity = 0.25f;
  struct Step {
    ActionKind kind;
    std::size_t band;
    bool active;
    std::size_t picked;
    const char* what;
  };
  const std::uint8_t sel = static_cast<std::uint8_t>(BandKind::Selective);
  for (const Step& s :
       {Step{ActionKind::PickBand, 0, true, 0, "starts"}, Step{ActionKind::PickBand, 1, true, 1, "moves"},
        Step{ActionKind::PickBand, 1, false, 1, "ends on the same band"},
        Step{ActionKind::PickBand, 7, false, 1, "past the bands"}}) {
    push(s.kind, sel, s.band);
    frame();
    EXPECT_EQ(app->pickers().pick.active(), s.active) << s.what;
    if (s.active) {
      EXPECT_EQ(app->pickers().pick.band, s.picked) << s.what;
    }
  }

  push(ActionKind::PickBand, sel, 0);
  frame();
  ASSERT_TRUE(app->pickers().pick.saved);
  EXPECT_EQ(app->pickers().pick.saved->opacity, 0.25f) << "the band's qualifier is kept to come back to";
  selective->bands[0].qualifier.opacity = 0.75f;  // as a sample would set it
  push(ActionKind::AddBand, sel);
  frame();
  EXPECT_FALSE(app->pickers().pick.active());
  EXPECT_EQ(selective->bands.size(), 2u) << "the press ends the pick and adds nothing";
  EXPECT_EQ(selective->bands[0].qualifier.opacity, 0.75f) << "what the pick sampled stays";

  push(ActionKind::AddBand, sel);
  frame();
  ASSERT_TRUE(app->pickers().pick.active());
  EXPECT_EQ(app->pickers().pick.band, 2u);
  push(ActionKind::AddBand, sel);
  frame();
  EXPECT_FALSE(app->pickers().pick.active());
  EXPECT_EQ(selective->bands.size(), 3u) << "the added band stays";
}

// A bake without a place to write says so; a second bake starts from nothing done, not
// from where the first one ended.
TEST_F(AppFrames, LutBakes) {
  app->look_state().look.further.lut_export.destination = settings::Destination::BesideImage;
  push(ActionKind::BakeLut);
  frame();
  EXPECT_FALSE(app->jobs().lut_job);
  EXPECT_THAT(err.str(), HasSubstr("[LUT] no image is loaded, so there is nowhere beside it\n"));

  open_and_settle();
  for (int bake = 0; bake < 2; ++bake) {
    push(ActionKind::BakeLut);
    frame();
    ASSERT_TRUE(app->jobs().lut_job) << bake;
    frame();
    ASSERT_TRUE(app->jobs().progress_bar) << bake;
    EXPECT_EQ(*app->jobs().progress_bar, 0.0f) << "bake " << bake << " has not moved yet";
    lut_senders.back().send(lut_bake::lut_event::Progress{0.5f});
    frame();
    EXPECT_NEAR(*app->jobs().progress_bar, 0.475f, 1e-6f);
    lut_senders.back().send(lut_bake::lut_event::Written{dir / "a.cube"});
    frame();
    EXPECT_FALSE(app->jobs().lut_job);
  }
  EXPECT_EQ(lut_folders.size(), 2u);
}

// The frame's list in push order: a kind past the last ends it; the project's pages; a
// module revealed on another tab.
TEST_F(AppFrames, TheActionListInPushOrder) {
  open_and_settle();
  push(ActionKind::OpenLicencePage);
  push(ActionKind::OpenProjectPage);
  app->actions().push_back({static_cast<ActionKind>(kActionKinds), 0, 0});
  push(ActionKind::Export);
  frame();
  ASSERT_EQ(opened_urls.size(), 2u);
  EXPECT_NE(opened_urls[0], opened_urls[1]);
  EXPECT_EQ(opened_urls[0].rfind(opened_urls[1], 0), 0u) << "the licence lies under the project's page";
  EXPECT_TRUE(exports.empty()) << "nothing after the unknown kind";
  EXPECT_TRUE(app->actions().empty());

  using settings::ModuleId;
  const sidebar::modules::TabDef* home = nullptr;
  for (const sidebar::modules::TabDef& tab : sidebar::modules::tab_table())
    for (const sidebar::modules::ModuleDef& def : tab.modules)
      if (def.id == ModuleId::crop) home = &tab;
  ASSERT_TRUE(home);
  app->sidebar().tab =
      static_cast<sidebar::Tab>(home->tab) == sidebar::Tab::App ? sidebar::Tab::Favs : sidebar::Tab::App;
  app->sidebar().visible[ModuleId::crop] = false;
  push(ActionKind::RevealModule, static_cast<std::uint8_t>(ModuleId::crop));
  frame();
  EXPECT_EQ(app->sidebar().tab, static_cast<sidebar::Tab>(home->tab));
  EXPECT_TRUE(app->sidebar().visible[ModuleId::crop]);
  EXPECT_EQ(app->sidebar().reveal_module, ModuleId::crop);
}

TEST_F(AppFrames, FolderAndStockSteps) {
  for (const char* name : {"a.nef", "b.nef", "c.jpg"}) testing::write_text(dir / name, "x");
  app->open_frame(dir / "b.nef");
  push(ActionKind::NextInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "a.nef") << "after the last raw file comes the first";
  push(ActionKind::PreviousInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "b.nef");
  app->open_frame(dir / "c.jpg");
  push(ActionKind::NextInFolder);
  frame();
  EXPECT_EQ(app->loaded_picture().current_path, dir / "c.jpg") << "a picture the sheet does not list stays";

  const auto films = sidebar::controls::stock_list(false);
  app->look_state().look.params.film_stock = std::string(films.back().id);
  push(ActionKind::NextFilmStock);
  frame();
  EXPECT_EQ(app->look_state().look.params.film_stock, films.front().id);
}

TEST_F(AppFrames, TheLaunchSelectionIsRatedInTheFrameTheScanCompletes) {
  app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{{0, 2, 7}, 3};
  show_and_scan({"a.nef", "b.nef", "c.nef"}, [&] {
    EXPECT_EQ(app->sheet_state().pending_sheet_action.has_value(), !app->sheet_state().sheet->scan_finished);
  });
  const auto& e = app->sheet_state().sheet->entries;
  EXPECT_EQ(e[0].rating, catalogue::Rating::Three);
  EXPECT_EQ(e[1].rating, catalogue::Rating::Unrated);
  EXPECT_EQ(e[2].rating, catalogue::Rating::Three);
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{0, 2}));
  app->sheet_state().writer->stop();  // what was queued is written
  for (std::size_t i : {0u, 2u}) {
    const auto stored = sheet::scan_file(*app->sheet_state().catalogue, e[i].path, i);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rating, catalogue::Rating::Three) << i;
  }
}

// A still (the sheet lists raw files only) has an entry of its own: it starts from its
// stored look, or from the defaults when it has none, and keeps its edits in the catalogue.
TEST_F(AppFrames, AStillStartsFromItsOwnLookOrTheDefaults) {
  stdfs::create_directories(dir / "stills");
  for (const char* name : {"a.png", "b.jpg"}) testing::write_text(dir / "stills" / name, std::string("still ") + name);
  const auto open = [&](const char* name) {
    app->open_frame(dir / "stills" / name);
    finish_load(loads.size() - 1, 600, 400);
    frame();
    for (int i = 0; i < 2000 && app->look_state().look_exchange.pending_path(); ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame();
  };
  open("a.png");
  const float start = exposure();
  edit_exposure();
  frame();
  ASSERT_TRUE(app->sheet_state().lone);
  EXPECT_TRUE(app->sheet_state().lone->entries.front().look) << "the edit is kept for the still";

  open("b.jpg");
  EXPECT_FLOAT_EQ(exposure(), start) << "a still without a stored look starts from the defaults";
  app->sheet_state().writer->stop();  // what was queued is written
  app->sheet_state().writer = std::make_unique<catalogue::CatalogueWriter>(app->sheet_state().catalogue);

  open("a.png");
  EXPECT_FLOAT_EQ(exposure(), start + 0.25f) << "reopened, the still has its own look again";
}

TEST_F(AppFrames, ALaunchSelectionWithoutAnActionOnlySelects) {
  app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{{1, 2}, main::kSheetSelectOnly};
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{1, 2}));
  for (const auto& e : app->sheet_state().sheet->entries) EXPECT_EQ(e.rating, catalogue::Rating::Unrated);
  EXPECT_FALSE(app->sheet_state().pending_sheet_action);
}

TEST_F(AppFrames, SheetLookActions) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  namespace act = sidebar::contact_sheet::action;
  auto& e = app->sheet_state().sheet->entries;
  const presets::Look look{{settings::ModuleId::exposure, json::Object::from_members({{"v", 2}})}};
  e[1].look = look;
  app->apply_sheet_action(act::CopyLook{1});
  EXPECT_EQ(app->sheet_state().look_clipboard, look);
  app->apply_sheet_action(act::PasteLook{{0, 2, 9}});
  EXPECT_EQ(e[0].look, look);
  EXPECT_EQ(e[2].look, look);
  app->apply_sheet_action(act::ClearLook{{0, 1}});
  EXPECT_FALSE(e[0].look);
  EXPECT_FALSE(e[1].look);
  EXPECT_EQ(e[2].look, look);
  app->apply_sheet_action(act::CopyLook{0});
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "an unedited entry empties the clipboard";

  app->apply_sheet_action(act::Export{{2, 0, 12}});
  ASSERT_TRUE(app->jobs().export_queue);
  EXPECT_EQ(app->jobs().export_queue->paths, (std::vector<stdfs::path>{e[0].path, e[2].path}));
  app->apply_sheet_action(act::Export{{1}});
  EXPECT_EQ(app->jobs().export_queue->total, 2u) << "a queue already waiting blocks another";
}

// The sheet's keys act on the selection's first entry (or the open picture's), and only
// while no tool holds the keys.
TEST_F(AppFrames, SheetKeysCopyPasteAndOpen) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  auto& e = app->sheet_state().sheet->entries;
  const presets::Look look{{settings::ModuleId::exposure, json::Object::from_members({{"v", 2}})}};
  e[2].look = look;
  const kit::Modifiers command{.ctrl = true};

  app->sheet_state().sheet_view.selection = {2, 0};
  app->pickers().wb_eyedropper = true;
  tap(kit::Key::C, command);
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "the armed eyedropper keeps the keys";
  app->pickers().wb_eyedropper = false;
  tap(kit::Key::C);
  EXPECT_FALSE(app->sheet_state().look_clipboard) << "C alone copies nothing";
  app->sheet_state().sheet_view.selection = {2};
  tap(kit::Key::C, command);
  EXPECT_EQ(app->sheet_state().look_clipboard, look);

  app->sheet_state().sheet_view.selection = {0, 1};
  tap(kit::Key::V, command);
  EXPECT_EQ(e[0].look, look);
  EXPECT_EQ(e[1].look, look);

  app->sheet_state().sheet_view.selection.clear();
  const std::size_t loads_before = loads.size();
  tap(kit::Key::Enter);
  EXPECT_EQ(loads.size(), loads_before) << "no selection and no open picture: no target";
  app->sheet_state().sheet_view.selection = {2, 1};
  tap(kit::Key::Enter);
  ASSERT_EQ(loads.size(), loads_before + 1);
  ASSERT_TRUE(app->loaded_picture().current_path);
  EXPECT_TRUE(sheet::same_path(*app->loaded_picture().current_path, e[1].path)) << "the selection's first entry opens";

  // From now on the open picture is the target, whatever is selected.
  e[0].look.reset();
  app->sheet_state().look_clipboard.reset();
  app->sheet_state().sheet_view.selection = {0};
  tap(kit::Key::C, command);
  EXPECT_EQ(app->sheet_state().look_clipboard, look) << "the open picture's (b) look, not the unedited a's";
}

TEST_F(AppFrames, TrashRelistsTheFolderAndReportsWhatStayed) {
  show_and_scan({"a.nef", "b.nef", "c.nef", "d.nef"});
  app->open_frame(dir / "pics" / "b.nef");
  refused_by_trash = "c.nef";
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1, 2, 3, 40}});
  EXPECT_EQ(trashed.size(), 3u) << "the index past the end is skipped";
  ASSERT_TRUE(app->sheet_state().sheet);
  std::vector<stdfs::path> listed;
  for (const auto& entry : app->sheet_state().sheet->entries) listed.push_back(entry.path.filename());
  EXPECT_EQ(listed, (std::vector<stdfs::path>{"a.nef", "c.nef"})) << "listed anew";
  EXPECT_FALSE(app->loaded_picture().current_path) << "the trashed open picture has no file any more";

  app->open_frame(dir / "pics" / "c.nef");
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1}});
  EXPECT_EQ(app->loaded_picture().current_path, dir / "pics" / "c.nef") << "a picture the trash refused stays open";
  EXPECT_TRUE(stdfs::exists(dir / "pics" / "c.nef"));
}

TEST_F(AppFrames, ATrashThatMovedNothingLeavesTheSheetAsItIs) {
  show_and_scan({"a.nef", "b.nef"});
  app->sheet_state().sheet_view.selection = {0, 1};
  refused_by_trash = "b.nef";
  app->apply_sheet_action(sidebar::contact_sheet::action::Trash{{1}});
  EXPECT_EQ(trashed.size(), 1u);
  ASSERT_TRUE(app->sheet_state().sheet);
  EXPECT_TRUE(app->sheet_state().sheet->scan_finished) << "not listed anew";
  EXPECT_TRUE(app->sheet_state().sheet->entries[1].scanned);
  EXPECT_EQ(app->sheet_state().sheet_view.selection, (std::set<std::size_t>{0, 1}));
}

TEST_F(AppFrames, ASheetExportWaitsForNoLoad) {
  show_and_scan({"a.nef", "b.nef"});
  app->open_frame(dir / "pics" / "a.nef");
  ASSERT_TRUE(app->loaded_picture().load_in_flight());
  app->apply_sheet_action(sidebar::contact_sheet::action::Export{{0, 1}});
  EXPECT_FALSE(app->jobs().export_queue) << "ignored while a picture loads";
  finish_load(loads.size() - 1, 60, 40);
  frame();
  ASSERT_FALSE(app->loaded_picture().load_in_flight());
  app->apply_sheet_action(sidebar::contact_sheet::action::Export{{0, 1}});
  ASSERT_TRUE(app->jobs().export_queue);
  EXPECT_EQ(app->jobs().export_queue->total, 2u);
}

// The launch's sheet actions that act on the drawn sheet: the menu opens on the first cell
// the panel drew, the lens list is only marked for counting, and a trash empties the
// selection whatever the trash did.
TEST_F(AppFrames, LaunchSheetActionsOnTheDrawnSheet) {
  struct Case {
    main::SheetAction action;
    std::vector<std::size_t> listed;
  };
  for (const Case& c : {Case{main::kSheetMenu, {2, 3}}, Case{main::kSheetLens, {1}}, Case{main::kSheetTrash, {3}}}) {
    SCOPED_TRACE(static_cast<int>(c.action));
    const stdfs::path folder = dir / "pics";
    stdfs::remove_all(folder);
    app->sheet_state().sheet_view = {};
    app->sheet_state().sheet_view.expanded = true;  // the sheet is drawn over the window
    refused_by_trash = "d.nef";
    app->sheet_state().pending_sheet_action = ContactSheetState::PendingSheetAction{c.listed, c.action};
    bool stale_seen = false;
    show_and_scan({"a.nef", "b.nef", "c.nef", "d.nef"}, [&] { stale_seen |= app->sheet_state().lens_list_stale; });
    EXPECT_FALSE(app->sheet_state().pending_sheet_action);
    EXPECT_FALSE(app->sheet_state().sheet_view.lens_menu) << "no launch action opens the lens menu";
    if (c.action == main::kSheetMenu) {
      ASSERT_TRUE(app->sheet_state().sheet_view.menu);
      ASSERT_FALSE(app->sheet_state().drawn_entries.empty());
      EXPECT_EQ(app->sheet_state().sheet_view.menu->first, 0u) << "the first drawn entry, not the first listed";
    }
    if (c.action == main::kSheetLens) {
      EXPECT_TRUE(stale_seen);
      frame();
      EXPECT_FALSE(app->sheet_state().lens_list_stale) << "the drawn sheet counted its lenses";
    }
    if (c.action == main::kSheetTrash) {
      EXPECT_TRUE(stdfs::exists(folder / "d.nef"));
      EXPECT_TRUE(app->sheet_state().sheet_view.selection.empty());
    } else {
      EXPECT_EQ(app->sheet_state().sheet_view.selection, std::set<std::size_t>(c.listed.begin(), c.listed.end()));
    }
  }
}

// `--progress` stages an export batch over the selection for a screenshot: n pictures
// (at least 2) with round((n - 1) p) of them done; without a selection only the toast.
TEST_F(AppFrames, StagedProgressStagesTheBatch) {
  show_and_scan({"a.nef", "b.nef", "c.nef"});
  app->jobs().staged_progress = 0.5f;
  struct Case {
    std::set<std::size_t> selection;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> total_done;
  };
  for (const Case& c : {Case{{0, 1, 2}, {{3, 1}}}, Case{{1}, {{2, 1}}}, Case{{}, std::nullopt}}) {
    app->jobs().export_queue.reset();
    app->sheet_state().sheet_view.selection = c.selection;
    frame();
    frame();  // a staged batch outlives the batch step of the next frame
    ASSERT_EQ(app->jobs().export_queue.has_value(), c.total_done.has_value()) << c.selection.size();
    if (c.total_done) {
      EXPECT_EQ(app->jobs().export_queue->total, c.total_done->first);
      EXPECT_EQ(app->jobs().export_queue->done, c.total_done->second);
      EXPECT_TRUE(app->jobs().export_queue->paths.empty()) << "nothing is exported";
      EXPECT_EQ(app->jobs().progress_bar, 0.5f);
    }
  }
  EXPECT_TRUE(exports.empty());
}

// The side columns' grip is the live `row_gap` wide.
TEST(ColumnPanels, TheGripFollowsTheRowGap) {
  EXPECT_EQ(column_panel_options(std::nullopt, 100.0f).grip, 8.0f) << "the design row_gap";
  sidebar::theme::Tokens t = sidebar::theme::Tokens::DESIGN;
  t.metric.row_gap = 12.0f;
  sidebar::theme::TOKENS.replace(t);
  const float grip = column_panel_options(std::nullopt, 100.0f).grip.value_or(0.0f);
  sidebar::theme::TOKENS.replace(sidebar::theme::Tokens::DESIGN);
  EXPECT_EQ(grip, 12.0f);
}

TEST_F(AppFrames, AStripDragEditsTheBandAndRendersAgain) {
  open_and_settle();
  auto* selective = fs::find_settings<fs::stages::SelectiveSettings>(app->look_state().look.settings);
  selective->enabled = true;
  selective->bands.emplace_back();
  sidebar::panel::show_module(app->sidebar(), settings::ModuleId::selective);
  std::vector<kit::DrawVertex> painted;
  for (int i = 0; i < 4; ++i) {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    painted.clear();
    for (const kit::DrawList& l : out.lists) painted.insert(painted.end(), l.vertices.begin(), l.vertices.end());
    for (auto& r : requests(0)) answer(0, *r);
    for (auto& r : requests(1)) answer(1, *r);
  }
  // The hue strip's ground: its first and last columns show hue 0 at no weight.
  const auto lch = sidebar::complex::strip_ground_lch(fs::Axis::Hue, 0.0f, 0.0f, 0.0f);
  const kit::Rect ground = testing::bounds_of(painted, sidebar::complex::lch_colour(lch[0], lch[1], lch[2]));
  ASSERT_TRUE(ground.is_positive()) << "the Selective card shows its band's hue strip";
  frame();
  requests(0);
  requests(1);

  // The plateau's middle (140°) dragged 30 points right, in whole points.
  const float x = std::floor(ground.min.x + 4.0f + 140.0f / 360.0f * (ground.width() - 8.0f));
  const float y = std::floor(ground.center().y);
  drag({x, y}, {x + 30.0f, y});
  const auto& hue = selective->bands[0].qualifier.hue->handles;
  EXPECT_NEAR(hue[1], 108.0f + 30.0f / (ground.width() - 8.0f) * 360.0f, 0.05f);
  EXPECT_NEAR(hue[2] - hue[1], 64.0f, 1e-3f);
  std::size_t rendered = requests(0).size() + requests(1).size();
  EXPECT_GT(rendered, 0u) << "the edit is rendered";
}

}  // namespace
}  // namespace talvane::app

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

TEST_F(PresetFrames, AnUnknownPresetApplyNameClosesTheWindowWithStatusTwo) {
  app->launch().preset_apply = "Warm,";
  frame();
  EXPECT_THAT(err.str(), HasSubstr("ERROR: --preset-apply: no preset named \n"));
  EXPECT_EQ(*app->exit_status(), 2);
  const auto commands = h.ctx().take_viewport_commands();
  EXPECT_NE(std::ranges::find(commands, kit::ViewportCommand::Close), commands.end());
  open_and_settle();
  EXPECT_FALSE(app->preset_dock().preset_panel.applied) << "nothing is applied once the window closes";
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
  push(ActionKind::SaveNeutralFilters);
  frame();
  // The report names the entry, the adjustments folded in and the values they gave.
  const std::string& paper = app->loaded_picture().paper_profile->info.stock;
  const std::string& film = app->loaded_picture().film_profile->info.stock;
  const auto before = film_simulation::lookup_neutral_filters(paper, "TH-KG3-L", film);
  EXPECT_THAT(err.str(), HasSubstr(fmt::format("Saved filter adjustments for {}/TH-KG3-L/{}: [+4.0, -2.0, +0.0] -> "
                                               "[{:.1f}, {:.1f}, {:.1f}] CC\n",
                                               paper, film, before[0] + 4.0f, before[1] - 2.0f, before[2])));
  EXPECT_THAT(err.str(), HasSubstr("New neutral filters: Y="));
  EXPECT_EQ(enlarger->dichroic_y, 0.0f);
  EXPECT_EQ(enlarger->dichroic_m, 0.0f);
  EXPECT_NE(testing::read_text(table), film_simulation::builtin_neutral_filter_table());
  EXPECT_EQ(std::distance(stdfs::directory_iterator(data), stdfs::directory_iterator()), 1) << "no temporary left";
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
