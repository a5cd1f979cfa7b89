// The application object's frames with fake workers and a fake loader: the tests play
// the threads' part by hand, so every request, result and load message is in view.
#include "app/app.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "film_simulation/stages/exposure_stage.hpp"
#include "settings/settings.hpp"
#include "support/environment.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/headless.hpp"

namespace talvane::app {
namespace {

namespace stdfs = std::filesystem;
namespace lm = imageload::load_message;
using ::testing::HasSubstr;

// The thread's ends of a worker's two channels. Nothing reads or answers them until a test does,
// so a render stays in flight for as long as the test wants.
struct FakeWorker {
  Receiver<fs::WorkerMsg> messages;
  Sender<fs::WorkerReply> results;
};

// What a loader thread would have been given. Resetting `messages` stands for the thread ending,
// with or without a last message.
struct FakeLoad {
  LoadJob job;
  imageload::ProgressSender messages;
  std::shared_ptr<const imageload::CancelFlag> cancel;
};

// Runs an App whose services record their arguments in the vectors below instead of starting
// threads. A test usually goes round in steps: change something, frame(), take the requests(),
// answer() them, and frame() again so that the app picks the results up. Worker 0 receives the
// context renders and worker 1 the working renders.
class AppFrames : public ::testing::Test {
 protected:
  AppFrames() {
    AppServices s;
    s.spawn_worker = [this](std::uint64_t, Sender<fs::WorkerReply> results, fs::RepaintRequest) {
      auto [sender, receiver] = channel<fs::WorkerMsg>();
      // The index in `workers` is the order of spawning; the id passed in is ignored.
      workers.push_back({std::move(receiver), std::move(results)});
      // A default-constructed thread is not joinable, so the handle has no running thread behind
      // it.
      return fs::WorkerHandle(std::move(sender), std::thread());
    };
    s.start_load = [this](LoadJob job, imageload::ProgressSender messages,
                          std::shared_ptr<const imageload::CancelFlag> cancel) {
      loads.push_back({std::move(job), std::move(messages), std::move(cancel)});
    };
    // The holder is dropped unfilled, so no update offer gets in the way of these tests.
    s.start_update_check = [](std::shared_ptr<updater::StatusHolder>) {};
    s.choose_picture = [this](const presets::OpenFileRequest& request) {
      dialogs.push_back(request);
      // An empty `chosen` plays the user cancelling the dialog.
      return presets::DialogAnswer(chosen);
    };
    s.spawn_export = [this](export_::ExportJob job) {
      exports.push_back(std::move(job));
      auto [sender, receiver] = channel<export_::ExportEvent>();
      // Keeping the sender holds the export open; a test ends it by sending a terminal event.
      export_senders.push_back(std::move(sender));
      return export_::ExportHandle{std::move(receiver), std::make_shared<export_::CancelFlag>(false)};
    };
    app = std::make_unique<App>(std::move(s), &err);
  }

  void frame() {
    h.run([&](kit::Context& ctx) { app->update(ctx); });
  }

  // The render requests a worker received since the last call.
  std::vector<std::unique_ptr<fs::RenderRequest>> requests(std::size_t worker) {
    std::vector<std::unique_ptr<fs::RenderRequest>> out;
    // Workers are spawned on demand, so asking for one that does not exist yet yields an empty
    // list instead of reading past the end.
    if (worker >= workers.size()) return out;
    for (;;) {
      auto [state, message] = workers[worker].messages.try_recv();
      // An empty channel and a closed one both end the collection.
      if (state != TryRecv::Value) return out;
      // Messages of other kinds are taken out and dropped here. Requests are moved to the caller,
      // so a later call sees only newer ones.
      if (auto* render = std::get_if<fs::worker_msg::Render>(&*message)) out.push_back(std::move(render->request));
    }
  }

  // Plays a finished render: an opaque white picture of the input's size under the request's id.
  // Because the size is carried over, the width of the picture on screen tells which render it
  // came from.
  void answer(std::size_t worker, const fs::RenderRequest& request) {
    fs::RenderResult result;
    const std::size_t w = request.input->width(), hgt = request.input->height();
    result.output = fs::FrameBytes{std::vector<std::uint8_t>(w * hgt * 4, 255), hgt, w};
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
    // A redevelop job hands back the decode it was given, so `gains` has no effect for such a job.
    if (auto* again = std::get_if<Redevelop>(&loads[i].job)) out.decode = again->decode;
    loads[i].messages.send(lm::Reading{});
    loads[i].messages.send(lm::Done{std::move(out)});
  }

  // Opens a picture and installs it, with its first two requests answered.
  void open_and_settle(std::uint32_t w = 600, std::uint32_t hgt = 400) {
    app->open_frame(dir / "a.dng");
    // The newest job is the one just started, so this also works when a test has opened pictures
    // before.
    finish_load(loads.size() - 1, w, hgt);
    frame();
    // The second round answers requests that were sent only after the first answers came in, which
    // leaves both workers idle for the test that follows.
    for (int i = 0; i < 2; ++i) {
      for (auto& r : requests(0)) answer(0, *r);
      for (auto& r : requests(1)) answer(1, *r);
      frame();
    }
  }

  // Adds to the value instead of setting it, so repeated calls keep changing the look and each one
  // calls for a new render.
  void edit_exposure() { fs::find_settings<fs::stages::ExposureSettings>(app->look.settings)->input_ev += 0.25f; }

  // The folder is declared before the environment because the settings path is built from it. That
  // path keeps the tests away from the user's own settings file.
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
  // Declared last and so destroyed first: the app holds a pointer to `err`, and its services
  // capture this fixture.
  std::unique_ptr<App> app;
};

// Follows one picture from opening to rest: no worker before it has loaded, then one request to
// each worker, the small picture on screen first and the full one after it.
TEST_F(AppFrames, OpeningSendsOneContextAndOneWorkingRequest) {
  frame();
  EXPECT_TRUE(workers.empty()) << "no worker before the first request";
  app->open_frame(dir / "a.dng");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(std::get<FileLoad>(loads[0].job).path, dir / "a.dng");
  frame();
  EXPECT_TRUE(app->load_in_flight());
  finish_load(0, 600, 400);
  frame();
  EXPECT_FALSE(app->load_in_flight());
  ASSERT_EQ(workers.size(), 2u);

  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(context.size(), 1u);
  ASSERT_EQ(working.size(), 1u);
  // The 600 pixel wide picture is halved for the context, hence 300, while the working render
  // takes it whole.
  EXPECT_EQ(context[0]->input->width(), 300u) << "the context renders at the preview level, 1/2";
  EXPECT_EQ(working[0]->input->width(), 600u);
  EXPECT_EQ(context[0]->id, app->generation);
  EXPECT_EQ(working[0]->id, app->generation);
  EXPECT_TRUE(context[0]->film_profile && context[0]->paper_profile);
  EXPECT_TRUE(working[0]->progress) << "the working render reports its stages";
  EXPECT_FALSE(context[0]->progress);

  // Both requests are still unanswered here, so idle frames must not send them a second time.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());
  answer(0, *context[0]);
  frame();
  ASSERT_TRUE(app->viewport_picture);
  EXPECT_EQ(app->viewport_picture->width, 300u) << "the context render is shown first";
  answer(1, *working[0]);
  frame();
  EXPECT_EQ(app->viewport_picture->width, 600u);
  EXPECT_FALSE(app->context_shown);
  // Now both are answered and the look is unchanged, so the app has to come to rest instead of
  // rendering again.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requests(0).empty()) << "the look has not changed";
  EXPECT_TRUE(requests(1).empty());
  EXPECT_FALSE(app->busy());
}

// Makes three edits with the button held, once with slow and once with fast working renders. Slow
// ones leave the drag to the context worker and owe one working render at the release; fast ones
// serve the drag themselves and owe nothing afterwards.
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
      // Set again before each edit, so that every step sees the case's value whatever the answers
      // in between have done to it.
      app->last_round_trip = c.round_trip;
      edit_exposure();
      frame();
      // The comma joins counting and answering into one loop body. Without the answer the worker
      // would stay busy and the next edit could send it nothing.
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
    EXPECT_EQ(after.size(), c.working_during == 0 ? 1u : 0u) << "the working render follows the release";
    // Leaves no request open, since the next case goes on with the same app and workers.
    for (auto& r : after) answer(1, *r);
    for (auto& r : requests(0)) answer(0, *r);
    frame();
  }
}

// Holds both renders back while four more edits arrive. The edits must not queue up: when a worker
// is free again it gets a single request for the latest look.
TEST_F(AppFrames, OneRequestInFlightPerWorker) {
  open_and_settle();
  app->last_round_trip = std::chrono::milliseconds(250);
  edit_exposure();
  frame();
  auto context = requests(0);
  ASSERT_EQ(context.size(), 1u);
  // With a slow round trip the context render goes out first and the working one a frame later.
  frame();
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u) << "the working render follows a change made while nothing is held";
  for (int i = 0; i < 4; ++i) {
    edit_exposure();
    frame();
  }
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());

  // Only the working render is answered, so the context worker is still busy when the next request
  // is checked.
  answer(1, *working[0]);
  frame();
  frame();
  auto next = requests(1);
  ASSERT_EQ(next.size(), 1u) << "the newest look, once the running render delivered";
  EXPECT_EQ(next[0]->id, app->generation);
  EXPECT_TRUE(working[0]->cancel->load()) << "the earlier render's flag is set all the same";
  EXPECT_FALSE(next[0]->cancel->load());
  // The context worker has been busy since the first edit. Its answer is for an old look, so one
  // new request has to follow.
  answer(0, *context[0]);
  app->last_round_trip = std::chrono::milliseconds(250);
  frame();
  EXPECT_EQ(requests(0).size(), 1u) << "the context render catches up with the look";
}

// Keeps the first picture's renders unanswered until the second picture has loaded. Their late
// results must free the workers without reaching the screen.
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
  // These answers carry the ids of the first picture, which is what marks them as out of date.
  answer(0, *old_context[0]);
  answer(1, *old_working[0]);
  frame();
  EXPECT_FALSE(app->viewport_picture) << "the first picture is never shown";
  frame();
  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u) << "the new picture's renders go once the workers are free";
  EXPECT_EQ(working[0]->input->width(), 800u);
  // The working result is sent before the context result and both wait for the same frame.
  // Whichever is read first, the full width of 800 has to stay on screen.
  answer(1, *working[0]);
  answer(0, *context[0]);
  frame();
  frame();
  ASSERT_TRUE(app->viewport_picture);
  EXPECT_EQ(app->viewport_picture->width, 800u) << "a context result no newer than the working one is not shown";
}

// Three opens in a row start only the first load. The path shown moves to the last one at once,
// but its load waits until the cancelled one has ended.
TEST_F(AppFrames, QuickOpensKeepOneLoadAndTheLatestWins) {
  app->open_frame(dir / "a.dng");
  app->open_frame(dir / "b.dng");
  app->open_frame(dir / "c.dng");
  frame();
  ASSERT_EQ(loads.size(), 1u) << "one decode at a time";
  EXPECT_TRUE(loads[0].cancel->load()) << "the running load is told to stop";
  EXPECT_EQ(app->current_path, dir / "c.dng");
  EXPECT_TRUE(app->load_in_flight());

  // A cancelled load reports a failure with a fixed text, which the app has to tell from a real
  // one.
  loads[0].messages.send(lm::Failed{std::string(imageload::kCancelled)});
  loads[0].messages.reset();  // its thread ends
  frame();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(std::get<FileLoad>(loads[1].job).path, dir / "c.dng") << "b was replaced before it started";
  EXPECT_FALSE(app->open_error) << "the cancelled load's failure is not shown";
  // Loads the settings from the file again, so this checks what was saved and not what the app
  // holds in memory.
  EXPECT_FALSE(settings::Settings::load().last_file) << "remembered only once the load succeeds";
  finish_load(1, 60, 40);
  frame();
  EXPECT_EQ(settings::Settings::load().last_file, dir / "c.dng");
}

// Covers three endings: a load that reports an error, one whose channel closes without a message,
// and one that fails while an earlier picture is on screen.
TEST_F(AppFrames, FailedLoads) {
  app->open_frame(dir / "bad.dng");
  loads[0].messages.send(lm::Failed{"the file is not a picture"});
  frame();
  EXPECT_THAT(err.str(), HasSubstr("ERROR: the file is not a picture\n"));
  EXPECT_EQ(app->open_error, "the file is not a picture");
  EXPECT_FALSE(app->load_in_flight());
  EXPECT_FALSE(settings::Settings::load().last_file) << "a file that failed is not reopened at the next start";

  app->open_frame(dir / "gone.dng");
  // Opening another file clears the error of the one before.
  EXPECT_FALSE(app->open_error);
  loads[1].messages.reset();  // the thread ended without a word
  frame();
  EXPECT_FALSE(app->load_in_flight());
  EXPECT_EQ(app->open_error, "the load ended without a result");

  open_and_settle();
  ASSERT_TRUE(app->viewport_picture);
  app->open_frame(dir / "bad.dng");
  loads.back().messages.send(lm::Failed{"truncated"});
  frame();
  EXPECT_FALSE(app->viewport_picture) << "the earlier picture goes with the failed one";
  // An edit after a slow round trip would call for both a context and a working render, so silence
  // from both workers shows that the old input is gone.
  app->last_round_trip = std::chrono::milliseconds(250);
  edit_exposure();
  frame();
  frame();
  EXPECT_TRUE(requests(0).empty()) << "nothing of the earlier picture is rendered again";
  EXPECT_TRUE(requests(1).empty());
}

// `chosen` is empty at first, so the first dialog counts as cancelled: it is asked once, and
// neither the path nor the number of loads changes.
TEST_F(AppFrames, ACancelledChooserKeepsTheFolderAndThePicture) {
  open_and_settle();
  app->open_file(true);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].folder, dir.path());
  EXPECT_EQ(dialogs[0].file_name, "a.dng");
  EXPECT_EQ(app->current_path, dir / "a.dng");
  EXPECT_EQ(app->dialog_folder, dir.path());
  EXPECT_EQ(loads.size(), 1u);

  // Passing false skips the dialog, which is why the count of dialogs stands at 2 and not 3 at the
  // end.
  app->open_file(false);
  EXPECT_EQ(loads.size(), 2u) << "without asking: the current picture again";
  chosen = dir / "b.dng";
  app->open_file(true);
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(app->current_path, dir / "b.dng");
}

// The texture's identity shows whether the picture was replaced: it stays the same while uploads
// are refused and changes after the next edit once they are allowed.
TEST_F(AppFrames, ARefusedTextureKeepsThePictureOnScreen) {
  open_and_settle();
  ASSERT_TRUE(app->viewport_picture);
  const auto shown = app->viewport_picture->tiles.at(0).texture;
  h.refuse_textures(true);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  ASSERT_TRUE(app->viewport_picture);
  EXPECT_EQ(app->viewport_picture->tiles.at(0).texture, shown);
  h.refuse_textures(false);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  EXPECT_NE(app->viewport_picture->tiles.at(0).texture, shown);
}

// A develop setting changed during a drag starts one load at the release, and the result replaces
// the picture in place. View, white balance and the texture on screen stay until the new render
// arrives.
TEST_F(AppFrames, DevelopSettingsRedevelopOnceTheButtonIsUp) {
  open_and_settle();
  const auto decode = app->decode;
  const auto generation = app->generation;
  const auto shown = app->viewport_picture->tiles.at(0).texture;
  h.press();
  for (int i = 0; i < 3; ++i) {
    // Three steps of 0.1 add 0.3 to the radius, and the job sent at the release must carry the
    // sum, 1.05, not an intermediate value.
    app->look.params.capture_sharpen.radius += 0.1f;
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

  // Changed while the redevelop is under way, so that its arrival would show if it reset them as
  // opening a new file does.
  app->fit = false;
  app->look.params.white_balance.temperature_k = 4000.0f;
  finish_load(1, 600, 400);
  frame();
  EXPECT_GT(app->generation, generation);
  EXPECT_FALSE(app->fit) << "the view stays";
  EXPECT_EQ(app->look.params.white_balance.temperature_k, 4000.0f) << "the live white balance stays";
  EXPECT_EQ(app->viewport_picture->tiles.at(0).texture, shown) << "the picture stays until the new render";
  EXPECT_TRUE(requests(0).empty()) << "no context render for a picture developed in place";
  EXPECT_EQ(requests(1).size(), 1u);

  app->look.params.input.resolution_mode = settings::ResolutionMode::Half;
  frame();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<FileLoad>(loads[2].job)) << "a decode setting reads the file again";
}

// The first picture has no gains, so the fallback of 5003 K and tint 16 applies. The second brings
// gains, and both the as-shot value and the look follow them.
TEST_F(AppFrames, AsShotWhiteBalance) {
  app->open_frame(dir / "a.dng");
  finish_load(0, 60, 40);
  frame();
  EXPECT_EQ(app->as_shot.temperature_k, 5003.0f);
  EXPECT_EQ(app->as_shot.tint, 16.0f);
  EXPECT_EQ(app->as_shot.red, 1.0f);

  app->open_frame(dir / "b.dng");
  finish_load(1, 60, 40, std::array{2.0f, 1.0f, 1.6f});
  frame();
  EXPECT_NE(app->as_shot.temperature_k, 5003.0f);
  EXPECT_EQ(app->look.params.white_balance.temperature_k, app->as_shot.temperature_k) << "a new file takes it";
  EXPECT_TRUE(app->fit);
}

TEST_F(AppFrames, DroppedFiles) {
  struct Case {
    std::vector<stdfs::path> dropped;
    std::string error;
  };
  // This folder has to exist to be searched as one. "notes" is not created, so it is judged as a
  // file without an extension.
  stdfs::create_directory(dir / "empty");
  for (const Case& c : {Case{{dir / "notes"}, "Unsupported file type: .unknown\n\nPlease drop a RAW image file "
                                              "(DNG, NEF, CR2, ARW, etc.)"},
                        Case{{dir / "photo.Jpg"}, "Unsupported file type: .Jpg\n\n"},
                        Case{{dir / "empty"}, "No RAW files in " + (dir / "empty").string()}}) {
    h.ctx().deliver_dropped_files(c.dropped);
    frame();
    ASSERT_TRUE(app->open_error);
    // Compares the beginning only, so the cases need not repeat the advice at the end of the
    // message.
    EXPECT_THAT(*app->open_error, ::testing::StartsWith(c.error));
  }
  EXPECT_TRUE(loads.empty());
  h.ctx().deliver_dropped_files({dir / "one.png", dir / "two.nef", dir / "three.nef"});
  frame();
  ASSERT_EQ(loads.size(), 1u) << "the first of them alone";
  EXPECT_EQ(app->current_path, dir / "one.png");
}

// A job whose channel closes without a terminal event must still end, as a failure, or its handle
// and progress bar would stay for good. Checked for an export and for a LUT bake.
TEST_F(AppFrames, JobsEndWithOneTerminalEvent) {
  auto [sender, receiver] = channel<export_::ExportEvent>();
  // The handle is put in place directly, so no export service is involved. Its cancel flag is null
  // because nothing here cancels.
  app->export_job = export_::ExportHandle{std::move(receiver), nullptr};
  sender.send(export_::export_event::Stage{1, 2});
  h.set_frame_time(0.05);
  frame();
  ASSERT_TRUE(app->progress_bar);
  const float first = *app->progress_bar;
  EXPECT_GT(first, 0.0f);
  EXPECT_LE(first, 0.7f);
  sender.reset();  // the job's thread went without a word
  frame();
  EXPECT_FALSE(app->export_job);
  EXPECT_FALSE(app->progress_bar);
  EXPECT_THAT(err.str(), HasSubstr("[Export] failed: the export ended without a result"));
  EXPECT_EQ(app->export_fade, 0.0f) << "a failed export leaves no fade";

  auto [lut_sender, lut_receiver] = channel<lut_bake::LutEvent>();
  app->lut_job = lut_bake::LutBakeHandle{std::move(lut_receiver), nullptr};
  lut_sender.reset();
  frame();
  EXPECT_FALSE(app->lut_job);
  EXPECT_THAT(err.str(), HasSubstr("[LUT] failed: the bake ended without a result"));
}

// Runs a batch of two in which the first export fails and the second succeeds, and checks the bar
// after each frame.
TEST_F(AppFrames, ABatchExportsOnePictureAtATimeAndItsBarNeverMovesBack) {
  open_and_settle();
  app->export_queue = ExportQueue{{dir / "a.dng", dir / "b.dng"}, 2, 0};
  // Kept across both pictures, so a bar that started again from zero for the second one would fail
  // the comparison in `watch`.
  float last = 0.0f;
  auto watch = [&] {
    frame();
    if (app->progress_bar) {
      EXPECT_GE(*app->progress_bar, last);
      last = *app->progress_bar;
    }
  };
  watch();
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_EQ(exports[0].source, dir / "a.dng");
  export_senders[0].send(export_::export_event::Stage{2, 2});
  watch();
  export_senders[0].send(export_::export_event::Failed{"disk full"});
  watch();
  EXPECT_TRUE(app->progress_bar) << "the bar stays between the pictures";
  // The failure is handled in one frame and the next export starts in the following one, hence the
  // extra frame.
  watch();
  ASSERT_EQ(exports.size(), 2u) << "a failed picture still moves the batch on";
  EXPECT_EQ(app->batch.done, 1u);
  export_senders[1].send(export_::export_event::Written{dir / "zvk_exported" / "b.png"});
  watch();
  EXPECT_FALSE(app->export_queue);
  EXPECT_FALSE(app->progress_bar);
  EXPECT_GT(app->export_fade, 0.9f) << "an export that ended well fades out";
}

// The launch values wait for the picture to load and are then applied once, which the cleared flag
// records.
TEST_F(AppFrames, LaunchValuesEditTheLoadedPicture) {
  app->launch_values = {{sidebar::controls::control_from_key("input_ev").value(), 1.0f}};
  app->launch_values_pending = true;
  app->open_frame(dir / "a.jpg");  // never listed by the sheet, so no stored look comes
  frame();
  EXPECT_TRUE(app->launch_values_pending) << "not before the picture has loaded";
  finish_load(0, 60, 40);
  frame();
  EXPECT_FALSE(app->launch_values_pending);
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look.settings)->input_ev, 1.0f);
  // The user's own edit of that control holds while the sidebar draws frame after frame.
  fs::find_settings<fs::stages::ExposureSettings>(app->look.settings)->input_ev = 0.25f;
  // If the launch values were applied again, these frames would put the exposure back from 0.25 to
  // 1.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(fs::find_settings<fs::stages::ExposureSettings>(app->look.settings)->input_ev, 0.25f);
}

TEST_F(AppFrames, TheSidebarLayoutIsSavedOnceTheButtonIsUp) {
  frame();
  // Reads the settings file anew on each call, so it sees what the app has written and not its
  // state in memory.
  const auto saved = [&] {
    const auto s = settings::Settings::load();
    return s.sidebar.tab;
  };
  app->sidebar.tab = sidebar::Tab::Film;
  app->sidebar.changed = true;
  h.press();
  frame();
  EXPECT_TRUE(app->sidebar.changed) << "not while a button is held";
  h.release();
  frame();
  EXPECT_FALSE(app->sidebar.changed);
  EXPECT_EQ(saved(), sidebar::Tab::Film);
}

}  // namespace
}  // namespace talvane::app
