#include "render_cli/render_command.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "export/export.hpp"
#include "extent.hpp"
#include "film_simulation/grading/inspect.hpp"
#include "film_simulation/pipeline/buffer_pool.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "film_simulation/render/render.hpp"
#include "film_simulation/render/worker.hpp"
#include "film_simulation/scan/scan_analysis.hpp"
#include "imageload/develop.hpp"
#include "imageload/imageload.hpp"
#include "json/write.hpp"
#include "logging/logging.hpp"
#include "render_cli/render_report.hpp"
#include "sidebar/controls/control_id.hpp"
#include "sidebar/panel/headless.hpp"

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

// What the analysis sinks of a counted run brought home.
void report_analysis(std::ostream& err, const fs::MaskSink& colours, fs::ScanAnalysisRequest& tone) {
  auto log = logging::logger("talvane::render_cli");
  if (const auto stats = colours.get())
    log->info("[analysis] colours: {}x{}", stats->columns, stats->rows);
  else
    log->warn("the colours were never brought home");
  std::optional<fs::ScanAnalysis> held;
  {
    const std::lock_guard lock(tone.mutex);
    held = tone.value;
  }
  if (held && held->linear && held->output_luminance)
    err << fmt::format("[analysis] tone: {} samples entering, {} leaving\n", total(*held->linear),
                       total(*held->output_luminance));
  else
    log->warn("analysis measured nothing");
}

}  // namespace

Status run_render(const std::filesystem::path& input, const std::filesystem::path& output,
                  film_simulation::DichroicSet dichroic, const RenderOptions& options, std::ostream& err) {
  auto log = logging::logger("talvane::render_cli");
  const auto format = output_format(output);
  if (!format) return fail(format.error());
  if (options.roi_verify && !options.roi) return fail("--roi-verify: there is nothing to verify without --roi");
  std::error_code same_ec;
  if (std::filesystem::equivalent(input, output, same_ec))
    return fail(fmt::format("{} is the input picture; the render never writes over it", output.string()));

  auto defaults = settings::default_render_params();
  auto& params = defaults.params;
  const auto values = sidebar::panel::collect_control_ids(options.set);
  if (!values) return fail(values.error());
  if (auto applied = sidebar::panel::apply_set_controls(defaults, *values); !applied) return applied;
  std::optional<sidebar::panel::NamedValue> swept;
  if (options.sweep) {
    const auto id = sidebar::controls::control_from_key(options.sweep->control);
    if (!id) return fail(fmt::format("--sweep: no control named {}", options.sweep->control));
    swept = sidebar::panel::NamedValue{*id, options.sweep->from};
  }

  auto level = params.input.resolution_mode;
  log->info("decoding {} at {}", input.string(), record::EnumNames<settings::ResolutionMode>::names[static_cast<std::size_t>(level)]);

  auto load = imageload::LoadOptions::from(params.input, params.performance);
  auto develop = imageload::DevelopOptions{params.denoise, params.capture_sharpen, params.performance.gpu};
  auto developed = imageload::load_and_develop(input, load, develop, nullptr);
  if (!developed) return fail(developed.error());
  // What the current picture was made with, for the redo check of every run.
  auto decoded_with = decode_key(params);
  auto developed_with = develop_key(params);

  if (developed->decode && developed->decode->white_balance) {
    params.white_balance = imageload::as_shot_white_balance(*developed->decode);
    log->info("as shot: {:.0f} K, tint {:+.1f}", params.white_balance.temperature_k, params.white_balance.tint);
    // A --set white-balance value overrides the as-shot one.
    if (auto applied = sidebar::panel::apply_set_controls(defaults, *values); !applied) return applied;
  }

  fs::Pipeline pipeline = fs::create_pipeline(1);
  auto spectra = fs::make_filter_spectra(dichroic == fs::DichroicSet::Analytic);
  if (!spectra) return fail(spectra.error());
  const auto filters = std::make_shared<const fs::FilterSpectra>(std::move(*spectra));
  const std::uint64_t n = std::max<std::uint64_t>(options.repeat, 1);
  auto prepared = fs::prepare_render(params, defaults.settings);
  if (!prepared) return fail(prepared.error());

  PreviewCache preview_cache;
  auto working = options.zoom ? preview_for_zoom(preview_cache, level, developed->develop, *options.zoom)
                              : developed->develop;
  std::uint32_t width = working->width(), height = working->height();

  std::optional<RoiPlan> plan;
  if (options.roi) {
    plan = roi_grid(defaults.settings, width, height, prepared->film_profile, options.roi->margin,
                    options.roi->extent);
    if (plan && options.roi_verify && *options.roi_verify) {
      switch (**options.roi_verify) {
        case IsolateKind::Truncation: break;
        case IsolateKind::Context:
          plan->margin = plan->margin > UINT32_MAX / 4 ? UINT32_MAX : plan->margin * 4;
          break;
        case IsolateKind::Resolution: *plan = RoiPlan{Extent{0, 0, width, height}, 0, 1}; break;
      }
    }
  }
  if (plan && params.crop) return fail("--roi and a crop both name which rectangle of the frame a render is of");

  std::vector<RunRecord> records;
  std::optional<Rgba8Image> kept, whole;
  CropCache crop_cache;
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
      if (auto applied = sidebar::panel::apply_set_controls(defaults, std::span(&*swept, 1)); !applied) return applied;
      err << fmt::format("\n[render] run {} of {}: {} = {}\n", r + 1, n, options.sweep->control, *sweep_at);
    } else if (r > 0) {
      err << fmt::format("\n[render] warm run {} of {}\n", r + 1, n);
      for (auto& stage : pipeline.stages) stage->clear_output_cache();
    }

    if (params.film_stock != prepared->params.film_stock || params.paper_stock != prepared->params.paper_stock) {
      auto reloaded = fs::prepare_render(params, defaults.settings);
      if (!reloaded) return fail(reloaded.error());
      prepared = std::move(reloaded);
    }
    prepared->params = params;

    Redo redo = Redo::None;
    const auto decode_now = decode_key(params);
    const auto develop_now = develop_key(params);
    if (decode_now != decoded_with || develop_now != developed_with) {
      const auto start = std::chrono::steady_clock::now();
      develop = imageload::DevelopOptions{params.denoise, params.capture_sharpen, params.performance.gpu};
      imageload::DecodePtr decode = developed->decode;
      if (decode_now != decoded_with) {
        redo = Redo::Redecoded;
        load = imageload::LoadOptions::from(params.input, params.performance);
        auto again = imageload::load_image(input, load, nullptr);
        if (!again) return fail(again.error());
        decode = std::move(*again);
      } else {
        redo = Redo::Redeveloped;
      }
      auto redeveloped = imageload::develop(decode, develop, params.input.resolution_mode, std::nullopt, nullptr);
      if (!redeveloped) return fail(redeveloped.error());
      developed = std::move(redeveloped);
      decoded_with = decode_now;
      developed_with = develop_now;
      const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
      err << fmt::format("[render] {} in {:.0f} ms\n", redo == Redo::Redecoded ? "re-decoded" : "re-developed", ms);
      preview_cache = PreviewCache{};
      crop_cache = CropCache{};
    }
    if (redo != Redo::None || params.input.resolution_mode != level) {
      level = params.input.resolution_mode;
      working = options.zoom ? preview_for_zoom(preview_cache, level, developed->develop, *options.zoom)
                             : developed->develop;
    }
    if (working->width() != width || working->height() != height) {
      if (plan) return fail("--roi names a region of a picture whose size a run changed");
      width = working->width();
      height = working->height();
    }
    const bool roi_run = plan && !verification;
    const Extent rect = roi_run ? roi_render_rect(*plan, width, height)
                        : params.crop ? Extent::from_crop({params.crop->x, params.crop->y, params.crop->width,
                                                           params.crop->height},
                                                          width, height)
                                      : Extent{0, 0, width, height};
    auto cropped = crop_develop(working, rect, crop_cache);
    imageload::DevelopPtr picture = cropped->develop;
    if (r == 0) log->info("pipeline input {}x{}", picture->width(), picture->height());
    if (roi_run && !options.roi_verify) err << plan_roi(*plan, width, height) << "\n";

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
    request.film_profile = prepared->film_profile;
    request.paper_profile = prepared->paper_profile;
    // Only the steps of a sweep read what the run before them left in the stage caches.
    request.keep_outputs = swept && !last;
    const bool analysed = options.analyse && !verification;
    if (analysed) {
      request.scan_analysis = std::make_shared<fs::ScanAnalysisRequest>();
      request.mask = std::make_shared<fs::MaskSink>(kColourGrid);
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
      crop_cache = CropCache{};
      preview_cache = PreviewCache{};
      working.reset();
      developed->develop.reset();
      developed->decode.reset();
      developed->cache = imageload::DenoiseCache{};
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
    std::shared_ptr<fs::MaskSink> mask = request.mask;
    std::shared_ptr<fs::ScanAnalysisRequest> tone = request.scan_analysis;

    const auto start = std::chrono::steady_clock::now();
    auto bytes = fs::render_snapshot_bytes(pipeline, std::move(request), prepared->film_profile,
                                           prepared->paper_profile, filters, pool);
    const double ms = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1000.0;
    if (!bytes) return fail(bytes.error());
    if (analysed) report_analysis(err, *mask, *tone);
    Rgba8Image image{static_cast<std::uint32_t>(bytes->width), static_cast<std::uint32_t>(bytes->height),
                     std::move(bytes->rgba)};
    if (roi_run) image = cut_render(image, rect, plan->region.clamp_to(width, height));

    if (verification) {
      whole = std::move(image);
    } else {
      records.push_back(RunRecord{std::nullopt, sweep_at, ms, render_digest(image.bytes), redo});
      kept = std::move(image);
    }
  }

  render_report(err, records, options.sweep);

  if (options.roi_verify && plan && whole && kept) {
    err << plan_roi(*plan, width, height) << "\n";
    err << isolate_note(*options.roi_verify) << "\n";
    const Extent inner = plan->region.clamp_to(width, height);
    compare_roi(err, *kept, cut_render(*whole, Extent{0, 0, width, height}, inner));
  }

  if (!kept) return fail(no_render_ran());
  whole.reset();
  auto rgb = image_processing::rgba_to_rgb8(*kept);
  kept.reset();
  const Status written = *format == OutputFormat::Jpeg
                             ? export_::write_jpeg_with_icc(output, rgb.bytes, rgb.width, rgb.height,
                                                            defaults.further.export_params.jpeg_quality)
                             : export_::write_png(output, rgb.bytes, rgb.width, rgb.height);
  if (!written) return written;
  log->info("wrote {} ({}x{})", output.string(), rgb.width, rgb.height);
  return {};
}

}  // namespace talvane::render_cli
