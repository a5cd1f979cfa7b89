#pragma once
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
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/print/neutral_filters.hpp"
#include "film_simulation/render/render.hpp"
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

// The fixtures are one type in every test file that uses them (a suite spans files).
namespace talvane::app {

namespace stdfs = std::filesystem;
namespace lm = imageload::load_message;
using ::testing::HasSubstr;

struct FakeWorker {
  Receiver<fs::WorkerMsg> messages;
  Sender<fs::WorkerReply> results;
  // The pipeline whose caches the window was told of; a test that renders a request
  // through it fills them as the worker's own render would.
  std::unique_ptr<fs::Pipeline> pipeline;
};

struct FakeLoad {
  LoadJob job;
  imageload::ProgressSender messages;
  std::shared_ptr<const imageload::CancelFlag> cancel;
};

// The window's clock, held for a fixture's life at the frames' own time: what the window
// times (a fade, the toast's delay, a render's round trip) lasts as many frames as it
// takes, however slowly or quickly they run.
class HeldClock {
 public:
  HeldClock() { Clock::hold(origin_); }
  ~HeldClock() { Clock::let_go(); }
  void at(double seconds) {
    Clock::hold(origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  }

 private:
  Clock::time_point origin_ = std::chrono::steady_clock::now();
};

class AppFrames : public ::testing::Test {
 protected:
  explicit AppFrames(kit::Vec2 screen = {800.0f, 600.0f}) : h(screen) {
    AppServices s;
    s.spawn_worker = [this](std::uint64_t entries, Sender<fs::WorkerReply> results, fs::RepaintRequest) {
      auto [sender, receiver] = channel<fs::WorkerMsg>();
      std::unique_ptr<fs::Pipeline> pipeline(new fs::Pipeline(fs::create_pipeline(entries)));
      auto caches = pipeline->output_caches;
      workers.push_back({std::move(receiver), std::move(results), std::move(pipeline)});
      return SpawnedWorker{fs::WorkerHandle(std::move(sender), std::thread()), std::move(caches)};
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
  // A filter save puts its table in use for the whole process.
  ~AppFrames() override {
    app.reset();
    fs::use_builtin_neutral_filters();
  }

  // Frames until `done` holds, each followed by `each` and, while not done, a pause for the
  // window's threads (a scan, the catalogue); whether it holds within a cap that only a
  // hang reaches.
  bool frames_until(
      const std::function<bool()>& done, const std::function<void()>& each = [] {}) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      frame();
      each();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  // Frames, with every render asked for answered, for as long as the window asks for the
  // next one at once (while the picture's own catalogue scan runs on its thread, every
  // frame does); whether it stopped asking within a cap that only a hang reaches.
  bool settle() {
    return frames_until([&] { return h.ctx().repaint_delay() != 0.0; },
                        [&] {
                          for (auto& r : requests(1)) answer(1, *r);
                          for (auto& r : requests(0)) answer(0, *r);
                        });
  }

  // Shows a folder of `names` (each file different) and runs frames until its scan is
  // complete; `each` runs after every frame.
  void show_and_scan(
      const std::vector<std::string>& names, const std::function<void()>& each = [] {}) {
    stdfs::create_directories(dir / "pics");
    for (const std::string& n : names) testing::write_text(dir / "pics" / n, "picture " + n);
    app->sheet_state().show_folder(dir / "pics");
    ASSERT_TRUE(app->sheet_state().sheet);
    ASSERT_TRUE(frames_until([&] { return app->sheet_state().sheet->scan_finished; }, each));
  }

  kit::FrameOutput frame() {
    return h.run([&](kit::Context& ctx) {
      clock.at(ctx.time());
      app->update(ctx);
    });
  }

  // A frame, and the vertices it painted in every list.
  std::vector<kit::DrawVertex> painted_frame() {
    const kit::FrameOutput out = h.run([&](kit::Context& ctx) { app->update(ctx); });
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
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
    result.finished_at = Clock::now();
    workers[worker].results.send(std::move(result));
  }

  // Answers with the request rendered through the worker's pipeline.
  void render_and_answer(std::size_t worker, const fs::RenderRequest& request) {
    auto bytes = fs::render_snapshot_bytes(*workers[worker].pipeline, request, request.film_profile,
                                           request.paper_profile, *fs::worker_filter_spectra(),
                                           std::make_shared<fs::BufferPool>());
    ASSERT_TRUE(bytes) << bytes.error();
    fs::RenderResult result;
    result.output = std::move(*bytes);
    result.id = request.id;
    result.finished_at = Clock::now();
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

  // Answers every request of both workers, then draws a frame; `rounds` times.
  void answer_rounds(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      for (auto& r : requests(0)) answer(0, *r);
      for (auto& r : requests(1)) answer(1, *r);
      frame();
    }
  }

  // Opens a picture and installs it, with its first two requests answered.
  void open_and_settle(std::uint32_t w = 600, std::uint32_t hgt = 400) {
    app->open_frame(dir / "a.dng");
    finish_load(loads.size() - 1, w, hgt);
    frame();
    answer_rounds(2);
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

  HeldClock clock;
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

}  // namespace talvane::app
