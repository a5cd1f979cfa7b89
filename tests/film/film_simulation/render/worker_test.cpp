/*
 * Drives the film render worker through its message channel and checks what comes back: replies,
 * stderr text and repaint calls. Most tests queue messages first and then run the loop on the
 * test's own thread through run_loop, so order and outcome do not depend on timing. The pipeline
 * is a real exposure stage followed by probe stages that copy, fail or cancel as a test tells
 * them. The last two tests go through spawn_pipeline_worker instead, covering a real thread and
 * the failure to start one.
 */
#include "film_simulation/render/worker.hpp"

#include <atomic>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "film_simulation/render_fixture.hpp"
#include "support/thread_room.hpp"
#include "spectral/white_balance.hpp"

namespace talvane::film_simulation {
namespace {

using testing::grey_image;
using testing::grey_request;
using testing::library_profile;
using testing::make_probe_pipeline;

// A request for the probe pipeline's look with both stock profiles.
RenderRequest profiled_request(const Pipeline& pipeline, std::uint64_t id) {
  RenderRequest r = grey_request(pipeline);
  // library_profile gives null when a profile does not load, so the request would then lack it
  // without any error here.
  r.film_profile = library_profile("kodak_gold_200");
  r.paper_profile = library_profile("kodak_supra_endura");
  r.id = id;
  return r;
}

WorkerMsg render(RenderRequest r) { return worker_msg::Render{std::make_unique<RenderRequest>(std::move(r))}; }

// Runs the loop on this thread over the queued messages, the channel closed behind them,
// and returns what it printed and what it answered.
struct Outcome {
  std::string err;
  std::vector<WorkerReply> replies;
  int repaints = 0;
};

// The whole queue is sent before anything reads it, and the sender is dropped before the loop
// starts. With a sender still open, the loop would wait on this same thread for a message that
// can't come.
Outcome run_loop(std::unique_ptr<Pipeline> pipeline, std::vector<WorkerMsg> messages) {
  Outcome outcome;
  auto [sender, receiver] = channel<WorkerMsg>();
  auto [result_sender, results] = channel<WorkerReply>();
  for (auto& m : messages) sender.send(std::move(m));
  sender.reset();
  ::testing::internal::CaptureStderr();
  // The result sender is moved in, leaving none in this function. That lets the recv loop below
  // run out of replies and stop instead of waiting for more.
  worker_loop(std::move(pipeline), std::move(receiver), std::move(result_sender), [&] { ++outcome.repaints; });
  outcome.err = ::testing::internal::GetCapturedStderr();
  while (auto reply = results.recv()) outcome.replies.push_back(std::move(*reply));
  return outcome;
}

TEST(Worker, ACancelledRequestGivesNothingAndTheNextOneIsAnswered) {
  auto probes = make_probe_pipeline();
  RenderRequest cancelled = profiled_request(*probes.pipeline, 1);
  // The flag is already true when the request is queued, unlike in the next test, where it flips
  // partway through the run.
  cancelled.cancel = std::make_shared<CancelFlag>(true);
  std::vector<WorkerMsg> messages;
  messages.push_back(render(std::move(cancelled)));
  messages.push_back(render(profiled_request(*probes.pipeline, 2)));
  const auto& spectral = probes.probe<stages::SpectralSettings>();
  Outcome out = run_loop(std::move(probes.pipeline), std::move(messages));
  EXPECT_EQ(out.err, "");
  ASSERT_EQ(out.replies.size(), 1u);
  const auto* result = std::get_if<RenderResult>(&out.replies[0]);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->id, 2u);
  EXPECT_EQ(spectral.runs, 1);
  EXPECT_EQ(out.repaints, 1);
}

TEST(Worker, ACancellationDuringTheRunIsSilent) {
  auto probes = make_probe_pipeline();
  RenderRequest r = profiled_request(*probes.pipeline, 7);
  r.cancel = std::make_shared<CancelFlag>(false);
  // Request and probe share one flag. It is false when the render starts and turns true when the
  // spectral probe runs, behind four other stages. The probe still returns a good copy, so the
  // silence comes from the flag and not from a stage error.
  probes.probe<stages::SpectralSettings>().behaviour.cancel = r.cancel;
  std::vector<WorkerMsg> messages;
  messages.push_back(render(std::move(r)));
  Outcome out = run_loop(std::move(probes.pipeline), std::move(messages));
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(out.replies.empty());
  EXPECT_EQ(out.repaints, 0);
}

TEST(Worker, AFailedRenderReportsItsError) {
  auto probes = make_probe_pipeline();
  probes.probe<stages::DensitySettings>().behaviour.error = "density: no curves";
  std::vector<WorkerMsg> messages;
  messages.push_back(render(profiled_request(*probes.pipeline, 9)));
  Outcome out = run_loop(std::move(probes.pipeline), std::move(messages));
  // The stage's text reaches stderr behind the worker's prefix, while the reply carries it bare.
  EXPECT_EQ(out.err, "[Worker] Pipeline error: density: no curves\n");
  ASSERT_EQ(out.replies.size(), 1u);
  const auto* failure = std::get_if<RenderFailure>(&out.replies[0]);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->id, 9u);
  EXPECT_EQ(failure->error, "density: no curves");
  // A failure asks for a repaint just as a result does; cancelled requests ask for none.
  EXPECT_EQ(out.repaints, 1);
}

TEST(Worker, StopShutsDownBeforeTheRequestsQueuedBehindIt) {
  auto probes = make_probe_pipeline();
  std::vector<WorkerMsg> messages;
  // Stop is queued first and the channel is closed behind the render, so the shutdown line on
  // stderr tells this ending from a plain closed channel, which prints nothing.
  messages.push_back(worker_msg::Stop{});
  messages.push_back(render(profiled_request(*probes.pipeline, 3)));
  const auto& spectral = probes.probe<stages::SpectralSettings>();
  Outcome out = run_loop(std::move(probes.pipeline), std::move(messages));
  EXPECT_EQ(out.err, "[Worker] Shutting down\n");
  EXPECT_TRUE(out.replies.empty());
  EXPECT_EQ(spectral.runs, 0);
}

TEST(Worker, AClosedChannelEndsTheLoopSilently) {
  auto probes = make_probe_pipeline();
  Outcome out = run_loop(std::move(probes.pipeline), {});
  EXPECT_EQ(out.err, "");
  EXPECT_TRUE(out.replies.empty());
}

// A cache size beyond the Cache control's top, as a stored setting may ask, keeps as many
// results per stage as the top.
TEST(Worker, ACacheSizeIsHeldToTheControlsTop) {
  auto probes = make_probe_pipeline();
  // This shared pointer keeps the cache readable after run_loop has consumed the pipeline.
  const std::shared_ptr<StageCache> cache = probes.pipeline->output_caches[1];
  std::vector<WorkerMsg> messages;
  // The largest value the type holds would also expose arithmetic or narrowing done before the
  // limit is applied.
  messages.push_back(worker_msg::SetCacheCapacity{std::numeric_limits<std::uint64_t>::max()});
  run_loop(std::move(probes.pipeline), std::move(messages));
  EXPECT_EQ(cache->capacity(), MAX_CACHE_ENTRIES);
}

TEST(Worker, AResultTakesTheRequestsSlotsAndCountsTheCaches) {
  auto probes = make_probe_pipeline();
  RenderRequest r = profiled_request(*probes.pipeline, 4);
  r.scan_analysis = std::make_shared<ScanAnalysisRequest>();
  // One non-null histogram is enough of a marker to recognise this analysis in the reply.
  r.scan_analysis->value = ScanAnalysis{std::make_shared<const Histogram>(), nullptr, nullptr};
  r.hdr_grid_sink = std::make_shared<FusionModelSink>();
  r.hdr_grid_sink->slot = std::make_shared<const PublishedFusionModel>(PublishedFusionModel{nullptr, 5});
  // The request is moved into the queue, so these copies are the way to look at the emptied slots
  // afterwards.
  const auto scan = r.scan_analysis;
  const auto sink = r.hdr_grid_sink;
  std::vector<WorkerMsg> messages;
  messages.push_back(render(std::move(r)));
  // Queued behind the render, so the reply's cache_bytes is counted while the caches still hold
  // its results.
  messages.push_back(worker_msg::ClearCaches{});
  Outcome out = run_loop(std::move(probes.pipeline), std::move(messages));
  ASSERT_EQ(out.replies.size(), 1u);
  const auto& result = std::get<RenderResult>(out.replies[0]);
  EXPECT_GT(result.cache_bytes, 0u);
  ASSERT_TRUE(result.scan_analysis);
  EXPECT_NE(result.scan_analysis->linear, nullptr);
  EXPECT_FALSE(scan->value) << "the slot is emptied";
  ASSERT_NE(result.hdr_grid, nullptr);
  EXPECT_EQ(result.hdr_grid->generation, 5u);
  EXPECT_EQ(sink->slot, nullptr);
  EXPECT_LE(result.elapsed.count(), (result.finished_at - std::chrono::steady_clock::time_point{}).count());
  ASSERT_TRUE(std::holds_alternative<FrameBytes>(result.output)) << "no device: the texture finish gives bytes";
  EXPECT_EQ(std::get<FrameBytes>(result.output).width, 8u);
}

TEST(Worker, WithoutProfilesThePreviewShowsExposureAndWhiteBalanceOnly) {
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline, 2, 1);
  // Factors of 1 in every channel: the white balance's gains undone.
  const auto g = spectral::gains_from_temperature_tint(r.params.white_balance.temperature_k,
                                                       r.params.white_balance.tint);
  // Each factor is the inverse of its channel's gain: gain times factor is 1, and the grey 0.18
  // input stays 0.18.
  r.params.white_balance.red = 1.0f / g[0];
  r.params.white_balance.green = 1.0f / g[1];
  r.params.white_balance.blue = 1.0f / g[2];
  auto bytes = profileless_preview(r);
  ASSERT_TRUE(bytes) << bytes.error();
  // Two RGBA pixels. The sRGB curve takes 0.18 to about 0.461, times 255 is 117.6, and the
  // fraction is dropped to give 117.
  EXPECT_EQ(bytes->rgba, (image_processing::PictureBytes{117, 117, 117, 255, 117, 117, 117, 255}));

  // One stop doubles 0.18 to 0.36, which encodes to about 0.634, or 161.7 before the fraction is
  // dropped.
  testing::edit_snapshot<stages::ExposureSettings>(r, [](auto& e) { e.input_ev = 1.0f; });
  bytes = profileless_preview(r);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->rgba[0], 161);  // 0.36 encoded
}

TEST(Worker, ASpawnedWorkerAnswersOnItsResultChannel) {
  auto [result_sender, results] = channel<WorkerReply>();
  // Atomic because the callback may run on the worker's thread, and declared outside the block so
  // it outlives the handle.
  std::atomic<int> repaints = 0;
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline, 2, 2);
  r.id = 11;
  {
    WorkerHandle worker = spawn_pipeline_worker(std::move(probes.pipeline), std::move(result_sender),
                                                [&repaints] { ++repaints; });
    worker.submit(std::move(r));
    // Blocks until the worker answers, so no sleep or polling is needed.
    auto reply = results.recv();
    ASSERT_TRUE(reply);
    const auto& result = std::get<RenderResult>(*reply);
    EXPECT_EQ(result.id, 11u);
    // 2 x 2 pixels of 4 bytes each.
    EXPECT_EQ(std::get<FrameBytes>(result.output).rgba.size(), 16u);
  }
  EXPECT_FALSE(results.recv()) << "dropping the handle ends the worker, which closes its result channel";
}

TEST(Worker, AWorkerWhoseThreadCannotStartEndsTheProgramSayingWhy) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, so
  // threads from earlier tests don't disturb it and the lost thread room stays in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto spawn = [] {
    auto [result_sender, results] = channel<WorkerReply>();
    auto probes = make_probe_pipeline();
    // Comes after the channel and pipeline are built, so the spawn is the next step to meet the
    // limit.
    talvane::testing::leave_no_room_for_threads();
    (void)spawn_pipeline_worker(std::move(probes.pipeline), std::move(result_sender), [] {});
  };
  EXPECT_EXIT(spawn(),
      ::testing::ExitedWithCode(1), "Failed to spawn pipeline worker thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace talvane::film_simulation
