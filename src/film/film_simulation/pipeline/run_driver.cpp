/*
 * Runs an input image through a pipeline's stages, on the device when there is one, and turns the
 * result into bytes, a texture or floats. run_stages carries two values from step to step, the
 * current image and the cache key, and at each stage first asks fused_run to cover several stages
 * in one device pass. If that gives nothing, the stage runs by itself. The finish functions call
 * run_stages, convert whatever a folded finish has not already converted, and end with
 * report_timings. The resident input in the pipeline is the state kept here from one run to the
 * next, under its mutex.
 */
#include "film_simulation/pipeline/run_driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "film_simulation/core/buffer_pool.hpp"
#include "film_simulation/core/device.hpp"
#include "film_simulation/core/fingerprint.hpp"
#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/core/stage_cache.hpp"
#include "film_simulation/print/filter_spectra.hpp"
#include "logging/logging.hpp"
#include "util/assert.hpp"

namespace talvane::film_simulation {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds since(Clock::time_point start) {
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  return d.count() < 0 ? std::chrono::nanoseconds{0} : d;
}

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = logging::logger("talvane::film_simulation::stage_trait");
  return logger;
}

// "TAP {:20} {}" with the centre pixel's channels.
Status print_probe_line(std::string_view name, const ImagePtr& image) {
  auto host = to_host(image);
  if (!host) return fail(host.error());
  const HostFrame& f = **host;
  std::string values;
  // A frame without pixels still prints its line, with no values. For a 5 x 4 frame the probe is x
  // = 2, y = 2.
  if (f.width() > 0 && f.height() > 0) {
    const std::size_t y = f.height() / 2, x = f.width() / 2;
    values = fmt::format("{:9.5f} {:9.5f} {:9.5f}", f.at(y, x, 0), f.at(y, x, 1), f.at(y, x, 2));
  }
  fmt::print(stdout, "TAP {:20} {}\n", name, values);
  std::fflush(stdout);
  return {};
}

// What a fused run hands back to run_stages. When finished is set the run is over; otherwise
// image, key and next are where the loop resumes.
struct Fused {
  ImagePtr image;                    // the run's output image, or
  std::optional<RunOutput> finished;  // the folded finish
  std::uint64_t key = 0;
  std::size_t next = 0;
  std::string label;
};

// A fused run from stage i, or none (fewer than two steps, or any failure inside it).
std::optional<Fused> fused_run(Pipeline& p, const RunContext& run, GpuContext& gpu, const ImagePtr& current,
                               std::uint64_t key, bool cached, std::size_t i, FinishMode mode) {
  const std::size_t n = p.stages.size();
  // A deferred image that was not just answered from a cache brings its pending step and its
  // source into the chain, so it never has to be made into a frame first. One that came from a
  // cache goes through to_device below.
  const bool seeded = current->kind() == StageImage::Kind::Deferred && !cached;
  std::vector<Step> steps;
  if (seeded) steps.push_back(current->deferred_step());

  const bool inspection = run.pick || run.mask;
  const bool scan = run.scan_analysis != nullptr;
  std::uint64_t k = key;
  std::size_t j = i;
  std::size_t given = 0;
  std::string first;
  while (j < n) {
    Stage& s = *p.stages[j];
    // Inside a chain a stage's input never exists as a frame of its own, so a stage that must look
    // at its input ends the chain when the run asks for a pick, a mask or a scan analysis.
    if ((inspection && s.inspects()) || (scan && s.meters_input())) break;
    // An identity stage adds no step but still folds its key, which keeps k equal to the key the
    // unfused loop would reach.
    if (s.is_identity()) {
      k = s.cache_key(k);
      ++j;
      continue;
    }
    auto step = s.pointwise(run, &gpu);
    if (!step) break;
    steps.push_back(std::move(*step));
    // The step is added first because the test judges the whole chain, then taken off again if it
    // does not fit. Stage j is then left for the code after the loop or for the next turn of the
    // driver.
    if (!chain_fuses(steps, false)) {
      steps.pop_back();
      break;
    }
    k = s.cache_key(k);
    if (given++ == 0) first = std::string(s.name());
    ++j;
  }
  // A deferred step plus one stage is enough for a chain; a single stage without a deferred step
  // is not, and the driver then runs it the ordinary way.
  if (steps.size() < 2) return std::nullopt;

  if (auto composed = gpu.compose_lut(steps)) steps = std::move(*composed);

  std::shared_ptr<const GpuImage> source;
  if (seeded) {
    source = current->deferred_source();
  } else {
    auto device = to_device(current, gpu, run.precision);
    if (!device) return std::nullopt;
    source = std::move(*device);
  }

  Fused out;
  out.key = k;
  out.next = j;
  // The finish can be folded in when the chain reaches the last stage. This path returns before
  // the cache lookup below, and its result is not stored in a stage cache.
  if (mode != FinishMode::None && j == n) {
    out.label = fmt::format("{} (fused, {} stages, finished)", first, given);
    if (mode == FinishMode::Texture) {
      auto texture = gpu.run_chain_to_texture(*source, steps);
      if (!texture) return std::nullopt;
      out.finished = RunOutput{std::move(*texture)};
    } else {
      auto bytes = gpu.run_chain_to_bytes(*source, steps);
      if (!bytes) return std::nullopt;
      out.finished = RunOutput{FrameBytes{std::move(*bytes), source->height(), source->width()}};
    }
    return out;
  }

  // The chain's result belongs to the last stage it covers. Two steps with at most one deferred
  // among them mean at least one stage was added, so j - 1 is never below i. A chain over stages 2
  // to 4 ends with j = 5 and uses the cache of stage 4.
  const std::shared_ptr<StageCache> cache = p.stages[j - 1]->output_cache();
  out.label = fmt::format("{} (fused, {} stages)", first, given);
  // With j == n there is no next stage to fork into, so the lookup is tried directly. A lookup
  // that finds nothing falls through to the plain chain below.
  if (cache->contains(k) || j == n) {
    if (auto hit = cache->get(k)) {
      out.image = *hit;
      return out;
    }
  } else if (chain_fuses(steps, true)) {
    // The next stage can offer a fork, whose released part is computed in the same pass and passed
    // to its process call. That stage is then done too.
    if (auto fork = p.stages[j]->fork(run, &gpu)) {
      auto banded = gpu.run_chain_banded(*source, steps, *fork);
      if (!banded) return std::nullopt;
      ImagePtr chained = StageImage::device(std::move(banded->image));
      // Stored under k, the key before the forked stage; the image returned goes with the key
      // after it, and the loop resumes at j + 1.
      if (run.keep_outputs) cache->put(k, chained);
      Stage& forked = *p.stages[j];
      auto processed = forked.process(run, chained, k, std::move(banded->released));
      if (!processed) return std::nullopt;
      out.image = std::move(*processed);
      out.key = forked.cache_key(k);
      out.next = j + 1;
      out.label = fmt::format("{} (fused, {} stages, forked into {})", first, given, forked.name());
      return out;
    }
  }
  auto chained = gpu.run_chain(*source, steps);
  if (!chained) return std::nullopt;
  out.image = StageImage::device(std::move(*chained));
  if (run.keep_outputs) cache->put(k, out.image);
  return out;
}

// Truncates: 1.9 ms counts as 1.
std::uint64_t whole_ms(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// Every later stage key is folded from this one, so what is joined here separates the cached
// outputs of runs that differ in the frame, its placement, the stocks, the light or the filters.
std::uint64_t run_input_key(const RunContext& run, const StageImage& input) {
  return input_key({.height = input.height(),
                    .width = input.width(),
                    .placement = run.placement,
                    .channel_gains = run.channel_gains,
                    .auto_exposure_ev = run.auto_exposure_ev,
                    .film_stock = run.film_stock,
                    .paper_stock = run.paper_stock,
                    .hdr_generation = run.hdr_generation(),
                    .picture_identity = input.identity(),
                    .scene_light = run.scene_light,
                    .filter_values = run.filter_values,
                    .filter_set = filter_set_fingerprint(run.filter_spectra.get())});
}

Result<RunResult> run_stages(Pipeline& p, const RunContext& run, ImagePtr input, FinishMode mode) {
  // The copy of the context has no device, so the nested call cannot come back to this branch. The
  // caller's context keeps its device.
  if (run.gpu && !run.gpu->takes_frame(input->width(), input->height())) {
    RunContext on_host = run;
    on_host.gpu = nullptr;
    return run_stages(p, on_host, std::move(input), mode);
  }
  GpuContext* gpu = run.gpu.get();
  ImagePtr current = input;
  if (gpu) {
    std::lock_guard lock(p.resident.mutex);
    // A hit needs the very same image handle, not equal contents; it saves the transfer to the
    // device.
    if (p.resident.input == input && p.resident.device_copy) {
      current = p.resident.device_copy;
    } else {
      auto device = input->kind() == StageImage::Kind::Device ? convert_precision(*gpu, input->device_image(), run.precision)
                                                               : to_device(input, *gpu, run.precision);
      if (!device) return fail(device.error());
      current = StageImage::device(std::move(*device));
      // Both handles are replaced together and only after the conversion succeeded, so a failure
      // leaves the earlier pair in place.
      p.resident.input = input;
      p.resident.device_copy = current;
    }
  }

  // Taken from the input as handed in, not from its device copy, and before the reset below leaves
  // the handle empty.
  std::uint64_t key = run_input_key(run, *input);
  // Without a device the run holds the input only as its current image.
  if (!gpu) input.reset();

  if (gpu) {
    gpu->reset_statistics();
    if (run.frame_timestamps) gpu->begin_frame_timestamps();
  }

  RunResult result;
  auto& timings = result.timings;
  // Tells fused_run whether the current image was answered from a stage cache.
  bool cached = false;
  const std::size_t n = p.stages.size();
  for (std::size_t i = 0; i < n;) {
    // Checked between steps, so a fused chain that has started runs to its end before a cancel is
    // seen here.
    if (run.is_cancelled()) return fail("Processing cancelled");
    Stage& stage = *p.stages[i];
    const std::string_view name = stage.name();
    // Counts from 1 and names the stage a step starts with. A chain over stages 3 to 5 of 12
    // reports 3, and the next report is 6.
    if (run.progress && *run.progress) (*run.progress)(StageProgress{std::string(name), i + 1, n, 0});
    const auto start = Clock::now();

    if (gpu) {
      if (auto fused = fused_run(p, run, *gpu, current, key, cached, i, mode)) {
        timings.push_back({fused->label, since(start)});
        if (fused->finished) {
          result.output = std::move(*fused->finished);
          return result;
        }
        current = std::move(fused->image);
        cached = false;
        key = fused->key;
        i = fused->next;
        continue;
      }
    }

    // Inspection needs the stage's input, so it comes before process takes the image away.
    if ((run.pick || run.mask) && stage.inspects())
      if (auto error = stage.inspect(run, current)) return fail(std::move(*error));
    const std::uint64_t next_key = stage.cache_key(key);
    if (!stage.is_identity()) {
      // Asked before process runs, since process may itself store an output under this key.
      cached = stage.is_cached(next_key);
      // The driver gives up its handle here, so the stage can hold the last one to its input. It
      // gets the key before it, not next_key.
      auto out = stage.process(run, std::move(current), key, std::nullopt);
      if (!out) return fail(out.error());
      current = std::move(*out);
    }
    timings.push_back({std::string(name), since(start)});
    // Reached by stages that run alone; a fused run goes back to the top of the loop before this
    // point.
    if (std::getenv("TALVANE_TAP") != nullptr)
      if (auto printed = print_probe_line(name, current); !printed) return fail(printed.error());
    key = next_key;
    ++i;
  }
  result.output = current;
  return result;
}

Result<FrameBytes> finish_bytes(Pipeline& p, const RunContext& run, ImagePtr input) {
  auto done = run_stages(p, run, std::move(input), FinishMode::Bytes);
  if (!done) return fail(done.error());
  // The output is still a frame when no chain reached the last stage and folded the conversion in,
  // as in every run without a device.
  if (const ImagePtr* frame = std::get_if<ImagePtr>(&done->output)) {
    const auto start = Clock::now();
    // No later render takes this one's pooled buffers either: they go back before the
    // bytes are made, whose block can then be one of them.
    if (!run.keep_outputs && run.buffer_pool) run.buffer_pool->clear();
    auto bytes = frame_to_rgba8(*frame);
    if (!bytes) return fail(bytes.error());
    done->timings.push_back({"Quantise", since(start)});
    report_timings(done->timings, run);
    return FrameBytes{std::move(*bytes), (*frame)->height(), (*frame)->width()};
  }
  report_timings(done->timings, run);
  if (std::holds_alternative<TexturePtr>(done->output)) return fail("a byte finish produced a texture");
  return std::get<FrameBytes>(std::move(done->output));
}

Result<std::variant<TexturePtr, FrameBytes>> finish_texture(Pipeline& p, const RunContext& run, ImagePtr input) {
  // An input too large for a texture asks for bytes from the start, so a folded finish cannot
  // produce a texture that does not fit.
  const bool fits = run.gpu && input->width() <= run.gpu->max_texture_dimension_2d() &&
                    input->height() <= run.gpu->max_texture_dimension_2d();
  auto done = run_stages(p, run, std::move(input), fits ? FinishMode::Texture : FinishMode::Bytes);
  if (!done) return fail(done.error());
  if (const ImagePtr* frame = std::get_if<ImagePtr>(&done->output)) {
    const auto start = Clock::now();
    std::variant<TexturePtr, FrameBytes> out;
    auto texture = to_texture(*frame);
    if (!texture) return fail(texture.error());
    // An empty result is not an error: the frame has no texture form and is converted to bytes
    // instead.
    if (*texture) {
      out = std::move(**texture);
    } else {
      auto bytes = frame_to_rgba8(*frame);
      if (!bytes) return fail(bytes.error());
      out = FrameBytes{std::move(*bytes), (*frame)->height(), (*frame)->width()};
    }
    done->timings.push_back({"Quantise", since(start)});
    report_timings(done->timings, run);
    return out;
  }
  report_timings(done->timings, run);
  if (auto* texture = std::get_if<TexturePtr>(&done->output)) return std::variant<TexturePtr, FrameBytes>(*texture);
  return std::variant<TexturePtr, FrameBytes>(std::get<FrameBytes>(std::move(done->output)));
}

Result<HostFrame> finish_float(Pipeline& p, const RunContext& run, ImagePtr input) {
  auto done = run_stages(p, run, std::move(input), FinishMode::None);
  if (!done) return fail(done.error());
  ImagePtr* frame = std::get_if<ImagePtr>(&done->output);
  // Without a finish mode fused_run never folds a conversion, so anything but a frame here breaks
  // that rule.
  if (frame == nullptr) fatal("the float finish leaves a frame");
  const auto start = Clock::now();
  // Read before the next line hands the frame over. It decides whether the time spent counts as a
  // readback.
  const bool was_host = (*frame)->kind() == StageImage::Kind::Host;
  std::optional<HostFrame> out = release_host_frame(std::move(*frame));
  if (!out) {
    auto host = to_host(*frame);
    if (!host) return fail(host.error());
    out = (*host)->clone();
  }
  if (!was_host) done->timings.push_back({"Readback", since(start)});
  report_timings(done->timings, run);
  return std::move(*out);
}

std::string timing_table(const std::vector<StageTiming>& timings, const GpuContext* gpu) {
  std::uint64_t total = 0;
  // Adds the truncated values, so the total matches the rows shown: two steps of 1.6 ms give 1 + 1
  // = 2 ms and 50% each.
  for (const auto& t : timings) total += whole_ms(t.duration);
  std::string text = fmt::format("stages, {} ms in total", total);
  for (const auto& t : timings) {
    const std::uint64_t ms = whole_ms(t.duration);
    // A run whose steps all stay under a millisecond has a total of 0, and the guard avoids
    // dividing by it.
    const double share = total == 0 ? 0.0 : 100.0 * static_cast<double>(ms) / static_cast<double>(total);
    text += fmt::format("\n  {:<52} {:>5} ms  {:>4.0f}%", t.label, ms, share);
  }
  if (gpu) {
    text += "\n  ";
    text += gpu->statistics();
    if (auto report = gpu->kernel_report()) {
      text += "\n";
      text += *report;
    }
  }
  return text;
}

void report_timings(const std::vector<StageTiming>& timings, const RunContext& run) {
  if (run.frame_timestamps && run.gpu) {
    std::lock_guard lock(run.frame_timestamps->mutex);
    run.frame_timestamps->value = run.gpu->end_frame_timestamps();
  }
  // The level is tested first so that the table is not built when nobody will read it.
  if (log()->should_log(spdlog::level::debug)) log()->debug("{}", timing_table(timings, run.gpu.get()));
}

HostFrame rgba_to_rgb_frame(std::span<const float> rgba, std::size_t width, std::size_t height) {
  // The loop below trusts this size. For 2 x 1 pixels 8 floats come in and 6 go out, with values 4
  // to 6 of the second pixel landing at 3 to 5.
  if (rgba.size() != width * height * 4)
    fatal(fmt::format("fatal internal error: expected that size: ({}, {}), rgba.len(): {}", width, height, rgba.size()));
  HostFrame out = HostFrame::uninitialised(width, height);
  auto values = out.values();
  for (std::size_t p = 0; p < width * height; ++p)
    for (std::size_t c = 0; c < 3; ++c) values[p * 3 + c] = rgba[p * 4 + c];
  return out;
}

}  // namespace talvane::film_simulation
