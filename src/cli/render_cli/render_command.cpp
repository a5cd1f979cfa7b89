#include "render_cli/render_command.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "export/export.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "imageload/develop.hpp"
#include "imageload/extent.hpp"
#include "imageload/imageload.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "render_cli/render_report.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/panel/headless.hpp"
#include "util/large_block.hpp"
#include "util/thread_name.hpp"

namespace talvane::render_cli {

namespace fs = film_simulation;

namespace {

using image_processing::Rgba8Image;

// The decode settings and the development settings as texts, so that floats compare equal
// when they are equal or both NaN.
std::string decode_key(const settings::RenderParams& p) { return json::to_text(p.input, json::Layout::compact).value_or(""); }
std::string develop_key(const settings::RenderParams& p) {
  return json::to_text(p.denoise, json::Layout::compact).value_or("") + json::to_text(p.capture_sharpen, json::Layout::compact).value_or("");
}

// The grid the colour sink asks the selective stage to sample, along the longer side.
constexpr std::size_t kColourGrid = 72;

std::uint64_t total(const fs::Histogram& h) {
  std::uint64_t sum = 0;
  for (const auto count : h) sum += count;
  return sum;
}

// What the analysis sinks of a counted run brought home; a step inside a gesture attaches
// no colour sink.
void report_analysis(std::ostream& err, const fs::MaskSink* colours, fs::ScanAnalysisRequest& tone) {
  auto log = logging::logger("talvane::render_cli");
  if (colours) {
    if (const auto stats = colours->get())
      log->info("[analysis] colours: {}x{}", stats->columns, stats->rows);
    else
      log->warn("the colours were never brought home");
  }
  std::optional<fs::ScanAnalysis> held;
  {
    const std::lock_guard lock(tone.mutex);
    held = tone.value;
  }
  // Counts still on their way back from the device.
  if (held && held->pending) {
    const fs::PendingScan pending = *held->pending;
    held = poll_for([&] { return fs::collect_scan(pending); }, kDeviceResultWait);
  }
  if (held && held->linear && held->output_luminance)
    err << fmt::format("[analysis] tone: {} samples entering, {} leaving\n", total(*held->linear),
                       total(*held->output_luminance));
  else
    log->warn("analysis measured nothing");
}

// What the command line asks for, checked before anything is decoded: the output
// format, the look (the defaults with the --set values applied) and the swept control.
struct RenderJob {
  OutputFormat format = OutputFormat::Png;
  settings::RenderDefaults defaults;
  std::vector<sidebar::panel::NamedValue> values;
  std::optional<sidebar::panel::NamedValue> swept;
};

// The picture, the stocks and the filters that every run starts from, and what the runs
// change of them: the picture is decoded or developed again when a run's settings ask.
struct RenderPlan {
  imageload::LoadOptions load;
  imageload::DevelopOptions develop;
  imageload::DevelopOutput developed;
  // What the current picture was made with, for the redo check of every run.
  std::string decoded_with;
  std::string developed_with;
  settings::ResolutionMode level = settings::ResolutionMode::Full;
  std::shared_ptr<const fs::FilterSpectra> filters;
  fs::PreparedRender prepared;
  PreviewCache preview_cache;
  CropCache crop_cache;
  imageload::DevelopPtr working;  // the developed picture, or its preview for --zoom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<RoiPlan> roi;
  std::uint64_t runs = 1;  // timed runs, without the verification pass
};

// What the runs brought home: a record per timed run, the last timed run's picture and,
// for --roi-verify, the whole frame.
struct RenderRuns {
  std::vector<RunRecord> records;
  std::optional<Rgba8Image> kept;
  std::optional<Rgba8Image> whole;
};

Result<RenderJob> parse_job(const std::filesystem::path& input, const std::filesystem::path& output,
                            const RenderOptions& options) {
  RenderJob job;
  const auto format = output_format(output);
  if (!format) return fail(format.error());
  job.format = *format;
  if (options.roi_verify && !options.roi) return fail("--roi-verify: there is nothing to verify without --roi");
  std::error_code same_ec;
  if (std::filesystem::equivalent(input, output, same_ec))
    return fail(fmt::format("{} is the input picture; the render never writes over it", output.string()));

  job.defaults = settings::default_render_params();
  auto values = sidebar::panel::collect_control_ids(options.set);
  if (!values) return fail(values.error());
  job.values = std::move(*values);
  if (auto applied = sidebar::panel::apply_set_controls(job.defaults, job.values); !applied)
    return fail(applied.error());
  if (options.sweep) {
    const auto id = sidebar::controls::control_from_key(options.sweep->control);
    if (!id) return fail(fmt::format("--sweep: no control named {}", options.sweep->control));
    job.swept = sidebar::panel::NamedValue{*id, options.sweep->from};
  }
  return job;
}

// Decodes and develops the picture, takes its as-shot white balance (a --set value still
// overrides it), loads the stocks and plans the region of interest.
Result<RenderPlan> plan_render(const std::filesystem::path& input, film_simulation::DichroicSet dichroic,
                               const RenderOptions& options, RenderJob& job) {
  auto log = logging::logger("talvane::render_cli");
  auto& params = job.defaults.params;
  RenderPlan plan;
  plan.level = params.input.resolution_mode;
  log->info("decoding {} at {}", input.string(),
            record::EnumNames<settings::ResolutionMode>::names[static_cast<std::size_t>(plan.level)]);

  plan.load = imageload::LoadOptions::from(params.input, params.performance);
  plan.develop = imageload::DevelopOptions{params.denoise, params.capture_sharpen, params.performance.gpu};
  // The device is chosen while the file is read and parsed, before the development asks
  // for it (a search that loads every driver the system lists).
  std::jthread device_search;
  if (plan.load.gpu) {
    try {
      device_search = std::jthread([] {
        set_current_thread_name("device-search");
        (void)fs::process_gpu_context();
      });
    } catch (const std::system_error&) {
      // No thread for it: the development searches when it first asks.
    }
  }
  auto developed = imageload::load_and_develop(input, plan.load, plan.develop, nullptr);
  if (!developed) return fail(developed.error());
  plan.developed = std::move(*developed);
  plan.decoded_with = decode_key(params);
  plan.developed_with = develop_key(params);

  if (plan.developed.decode && plan.developed.decode->white_balance) {
    params.white_balance = imageload::as_shot_white_balance(*plan.developed.decode);
    log->info("as shot: {:.0f} K, tint {:+.1f}", params.white_balance.temperature_k, params.white_balance.tint);
    // A --set white-balance value overrides the as-shot one.
    if (auto applied = sidebar::panel::apply_set_controls(job.defaults, job.values); !applied)
      return fail(applied.error());
  }

  auto spectra = fs::make_filter_spectra(dichroic == fs::DichroicSet::Analytic);
  if (!spectra) return fail(spectra.error());
  plan.filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  plan.runs = std::max<std::uint64_t>(options.repeat, 1);
  auto prepared = fs::prepare_render(params, job.defaults.settings);
  if (!prepared) return fail(prepared.error());
  plan.prepared = std::move(*prepared);

  plan.working = options.zoom ? preview_for_zoom(plan.preview_cache, plan.level, plan.developed.develop, *options.zoom)
                              : plan.developed.develop;
  plan.width = plan.working->width();
  plan.height = plan.working->height();

  if (options.roi) {
    plan.roi = roi_grid(job.defaults.settings, plan.width, plan.height, plan.prepared.film_profile,
                        options.roi->margin, options.roi->extent);
    if (plan.roi && options.roi_verify && *options.roi_verify) {
      switch (**options.roi_verify) {
        case IsolateKind::Truncation: break;
        case IsolateKind::Context:
          plan.roi->margin = plan.roi->margin > UINT32_MAX / 4 ? UINT32_MAX : plan.roi->margin * 4;
          break;
        case IsolateKind::Resolution: *plan.roi = RoiPlan{Extent{0, 0, plan.width, plan.height}, 0, 1}; break;
      }
    }
  }
  if (plan.roi && params.crop) return fail("--roi and a crop both name which rectangle of the frame a render is of");
  return plan;
}

// Decodes or develops the picture again when the run's settings for either differ from
// what it was made with; says which, and how long it took.
Result<Redo> refresh_picture(const std::filesystem::path& input, const settings::RenderParams& params,
                             RenderPlan& plan, std::ostream& err) {
  const auto decode_now = decode_key(params);
  const auto develop_now = develop_key(params);
  if (decode_now == plan.decoded_with && develop_now == plan.developed_with) return Redo::None;
  const auto start = std::chrono::steady_clock::now();
  Redo redo = Redo::Redeveloped;
  plan.develop = imageload::DevelopOptions{params.denoise, params.capture_sharpen, params.performance.gpu};
  imageload::DecodePtr decode = plan.developed.decode;
  if (decode_now != plan.decoded_with) {
    redo = Redo::Redecoded;
    plan.load = imageload::LoadOptions::from(params.input, params.performance);
    auto again = imageload::load_image(input, plan.load, nullptr);
    if (!again) return fail(again.error());
    decode = std::move(*again);
  }
  auto redeveloped = imageload::develop(decode, plan.develop, params.input.resolution_mode, std::nullopt, nullptr);
  if (!redeveloped) return fail(redeveloped.error());
  plan.developed = std::move(*redeveloped);
  plan.decoded_with = decode_now;
  plan.developed_with = develop_now;
  const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
  err << fmt::format("[render] {} in {:.0f} ms\n", redo == Redo::Redecoded ? "re-decoded" : "re-developed", ms);
  plan.preview_cache = PreviewCache{};
  plan.crop_cache = CropCache{};
  return redo;
}

// The timed runs (a repeat or a sweep) on one pipeline and, for --roi-verify, one more of
// the whole frame.
Result<RenderRuns> run_passes(const std::filesystem::path& input, const RenderOptions& options, RenderJob& job,
                              RenderPlan& plan, std::ostream& err) {
  auto log = logging::logger("talvane::render_cli");
  auto& defaults = job.defaults;
  auto& params = defaults.params;
  auto& swept = job.swept;
  const std::uint64_t n = plan.runs;
  fs::Pipeline pipeline = fs::create_pipeline(1);
  RenderRuns runs;
  std::shared_ptr<fs::BufferPool> pool;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pool_size;
  // The pipeline's input, made once for each picture it renders, so that the runs of a
  // sweep share its identity and with it the stages' cached results.
  imageload::DevelopPtr input_of;
  fs::ImagePtr input_image;
  const std::uint64_t passes = n + (options.roi_verify ? 1 : 0);

  for (std::uint64_t r = 0; r < passes; ++r) {
    const bool verification = r == n;
    const bool last = r + 1 == passes;
    std::optional<float> sweep_at;
    if (verification) {
      err << "\n[render] the whole frame, to verify against\n";
      for (auto& stage : pipeline.stages) stage->clear_output_cache();
    } else if (swept) {
      sweep_at = sweep_value(*options.sweep, r, n);
      swept->value = *sweep_at;
      if (auto applied = sidebar::panel::apply_set_controls(defaults, std::span(&*swept, 1)); !applied)
        return fail(applied.error());
      err << fmt::format("\n[render] run {} of {}: {} = {}\n", r + 1, n, options.sweep->control, *sweep_at);
    } else if (r > 0) {
      err << fmt::format("\n[render] warm run {} of {}\n", r + 1, n);
      for (auto& stage : pipeline.stages) stage->clear_output_cache();
    }

    if (params.film_stock != plan.prepared.params.film_stock || params.paper_stock != plan.prepared.params.paper_stock) {
      auto reloaded = fs::prepare_render(params, defaults.settings);
      if (!reloaded) return fail(reloaded.error());
      plan.prepared = std::move(*reloaded);
    }
    plan.prepared.params = params;

    const auto redo = refresh_picture(input, params, plan, err);
    if (!redo) return fail(redo.error());
    if (*redo != Redo::None || params.input.resolution_mode != plan.level) {
      plan.level = params.input.resolution_mode;
      plan.working = options.zoom
                         ? preview_for_zoom(plan.preview_cache, plan.level, plan.developed.develop, *options.zoom)
                         : plan.developed.develop;
    }
    if (plan.working->width() != plan.width || plan.working->height() != plan.height) {
      if (plan.roi) return fail("--roi names a region of a picture whose size a run changed");
      plan.width = plan.working->width();
      plan.height = plan.working->height();
    }
    const std::uint32_t width = plan.width, height = plan.height;
    const bool roi_run = plan.roi && !verification;
    const Extent rect = roi_run ? roi_render_rect(*plan.roi, width, height)
                        : params.crop ? Extent::from_crop({params.crop->x, params.crop->y, params.crop->width,
                                                           params.crop->height},
                                                          width, height)
                                      : Extent{0, 0, width, height};
    auto cropped = crop_develop(plan.working, rect, plan.crop_cache);
    imageload::DevelopPtr picture = cropped->develop;
    if (r == 0) log->info("pipeline input {}x{}", picture->width(), picture->height());
    if (roi_run && !options.roi_verify) err << plan_roi(*plan.roi, width, height) << "\n";

    if (!pool || pool_size != std::pair{picture->width(), picture->height()}) {
      pool = std::make_shared<fs::BufferPool>();
      pool_size = std::pair{picture->width(), picture->height()};
    }
    fs::RenderRequest request;
    request.params = params;
    request.snapshot = fs::SettingsSnapshot::take(defaults.settings);
    request.metering = picture->thumbnail();
    request.placement = {cropped->frame_width, cropped->frame_height, cropped->x, cropped->y};
    request.cancel = std::make_shared<fs::CancelFlag>(false);
    request.film_profile = plan.prepared.film_profile;
    request.paper_profile = plan.prepared.paper_profile;
    // Only the steps of a sweep read what the run before them left in the stage caches.
    request.keep_outputs = swept && !last;
    // Every step of a swept gesture but the last is a step inside the gesture: it keeps the
    // filter solution of the step before, and measures no colours.
    const bool in_gesture = swept && options.sweep->gesture && !verification && r + 1 < n;
    request.hold_scene_light = in_gesture;
    const bool analysed = options.analyse && !verification;
    if (analysed) {
      request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
      if (!in_gesture) request.mask = std::make_shared<fs::MaskSink>(kColourGrid);
    }
    // A sweep's steps answer from the caches that the step before filled, under the keys
    // of one input image; any other run starts with empty output caches.
    const bool reads_caches = swept && !verification;
    if (last && !reads_caches) {
      // Nothing reads the picture after this run: its pixels go to the pipeline, which
      // computes in them when nothing else holds them.
      input_image.reset();
      input_of.reset();
      cropped.reset();
      plan.crop_cache = CropCache{};
      plan.preview_cache = PreviewCache{};
      plan.working.reset();
      plan.developed.develop.reset();
      plan.developed.decode.reset();
      plan.developed.cache = imageload::DenoiseCache{};
      if (auto frame = imageload::Develop::release_host(std::move(picture)))
        request.input = fs::StageImage::host(std::move(*frame));
      else  // `picture` is left as it was
        request.input = fs::StageImage::host_shared(picture->host());
    } else {
      if (input_of != picture) {
        input_image = fs::StageImage::host_shared(picture->host());
        input_of = picture;
      }
      request.input = input_image;
    }
    request.frame_timestamps = std::make_shared<fs::FrameTimestampSlot>();
    std::shared_ptr<fs::MaskSink> mask = request.mask;
    std::shared_ptr<fs::ScanAnalysisRequest> tone = request.scan_analysis;
    std::shared_ptr<fs::FrameTimestampSlot> stamps = request.frame_timestamps;

    const auto start = std::chrono::steady_clock::now();
    auto bytes = fs::render_snapshot_bytes(pipeline, std::move(request), plan.prepared.film_profile,
                                           plan.prepared.paper_profile, plan.filters, pool);
    const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
    if (!bytes) return fail(bytes.error());
    if (analysed) report_analysis(err, mask.get(), *tone);
    // A run that timed no device pass leaves nothing to wait for.
    std::unique_ptr<fs::FrameTimestamps> pending_timing;
    {
      const std::lock_guard lock(stamps->mutex);
      pending_timing = std::move(stamps->value);
    }
    const std::optional<RunTiming> timing =
        pending_timing ? collect_run_timing(*pending_timing) : std::optional<RunTiming>();
    Rgba8Image image{static_cast<std::uint32_t>(bytes->width), static_cast<std::uint32_t>(bytes->height),
                     std::move(bytes->rgba)};
    if (roi_run) image = cut_render(image, rect, plan.roi->region.clamp_to(width, height));

    if (verification) {
      runs.whole = std::move(image);
    } else {
      runs.records.push_back(RunRecord{timing, sweep_at, ms, render_digest(image.bytes), *redo});
      runs.kept = std::move(image);
    }
  }
  return runs;
}

// The timing report, the region check of --roi-verify, and the last run written out.
Status report_and_write(const std::filesystem::path& output, const RenderOptions& options, const RenderJob& job,
                        const RenderPlan& plan, RenderRuns& runs, std::ostream& err) {
  auto log = logging::logger("talvane::render_cli");
  render_report(err, runs.records, options.sweep);

  const std::uint32_t width = plan.width, height = plan.height;
  if (options.roi_verify && plan.roi && runs.whole && runs.kept) {
    err << plan_roi(*plan.roi, width, height) << "\n";
    err << isolate_note(*options.roi_verify) << "\n";
    const Extent inner = plan.roi->region.clamp_to(width, height);
    compare_roi(err, *runs.kept, cut_render(*runs.whole, Extent{0, 0, width, height}, inner));
  }

  if (!runs.kept) return fail(no_render_ran());
  runs.whole.reset();
  // No frame or plane is taken again: what the reuse keeps goes back before the file is
  // written, whose encoder needs memory of other sizes.
  reuse_large_blocks(false);
  const image_processing::Rgba8Image& picture = *runs.kept;
  // The JPEG encoder reads the four-byte pixels as they are; the PNG's rows are RGB.
  const Status written =
      job.format == OutputFormat::Jpeg
          ? export_::write_jpeg_with_icc(output, picture.bytes, picture.width, picture.height,
                                         job.defaults.further.export_params.jpeg_quality, 4)
          : export_::write_png(output, image_processing::rgba_to_rgb8(picture).bytes, picture.width, picture.height);
  if (!written) return written;
  log->info("wrote {} ({}x{})", output.string(), picture.width, picture.height);
  return {};
}

}  // namespace

Status run_render(const std::filesystem::path& input, const std::filesystem::path& output,
                  film_simulation::DichroicSet dichroic, const RenderOptions& options, std::ostream& err) {
  // The frames and planes of the decode, the stages and the output come in a few sizes
  // and are freed and taken again all through the one render of the process.
  reuse_large_blocks(true);
  auto job = parse_job(input, output, options);
  if (!job) return fail(job.error());
  auto plan = plan_render(input, dichroic, options, *job);
  if (!plan) return fail(plan.error());
  auto runs = run_passes(input, options, *job, *plan, err);
  if (!runs) return fail(runs.error());
  return report_and_write(output, options, *job, *plan, *runs, err);
}

}  // namespace talvane::render_cli
