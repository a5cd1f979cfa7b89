// The window's frames: opening and loading pictures, the render requests, drops, the
// viewport's overlays and the zoom filter.
#include "app/app_frames.hpp"

#include "ui/kit/frame_damage.hpp"

namespace talvane::app {
namespace {

// Follows one picture from the open to the settled window. Worker 0 takes the context renders and
// worker 1 the working renders. requests() hands over what a worker was sent since the last call,
// so an empty result further down means that nothing new has gone out.
TEST_F(AppFrames, OpeningSendsOneContextAndOneWorkingRequest) {
  frame();
  EXPECT_TRUE(workers.empty()) << "no worker before the first request";
  // The load starts inside open_frame, before another frame is drawn, so the check of loads needs
  // no frame() first.
  app->open_frame(dir / "a.dng");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(std::get<FileLoad>(loads[0].job).path, dir / "a.dng");
  frame();
  EXPECT_TRUE(app->loaded_picture().load_in_flight());
  finish_load(0, 600, 400);
  frame();
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  // Both workers are indexed from here on, so the test has to stop if either is missing.
  ASSERT_EQ(workers.size(), 2u);

  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(context.size(), 1u);
  ASSERT_EQ(working.size(), 1u);
  EXPECT_EQ(context[0]->input->width(), 300u) << "the context renders at the preview level, 1/2";
  EXPECT_EQ(working[0]->input->width(), 600u);
  // The id is the look's generation at the time of sending. Both requests carry the same one, so
  // their answers belong to the same look.
  EXPECT_EQ(context[0]->id, app->look_state().generation);
  EXPECT_EQ(working[0]->id, app->look_state().generation);
  EXPECT_TRUE(context[0]->film_profile && context[0]->paper_profile);
  EXPECT_TRUE(working[0]->progress) << "the working render reports its stages";
  EXPECT_FALSE(context[0]->progress);

  // Neither request is answered yet. Frames drawn in the meantime must not send the same look a
  // second time.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());
  // The order of the two answers matters: the context render's 300 pixels stand in until the
  // working render's 600 replace them. With the working render in first, a context result of the
  // same look would not be shown.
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
  // The levels are checked by comparison, drag level below view level below 3000, because the
  // view's own level depends on the size of the viewport.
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
  // Context renders may still go out here and are answered. The working worker must stay idle, or
  // the same look would be rendered twice at the same level.
  for (int i = 0; i < 3; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    EXPECT_TRUE(requests(1).empty());
    frame();
  }
}

// The viewport shows the opening state from the open until the first render is on
// screen, the time between the development and that render included.
TEST_F(AppFrames, TheOpeningStateLastsUntilTheFirstPicture) {
  // opening_file() is an optional path. It has no value in the empty window and once a picture is
  // shown, and holds the opened path in between.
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
  // The working render alone is answered. One picture on screen ends the opening state, even while
  // the context worker still owes its answer.
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_FALSE(app->opening_file());
}

// The last round trip of a working render decides which worker serves a drag. At 250 ms, three
// edits give three context renders and no working render; at 40 ms it is the other way round. The
// switch lies somewhere between the two, and the test does not pin it down.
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
      // Set again on each pass, so that the frame after the edit decides by this value and not by
      // one left behind by the answers before it.
      app->viewport_workers().last_round_trip = c.round_trip;
      edit_exposure();
      frame();
      // Each request is answered as it is counted, which frees its worker for the next edit. Left
      // unanswered, the first one would hold back the others and the count would stop at 1.
      for (auto& r : requests(0)) ++context, answer(0, *r);
      for (auto& r : requests(1)) ++working, answer(1, *r);
      frame();
    }
    EXPECT_EQ(context, c.context_during);
    EXPECT_EQ(working, c.working_during);
    h.release();
    frame();
    frame();
    // One working render is due in both cases: after the slow drag, which had none at all, and
    // after the fast one, which had three.
    auto after = requests(1);
    EXPECT_EQ(after.size(), 1u) << "the working render of the view's own level follows the release";
    // Both workers are answered so that the second case does not start with a request of the first
    // still out.
    for (auto& r : after) answer(1, *r);
    for (auto& r : requests(0)) answer(0, *r);
    frame();
  }
}

// A drag renders at the drag level, coarser than the view's own; the release asks for the
// view's own level, whose picture stays on screen.
TEST_F(AppFrames, ADragRendersCoarserAndTheReleaseAtTheViewsLevel) {
  open_and_settle(3000, 2000);
  // The first picture of a large file comes from the drag level. These rounds let the view's own
  // level replace it, so that view_width below is the finer width and can serve as the yardstick
  // for the drag.
  answer_rounds(3);
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  const std::uint32_t view_width = app->viewport_workers().viewport_picture->width;
  ASSERT_LT(view_width, 3000u) << "the fitted view needs a coarser level than the loaded one";

  h.press();
  frame();
  EXPECT_TRUE(requests(1).empty()) << "a press alone changes nothing";
  // Each edit's render is answered and shown before the next edit. The worker is therefore free
  // each time, and one request per edit is the right count.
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
  // Context renders are answered as they come, so that what is tested is the working worker: it
  // must not be asked again for a look and level already on screen.
  for (int i = 0; i < 3; ++i) {
    for (auto& r : requests(0)) answer(0, *r);
    EXPECT_TRUE(requests(1).empty()) << "the released picture stays";
    frame();
  }
}

// A drag's preview still on its way at the release is given up: its worker is told to
// stop it and the release's full-quality render goes at once, before any other render;
// should the preview still come back, it is dropped unseen.
TEST_F(AppFrames, AReleaseGivesUpTheDragsPreviewInFlight) {
  // A worker told to stop may already have finished, so its result can still arrive, or it may
  // send nothing. Both endings have to leave the window showing the release's render and free for
  // the next edit.
  for (const bool preview_answers : {true, false}) {
    SCOPED_TRACE(preview_answers ? "the preview comes back" : "the preview stops unanswered");
    open_and_settle(3000, 2000);
    answer_rounds(3);
    ASSERT_TRUE(app->viewport_workers().viewport_picture);
    const std::uint32_t view_width = app->viewport_workers().viewport_picture->width;
    h.press();
    frame();
    edit_exposure();
    frame();
    // The request is taken but not answered, so the preview is still in flight when the button
    // goes up.
    auto preview = requests(1);
    ASSERT_EQ(preview.size(), 1u);
    ASSERT_LT(preview[0]->input->width(), view_width);
    h.release();
    frame();
    // The flag is shared between the window and the request, so the test can see through its own
    // copy of the request that the window has set it.
    EXPECT_TRUE(preview[0]->cancel->load()) << "the preview is stopped";
    auto full = requests(1);
    ASSERT_EQ(full.size(), 1u) << "the release's render goes without waiting for the preview";
    EXPECT_EQ(full[0]->input->width(), view_width);
    EXPECT_EQ(full[0]->id, app->look_state().generation);
    EXPECT_TRUE(requests(0).empty()) << "no other render beside it";
    if (preview_answers) {
      // The given-up preview answers while the full render is still out. It must neither replace
      // the picture nor clear in_flight, or the window would take the worker for free and send the
      // same look again.
      answer(1, *preview[0]);
      frame();
      EXPECT_EQ(app->viewport_workers().viewport_picture->width, view_width) << "the preview is not shown";
      EXPECT_TRUE(app->viewport_workers().working_worker.in_flight) << "the release's render is still awaited";
      EXPECT_TRUE(requests(1).empty());
    }
    answer(1, *full[0]);
    frame();
    EXPECT_FALSE(app->viewport_workers().working_worker.in_flight);
    EXPECT_EQ(app->viewport_workers().viewport_picture->width, view_width);
    // The width was the same before the drag, so it cannot tell the new picture from the old one.
    // The generation shows that the picture belongs to the edited look.
    EXPECT_EQ(app->viewport_workers().shown_generation, app->look_state().generation);
    // One more edit tests the bookkeeping. If the preview were still counted as outstanding, this
    // edit would get no request, since an ordinary request waits for the one before it.
    edit_exposure();
    frame();
    auto next = requests(1);
    ASSERT_EQ(next.size(), 1u) << "nothing is left waiting";
    answer(1, *next[0]);
    frame();
  }
}

// A picture much larger than the fitted view renders at the view's own size, not at the
// far finer level above it; the picture shown is that render.
TEST_F(AppFrames, TheFittedViewOfALargePictureRendersAtTheViewsSize) {
  open_and_settle(3000, 2000);
  answer_rounds(3);
  // The viewport's rectangle is an optional, so a frame must have been drawn before value() is
  // called.
  const kit::Rect area = app->viewport_rect().value();
  // The width of the fitted picture on screen: 3000 times the scale that fits 3000 x 2000 into the
  // viewport.
  const float on_screen = 3000.0f * ui::fit_scale(area.size(), 3000.0f, 2000.0f, 0.0f);
  // The 1/4 level is 750 pixels wide. 3000 / 5.66 is about 530, and 750 / 530 is about 1.41, which
  // squared gives twice the pixels. Below that width the 1/4 level is wasteful, and the test needs
  // a viewport small enough to be in that case.
  ASSERT_LT(on_screen, 3000.0f / 5.66f) << "the level above the view, 1/4, has more than twice its pixels";
  edit_exposure();
  frame();
  auto sent = requests(1);
  ASSERT_EQ(sent.size(), 1u);
  // floor and ceil leave room for rounding to whole pixels. With 500.4 pixels on screen, widths
  // from 500 to 596 would pass. The lower bound keeps the picture from being enlarged, the upper
  // one from costing much more than the view can show.
  EXPECT_GE(static_cast<float>(sent[0]->input->width()), std::floor(on_screen));
  EXPECT_LE(static_cast<float>(sent[0]->input->width()), std::ceil(on_screen * 1.19f)) << "within 2^(1/4) of it";
  // The shape must stay 3:2 after both sides are rounded to whole pixels.
  EXPECT_NEAR(static_cast<float>(sent[0]->input->width()) / static_cast<float>(sent[0]->input->height()), 1.5f, 0.01f);
  answer(1, *sent[0]);
  frame();
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, sent[0]->input->width());
}

// While a render is on its way and nothing else moves, the window draws no frames but
// the one at which the progress toast may show: the worker wakes it with the result.
TEST_F(AppFrames, ARenderInFlightAsksForNoFrames) {
  open_and_settle();
  ASSERT_TRUE(settle()) << "a settled window waits for input";
  edit_exposure();
  frame();
  auto sent = requests(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(app->toast().running()) << "the toast starts with the render";
  // No value means that no further frame is asked for; otherwise the value is the wait before the
  // next one. Anything above 0.2 passes, which leaves room for the later frame of the toast, while
  // 0.0, a frame at once, fails.
  const auto no_frame_soon = [&] { return !h.ctx().repaint_delay() || *h.ctx().repaint_delay() > 0.2; };
  EXPECT_TRUE(no_frame_soon()) << "the frame that sends it";
  // The frame that sends the request does not speak for those after it: a progress display that
  // animates would ask again each time it is drawn. in_flight is asserted first, so that the quiet
  // is that of a window still waiting for its render.
  for (int i = 0; i < 2; ++i) {
    frame();
    ASSERT_TRUE(app->viewport_workers().working_worker.in_flight);
    EXPECT_TRUE(no_frame_soon()) << "frame " << i;
  }
  answer(1, *sent[0]);
  frame();
  EXPECT_FALSE(app->viewport_workers().working_worker.in_flight);
}

// The open picture's sheet tile waits until its look has held still for half a second:
// every frame in that time asks for the next one at once, so the tile goes out as soon as
// it may.
TEST_F(AppFrames, AnEditedOpenPicturesTileKeepsTheFramesComing) {
  show_and_scan({"a.dng", "b.dng"});
  app->open_frame(dir / "pics" / "a.dng");
  // Counted from the end, so that it is the load just started, whatever was loaded before it.
  finish_load(loads.size() - 1, 600, 400);
  frame();
  answer_rounds(40);  // past the frames that follow the window's first size
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(10);
  edit_exposure();
  for (int i = 0; i < 4; ++i) {
    answer_rounds(1);
    // The wait is measured by Clock, so the four rounds have to fit into the half second after the
    // edit. Once it is over the tile no longer counts as settling and the assert ends the test.
    ASSERT_TRUE(app->sheet_state().sheet_thumbs.settling(Clock::now())) << "frame " << i;
    // Exactly 0.0 is wanted. No value or a longer delay could let the window sleep past the moment
    // at which the tile may go out.
    EXPECT_EQ(h.ctx().repaint_delay(), std::optional(0.0)) << "frame " << i;
  }
}

// Values that the render does not read while their module is switched off ask for no
// render, nor for a development; the same values with the module on do.
TEST_F(AppFrames, ASwitchedOffModulesValuesAskForNoRender) {
  namespace st = fs::stages;
  // A reference into the app and not a copy, so that the edits below change the live look.
  auto& look = [this]() -> settings::RenderDefaults& { return app->look_state().look; }();
  struct Case {
    const char* name;
    std::function<void(settings::RenderDefaults&)> edit;
    // Whether the edit has to lead to a render on either worker.
    bool renders;
  };
  // The cases share one look and their edits add up, so the order counts: grain is switched on in
  // the sixth case and stays on, and the case that needs it off has to come before. The steps are
  // relative, which makes each a real change whatever the value was.
  const std::vector<Case> cases = {
      {"grain amount, grain off",
       [](settings::RenderDefaults& l) { fs::find_settings<st::GrainSettings>(l.settings)->grain_amount += 0.5f; },
       false},
      {"halation, halation off",
       [](settings::RenderDefaults& l) {
         // Halation and the film format further down are both in OpticalSettings. With the module
         // off halation is not read, but the film format still is, so the switch alone does not
         // decide whether a value matters.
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
    // Two frames, so that a case which expects no render does not pass merely because its request
    // would have gone out one frame later.
    frame();
    frame();
    auto context = requests(0), working = requests(1);
    // Which worker gets the request depends on the last round trip, so a request to either counts
    // as a render.
    EXPECT_EQ(!context.empty() || !working.empty(), c.renders);
    for (auto& r : context) answer(0, *r);
    for (auto& r : working) answer(1, *r);
    // The generation stands for what the render reads, not for the settings as stored. A value
    // that is not in use leaves it alone.
    EXPECT_EQ(app->look_state().generation > generation, c.renders);
    // Capture sharpening belongs to the development, and a change of its radius starts a new load
    // while it is enabled. Here it is off, so the number of loads must stay the same.
    EXPECT_EQ(loads.size(), loads_before) << "nothing is developed again";
    // The next case starts from a settled picture.
    for (int i = 0; i < 10; ++i) {
      // A round with nothing sent and nothing in flight on either worker ends the loop. The limit
      // of ten keeps a window that goes on asking from hanging the test.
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

// Both workers have to be busy before the burst of edits. The 250 ms send the first edit to the
// context worker, and the working render follows a frame later because no button is held.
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
  // Four looks are made while both workers owe an answer, and none of them is queued. Once the
  // working render is back, one request goes out with the newest generation; the three looks
  // before it get no working render.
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
  // The two requests have separate flags. If they shared one, the new render would set out already
  // cancelled.
  EXPECT_TRUE(working[0]->cancel->load()) << "the earlier render's flag is set all the same";
  EXPECT_FALSE(next[0]->cancel->load());
  // The context worker has owed this answer since the first edit, and so could not be given a
  // newer look. The round trip is set again because the working render answered in the meantime
  // may have left a shorter one.
  answer(0, *context[0]);
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  frame();
  EXPECT_EQ(requests(0).size(), 1u) << "the context render catches up with the look";
}

// The caches of the working worker decide which worker gets a look first. Those caches are filled
// by rendering, so a blank answer would not do for the working renders here.
TEST_F(AppFrames, ALookTheWorkingWorkerHoldsSkipsTheContextRender) {
  // The settings are looked up at each call, so no reference into the look is kept across the
  // edits. The result is dereferenced unchecked, so the look has to contain sharpening settings.
  auto sharpen = [&]() -> fs::stages::SharpenSettings& {
    return *fs::find_settings<fs::stages::SharpenSettings>(app->look_state().look.settings);
  };
  // Context renders are answered blank, working renders through the worker's pipeline.
  auto settle = [&] {
    // Inside this test the lambda hides the fixture's own settle(). It returns after a round in
    // which nothing was sent and nothing is in flight.
    for (int i = 0; i < 10; ++i) {
      auto context = requests(0), working = requests(1);
      for (auto& r : context) answer(0, *r);
      for (auto& r : working) render_and_answer(1, *r);
      frame();
      if (context.empty() && working.empty() && !app->viewport_workers().context_worker.in_flight &&
          !app->viewport_workers().working_worker.in_flight)
        return;
    }
    // FAIL returns from the lambda alone; the test is marked as failed but goes on after the call.
    FAIL() << "the renders did not settle";
  };
  open_and_settle();
  // The working worker renders the look without sharpening, then with it.
  app->viewport_workers().render_working_again();
  frame();
  // The repeated render passes through the pipeline, which puts the look without sharpening into
  // the caches. The first case below depends on it.
  settle();
  sharpen().enabled = true;
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  frame();
  ASSERT_EQ(requests(0).size(), 1u) << "a look the working worker never rendered goes to the context worker first";
  // The request just taken is not going to be answered. Without this reset the context worker
  // would count as busy for good, and settle() would run out of rounds.
  app->viewport_workers().context_worker.in_flight = false;
  settle();

  struct Case {
    const char* change;
    std::function<void()> edit, undo;
    // Whether the working worker has rendered this look before and can take it from its caches.
    bool held;
  };
  // Kept by value, so that the undo puts back exactly this number and not one rounded on the way
  // there and back.
  const float red = app->look_state().look.params.white_balance.red;
  const std::vector<Case> cases{
      {"sharpening off again", [&] { sharpen().enabled = false; }, [&] { sharpen().enabled = true; }, true},
      {"a sharpening amount never rendered", [&] { sharpen().amount = 0.9f; }, [&] { sharpen().amount = 0.7f; },
       false},
      {"a white balance never rendered", [&] { app->look_state().look.params.white_balance.red = red * 1.25f; },
       [&] { app->look_state().look.params.white_balance.red = red; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.edit();
    // 250 ms would normally send a look to the context worker first. The held look skips that
    // worker all the same, which shows that the caches decide here and not the speed.
    app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
    frame();
    const auto context = requests(0), working = requests(1);
    if (c.held) {
      EXPECT_TRUE(context.empty()) << "the look comes from the working worker's caches";
      ASSERT_EQ(working.size(), 1u) << "at once";
      EXPECT_EQ(working[0]->id, app->look_state().generation);
      render_and_answer(1, *working[0]);
      for (int i = 0; i < 3; ++i) frame();
      EXPECT_TRUE(requests(0).empty()) << "no context render follows the working one";
    } else {
      EXPECT_EQ(context.size(), 1u) << "the context render goes first";
      EXPECT_TRUE(working.empty());
      // The context render is answered here; the working render that follows it is left to
      // settle().
      for (const auto& r : context) answer(0, *r);
    }
    settle();
    // The undo brings back the sharpened look, and its render is finished before the next case, so
    // that each case differs from the same starting look in one value.
    c.undo();
    frame();
    settle();
  }
}

// The first picture's requests are taken but kept back until the second picture is loaded, so
// their answers arrive late and belong to a picture that is no longer open.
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
  // The late answers are not shown, but they still have to free the workers: until they are in,
  // the new picture's renders cannot go.
  answer(0, *old_context[0]);
  answer(1, *old_working[0]);
  frame();
  EXPECT_FALSE(app->viewport_workers().viewport_picture) << "the first picture is never shown";
  frame();
  auto context = requests(0);
  auto working = requests(1);
  ASSERT_EQ(working.size(), 1u) << "the new picture's renders go once the workers are free";
  // A ratio of 2 holds for the 800 x 400 picture at whatever level it is rendered, while 600 x 400
  // would give 1.5. The check therefore tells the pictures apart without knowing the level.
  EXPECT_EQ(working[0]->input->width(), 2 * working[0]->input->height()) << "the 800 x 400 picture";
  answer(1, *working[0]);
  // The new picture's context render goes only where its working render does not cover
  // the whole frame at the context's size.
  for (auto& r : context) answer(0, *r);
  frame();
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->width, working[0]->input->width())
      << "a context result no newer than the working one is not shown";
}

// Two pictures are never held at once: the outgoing one's development and the renders'
// sources and caches go before the incoming one is decoded; its picture stays on screen.
TEST_F(AppFrames, OpeningAnotherPictureLetsGoOfTheOpenOneBeforeTheLoad) {
  open_and_settle();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  // Weak pointers watch the sources without holding them. A shared pointer here would itself keep
  // the picture alive, and the test could not see it go.
  std::weak_ptr<const imageload::Develop> outgoing = app->loaded_picture().develop;
  std::weak_ptr<const imageload::Develop> working = app->viewport_workers().working.source;
  // An empty weak pointer counts as expired too, so the picture has to be seen alive before its
  // end can mean anything.
  ASSERT_FALSE(outgoing.expired());
  for (std::size_t w = 0; w < 2; ++w) requests(w);  // what the workers were sent so far

  app->open_frame(dir / "b.dng");
  // No frame is drawn between the open and these checks: the picture has to be let go inside
  // open_frame itself.
  EXPECT_TRUE(outgoing.expired()) << "the developed picture is let go before the decode starts";
  EXPECT_TRUE(working.expired());
  EXPECT_FALSE(app->loaded_picture().decode);
  EXPECT_FALSE(app->viewport_workers().context);
  for (std::size_t w = 0; w < 2; ++w) {
    bool cleared = false;
    // Reads the queue until try_recv has no value to give. Other messages may lie before or after
    // the ClearCaches, so one sighting is enough and is remembered.
    for (;;) {
      auto [state, message] = workers[w].messages.try_recv();
      if (state != TryRecv::Value) break;
      cleared = cleared || std::holds_alternative<fs::worker_msg::ClearCaches>(*message);
    }
    EXPECT_TRUE(cleared) << "worker " << w << " drops its caches";
  }
  frame();
  EXPECT_TRUE(app->viewport_workers().viewport_picture) << "the old picture stays until the new one is shown";
  EXPECT_TRUE(requests(0).empty() && requests(1).empty()) << "nothing of the old picture is rendered again";

  finish_load(1, 800, 400);
  answer_rounds(2);
  ASSERT_TRUE(app->loaded_picture().develop);
  EXPECT_EQ(app->loaded_picture().develop->width(), 800u);
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
}

// The first open starts a decode, and the two after it merely replace the path that waits. The
// flag asks the running load to stop but does not end it, so the next load starts once the first
// has reported and closed its channel.
TEST_F(AppFrames, QuickOpensKeepOneLoadAndTheLatestWins) {
  app->open_frame(dir / "a.dng");
  app->open_frame(dir / "b.dng");
  app->open_frame(dir / "c.dng");
  frame();
  ASSERT_EQ(loads.size(), 1u) << "one decode at a time";
  EXPECT_TRUE(loads[0].cancel->load()) << "the running load is told to stop";
  EXPECT_EQ(app->loaded_picture().current_path, dir / "c.dng");
  EXPECT_TRUE(app->loaded_picture().load_in_flight());

  // Plays the part of the stopped loader. The cancellation comes as the same Failed message as a
  // real failure; its text is what differs, and the window must keep it from the user.
  loads[0].messages.send(lm::Failed{std::string(imageload::kCancelled)});
  loads[0].messages.reset();  // its thread ends
  frame();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(std::get<FileLoad>(loads[1].job).path, dir / "c.dng") << "b was replaced before it started";
  EXPECT_FALSE(app->loaded_picture().open_error) << "the cancelled load's failure is not shown";
  // The settings are loaded afresh for this check, so it sees what was stored and not what the
  // window holds in memory.
  EXPECT_FALSE(settings::Settings::load().last_file) << "remembered only once the load succeeds";
  finish_load(1, 60, 40);
  frame();
  EXPECT_EQ(settings::Settings::load().last_file, dir / "c.dng");
}

// Three ways for a load to fail: with a message, with a channel that closes before any result, and
// with an earlier picture still on screen. Each has to end the load and leave an error.
TEST_F(AppFrames, FailedLoads) {
  app->open_frame(dir / "bad.dng");
  loads[0].messages.send(lm::Failed{"the file is not a picture"});
  frame();
  EXPECT_THAT(err.str(), HasSubstr("ERROR: the file is not a picture\n"));
  EXPECT_EQ(app->loaded_picture().open_error, "the file is not a picture");
  EXPECT_FALSE(app->loaded_picture().load_in_flight());
  EXPECT_FALSE(settings::Settings::load().last_file) << "a file that failed is not reopened at the next start";

  app->open_frame(dir / "gone.dng");
  // A new open clears the error of the one before at once, without waiting for its own result.
  EXPECT_FALSE(app->loaded_picture().open_error);
  // The closed channel is the sole sign of the end here. If it were not taken as one,
  // load_in_flight() would stay true and hold back later loads.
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
  // A slow round trip and an edit would normally bring a context render and then a working one, so
  // two frames are enough for either to show up if the earlier picture were still a source.
  app->viewport_workers().last_round_trip = std::chrono::milliseconds(250);
  edit_exposure();
  frame();
  frame();
  EXPECT_TRUE(requests(0).empty()) << "nothing of the earlier picture is rendered again";
  EXPECT_TRUE(requests(1).empty());
}

// chosen has no value yet, so the first chooser gives back no path, as when the user cancels it.
// The path, the folder and the number of loads must all stay as they were.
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
  // Two choosers for three calls: open_file(false) opened the current path without showing one.
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(app->loaded_picture().current_path, dir / "b.dng");
}

TEST_F(AppFrames, ARefusedTextureKeepsThePictureOnScreen) {
  open_and_settle();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  // The texture stands for the picture on screen. A render that is shown brings a new texture, so
  // an equal one means that the old picture is still up.
  const auto shown = app->viewport_workers().viewport_picture->tiles.at(0).texture;
  h.refuse_textures(true);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  ASSERT_TRUE(app->viewport_workers().viewport_picture);
  EXPECT_EQ(app->viewport_workers().viewport_picture->tiles.at(0).texture, shown);
  // The refusal must not be remembered: the next render after it gets its texture and is shown.
  h.refuse_textures(false);
  edit_exposure();
  frame();
  for (auto& r : requests(1)) answer(1, *r);
  frame();
  EXPECT_NE(app->viewport_workers().viewport_picture->tiles.at(0).texture, shown);
}

TEST_F(AppFrames, DevelopSettingsRedevelopOnceTheButtonIsUp) {
  open_and_settle();
  // Kept to compare identity below: the second load must be handed this very decode, not an equal
  // one made by reading the file again.
  const auto decode = app->loaded_picture().decode;
  const auto generation = app->look_state().generation;
  const auto shown = app->viewport_workers().viewport_picture->tiles.at(0).texture;
  h.press();
  app->look_state().look.params.capture_sharpen.enabled = true;
  // The value changes on each of the three frames, which without the wait for the button would ask
  // for three developments.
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
  // Three steps of 0.1 from 0.75 give 1.05, so the load takes the value at the release and not one
  // from the middle of the drag.
  EXPECT_FLOAT_EQ(again->develop.sharpen.radius, 1.05f);

  // Both are changed while the load is running. A newly opened file would fit the view and take
  // its own white balance; a development in place must leave both alone.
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

  // No button is held now, so a single frame is enough to start the load.
  app->look_state().look.params.input.resolution_mode = settings::ResolutionMode::Half;
  frame();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<FileLoad>(loads[2].job)) << "a decode setting reads the file again";
}

// A changed decode setting reads the file again; the picture it replaces is not rendered
// with the new look first, whether the panels or something else (here, between frames)
// changed it.
TEST_F(AppFrames, AReloadAsksForNoRenderOfTheOldDecode) {
  open_and_settle();
  auto& mode = app->look_state().look.params.input.highlight_mode;
  // Switches to whichever of the two modes is not set, so that the value really changes whatever
  // it was at the start.
  mode = mode == settings::HighlightMode::Inpaint ? settings::HighlightMode::Blend : settings::HighlightMode::Inpaint;
  frame();
  // The frame that notices the change starts the load and must hold back its own renders at the
  // same time, since the source it still has was decoded with the old mode.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<FileLoad>(loads[1].job));
  EXPECT_TRUE(requests(0).empty());
  EXPECT_TRUE(requests(1).empty());
  frame();
  EXPECT_TRUE(requests(0).empty() && requests(1).empty()) << "nothing until the new picture is in";
  finish_load(1, 600, 400);
  frame();
  EXPECT_EQ(requests(1).size(), 1u) << "the new picture's own render";
}

// The first load brings no white balance numbers, and the fixed values 5003 and 16 are expected.
// The second brings three numbers, from which another temperature has to come.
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
  // Each value is moved away from what a new file should start with, so that none of the checks
  // below can pass without a reset.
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
  // The hash covers the live settings. The generation goes up for the preview while the hash
  // stays, which shows that the preview is laid over the settings and not written into them.
  const std::uint64_t settings = app->look_state().settings_hash();
  app->preset_dock().hovered_preset = "Warm";
  // The first frame takes up the preview. The second would raise the generation again if a preview
  // still showing were counted as a change on each frame.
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
    // The beginning of the message; what follows it is not compared.
    std::string error;
  };
  stdfs::create_directory(dir / "empty");
  // A name without an extension is reported as .unknown, and an extension is quoted with its own
  // capitals, as in .Jpg. The folder exists but is empty, which gives a message of its own.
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
  // A PNG is accepted although the JPEG above is refused. The two files after it are ignored, not
  // queued, so there is one load.
  h.ctx().deliver_dropped_files({dir / "one.png", dir / "two.nef", dir / "three.nef"});
  frame();
  ASSERT_EQ(loads.size(), 1u) << "the first of them alone";
  EXPECT_EQ(app->loaded_picture().current_path, dir / "one.png");
}

TEST_F(AppFrames, DropOverlayWhileFilesAreDraggedOver) {
  using Files = std::vector<kit::HoveredFile>;
  // The folder is empty and still gets the label \"Drop to open\". That there is nothing in it is
  // reported after the drop, as DroppedFiles shows.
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
    // Gathers the vertices of the whole frame, whichever list they were drawn in. bounds_of then
    // gives the box around those of one colour, and a box that is not positive means that the
    // colour was not drawn.
    const kit::FrameOutput out = frame();
    std::vector<kit::DrawVertex> all;
    for (const kit::DrawList& l : out.lists) all.insert(all.end(), l.vertices.begin(), l.vertices.end());
    return all;
  };
  // The two colours are how the overlay is found among the vertices, so they have to match exactly
  // what it paints.
  const auto shade = kit::Color32::from_rgba_premultiplied(0, 0, 0, 180);
  const auto outline = kit::Color32::from_rgb(100, 150, 255);
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive()) << "nothing dragged, no overlay";
  h.ctx().set_hovered_files({text, raw});
  const auto with_files = painted();
  // The shade's edges lie on the window's, within half a point of anti-aliased fringe.
  // The ring's outer edge lies on its rectangle and its fringe reaches up to a point out
  // from it, so the outline is found within a point and a half of the rectangle.
  const kit::Rect dark = testing::bounds_of(with_files, shade), ring = testing::bounds_of(with_files, outline);
  // The window is 800 x 600, so the shade should reach from 0 to 800 and 600, and the outline, 20
  // points in, from 20 to 780 and 580.
  for (const auto& [at, want] :
       {std::pair{dark.min.x, 0.0f}, {dark.min.y, 0.0f}, {dark.max.x, 800.0f}, {dark.max.y, 600.0f}})
    EXPECT_NEAR(at, want, 1.0f);
  for (const auto& [at, want] :
       {std::pair{ring.min.x, 20.0f}, {ring.min.y, 20.0f}, {ring.max.x, 780.0f}, {ring.max.y, 580.0f}})
    EXPECT_NEAR(at, want, 1.5f);
  EXPECT_TRUE(loads.empty()) << "hovering opens nothing";

  // The files are still dragged over the window here, so it is the error alone that takes the
  // overlay away.
  app->loaded_picture().open_error = "no such file";
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive()) << "the open-error card takes the frame";
  app->loaded_picture().open_error.reset();
  h.ctx().set_hovered_files({});
  EXPECT_FALSE(testing::bounds_of(painted(), shade).is_positive());
}

// overwrite_card works from the entries and a stem alone, so no window is needed. An entry's own
// name goes into the title; a stem that matches no entry stands in for the name and counts 0
// modules.
TEST(ViewportCards, TheOverwriteQuestion) {
  std::vector<presets::PresetEntry> entries(2);
  entries[0].stem = "warm";
  entries[0].preset.name = "Warm Evening";
  // The card counts the modules and does not show their values, so empty objects are enough.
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
    // The buttons are read by position, so their number is settled first. The order is part of
    // what is tested.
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
  // Both directions are tried: a picture made with the nearest filter also has to be made again
  // when the switch goes back.
  for (const bool nearest : {true, false}) {
    app->look_state().look.further.viewing.zoom_nearest = nearest;
    frame();  // the switch is noticed after this frame's requests
    frame();
    auto sent = requests(1);
    ASSERT_EQ(sent.size(), 1u) << nearest;
    answer(1, *sent[0]);
    frame();
    const auto& made = h.textures();
    // The textures are recorded in the order they were made. Searching from the end finds the
    // newest picture and skips the one made with the earlier filter.
    const auto shown = std::find_if(made.rbegin(), made.rend(),
                                    [](const kit::RecordedTexture& t) { return t.name.starts_with("display_image"); });
    ASSERT_NE(shown, made.rend());
    EXPECT_EQ(shown->options.magnification, nearest ? kit::TextureFilter::Nearest : kit::TextureFilter::Linear)
        << nearest;
  }
}

// The viewing setting's accent reaches every painter.
TEST_F(AppFrames, TheViewingAccentIsPublished) {
  // The flag is a global that a frame sets from the look. The first true may already have been
  // there, so the steps to false and back to true are what prove the change.
  for (const bool neutral : {true, false, true}) {
    app->look_state().look.further.viewing.neutral_accent = neutral;
    frame();
    EXPECT_EQ(sidebar::theme::NEUTRAL_ACCENT.load(), neutral);
  }
}

}  // namespace
}  // namespace talvane::app

namespace talvane::app {
namespace {

// The boxes each frame draws again over the one before, as the window's software renderer
// finds them.
class DamagedFrames : public AppFrames {
 protected:
  // Frames have to pass through here to be compared. The output goes to damage, which sets it
  // against the frame it was given before.
  std::vector<kit::PixelBox> damaged_frame() {
    return damage.next(h.run([&](kit::Context& ctx) { app->update(ctx); }), kit::Color32{});
  }
  // The rectangle's edges are cut to whole pixels, and one overlapping box is enough. An empty
  // list meets nothing.
  static bool meets(const std::vector<kit::PixelBox>& boxes, kit::Rect r) {
    const kit::PixelBox pixels{static_cast<int>(r.min.x), static_cast<int>(r.min.y), static_cast<int>(r.max.x),
                               static_cast<int>(r.max.y)};
    return std::ranges::any_of(boxes, [&](const kit::PixelBox& b) { return !b.intersect(pixels).empty(); });
  }
  // Carries the previous frame from call to call. At the start of a test it has none, so the first
  // call reports the whole window.
  kit::FrameDamage damage;
};

TEST_F(DamagedFrames, ANewPictureAloneDamagesTheViewportAloneAndTheSidebarItsOwn) {
  // The Basic tab has to be showing, or the edit of the exposure would move no visible slider and
  // the sidebar would have nothing to draw again.
  app->sidebar().tab = sidebar::Tab::Basic;
  open_and_settle();
  EXPECT_EQ(damaged_frame(), (std::vector<kit::PixelBox>{{0, 0, 800, 600}}));
  // Lets whatever still moves after the opening come to rest before the idle frame is measured.
  for (int i = 0; i < 3; ++i) damaged_frame();
  EXPECT_TRUE(damaged_frame().empty()) << "an idle frame draws nothing again";

  const kit::Rect view = app->viewport_rect().value();
  // Rounded outwards, so that a pixel the viewport covers in part still counts as its own.
  const kit::PixelBox view_pixels{static_cast<int>(std::floor(view.min.x)), static_cast<int>(std::floor(view.min.y)),
                                  static_cast<int>(std::ceil(view.max.x)), static_cast<int>(std::ceil(view.max.y))};
  // From the viewport's right edge to the lower right corner of the window.
  const kit::Rect sidebar{{view.max.x, view.min.y}, {800.0f, 600.0f}};
  // An edit moves the exposure slider in the sidebar; the picture stays until the render.
  edit_exposure();
  std::vector<kit::PixelBox> edited = damaged_frame();
  EXPECT_TRUE(meets(edited, sidebar)) << "the slider's row is drawn again";
  // The slider's changes have to be drawn before the render arrives, or they would be mixed into
  // the boxes measured for the new picture.
  for (int i = 0; i < 3; ++i) damaged_frame();

  // The render arrives: below the title bar (whose busy mark ends), only the picture
  // changes.
  int answered = 0;
  // Either worker may have been asked. The count makes sure that a render did arrive, since
  // without one the checks below would say nothing.
  for (auto& r : requests(0)) ++answered, answer(0, *r);
  for (auto& r : requests(1)) ++answered, answer(1, *r);
  ASSERT_GT(answered, 0);
  const std::vector<kit::PixelBox> shown = damaged_frame();
  ASSERT_FALSE(shown.empty()) << "the new picture is drawn";
  EXPECT_TRUE(meets(shown, fitted_picture()));
  for (const kit::PixelBox& b : shown) {
    // A box that ends at or above the viewport's top edge belongs to the title bar and is left
    // out.
    if (b.y1 <= view_pixels.y0) continue;
    // A box lies wholly inside the viewport exactly when cutting it to the viewport changes
    // nothing.
    EXPECT_EQ(b.intersect(view_pixels), b) << b.x0 << "," << b.y0 << " " << b.x1 << "," << b.y1 << " outside the viewport";
  }
}

}  // namespace
}  // namespace talvane::app
