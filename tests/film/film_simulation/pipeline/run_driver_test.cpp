/*
 * Drives run_stages() and the finish functions over toy stages with simple gains and run counters,
 * so that values and counts reveal the path taken. The driver makes a key from the run and the
 * picture, folds it through the stages, answers from caches, skips identities and, on a device,
 * fuses neighbouring scale and curve steps into one pass. host_run() and device_run() choose the
 * path, while key_of_input() and folded_keys() work out the same keys on the test side. Runs
 * within a test often share a pipeline and its caches, so their order matters.
 */
#include "film_simulation/pipeline/run_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "film_simulation/log_capture.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/toy_stages.hpp"

namespace talvane::film_simulation::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Scale and curve steps can be fused on a device; a plain toy keeps the default step and runs by
// itself. Gains multiply, so an expected value is the input times the gains of the stages that
// ran.
ToyOptions scale(float gain = 2.0f) { return {.step = ToyStep::Scale, .gain = gain}; }
ToyOptions curve(float gain = 2.0f) { return {.step = ToyStep::Curve, .gain = gain}; }
ToyOptions plain(float gain = 2.0f) { return {.gain = gain}; }
ToyOptions identity(ToyOptions o) {
  // The gain is kept, because the record still enters the stage's cache key even though the stage
  // is skipped.
  o.identity = true;
  return o;
}

RunContext host_run() {
  RunContext run;
  run.film_stock = "kodak_gold_200";
  run.paper_stock = "kodak_supra_endura";
  // The placement stays 4 by 3 even where a test uses a smaller picture; the input key takes it
  // and the image size as separate fields.
  run.placement = {4, 3, 0, 0};
  return run;
}

RunContext device_run(const std::shared_ptr<EmulatedGpu>& gpu) {
  RunContext run = host_run();
  // The test keeps its own reference to the device and can read its counters after the run.
  run.gpu = gpu;
  return run;
}

// The driver only asks whether a request is present; these stand for requests whose
// types belong to other parts of the system and are never looked into here.
template <class T>
std::shared_ptr<T> opaque_request() {
  // The aliasing constructor shares ownership of the int but points to it as a T, so the pointer
  // is not null and the int is freed as an int. Reading through it would be invalid, which limits
  // it to requests that are merely tested for presence.
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

std::vector<std::string> labels(const RunResult& r) {
  std::vector<std::string> out;
  for (const auto& t : r.timings) out.push_back(t.label);
  return out;
}

std::vector<float> output_values(const RunResult& r) {
  // std::get throws if the output holds bytes, so this suits runs that end in an image:
  // FinishMode::None, or Bytes where the finish was not folded into a chain. The values are copied
  // out because the host image is local to this function.
  const ImagePtr& image = std::get<ImagePtr>(r.output);
  auto host = to_host(image);
  EXPECT_TRUE(host) << host.error();
  const auto v = (*host)->values();
  return {v.begin(), v.end()};
}

// Repeats the driver's input key field by field and has to follow any change there, or the
// is_cached() checks would look under the wrong key. The picture enters by its identity rather
// than its pixels, so two images with equal values have different keys.
std::uint64_t key_of_input(const RunContext& run, const ImagePtr& input) {
  return input_key({.height = input->height(),
                    .width = input->width(),
                    .placement = run.placement,
                    .channel_gains = run.channel_gains,
                    .auto_exposure_ev = run.auto_exposure_ev,
                    .film_stock = run.film_stock,
                    .paper_stock = run.paper_stock,
                    .hdr_generation = run.hdr_generation(),
                    .picture_identity = input->identity(),
                    .scene_light = run.scene_light,
                    .filter_values = run.filter_values,
                    .filter_set = filter_set_fingerprint(run.filter_spectra.get())});
}

// key_i of every stage, folded from the run's input key.
std::vector<std::uint64_t> folded_keys(ToyPipeline& toys, std::uint64_t key) {
  std::vector<std::uint64_t> keys;
  // The assignment inside the call hands each stage the key of the one before it, so a change in
  // one record renews its own key and those of all later stages.
  for (ToyStage* s : toys.stages) keys.push_back(key = s->cache_key(key));
  return keys;
}

TEST(RunDriver, FoldsKeysThroughIdentityStages) {
  auto toys = make_toy_pipeline({{"A", plain(2)}, {"B", identity(plain(5))}, {"C", plain(3)}});
  const RunContext run = host_run();
  const ImagePtr input = uniform_image(4, 3, 0.5f);
  auto first = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(first) << first.error();
  // 0.5 x 2 x 3 = 3; with the middle stage's gain of 5 it would be 15.
  EXPECT_THAT(output_values(*first), ::testing::Each(3.0f));  // the identity stage is skipped

  const auto keys = folded_keys(*toys, key_of_input(run, input));
  EXPECT_TRUE((*toys)[0].is_cached(keys[0]));
  EXPECT_FALSE((*toys)[1].is_cached(keys[1]));  // skipped: nothing stored
  EXPECT_TRUE((*toys)[2].is_cached(keys[2]));

  // An edit of the identity stage, which stays an identity, still renews every later key.
  (*toys)[1].record().gain = 7.0f;
  auto second = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(second) << second.error();
  // The first stage lies before the edit, so its key and its single run stand. The third lies
  // behind it and runs again although its own record is unchanged.
  EXPECT_EQ((*toys)[0].host_runs, 1);
  EXPECT_EQ((*toys)[2].host_runs, 2);
  const auto renewed = folded_keys(*toys, key_of_input(run, input));
  EXPECT_EQ(renewed[0], keys[0]);
  EXPECT_NE(renewed[2], keys[2]);
  EXPECT_TRUE((*toys)[2].is_cached(renewed[2]));
}

TEST(RunDriver, AnswersFromCachesOnlyForTheSamePicture) {
  auto toys = make_toy_pipeline({{"A", plain(2)}, {"B", plain(3)}});
  const RunContext run = host_run();
  const ImagePtr picture = uniform_image(4, 3, 0.5f);

  // Fills both caches; the repeat below must leave both counters at 1 and still give 3.
  ASSERT_TRUE(run_stages(toys->pipeline, run, picture, FinishMode::None));
  auto again = run_stages(toys->pipeline, run, picture, FinishMode::None);
  ASSERT_TRUE(again);
  EXPECT_EQ((*toys)[0].host_runs, 1);
  EXPECT_EQ((*toys)[1].host_runs, 1);
  EXPECT_THAT(output_values(*again), ::testing::Each(3.0f));

  // Another picture of the same size, and a new development of the same pixels, are
  // never answered with the first picture's results.
  const ImagePtr other = uniform_image(4, 3, 0.25f);
  auto answered = run_stages(toys->pipeline, run, other, FinishMode::None);
  ASSERT_TRUE(answered);
  EXPECT_THAT(output_values(*answered), ::testing::Each(1.5f));
  ASSERT_TRUE(run_stages(toys->pipeline, run, uniform_image(4, 3, 0.5f), FinishMode::None));
  // The three runs are the first picture, the other picture and the new image of the same pixels;
  // the repeat added none.
  EXPECT_EQ((*toys)[1].host_runs, 3);
}

TEST(RunDriver, CancelEndsTheRunBeforeTheNextStage) {
  auto cancel = std::make_shared<CancelFlag>(false);
  // The fifth toy sets the shared flag while it is processing. Its own result is still finished
  // and stored, and the check before the sixth stage then ends the run.
  ToyOptions cancelling = plain();
  cancelling.cancel_while_processing = cancel;
  auto toys = make_toy_pipeline({{"1", plain()}, {"2", plain()}, {"3", plain()}, {"4", plain()}, {"5", cancelling},
                                 {"6", plain()}});
  RunContext run = host_run();
  run.cancel = cancel;
  const ImagePtr input = uniform_image(2, 2, 1.0f);
  auto done = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Processing cancelled");
  EXPECT_EQ((*toys)[4].host_runs, 1);
  EXPECT_EQ((*toys)[5].host_runs, 0);
  // Work already done stays cached.
  const auto keys = folded_keys(*toys, key_of_input(run, input));
  EXPECT_TRUE((*toys)[4].is_cached(keys[4]));

  // Set before the run, the flag stops it before the first stage.
  auto before = run_stages(toys->pipeline, run, uniform_image(2, 2, 1.0f), FinishMode::None);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "Processing cancelled");
  // The flag is still set from the first run, and the new image has no cached results to answer
  // with, so a count of 1 means the stage was not started again.
  EXPECT_EQ((*toys)[0].host_runs, 1);
}

TEST(RunDriver, ProbeLinesForUnfusedStagesOnly) {
  ::setenv("TALVANE_TAP", "", 1);
  auto toys = make_toy_pipeline({{"Stage 1: Exposure Adjustment", plain(2)}, {"Skipped", identity(plain())}});
  // The other pixels are 0, so the printed values show that the probe reads the centre of the
  // frame: 0.125, -1.5 and 1000, each doubled. The identity stage gets a line too, with the values
  // it passes on.
  HostFrame f = HostFrame::zeros(3, 3);
  f.at(1, 1, 0) = 0.125f;
  f.at(1, 1, 1) = -1.5f;
  f.at(1, 1, 2) = 1000.0f;
  ::testing::internal::CaptureStdout();
  auto host = run_stages(toys->pipeline, host_run(), StageImage::host(std::move(f)), FinishMode::None);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(host) << host.error();
  EXPECT_EQ(lines,
            "TAP Stage 1: Exposure Adjustment   0.25000  -3.00000 2000.00000\n"
            "TAP Skipped                0.25000  -3.00000 2000.00000\n");

  // Scale and curve become one device pass with no stage running alone, so this run must print
  // nothing.
  auto fused = make_toy_pipeline({{"A", scale()}, {"B", curve()}});
  auto gpu = EmulatedGpu::make();
  ::testing::internal::CaptureStdout();
  auto device = run_stages(fused->pipeline, device_run(gpu), uniform_image(2, 2, 0.5f), FinishMode::None);
  const std::string none = ::testing::internal::GetCapturedStdout();
  ::unsetenv("TALVANE_TAP");
  ASSERT_TRUE(device) << device.error();
  EXPECT_THAT(labels(*device), ElementsAre("A (fused, 2 stages)"));
  EXPECT_EQ(none, "");
}

TEST(RunDriver, ResidentInputIsUploadedOncePerInput) {
  auto toys = make_toy_pipeline({{"A", plain()}, {"B", plain()}});
  auto gpu = EmulatedGpu::make();
  const RunContext run = device_run(gpu);
  const ImagePtr input = uniform_image(4, 3, 0.5f);
  ASSERT_TRUE(run_stages(toys->pipeline, run, input, FinishMode::None));
  (*toys)[1].record().gain = 4.0f;
  auto second = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(second);
  // The second run starts from the first stage's cached device image and does not need the input
  // again. The edit renews the second stage's key alone, and 0.5 x 2 x 4 = 4.
  EXPECT_EQ(gpu->uploads, 1);
  EXPECT_EQ((*toys)[0].device_runs, 1);  // answered from its cache
  EXPECT_EQ((*toys)[1].device_runs, 2);
  EXPECT_THAT(output_values(*second), ::testing::Each(4.0f));

  ASSERT_TRUE(run_stages(toys->pipeline, run, uniform_image(4, 3, 0.5f), FinishMode::None));
  EXPECT_EQ(gpu->uploads, 2);
  // With the stage results gone, the input is needed on the device again, which makes the third
  // upload.
  toys->pipeline.clear_caches();
  ASSERT_TRUE(run_stages(toys->pipeline, run, input, FinishMode::None));
  EXPECT_EQ(gpu->uploads, 3);
}

TEST(RunDriver, FramesTheDeviceDoesNotTakeRunOnTheHost) {
  auto toys = make_toy_pipeline({{"A", scale(2)}, {"B", plain(3)}});
  auto gpu = EmulatedGpu::make();
  // A 4 by 3 picture has 12 pixels, one more than this limit. The whole run then moves to the
  // host: nothing is uploaded, the device statistics are not reset, and the texture finish gives
  // bytes. The limit is inclusive, so 12 below takes the frame.
  gpu->max_frame_pixels = 11;
  auto texture = finish_texture(toys->pipeline, device_run(gpu), uniform_image(4, 3, 0.1f));
  ASSERT_TRUE(texture) << texture.error();
  EXPECT_TRUE(std::holds_alternative<FrameBytes>(*texture));
  EXPECT_EQ(gpu->uploads, 0);
  EXPECT_EQ(gpu->statistics_resets(), 0);
  EXPECT_EQ((*toys)[0].device_runs, 0);
  EXPECT_EQ((*toys)[1].host_runs, 1);

  gpu->max_frame_pixels = 12;
  ASSERT_TRUE(finish_texture(toys->pipeline, device_run(gpu), uniform_image(4, 3, 0.1f)));
  EXPECT_EQ(gpu->uploads, 1);
}

TEST(RunDriver, ProgressOncePerUnfusedStageAndPerFusedRun) {
  auto toys = make_toy_pipeline({{"A", scale()}, {"B", curve()}, {"C", plain()}, {"D", identity(plain())}});
  std::vector<std::string> seen;
  RunContext run = device_run(EmulatedGpu::make());
  run.progress = std::make_shared<const ProgressCallback>([&](const StageProgress& p) {
    seen.push_back(fmt::format("{} {}/{} {}", p.stage_name, p.stage_number, p.stage_count, p.detail));
  });
  ASSERT_TRUE(run_stages(toys->pipeline, run, uniform_image(2, 2, 1.0f), FinishMode::None));
  // The fused run reports once under its first stage, so number 2 is not announced, and C keeps
  // its place as 3 of 4. The skipped identity stage at the end still reports.
  EXPECT_THAT(seen, ElementsAre("A 1/4 0", "C 3/4 0", "D 4/4 0"));
}

// A chain takes one scale and two curves, so a fourth step runs after it and a second scale opens
// a chain of its own. Labels count the steps that do work, not an identity inside the run. A lone
// step is not fused, and then a byte finish is not folded in either, so the output stays an image.
TEST(RunDriverFusion, LabelsOfRuns) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ToyOptions>> stages;
    FinishMode mode;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"three steps", {{"A", scale(2)}, {"B", curve(3)}, {"C", curve(0.5f)}}, FinishMode::None,
       {"A (fused, 3 stages)"}},
      {"folded finish", {{"A", scale(2)}, {"B", curve(3)}, {"C", curve(0.5f)}}, FinishMode::Bytes,
       {"A (fused, 3 stages, finished)"}},
      {"identity inside", {{"A", scale(2)}, {"B", identity(curve(3))}, {"C", curve(0.5f)}, {"D", plain(3)}},
       FinishMode::None, {"A (fused, 2 stages)", "D"}},
      {"first stage identity", {{"A", identity(scale(9))}, {"B", scale(2)}, {"C", curve(3)}}, FinishMode::None,
       {"B (fused, 2 stages)"}},
      {"chain full", {{"A", scale(2)}, {"B", curve(3)}, {"C", curve(0.5f)}, {"E", curve(2)}}, FinishMode::None,
       {"A (fused, 3 stages)", "E"}},
      {"second scale refused", {{"A", scale(2)}, {"B", scale(3)}, {"C", curve(0.5f)}}, FinishMode::None,
       {"A", "B (fused, 2 stages)"}},
      {"one step", {{"A", scale(2)}, {"B", plain(3)}}, FinishMode::Bytes, {"A", "B"}},
      {"one step, rest identity", {{"A", scale(2)}, {"B", identity(plain())}, {"C", identity(curve())}},
       FinishMode::Bytes, {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The device and host runs get pipelines of their own, so neither can answer from the other's
    // caches.
    auto device = make_toy_pipeline(c.stages);
    auto done = run_stages(device->pipeline, device_run(EmulatedGpu::make()), uniform_image(3, 2, 0.25f), c.mode);
    ASSERT_TRUE(done) << done.error();
    EXPECT_THAT(labels(*done), ElementsAreArray(c.labels));

    // Same values as the host path, folded or not.
    auto host = make_toy_pipeline(c.stages);
    auto expected = run_stages(host->pipeline, host_run(), uniform_image(3, 2, 0.25f), FinishMode::None);
    ASSERT_TRUE(expected);
    const float want = output_values(*expected)[0];
    if (const auto* bytes = std::get_if<FrameBytes>(&done->output)) {
      // A folded finish must quantise as the host values would: 0.25 x 2 x 3 x 0.5 = 0.75, and
      // 0.75 x 255 = 191.25 rounds to 191. Values above 1 are held at 1 first.
      EXPECT_EQ(bytes->rgba[0], static_cast<std::uint8_t>(std::round(std::min(want, 1.0f) * 255.0f)));
      EXPECT_EQ(bytes->rgba[3], 255);
      EXPECT_EQ(bytes->width, 3u);
      EXPECT_EQ(bytes->height, 2u);
    } else {
      EXPECT_THAT(output_values(*done), ::testing::Each(want));
    }
  }
}

TEST(RunDriverFusion, FusedOutputIsStoredUnderTheLastStagesKey) {
  auto toys = make_toy_pipeline({{"A", scale(2)}, {"B", curve(3)}, {"C", identity(plain())}, {"D", plain(1)}});
  auto gpu = EmulatedGpu::make();
  const RunContext run = device_run(gpu);
  const ImagePtr input = uniform_image(2, 2, 0.5f);
  ASSERT_TRUE(run_stages(toys->pipeline, run, input, FinishMode::None));
  const auto keys = folded_keys(*toys, key_of_input(run, input));
  // The run covers the trailing identity stage: its cache holds the chain's output.
  EXPECT_FALSE((*toys)[1].is_cached(keys[1]));
  EXPECT_TRUE((*toys)[2].is_cached(keys[2]));
  EXPECT_EQ(gpu->chain_lengths.size(), 1u);

  (*toys)[3].record().gain = 2.0f;
  auto second = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(second);
  EXPECT_EQ(gpu->chain_lengths.size(), 1u);  // the fused run came from the cache
  // The label names how the stages were grouped, not the work done, so it stays the same when the
  // chain's output comes from the cache.
  EXPECT_THAT(labels(*second), ElementsAre("A (fused, 2 stages)", "D"));
  EXPECT_THAT(output_values(*second), ::testing::Each(6.0f));
}

// A failed chain is not an error of the run: the stages take their own device passes instead. The
// byte finish was part of the chain and is lost with it, so the output is an image, with 0.5 x 2 x
// 3 x 0.5 = 1.5.
TEST(RunDriverFusion, ChainFailureFallsBackToTheStageAlone) {
  auto toys = make_toy_pipeline({{"A", scale(2)}, {"B", curve(3)}, {"C", curve(0.5f)}});
  auto gpu = EmulatedGpu::make();
  gpu->fail_chains = true;
  auto done = run_stages(toys->pipeline, device_run(gpu), uniform_image(2, 2, 0.5f), FinishMode::Bytes);
  ASSERT_TRUE(done) << done.error();
  EXPECT_THAT(labels(*done), ElementsAre("A", "B", "C"));
  EXPECT_EQ((*toys)[0].device_runs, 1);
  EXPECT_THAT(output_values(*done), ::testing::Each(1.5f));
}

// S answers a pick from its own image, which would not be at hand if a chain ran through it, so
// fusion ends before S when a pick is present. M answers the scan analysis, but as a second scale
// it already stands outside the chain, so that request leaves the labels as they are. The values
// must be the same in all four cases.
TEST(RunDriverFusion, RequestsStopFusionBeforeTheStageThatAnswersThem) {
  const auto stages = std::vector<std::pair<std::string, ToyOptions>>{
      {"A", scale(2)}, {"B", curve(3)}, {"S", {.step = ToyStep::Curve, .gain = 0.5f, .inspects = true}},
      {"M", {.step = ToyStep::Scale, .gain = 2.0f, .meters = true}}};
  struct Case {
    const char* what;
    bool pick, scan;
    std::vector<std::string> labels;
    std::size_t inspections;
  };
  const Case cases[] = {
      {"no request", false, false, {"A (fused, 3 stages)", "M"}, 0},
      {"pick", true, false, {"A (fused, 2 stages)", "S", "M"}, 1},
      {"scan analysis", false, true, {"A (fused, 3 stages)", "M"}, 0},
      {"both", true, true, {"A (fused, 2 stages)", "S", "M"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto toys = make_toy_pipeline(stages);
    RunContext run = device_run(EmulatedGpu::make());
    if (c.pick) run.pick = opaque_request<PickSink>();
    if (c.scan) run.scan_analysis = opaque_request<ScanAnalysisRequest>();
    auto done = run_stages(toys->pipeline, run, uniform_image(2, 2, 0.5f), FinishMode::None);
    ASSERT_TRUE(done) << done.error();
    EXPECT_THAT(labels(*done), ElementsAreArray(c.labels));
    ASSERT_EQ((*toys)[2].inspected.size(), c.inspections);
    if (c.inspections > 0) {
      EXPECT_EQ((*toys)[2].inspected[0], StageImage::Kind::Device);
    }
    EXPECT_THAT(output_values(*done), ::testing::Each(3.0f));
  }
}

// With a fork, one banded pass yields two results, the chain's output of 3 and F's 1.5, and each
// is stored under its own stage's key. F has no label of its own in that run, because its work is
// part of the fused entry.
TEST(RunDriverFusion, ForkHandsTheReleasedFieldToTheNextStage) {
  auto toys = make_toy_pipeline({{"A", scale(2)}, {"B", curve(3)}, {"F", {.gain = 0.5f, .forks = true}}});
  auto gpu = EmulatedGpu::make();
  const RunContext run = device_run(gpu);
  const ImagePtr input = uniform_image(2, 2, 0.5f);
  auto first = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(first) << first.error();
  EXPECT_THAT(labels(*first), ElementsAre("A (fused, 2 stages, forked into F)"));
  EXPECT_EQ((*toys)[2].released_fields, 1);
  EXPECT_EQ(gpu->banded_passes, 1);
  EXPECT_THAT(output_values(*first), ::testing::Each(1.5f));
  const auto keys = folded_keys(*toys, key_of_input(run, input));
  EXPECT_TRUE((*toys)[1].is_cached(keys[1]));
  EXPECT_TRUE((*toys)[2].is_cached(keys[2]));

  // Next time the chain's output is in the cache: no fork, F answers from its own cache.
  auto second = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(second);
  EXPECT_THAT(labels(*second), ElementsAre("A (fused, 2 stages)", "F"));
  EXPECT_EQ(gpu->banded_passes, 1);
  EXPECT_EQ((*toys)[2].released_fields, 1);
  EXPECT_EQ((*toys)[2].device_runs, 1);

  // A chain with its two curves cannot also carry the fork.
  auto full = make_toy_pipeline({{"A", curve(2)}, {"B", curve(3)}, {"F", {.gain = 0.5f, .forks = true}}});
  auto unforked = run_stages(full->pipeline, device_run(gpu), input, FinishMode::None);
  ASSERT_TRUE(unforked);
  EXPECT_THAT(labels(*unforked), ElementsAre("A (fused, 2 stages)", "F"));
  // No field is released here, so F runs as a stage of its own on the chain's output.
  EXPECT_EQ((*full)[2].released_fields, 0);
}

// D leaves a curve still to be read instead of a finished image, so a chain that follows at once
// can begin with that read. The seed, P and Q make three steps in a single pass.
TEST(RunDriverFusion, DeferredResultSeedsTheNextRun) {
  auto toys = make_toy_pipeline({{"D", {.deferred = true}}, {"P", scale(2)}, {"Q", curve(0.5f)}});
  auto gpu = EmulatedGpu::make();
  const RunContext run = device_run(gpu);
  const ImagePtr input = uniform_image(2, 2, 100.0f);
  auto first = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(first) << first.error();
  // The seed step is the deferred curve read; it is not counted in the label.
  EXPECT_THAT(labels(*first), ElementsAre("D", "P (fused, 2 stages)"));
  EXPECT_THAT(gpu->chain_lengths, ElementsAre(3u));
  EXPECT_THAT(output_values(*first), ::testing::Each(20.0f));  // 10 log10(100) x 2 x 0.5

  // From the cache the deferred image is read through its own result (made once), not
  // seeded into the chain again.
  (*toys)[2].record().gain = 1.0f;
  auto second = run_stages(toys->pipeline, run, input, FinishMode::None);
  ASSERT_TRUE(second);
  // The new gain renews Q's key, so the chain has to run again. D comes from its cache: a pass of
  // length 1 makes its result, then P and Q run as 2, and 20 x 2 x 1 = 40.
  EXPECT_THAT(gpu->chain_lengths, ElementsAre(3u, 1u, 2u));
  EXPECT_THAT(output_values(*second), ::testing::Each(40.0f));
  (*toys)[2].record().gain = 0.25f;
  ASSERT_TRUE(run_stages(toys->pipeline, run, input, FinishMode::None));
  // D's result has been made by now, so the third run adds just the chain of two.
  EXPECT_THAT(gpu->chain_lengths, ElementsAre(3u, 1u, 2u, 2u));
}

TEST(Finishes, QuantiseUnlessFolded) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, ToyOptions>> stages;
    bool device;
    std::string last_label;
  };
  const Case cases[] = {
      {"host", {{"A", scale(2)}, {"B", curve(1)}}, false, "Quantise"},
      {"device, one step", {{"A", scale(2)}, {"B", identity(plain())}}, true, "Quantise"},
      {"device, folded", {{"A", scale(2)}, {"B", curve(1)}}, true, "A (fused, 2 stages, finished)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto toys = make_toy_pipeline(c.stages);
    const RunContext run = c.device ? device_run(EmulatedGpu::make()) : host_run();
    HostFrame f = HostFrame::zeros(2, 1);
    f.at(0, 0, 0) = 0.2f;  // 0.4 x 255 = 102
    f.at(0, 1, 1) = 0.7f;  // 1.4: clamps to 255
    // Has to be in place before finish_bytes(), whose timing table it collects. It goes out of
    // scope with each case, so the text holds one table at a time.
    LogCapture log("talvane::film_simulation::stage_trait");
    auto bytes = finish_bytes(toys->pipeline, run, StageImage::host(std::move(f)));
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string table = log.text();
    // Finds the start of the last timing row: the last " ms  " lies in that row, the line break
    // before it opens the row, and 3 skips the break and two spaces. Taking the last line of the
    // text would not do, since a line of device statistics can follow the rows.
    const std::size_t last_line = table.rfind("\n  ", table.rfind(" ms  ")) + 3;
    EXPECT_EQ(table.substr(last_line, c.last_label.size()), c.last_label) << table;
    // Two RGBA pixels, the first with its red and the second with its green set. Alpha is 255 in
    // both, though the input carries none.
    EXPECT_THAT(bytes->rgba, ElementsAre(102, 0, 0, 255, 0, 255, 0, 255));
    EXPECT_EQ(bytes->width, 2u);
    EXPECT_EQ(bytes->height, 1u);
  }
}

TEST(Finishes, TextureWhenTheFrameFitsTheDevice) {
  struct Case {
    std::uint32_t max_texture;
    bool texture;
  };
  // The picture is 4 wide, so a limit of 4 still fits and 3 does not. The same call then gives
  // bytes in place of a texture, as it does without a device, so a caller has to handle both.
  for (const Case c : {Case{4, true}, Case{3, false}}) {
    auto toys = make_toy_pipeline({{"A", plain(2)}});
    auto out = finish_texture(toys->pipeline, device_run(EmulatedGpu::make(c.max_texture)), uniform_image(4, 2, 0.25f));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(std::holds_alternative<TexturePtr>(*out), c.texture) << c.max_texture;
  }
  auto toys = make_toy_pipeline({{"A", plain(2)}});
  auto host = finish_texture(toys->pipeline, host_run(), uniform_image(4, 2, 0.25f));
  ASSERT_TRUE(host);
  EXPECT_TRUE(std::holds_alternative<FrameBytes>(*host));
}

// Both paths must give the same frame of 0.5 x 2 x 3 = 3; a device result is brought back to host
// memory for it.
TEST(Finishes, FloatFrameFromHostOrDevice) {
  for (bool device : {false, true}) {
    auto toys = make_toy_pipeline({{"A", plain(2)}, {"B", plain(3)}});
    const RunContext run = device ? device_run(EmulatedGpu::make()) : host_run();
    auto frame = finish_float(toys->pipeline, run, uniform_image(2, 2, 0.5f));
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width(), 2u);
    EXPECT_THAT(std::vector<float>(frame->values().begin(), frame->values().end()), ::testing::Each(3.0f));
  }
}

TEST(Finishes, FrameTimestampsReachTheRunsSlot) {
  auto toys = make_toy_pipeline({{"A", scale(2)}, {"B", curve(1)}});
  auto gpu = EmulatedGpu::make();
  RunContext run = device_run(gpu);
  // The slot is shared by pointer, so what the driver stores in it can be read here after the
  // call. A run on the device begins timestamps once and resets the statistics once.
  run.frame_timestamps = std::make_shared<FrameTimestampSlot>();
  ASSERT_TRUE(finish_bytes(toys->pipeline, run, uniform_image(2, 2, 0.5f)));
  EXPECT_EQ(gpu->timestamps_begun, 1);
  EXPECT_EQ(gpu->statistics_resets(), 1);
  EXPECT_NE(run.frame_timestamps->value, nullptr);
}

TEST(RgbaToRgbDeathTest, DropsEveryFourthValue) {
  const std::vector<float> rgba{1, 2, 3, 4, 5, 6, 7, 8};
  const HostFrame rgb = rgba_to_rgb_frame(rgba, 2, 1);
  EXPECT_THAT(std::vector<float>(rgb.values().begin(), rgb.values().end()), ElementsAre(1, 2, 3, 5, 6, 7));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two pixels need eight values, so a span of seven ends the process, and the message gives both
  // the size and the length.
  EXPECT_DEATH(rgba_to_rgb_frame(std::span<const float>(rgba).first(7), 2, 1), "size: \\(2, 1\\), rgba.len\\(\\): 7");
}

TEST(TimingTable, LinesWithWholeMillisecondsAndShares) {
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  const std::vector<StageTiming> timings{
      {"Stage 1: Exposure Adjustment", milliseconds(12)},
      {"Quantise", milliseconds(3) + microseconds(999)},
  };
  // Times are cut to whole milliseconds, not rounded: 3.999 shows as 3 and the total of 15.999 as
  // 15. The shares come from the cut values, 12 / 15 = 80% and 3 / 15 = 20%, where the exact times
  // would give 75% and 25%.
  EXPECT_EQ(timing_table(timings, nullptr),
            "stages, 15 ms in total\n"
            "  Stage 1: Exposure Adjustment                            12 ms    80%\n"
            "  Quantise                                                 3 ms    20%");
  // The total is cut to 0 ms here, and the share is given as 0% instead of the result of a
  // division by zero.
  EXPECT_EQ(timing_table({{"A", microseconds(10)}}, nullptr),
            "stages, 0 ms in total\n"
            "  A                                                        0 ms     0%");
  auto gpu = EmulatedGpu::make();
  // With a device, its statistics follow as the last line, even when there are no rows.
  EXPECT_EQ(timing_table({}, gpu.get()), "stages, 0 ms in total\n  emulated device, 0 chains");
}

}  // namespace
}  // namespace talvane::film_simulation::testing
