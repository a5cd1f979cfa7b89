/*
 * Renders small frames from complete requests and checks what each request turns into: the run
 * context the stages receive, the answers taken from the output caches, the errors passed back,
 * and the values worked out for scene light, film scans and print corrections. Most tests use a
 * pipeline of probes, edit the request's settings snapshot, render, and then read the last run
 * context or the run count from the probe found by its settings type. The one-shot test compares
 * bytes through the pipeline of create_pipeline instead. Output caches belong to a pipeline, so
 * cache tests render repeatedly through one, while the others start from a new one. Recorded scene
 * light names outlive a test, so tests that read them need keys of their own.
 */
#include "film_simulation/render/render.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "film_simulation/film/chemistry.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/render_fixture.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/scan/autoexposure.hpp"
#include "film_simulation/scan/calibrations.hpp"
#include "spectral/white_balance.hpp"

namespace talvane::film_simulation {
namespace {

using testing::edit_snapshot;
using testing::grey_image;
using testing::grey_request;
using testing::library_profile;
using testing::make_probe_pipeline;

// The film and paper that the default parameters name. A render stops the program when the film
// profile is not the one named, so a test that changes the film's name has to pass the matching
// profile too.
struct Stocks {
  ProfilePtr film = library_profile("kodak_gold_200");
  ProfilePtr paper = library_profile("kodak_supra_endura");
};

// A null filter set is accepted by the renders here, including those through the pipeline of
// create_pipeline. The caches tell it apart from a loaded set: a run printed through real filters
// is not held for null.
std::shared_ptr<const FilterSpectra> no_filters() { return nullptr; }

TEST(RenderSnapshot, FillsTheRunContextFromTheRequest) {
  const Stocks stocks;
  ASSERT_TRUE(stocks.film && stocks.paper);
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline);
  // The input is an 8 x 6 window whose corner lies at (100, 50) in a picture of 3000 x 2000, so
  // values derived from the whole picture can be told from those derived from the input.
  r.placement = {3000, 2000, 100, 50};
  r.params.white_balance.red = 2.0f;
  r.params.performance.gpu = false;
  // The handles from here on are real objects, because the identity checks below would also pass
  // if both sides were null.
  r.cancel = std::make_shared<CancelFlag>(false);
  r.progress = std::make_shared<const ProgressCallback>([](const StageProgress&) {});
  r.frame_timestamps = std::make_shared<FrameTimestampSlot>();
  r.hdr_grid_sink = std::make_shared<FusionModelSink>();
  r.precision = Precision::Half;
  edit_snapshot<stages::ExposureSettings>(r, [](auto& e) { e.film_offset_ev = 0.5f; });
  edit_snapshot<stages::OpticalSettings>(r, [](auto& o) {
    o.film_format_mm = 24.0f;
    o.enable_fast_optical = false;
  });
  auto pool = std::make_shared<BufferPool>();

  auto out = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool);
  ASSERT_TRUE(out) << out.error();

  // The probe has a context to give only after its stage has run, so the render's success is
  // asserted before this dereference.
  const auto& run = *probes.probe<stages::SpectralSettings>().last_run;
  EXPECT_EQ(run.film_stock, "kodak_gold_200");
  EXPECT_EQ(run.paper_stock, "kodak_supra_endura");
  ASSERT_TRUE(run.film_profile && run.paper_profile);
  EXPECT_EQ(run.film_profile->info.stock, "kodak_gold_200");
  EXPECT_NE(run.film_profile, stocks.film) << "the stages get the developed copy";
  EXPECT_EQ(run.placement, (Placement{3000, 2000, 100, 50}));
  // The scale follows the whole picture's width: 24 mm is 24000 µm, over 3000 pixels gives 8 µm
  // per pixel. Dividing by the 8 pixels of the input would give 3000.
  EXPECT_FLOAT_EQ(run.um_per_pixel, 24.0f * 1000.0f / 3000.0f);
  const auto gains = spectral::gains_from_temperature_tint(5003.0f, 16.0f);
  // The red multiplier of 2 works on top of the gains from temperature and tint; green and blue
  // keep theirs.
  EXPECT_EQ(run.channel_gains, (std::array<float, 3>{gains[0] * 2.0f, gains[1], gains[2]}));
  EXPECT_EQ(run.film_offset_ev, 0.5f);
  EXPECT_EQ(run.auto_exposure_ev, 0.0f);
  EXPECT_TRUE(run.quality);
  EXPECT_FALSE(run.film_is_positive);
  EXPECT_FALSE(run.reads_film);
  // Parts that the request does not call for stay empty instead of carrying neutral values, so a
  // stage can tell "not asked for" from "no change".
  EXPECT_FALSE(run.scene_light);
  EXPECT_FALSE(run.scene_light_balance);
  EXPECT_FALSE(run.print_levels);
  EXPECT_EQ(run.negative_inversion, nullptr);
  EXPECT_EQ(run.buffer_pool, pool);
  EXPECT_TRUE(run.buffer_pooling);
  EXPECT_TRUE(run.cache_enabled);
  EXPECT_EQ(run.gpu, nullptr);
  EXPECT_EQ(run.precision, Precision::Half);
  EXPECT_EQ(run.cancel, r.cancel);
  EXPECT_EQ(run.progress, r.progress);
  EXPECT_EQ(run.frame_timestamps, r.frame_timestamps);
  EXPECT_EQ(run.hdr_grid_sink, r.hdr_grid_sink);
  // The pool is fitted to the 6 rows and 8 columns of the input, not to the 3000 x 2000 picture it
  // is cut from.
  EXPECT_EQ(pool->height(), 6u);
  EXPECT_EQ(pool->width(), 8u);
}

TEST(RenderSnapshot, ARequestWithoutAPictureSizeRendersTheInputAsTheWholePicture) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline, 8, 6);
  // An all-zero placement means that no picture size was given. The render then takes the input's
  // own 8 x 6 at offset (0, 0), which also keeps the width from being a zero divisor in the film
  // scale.
  r.placement = {};
  auto out = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                   std::make_shared<BufferPool>());
  ASSERT_TRUE(out) << out.error();
  const auto& run = *probes.probe<stages::SpectralSettings>().last_run;
  EXPECT_EQ(run.placement, (Placement{8, 6, 0, 0}));
  // With the 36 mm format, 36000 µm over 8 pixels gives 4500 µm per pixel.
  EXPECT_FLOAT_EQ(run.um_per_pixel, 36.0f * 1000.0f / 8.0f);
}

// The exposure stage keeps one entry; a new metering of the same input must not be
// answered from it.
TEST(RenderSnapshot, AChangedAutomaticExposureIsNeverAnsweredFromTheCache) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  auto pool = std::make_shared<BufferPool>();
  RenderRequest r = grey_request(*probes.pipeline);
  edit_snapshot<stages::ExposureSettings>(r, [](auto& e) {
    e.enable_auto = true;
    e.auto_method = stages::AutoExposureMethod::Median;
  });
  // A uniform frame has its one value as median, which makes the expected exposure easy to work
  // out. It is separate from the render's input, so the metering can change while the input stays
  // the same object.
  auto metering = [](float v) {
    HostFrame f = HostFrame::zeros(40, 30);
    for (float& x : f.values()) x = v;
    return std::make_shared<const HostFrame>(std::move(f));
  };

  r.metering = metering(0.184f);
  auto first = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool);
  ASSERT_TRUE(first) << first.error();
  // Half the metered level asks for one stop more light: log2(0.184 / 0.092) = 1.
  r.metering = metering(0.092f);
  auto second = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool);
  ASSERT_TRUE(second) << second.error();

  const auto& last = *probes.probe<stages::SpectralSettings>().last_run;
  const float ev = last.auto_exposure_ev;
  // The white balance gains take part in the metering, so the reference is computed with the gains
  // of the run itself.
  EXPECT_FLOAT_EQ(ev, compute_autoexposure(*r.metering, stages::AutoExposureMethod::Median, last.channel_gains));
  // The default white balance's gains lie within 1e-4 of 1.
  EXPECT_NEAR(ev, 1.0f, 1e-3f);
  // One stop doubles the light, and the output of this pipeline follows it in proportion. A result
  // answered from the first render's exposure entry would give a ratio of 1 instead of 2.
  EXPECT_NEAR(second->values()[0] / first->values()[0], 2.0f, 1e-4f);

  // The metering frame stays attached to the request, so an exposure of exactly 0 shows that the
  // switch alone decides whether it is used.
  edit_snapshot<stages::ExposureSettings>(r, [](auto& e) { e.enable_auto = false; });
  ASSERT_TRUE(render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool));
  EXPECT_EQ(probes.probe<stages::SpectralSettings>().last_run->auto_exposure_ev, 0.0f);
}

TEST(RenderSnapshot, CachesAnswerARepeatAndAreEmptiedWhenSwitchedOff) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  auto pool = std::make_shared<BufferPool>();
  RenderRequest r = grey_request(*probes.pipeline);
  auto& spectral = probes.probe<stages::SpectralSettings>();

  auto a = render_snapshot_bytes(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool);
  auto b = render_snapshot_bytes(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, b->rgba);
  EXPECT_EQ(spectral.runs, 1) << "the repeat is answered from the caches";

  // Switching the cache off has two effects: the stage runs again, taking the count from 1 to 2,
  // and the results kept by the earlier renders are released from every stage, not merely passed
  // over.
  r.params.performance.enable_cache = false;
  ASSERT_TRUE(render_snapshot_bytes(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(), pool));
  EXPECT_EQ(spectral.runs, 2);
  for (const auto& stage : probes.pipeline->stages) EXPECT_EQ(stage->output_cache_bytes(), 0u) << stage->name();
}

// A render's stage results are told held from the request alone, before it is sent,
// exactly when the run of that request would find each of them in the caches.
TEST(RenderSnapshot, TheCachesHoldARunWhoseEveryResultTheyKeep) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  auto pool = std::make_shared<BufferPool>();
  const auto filters = worker_filter_spectra();
  ASSERT_TRUE(filters) << filters.error();
  // All requests share this one image because the caches know an input by its identity and not by
  // its pixels, as the row with a new picture of the same pixels shows. An image made per request
  // would turn every case into a miss.
  const ImagePtr input = grey_image(8, 6, 0.18f);
  auto metering = [](float v) {
    HostFrame f = HostFrame::zeros(40, 30);
    for (float& x : f.values()) x = v;
    return std::make_shared<const HostFrame>(std::move(f));
  };
  const auto first_metering = metering(0.184f);
  // Builds each request afresh with the same contents as the rendered one, so that a case which is
  // no longer held has lost the run through its own edit.
  auto request = [&] {
    RenderRequest r = grey_request(*probes.pipeline);
    r.input = input;
    r.film_profile = stocks.film;
    r.paper_profile = stocks.paper;
    r.metering = first_metering;
    // The 8 x 6 window at (4, 2) leaves room in the 16 x 12 picture: the case that moves it to x0
    // = 5 ends at column 13 and is still a valid placement.
    r.placement = {16, 12, 4, 2};
    edit_snapshot<stages::ExposureSettings>(r, [](auto& e) { e.enable_auto = true; });
    edit_snapshot<stages::SharpenSettings>(r, [](auto& e) { e.enabled = true; });
    return r;
  };
  // Asks with the request, its input and the filters against the pipeline's caches. No stage is
  // called, which the run count checks after the loop.
  auto held = [&](const RenderRequest& r, const std::shared_ptr<const FilterSpectra>& with) {
    return caches_hold_run(r, *r.input, with, probes.pipeline->output_caches);
  };
  const RenderRequest rendered = request();
  EXPECT_FALSE(held(rendered, *filters)) << "nothing rendered yet";
  ASSERT_TRUE(render_snapshot_bytes(*probes.pipeline, rendered, stocks.film, stocks.paper, *filters, pool));
  EXPECT_TRUE(held(rendered, *filters));
  // Taken after the one real render; both later comparisons need the sharpening probe to stand at
  // this number.
  const int runs = probes.probe<stages::SharpenSettings>().runs;

  struct Case {
    const char* change;
    std::function<void(RenderRequest&)> edit;
    bool held;
  };
  // Sharpening switched off is still held because a stage that does not take part needs no kept
  // result, while a changed amount needs one that was never computed. The last two rows alter
  // nothing in the picture and the kept results are still there, but a run that does not use or
  // keep them must not be told as held.
  const std::vector<Case> cases{
      {"the same look", [](RenderRequest&) {}, true},
      {"sharpening off: the stages before it hold the rest", [](RenderRequest& r) {
         edit_snapshot<stages::SharpenSettings>(r, [](auto& e) { e.enabled = false; });
       }, true},
      {"another sharpening amount", [](RenderRequest& r) {
         edit_snapshot<stages::SharpenSettings>(r, [](auto& e) { e.amount = 0.2f; });
       }, false},
      {"another metered exposure", [&](RenderRequest& r) { r.metering = metering(0.092f); }, false},
      {"another white balance", [](RenderRequest& r) { r.params.white_balance.red = 1.1f; }, false},
      {"another place in the picture", [](RenderRequest& r) { r.placement.x0 = 5; }, false},
      {"a new picture of the same pixels", [](RenderRequest& r) { r.input = grey_image(8, 6, 0.18f); }, false},
      {"another paper", [](RenderRequest& r) {
         r.params.paper_stock = "fujifilm_crystal_archive_typeii";
         r.paper_profile = library_profile(r.params.paper_stock);
       }, false},
      {"the cache switched off", [](RenderRequest& r) { r.params.performance.enable_cache = false; }, false},
      {"nothing kept by the run", [](RenderRequest& r) { r.keep_outputs = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    RenderRequest r = request();
    c.edit(r);
    EXPECT_EQ(held(r, *filters), c.held);
  }
  EXPECT_FALSE(held(rendered, nullptr)) << "printed through other filters";
  EXPECT_EQ(probes.probe<stages::SharpenSettings>().runs, runs) << "telling runs nothing";
  // The prediction is checked against a real render: the count stays the same, so the result came
  // from the caches, and asking about the other requests in between has not disturbed them.
  ASSERT_TRUE(render_snapshot_bytes(*probes.pipeline, rendered, stocks.film, stocks.paper, *filters, pool));
  EXPECT_EQ(probes.probe<stages::SharpenSettings>().runs, runs) << "the run held is answered from the caches";
}

// A render whose request is handed over whole, with an input that nothing else holds and
// no stage outputs kept, computes in the input's storage: it must give the bytes of an
// ordinary render, leave every output cache empty, and never touch an input it shares.
TEST(RenderSnapshot, AOneShotRenderGivesTheBytesOfAKeptOne) {
  const Stocks stocks;
  using stages::NegativeOutput;
  struct Look {
    const char* name;
    void (*edit)(RenderRequest&);
  };
  // The looks take different routes through the stages, since computing in the input's storage has
  // to give the right bytes on each route and not only on the default print.
  const Look looks[] = {
      {"default", [](RenderRequest&) {}},
      {"scanned raw",
       [](RenderRequest& r) {
         edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.route = NegativeOutput::ScanRaw; });
       }},
      {"scanned inverted",
       [](RenderRequest& r) {
         edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.route = NegativeOutput::ScanInverted; });
       }},
      {"no couplers",
       [](RenderRequest& r) { edit_snapshot<stages::DensitySettings>(r, [](auto& d) { d.enable_dir = false; }); }},
      {"exact, no tables",
       [](RenderRequest& r) {
         // Each of the three stages has a table switch in its own settings record, so the exact
         // route needs all three turned off.
         edit_snapshot<stages::SpectralSettings>(r, [](auto& s) { s.lut.enabled = false; });
         edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.lut.enabled = false; });
         edit_snapshot<stages::ScannerSettings>(r, [](auto& s) { s.lut.enabled = false; });
       }},
  };
  constexpr std::size_t w = 24, h = 16;
  HostFrame picture = HostFrame::uninitialised(w, h);
  // Spreads the values between 0.01 and 0.91 so that neighbours differ: i = 0 gives 0.01, i = 1
  // gives 0.343 and i = 3 gives 0.10, as 111 mod 101 is 10. A uniform frame would hide values read
  // from the wrong place. The frame starts uninitialised, so the loop has to write every value.
  for (std::size_t i = 0; i < picture.value_count(); ++i)
    picture.values()[i] = 0.01f + 0.9f * static_cast<float>((i * 37) % 101) / 100.0f;
  for (const Look& look : looks) {
    Pipeline kept_pipeline = create_pipeline(1);
    RenderRequest kept = grey_request(kept_pipeline, w, h);
    look.edit(kept);
    // The render gets a clone, which leaves the picture as an untouched reference for the
    // comparison below and for the next look.
    kept.input = StageImage::host(picture.clone());
    // The request is passed as an lvalue and goes on holding the input, so the render shares it
    // and has to leave its storage alone.
    auto a = render_snapshot_bytes(kept_pipeline, kept, stocks.film, stocks.paper, no_filters(),
                                   std::make_shared<BufferPool>());
    ASSERT_TRUE(a) << look.name << ": " << a.error();
    EXPECT_TRUE(std::equal(picture.values().begin(), picture.values().end(),
                           kept.input->host_frame().values().begin()))
        << look.name << ": a shared input is left as it was";

    // A second pipeline starts with empty caches. In the first one the kept results could take
    // part in the answer, and the empty-cache check below would fail on them.
    Pipeline pipeline = create_pipeline(1);
    RenderRequest once = grey_request(pipeline, w, h);
    look.edit(once);
    once.input = StageImage::host(picture.clone());
    once.keep_outputs = false;
    // Moving the request hands over the only reference to its input. A copy of the request or of
    // the image pointer kept here would make the input shared and end the in-place computation.
    // The moved-from request is not used again.
    auto b = render_snapshot_bytes(pipeline, std::move(once), stocks.film, stocks.paper, no_filters(),
                                   std::make_shared<BufferPool>());
    ASSERT_TRUE(b) << look.name << ": " << b.error();
    // Byte equality, without a tolerance, because reusing the storage may change where values are
    // written but not what they are.
    EXPECT_EQ(b->rgba, a->rgba) << look.name;
    for (const auto& stage : pipeline.stages)
      EXPECT_EQ(stage->output_cache_bytes(), 0u) << look.name << " " << stage->name();
  }
}

TEST(RenderSnapshot, ErrorsOfTheRunComeBackUnchanged) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  // The text is arbitrary and set on the density probe. It must come back exactly, with no stage
  // name or other prefix added on the way out.
  probes.probe<stages::DensitySettings>().behaviour.error = "grain: out of luck";
  RenderRequest r = grey_request(*probes.pipeline);
  auto out = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                   std::make_shared<BufferPool>());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "grain: out of luck");
}

TEST(RenderSnapshotDeathTest, BrokenRequestsStopTheProgram) {
  // In this style the test program is started again for each death test instead of only being
  // forked, which matters once threads may be running, because a forked child keeps just the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Stocks stocks;
  {
    auto probes = make_probe_pipeline();
    RenderRequest r = grey_request(*probes.pipeline);
    SettingsList eleven;
    // Copies every record but the last, so the snapshot is one short of the pipeline. Writing the
    // bound as i + 1 < size avoids the unsigned wrap that size - 1 would have on an empty list.
    // The records are cloned, so the pipeline keeps its own.
    for (std::size_t i = 0; i + 1 < probes.pipeline->settings.size(); ++i)
      eleven.push_back(probes.pipeline->settings[i]->clone_box());
    r.snapshot = SettingsSnapshot::take(eleven);
    // A snapshot that does not fit the pipeline is a broken precondition: it ends the program
    // instead of coming back in the result as a stage's error does.
    EXPECT_DEATH(
        (void)render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                    std::make_shared<BufferPool>()),
        "settings snapshot does not cover this pipeline");
  }
  {
    auto probes = make_probe_pipeline();
    RenderRequest r = grey_request(*probes.pipeline);
    // Only the name changes; the profile passed below is still that of kodak_gold_200, and this
    // mismatch is what the render has to notice.
    r.params.film_stock = "kodak_portra_400";
    EXPECT_DEATH(
        (void)render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                    std::make_shared<BufferPool>()),
        "this render's film profile is not the film its parameters name");
  }
}

TEST(SceneLightName, HoldKeepsTheRecordedNameAndOtherwiseRecordsTheLabel) {
  // Keys of this test alone: the map lives for the whole process.
  const std::string film = "scene_name_test_film";
  EXPECT_EQ(scene_light_name(true, film, "p", 3200.0f, "TH-KG3-L"), spectral::temperature_label(3200.0f))
      << "holding on the first render records the current label";
  // The calls build on one another, so their order matters. Holding at 6500 K still returns the
  // 3200 K label that the first call recorded.
  EXPECT_EQ(scene_light_name(true, film, "p", 6500.0f, "TH-KG3-L"), spectral::temperature_label(3200.0f));
  EXPECT_EQ(scene_light_name(true, film, "p", 6500.0f, "K75P"), spectral::temperature_label(6500.0f))
      << "another lamp is another key";
  // Without hold the current label replaces the recorded one. The next line shows it: holding at
  // 4000 K now returns the 6500 K label and no longer the 3200 K one.
  EXPECT_EQ(scene_light_name(false, film, "p", 6500.0f, "TH-KG3-L"), spectral::temperature_label(6500.0f));
  EXPECT_EQ(scene_light_name(true, film, "p", 4000.0f, "TH-KG3-L"), spectral::temperature_label(6500.0f));
}

TEST(RenderSnapshot, WithoutTheSceneLightSwitchNoSceneLightIsNamed) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline);
  r.params.white_balance.temperature_k = 3300.0f;
  // The lamp is part of the key under which a scene light name is recorded. The other renders here
  // do not set this one, so the lookup below meets only what this render may have left.
  edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.enlarger_illuminant = "K75P"; });
  ASSERT_TRUE(render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                    std::make_shared<BufferPool>()));
  EXPECT_FALSE(probes.probe<stages::SpectralSettings>().last_run->scene_light);
  // Holding on a key with nothing recorded returns the current label, here that of 7000 K. Had the
  // render recorded its own light, the call would return the 3300 K label instead. The call itself
  // records the name, so it has to come after the render.
  EXPECT_EQ(scene_light_name(true, "kodak_gold_200", "kodak_supra_endura", 7000.0f, "K75P"),
            spectral::temperature_label(7000.0f))
      << "the render recorded nothing";
}

TEST(RenderSnapshot, AScannedNegativeReadsTheFilm) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline);
  // The raw route has the scanner read the film without the print in between. It needs no
  // inversion calibration, so that pointer stays null.
  edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.route = stages::NegativeOutput::ScanRaw; });
  ASSERT_TRUE(render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                    std::make_shared<BufferPool>()));
  const auto& run = *probes.probe<stages::ScannerSettings>().last_run;
  EXPECT_TRUE(run.reads_film);
  EXPECT_EQ(run.negative_inversion, nullptr);
}

TEST(RenderSnapshot, AnInvertedScanOfANegativeCarriesItsCalibration) {
  const Stocks stocks;
  auto probes = make_probe_pipeline();
  RenderRequest r = grey_request(*probes.pipeline);
  // Apart from the route, the request is the same as for the raw scan, so the calibration in the
  // run context comes from asking for an inverted scan.
  edit_snapshot<stages::EnlargerSettings>(r, [](auto& e) { e.route = stages::NegativeOutput::ScanInverted; });
  auto out = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                   std::make_shared<BufferPool>());
  ASSERT_TRUE(out) << out.error();
  const auto& run = *probes.probe<stages::ScannerSettings>().last_run;
  EXPECT_NE(run.negative_inversion, nullptr);
  EXPECT_TRUE(run.reads_film);
}

TEST(RenderSnapshot, ASlideUnderAForeignLightIsBalancedAndUnderItsOwnIsNot) {
  const Stocks stocks;
  const auto slide = library_profile("fujifilm_velvia_100");
  ASSERT_TRUE(slide);
  // The cases below rest on this: 5500 K counts as the film's own light only while its reference
  // illuminant is D55. If the library's profile changed, the test would stop here instead of
  // failing on the balance.
  ASSERT_EQ(slide->info.reference_illuminant, "D55");
  struct Case {
    float temperature_k;
    bool balanced;
  };
  for (const Case c : {Case{3200.0f, true}, Case{5500.0f, false}}) {
    auto probes = make_probe_pipeline();
    RenderRequest r = grey_request(*probes.pipeline);
    // The name has to change together with the profile passed to the render, or the film check
    // would stop the program.
    r.params.film_stock = "fujifilm_velvia_100";
    r.params.white_balance.temperature_k = c.temperature_k;
    edit_snapshot<stages::SpectralSettings>(r, [](auto& s) { s.scene_light = true; });
    auto out = render_snapshot_float(*probes.pipeline, r, slide, stocks.paper, no_filters(),
                                     std::make_shared<BufferPool>());
    ASSERT_TRUE(out) << out.error();
    const auto& run = *probes.probe<stages::ScannerSettings>().last_run;
    EXPECT_EQ(run.scene_light, spectral::temperature_label(c.temperature_k));
    // The light is named in both cases, but a balance is present only at 3200 K. At 5500 K the
    // film is under its own light, and the optional stays empty instead of holding a balance that
    // changes nothing.
    EXPECT_EQ(run.scene_light_balance.has_value(), c.balanced) << c.temperature_k;
    // The route was not edited: a reversal film is not printed, so the scanner reads the film even
    // on the default route.
    EXPECT_TRUE(run.reads_film);
  }
}

TEST(RenderSnapshot, PrintReferencesOnlyWhenACorrectionIsOn) {
  const Stocks stocks;
  struct Case {
    bool black, white;
  };
  // One correction is enough to need the print's reference levels, so black alone is tried as well
  // as both together.
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    auto probes = make_probe_pipeline();
    RenderRequest r = grey_request(*probes.pipeline);
    edit_snapshot<stages::ScannerSettings>(r, [&](auto& s) {
      s.correct_black = c.black;
      s.correct_white = c.white;
    });
    auto out = render_snapshot_float(*probes.pipeline, r, stocks.film, stocks.paper, no_filters(),
                                     std::make_shared<BufferPool>());
    ASSERT_TRUE(out) << out.error();
    const auto& run = *probes.probe<stages::ScannerSettings>().last_run;
    // These are the settings held by the pipeline's own enlarger stage, not the request's
    // snapshot, because the render puts the print exposure it worked out there.
    const auto& live = *probes.pipeline->stage_with<stages::EnlargerSettings>()->settings().get<stages::EnlargerSettings>();
    if (!c.black && !c.white) {
      EXPECT_FALSE(run.print_levels);
      // With no correction there are no levels to make up for, so the print exposure stays at
      // exactly 1. The case ends here, as the checks below read levels that are not present.
      EXPECT_EQ(live.print_exposure, 1.0f);
      continue;
    }
    ASSERT_TRUE(run.print_levels);
    // Slope and offset go into the exposure factor below, where a value that is not finite would
    // spoil the comparison.
    EXPECT_TRUE(std::isfinite(run.print_levels->slope) && std::isfinite(run.print_levels->offset));
    // The expected factor is computed from the run's own paper profile, the developed copy the
    // stages used, and from the same slope and offset, which is why the two can be compared
    // exactly.
    EXPECT_EQ(live.print_exposure,
              midgray_exposure_factor(*run.paper_profile, run.print_levels->slope, run.print_levels->offset));
  }
}

TEST(ViewingIlluminantName, AnUnknownNameFallsBackToD50) {
  film_data::Profile p;
  p.info.viewing_illuminant = "K75P";
  // A name that is known comes back unchanged even though it is not the fallback. Only the unknown
  // one below is replaced, so a profile with an unusual name still yields an illuminant that can
  // be used.
  EXPECT_EQ(viewing_illuminant_name(p), "K75P");
  p.info.viewing_illuminant = "moonlight";
  EXPECT_EQ(viewing_illuminant_name(p), "D50");
}

}  // namespace
}  // namespace talvane::film_simulation
