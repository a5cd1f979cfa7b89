/*
 * Reads a still or a raw file into a Decode and develops that into the working picture. load_image
 * picks the route by file extension; a raw file first tries the program's own development and
 * falls back to LibRaw's when a rule declines it. develop then denoises, sharpens and downscales
 * in that order, taking the Decode as shared and unmodified input apart from the slots it fills on
 * demand, such as the noise model. Device work falls back to the host when it fails. The cancel
 * flag is polled between steps, and a cancelled load ends as a failure whose text is kCancelled.
 */
#include "imageload/imageload.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "cfa/cfa.hpp"
#include "chroma_denoise/chroma_denoise.hpp"
#include "film_simulation/render/render.hpp"
#include "image_processing/resize.hpp"
#include "image_processing/uninitialised.hpp"
#include "imageload/capture_sharpen.hpp"
#include "imageload/develop_device.hpp"
#include "imageload/stills.hpp"
#include "librawload/librawload.hpp"
#include "logging/logging.hpp"
#include "raw_decode/mosaic.hpp"
#include "raw_processing/raw_processing.hpp"
#include "spectral/white_balance.hpp"
#include "util/assert.hpp"
#include "util/regular_file.hpp"

namespace talvane::imageload {

namespace {

using Clock = std::chrono::steady_clock;

const auto& log() {
  static const auto logger = logging::logger("talvane::imageload");
  return logger;
}

// A null flag means the work cannot be cancelled. Relaxed order is enough because the flag is read
// for its own value and no other data is published through it.
bool cancelled(const CancelFlag* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

long long whole_ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

constexpr std::string_view kOutOfMemory = "not enough memory";

constexpr std::array<std::string_view, 4> kPatternNames = {"RGGB", "BGGR", "GRBG", "GBRG"};

// The index into the names is the pattern code itself, so a code of 4 or more is printed as a
// number instead of reading past the array.
std::string pattern_name(std::uint8_t pattern) {
  return pattern < 4 ? std::string(kPatternNames[pattern]) : fmt::format("layout {}", pattern);
}

// The text after the last "." of the final path component.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string lower(std::string text) {
  // The character is taken as unsigned because tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A budget of 0 in the options stands for the process-wide one. The file size limit and the
// picture size checks both start from this value.
std::uint64_t budget_of(const LoadOptions& options) {
  return options.memory_budget != 0 ? options.memory_budget : picture_budget_bytes();
}

// The largest file a load with these options reads.
std::uint64_t file_limit_of(const LoadOptions& options) { return file_limit_bytes(budget_of(options)); }

// Whether the file is a regular one that the load may read, before any of it is read.
Status readable_picture_file(const std::filesystem::path& path, const LoadOptions& options) {
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return fail(file.error());
  return check_file_size(file->size(), file_limit_of(options));
}

Result<std::shared_ptr<Decode>> load_still(const std::filesystem::path& path, StillKind kind,
                                           const LoadOptions& options, const ProgressSender* progress,
                                           const CancelFlag* cancel) {
  send_progress(progress, load_message::Reading{});
  send_progress(progress, load_message::Decoding{0.0f});
  auto failed = [&](const std::string& why) { return fail(fmt::format("Failed to read image '{}': {}", path.string(), why)); };
  // Checked before decoding, so an irregular or oversized file is turned away without its contents
  // being read.
  if (Status readable = readable_picture_file(path, options); !readable) return failed(readable.error());
  auto still = decode_linear_still(path, kind, options.still, budget_of(options));
  if (!still) return failed(still.error());
  if (still->width == 0 || still->height == 0) return failed("the picture has no pixels");
  const StillReading& reading = still->reading;
  log()->info("still: {} {} as {} ({})", still->width, still->height, debug_text(reading.space), reading.reason);
  if (cancelled(cancel)) return fail(std::string(kCancelled));

  // The buffer is adopted together with the width and height below, so its length must agree with
  // them: three values a pixel.
  if (still->values.size() != std::size_t{still->width} * still->height * 3)
    return fail("the decoded still did not fill its buffer");
  auto decode = std::make_shared<Decode>();
  decode->develop =
      Develop::from_host(image_processing::HostFrame::adopt(still->width, still->height, std::move(still->values)));
  // Filling the slot with null settles the question of a graded JPEG for a still, so that
  // decode_graded_jpeg has nothing to look for.
  decode->graded.fill_with(nullptr);
  decode->still_space = reading.space;
  return decode;
}

// The common result of both raw routes. load_raw fills it from develop_own or from LibRaw's frame,
// and its remaining steps need not know which one ran.
struct Developed {
  DevelopPtr develop;
  std::optional<cfa::CameraColour> colour;
  std::uint32_t colours = 0;
  std::optional<float> capture_radius;
  std::uint8_t auto_algorithm = librawload::kNoAlgorithm;
  const char* label = "";
  bool camera_balanced = false;  // balanced with the as-shot multipliers
  std::string left_out;          // Decode::left_out
};

// Sends a raw decode's progress as Decoding messages: the share done, rising only, in
// steps of at least 1 % and always the end.
class DecodeReporter {
 public:
  explicit DecodeReporter(const ProgressSender* progress) : progress_(progress) {}
  void operator()(float share) {
    // The negated comparison drops a share that repeats, falls back or is NaN.
    if (!progress_ || !(share > sent_)) return;
    share = std::min(share, 1.0f);
    // After 0.50 was sent, 0.505 is held back and 0.52 goes out. A share of 1 skips this test, so
    // the end is reported even right after 0.995.
    if (share < 1.0f && share < sent_ + 0.01f) return;
    sent_ = share;
    send_progress(progress_, load_message::Decoding{share});
  }

 private:
  const ProgressSender* progress_;
  float sent_ = 0.0f;
};

// The share of a raw decode done when the own development's photosites are unpacked.
constexpr float kUnpacked = 0.5f;

// The own development, when every rule lets it run; otherwise the reason it declines.
// `report` hears the development's share of the decode, from kUnpacked to 1.
std::expected<Developed, std::string> develop_own(Result<librawload::RawFile>& raw, const LoadOptions& options,
                                                  bool half, const CancelFlag* cancel,
                                                  const std::function<void(float)>& report) {
  // The reasons to decline are tested from cheap to costly: the settings first, then the file's
  // facts and the size, and the unpacked photosites last. A file that failed to open is also just
  // a reason here, and load_raw goes on to LibRaw.
  if (auto why = declined_by_controls(options.demosaic)) return std::unexpected(*why);
  if (!raw) return std::unexpected(fmt::format("the file's facts could not be read: {}", raw.error()));
  const auto facts = raw->facts(options.demosaic);
  if (facts.pattern == cfa::Pattern::kNotBayer) return std::unexpected("LibRaw does not call this a 2x2 Bayer mosaic");
  // Used to round the halved size up: a width of 4001 counts as (4001 + 1) / 2 = 2001.
  const std::uint64_t divisor = half ? 2 : 1;
  if (Status fits = check_render_size((facts.area.width + divisor - 1) / divisor,
                                      (facts.area.height + divisor - 1) / divisor, budget_of(options));
      !fits)
    return std::unexpected(fits.error());
  // A development on the host reads the photosites straight from LibRaw's frame; a
  // device that takes the development copies them out first.
  auto mosaic = raw->unpack_mosaic(facts.area, facts.auto_algorithm, true);
  if (!mosaic) return std::unexpected(mosaic.error().shown());
  if (auto why = declined_by_mosaic(*mosaic, facts.pattern)) return std::unexpected(*why);
  // Cancellation travels as an ordinary reason text; load_raw compares it with kCancelled to end
  // the load instead of trying LibRaw.
  if (cancelled(cancel)) return std::unexpected(std::string(kCancelled));

  // The as-shot multipliers only where the pipeline will apply them as the as-shot
  // balance, or where the development itself balances with them.
  const bool camera_balanced = options.camera_balance && facts.colour;
  // The first member holds the multipliers to balance with, as-shot or not; the last carries the
  // as-shot ones in either case, or zeros when the file gives no colour facts.
  const raw_processing::WhiteBalanceFacts wb{camera_balanced ? facts.colour->cam_mul : facts.pre_mul, facts.rgb_cam,
                                             facts.colours,
                                             facts.colour ? facts.colour->cam_mul : std::array<float, 4>{}};
  const auto mode = half ? raw_processing::DevelopMode::Half : raw_processing::DevelopMode::Full;
  const float boost = options.highlights != kHighlightsOff ? 2.05f : 1.0f;
  Developed out;
  // Read off the photosites first: the development on the host lets them go.
  if (options.capture_radius && mosaic->width >= 16 && mosaic->height >= 16) {
    const std::uint64_t stride = mosaic->row_stride();
    // The last row counts without its padding: 3 rows of width 8 at stride 10 span 2 * 10 + 8 = 28
    // values, so the span does not claim memory after the final photosite.
    const std::span<const std::uint16_t> photosites{mosaic->row(0), (mosaic->height - 1) * stride + mosaic->width};
    out.capture_radius = librawload::estimate_capture_radius(photosites, stride, {0, 0, mosaic->width, mosaic->height},
                                                             mosaic->cfa.black[1], mosaic->cfa.white[1], mosaic->pattern);
  }
  // Copied now because the host route below moves the mosaic away.
  out.auto_algorithm = mosaic->auto_algorithm;
  const auto gpu = options.gpu ? film_simulation::process_gpu_context() : nullptr;
  // An empty result, be it for want of a device or after a failure, leads to the host. The mosaic
  // is passed by reference here so that it is still whole for that route.
  if (auto image = develop_raw_on_device(gpu.get(), *mosaic, wb, mode, options.highlights, facts.flip, boost)) {
    out.develop = Develop::from_device(std::move(image), nullptr);
  } else {
    // Maps the development's own 0 to 1 onto the second half of the bar: 0.4 becomes 0.5 + 0.5 *
    // 0.4 = 0.7.
    const auto developing = [&](float share) { report(kUnpacked + (1.0f - kUnpacked) * share); };
    auto frame = raw_processing::develop_raw_on_host(std::move(*mosaic), wb, mode, options.highlights, facts.flip,
                                                     boost, developing);
    out.develop = Develop::from_host(std::move(frame.pixels));
  }
  // Closes the bar for both routes; the device route has reported nothing since the photosites
  // were unpacked.
  report(1.0f);
  out.colour = facts.colour;
  out.colours = facts.colours;
  out.label = "rcd";
  out.camera_balanced = camera_balanced;
  return out;
}

Result<std::shared_ptr<Decode>> load_raw(const std::filesystem::path& path, const LoadOptions& options,
                                         const ProgressSender* progress, const CancelFlag* cancel) {
  auto decode = std::make_shared<Decode>();
  // The test is on the last three letters of the path in lower case. Such files are decoded at
  // full size even for a reduced resolution, see half below.
  decode->is_raf = lower(path.string()).ends_with("raf");
  send_progress(progress, load_message::Reading{});
  if (Status readable = readable_picture_file(path, options); !readable)
    return fail(fmt::format("Failed to read file '{}': {}", path.string(), readable.error()));
  if (cancelled(cancel)) return fail(std::string(kCancelled));
  // One parse of the file for the shot information, the facts and the photosites, LibRaw
  // reading from the file as it needs its parts.
  // The bar moves while LibRaw reads the photosites and while the development runs.
  DecodeReporter reporter(progress);
  // The callback in file refers to report, and report refers to reporter. Both are declared before
  // file and raw, so they are destroyed after them.
  const std::function<void(float)> report = [&reporter](float share) { reporter(share); };
  // Reading the file fills the first half of the bar, up to kUnpacked; the development takes the
  // rest.
  librawload::FileSource file{path, file_limit_of(options), [&report](float read) { report(kUnpacked * read); }};
  auto raw = librawload::RawFile::open(file);
  // A failed open is not an error yet. The shot information is taken here because raw is closed
  // before LibRaw's own development starts.
  if (raw) decode->shot = raw->shot_info();

  send_progress(progress, load_message::Decoding{0.0f});
  const auto start = Clock::now();
  // Any reduced resolution is decoded at half size, and develop does what remains: Quarter is a
  // half decode followed by a reduction by 2.
  const bool half = options.resolution != ResolutionMode::Full && !decode->is_raf;

  Developed developed;
  auto own = develop_own(raw, options, half, cancel, report);
  if (own) {
    developed = std::move(*own);
  } else {
    // A cancelled load must not start a second, full development through LibRaw.
    if (own.error() == kCancelled) return fail(own.error());
    log()->info("decode: LibRaw after {} ms, because {}", whole_ms(Clock::now() - start), own.error());
    raw = fail(std::string("closed"));  // LibRaw's own development opens the file anew
    // LibRaw's development reports over the whole range instead of the first half. The reporter
    // lets nothing below the last share through, so the bar does not jump back.
    file.progress = report;
    auto frame = librawload::libraw_develop(file, options.highlights, half, options.demosaic, options.interpolation,
                                            budget_of(options), options.camera_balance);
    if (!frame) return fail(fmt::format("Failed to process RAW file '{}': {}", path.string(), frame.error()));
    developed.develop = Develop::from_host(std::move(frame->pixels));
    developed.colour = frame->colour;
    developed.colours = frame->colours;
    developed.capture_radius = frame->capture_radius;
    developed.auto_algorithm = frame->auto_algorithm;
    developed.label = "libraw";
    // Same rule as in develop_own: the as-shot balance counts as applied when it was asked for and
    // the file has the colour facts for it.
    developed.camera_balanced = options.camera_balance && frame->colour;
    // The correction was skipped for the chosen algorithm. The text goes into the Decode as well
    // as the log, so the caller can show it.
    if (frame->aberration_left_out) {
      developed.left_out = fmt::format(
          "{} corrupts a raw whose chromatic aberration is corrected — developed without the correction",
          options.demosaic.algorithm == DemosaicAlgorithm::Dht ? "DHT" : "AAHD");
      log()->warn("{}: {} (CA Red {}, CA Blue {})", path.string(), developed.left_out, options.demosaic.ca_red,
                  options.demosaic.ca_blue);
    }
    report(1.0f);
  }
  // Stands after both routes so that neither can hand an empty picture on to the steps that divide
  // or index by its size.
  if (developed.develop->width() == 0 || developed.develop->height() == 0)
    return fail(fmt::format("Failed to process RAW file '{}': the decoded picture has no pixels", path.string()));
  log()->info("libraw: {} {} via {}", developed.develop->width(), developed.develop->height(), developed.label);
  if (cancelled(cancel)) return fail(std::string(kCancelled));

  // Pixels already balanced get gains of 1, or the as-shot balance would be applied twice.
  // Otherwise the gains are derived from the colour facts, and without those the balance stays
  // unset.
  if (developed.camera_balanced)
    decode->white_balance = std::array<float, 3>{1.0f, 1.0f, 1.0f};
  else if (developed.colour)
    decode->white_balance =
        cfa::camera_multipliers(*developed.colour, developed.colours, options.highlights != kHighlightsOff);
  decode->source_path = path;
  // Without highlight recovery the picture has a clip level of 1, which develop later passes to
  // the capture sharpening.
  if (options.highlights == kHighlightsOff) decode->clip_level = 1.0f;
  decode->capture_radius = developed.capture_radius;
  decode->develop = std::move(developed.develop);
  // Records how far the decode is already reduced. The denoise, the sharpening radius and the
  // downscale in develop all depend on it.
  decode->scale = half ? 2 : 1;
  decode->auto_algorithm = developed.auto_algorithm;
  decode->left_out = std::move(developed.left_out);
  return decode;
}

// NaN differs from itself, so a plain comparison would make a NaN setting miss the denoise cache
// on every run.
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_denoise(const ChromaDenoiseParams& a, const ChromaDenoiseParams& b) {
  return a.enabled == b.enabled && same_float(a.strength, b.strength) && same_float(a.radius, b.radius) &&
         same_float(a.threshold, b.threshold);
}

// Iterations as a count: negative and NaN give 0, beyond the range the largest count.
std::uint64_t saturate_count(float value) {
  if (!(value > 0.0f)) return 0;
  // The bound is 2^64, which a float holds exactly; casting that or more to 64 bits would be
  // undefined.
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

const char* resident_suffix(const Develop& develop) { return develop.device() ? ", left resident" : ""; }

HostFrame resized_to(const HostFrame& picture, std::uint64_t width, std::uint64_t height) {
  // A picture already at the wanted size is cloned and not resampled, since the filter would gain
  // nothing.
  if (picture.width() == width && picture.height() == height) return picture.clone();
  const auto [w, h] = image_processing::fit_size(picture.width(), picture.height(), width, height);
  return image_processing::resize_lanczos3(picture, w, h);
}

}  // namespace

LoadOptions LoadOptions::from(const settings::InputParams& input, const settings::PerformanceParams& performance) {
  LoadOptions o;
  o.demosaic = input.demosaic;
  o.still = input.chosen_still_space();
  o.resolution = input.resolution_mode;
  // Switched-off recovery wins over the chosen mode; any mode other than Blend becomes inpainting.
  o.highlights = !input.highlight_recovery                                   ? kHighlightsOff
                 : input.highlight_mode == settings::HighlightMode::Blend ? kHighlightsBlend
                                                                           : kHighlightsInpaint;
  o.interpolation = input.interpolation;
  o.gpu = performance.gpu;
  return o;
}

settings::WhiteBalanceParams as_shot_white_balance(const std::array<float, 3>& g) {
  const auto tt = spectral::temperature_tint_from_gains({g[0], g[1], g[2]});
  const auto gains = spectral::gains_from_temperature_tint(tt.temperature, tt.tint);
  // Temperature and tint alone may not reproduce three gains, so the ratio left over is kept per
  // channel. If a gain is 2.0 and the fitted pair gives 1.6, the factor is 1.25, and 1.6 * 1.25
  // returns 2.0.
  return {tt.temperature, tt.tint, g[0] / gains[0], g[1] / gains[1], g[2] / gains[2]};
}

settings::WhiteBalanceParams as_shot_white_balance(const Decode& decode) {
  return decode.white_balance ? as_shot_white_balance(*decode.white_balance) : settings::WhiteBalanceParams{};
}

std::string debug_text(const InputSpace& space) {
  return fmt::format("InputSpace {{ gamut: {}, gamma: {} }}", record::enum_name(space.gamut),
                     record::enum_name(space.gamma));
}

std::optional<std::string> declined_by_controls(const DemosaicParams& p) {
  // Relies on the order of the enum: the values up to Rcd leave the own development possible, and
  // those after it belong to LibRaw.
  if (static_cast<std::uint8_t>(p.algorithm) > static_cast<std::uint8_t>(DemosaicAlgorithm::Rcd))
    return "an explicitly chosen algorithm is LibRaw's";
  // The comparison is exact on purpose, for the smallest change asks for LibRaw, and NaN counts as
  // a change too. A further control that works in LibRaw alone has to join this list, or the own
  // development would run without it.
  const bool at_defaults = !p.four_color_rgb && !p.green_matching && !p.dcb_enhance && p.wavelet_threshold == 0.0f &&
                           p.median_passes == 0.0f && p.ca_red == 1.0f && p.ca_blue == 1.0f &&
                           p.fbdd == FbddLevel::Off && p.highlight_ceiling == 0.75f && p.dcb_iterations == 0.0f;
  if (!at_defaults) return "a LibRaw decode control is away from its default";
  return std::nullopt;
}

std::optional<std::string> declined_by_mosaic(const raw_decode::BayerMosaic& mosaic, std::uint8_t facts_pattern) {
  // The two sources must agree on the pattern, as a wrong one would read red, green and blue at
  // each other's sites.
  if (mosaic.pattern != facts_pattern)
    return fmt::format("LibRaw's unpacked photosites read {} where LibRaw's facts declare {}",
                       pattern_name(mosaic.pattern), pattern_name(facts_pattern));
  if (mosaic.width < 2 || mosaic.height < 2) return fmt::format("a {}x{} frame has no whole cell", mosaic.width, mosaic.height);
  return std::nullopt;
}

Result<std::shared_ptr<Decode>> load_image(const std::filesystem::path& path, const LoadOptions& options,
                                           const ProgressSender* progress, const CancelFlag* cancel) {
  if (cancelled(cancel)) return fail(std::string(kCancelled));
  // The extension alone chooses the route; anything not known as a still is tried as a raw file.
  const auto kind = still_kind(extension_of(path));
  try {
    if (kind) return load_still(path, *kind, options, progress, cancel);
    return load_raw(path, options, progress, cancel);
  } catch (const std::bad_alloc&) {
    if (kind) return fail(fmt::format("Failed to read image '{}': {}", path.string(), kOutOfMemory));
    return fail(fmt::format("Failed to process RAW file '{}': {}", path.string(), kOutOfMemory));
  }
}

namespace {

// develop, whose allocations may throw std::bad_alloc.
Result<DevelopOutput> develop_picture(const DecodePtr& decode, const DevelopOptions& options,
                                      ResolutionMode resolution, const std::optional<DenoiseCache>& cache,
                                      const ProgressSender* progress, const CancelFlag* cancel) {
  DevelopOutput out;
  out.decode = decode;
  if (cancelled(cancel)) return fail(std::string(kCancelled));
  TALVANE_ASSERT(decode->scale != 0, "a decode's scale is 1 or 2");

  // Chroma denoise.
  DevelopPtr working = decode->develop;
  // The key covers the denoise settings and not the picture, so the caller must pass a cache made
  // from this same decode. A null denoised picture in it means that these settings call for no
  // denoising, and working stays the decode's own.
  if (cache && same_denoise(cache->key, options.denoise)) {
    if (cache->denoised) working = cache->denoised;
    out.cache = *cache;
  } else {
    send_progress(progress, load_message::Denoising{0.0f});
    const auto start = Clock::now();
    if (const auto derived = chroma_denoise::derive_settings(options.denoise, decode->scale)) {
      const auto gpu = options.gpu ? film_simulation::process_gpu_context() : nullptr;
      const auto on_device = device_source(gpu.get(), decode->develop, "chroma denoise");
      // The noise model depends on the decode and not on the settings, so it is kept in the
      // decode's slot and serves later runs with other strengths.
      const NoiseModel& noise = decode->noise.get_or_fill([&] {
        if (on_device) {
          auto model = on_device->device->estimate_noise(*on_device->image);
          if (model) return *model;
          log()->warn("noise estimate: on the host, the device failed: {}", model.error());
        }
        return chroma_denoise::estimate_noise_on_host(*decode->develop->host());
      });
      const auto stabiliser = chroma_denoise::Stabiliser::coefficients(noise);
      std::shared_ptr<const GpuImage> image;
      // image stays null without a device and after a device failure, and that is what selects the
      // host route below.
      if (on_device) {
        auto denoised = on_device->device->chroma_denoise(*on_device->image, *derived, stabiliser);
        if (denoised) image = std::move(*denoised);
        else log()->warn("chroma denoise: on the host, the device failed: {}", denoised.error());
      }
      working = image ? Develop::from_device(std::move(image), decode->develop->thumbnail())
                      : Develop::with_thumbnail(Develop::from_host(chroma_denoise::chroma_denoise_on_host(
                                                    *derived, stabiliser, *decode->develop->host())),
                                                decode->develop->thumbnail());
      out.denoise_time = Clock::now() - start;
      log()->info("chroma denoise: {} ms on {}x{}{}", whole_ms(*out.denoise_time), working->width(), working->height(),
                  resident_suffix(*working));
      send_progress(progress, load_message::Denoising{1.0f});
      // Stored before sharpening, so a change to the sharpening alone can start again from the
      // denoised picture.
      out.cache = DenoiseCache{working, options.denoise};
    } else {
      // Remembers that nothing was to be done, so the next run with these settings skips the
      // derivation.
      out.cache = DenoiseCache{nullptr, options.denoise};
    }
  }
  if (cancelled(cancel)) return fail(std::string(kCancelled));

  // Capture sharpening.
  if (options.sharpen.enabled) {
    const auto start = Clock::now();
    // The measured radius is used when asked for and present; a decode without one, such as a
    // still, falls back to the radius set by hand.
    const float radius = options.sharpen.auto_radius && decode->capture_radius ? *decode->capture_radius
                                                                                : options.sharpen.radius;
    capture_sharpen::CaptureSettings settings;
    settings.has_clip = decode->clip_level ? 1 : 0;
    settings.clip = decode->clip_level.value_or(0.0f);
    settings.iterations = saturate_count(options.sharpen.iterations);
    // The radius is given in pixels of the full-size picture. In a half-size decode a radius of
    // 1.0 covers 0.5 pixels.
    settings.sigma = radius / static_cast<float>(decode->scale);
    settings.contrast = options.sharpen.contrast;
    const auto gpu = options.gpu ? film_simulation::process_gpu_context() : nullptr;
    working = capture_sharpen::capture_sharpen(working, settings, decode->develop->thumbnail(), progress, gpu.get());
    log()->info("capture sharpen: {} ms on {}x{}{}", whole_ms(Clock::now() - start), working->width(),
                working->height(), resident_suffix(*working));
  }
  if (cancelled(cancel)) return fail(std::string(kCancelled));

  // Downscaling to the working resolution.
  const std::uint32_t factor = resolution_factor(resolution) / decode->scale;
  // What the decode has not reduced yet: Quarter after a half decode leaves 4 / 2 = 2. Half after
  // a half decode leaves 1, and Full would give 1 / 2 = 0, and both skip the step.
  if (factor > 1) {
    send_progress(progress, load_message::Downscaling{});
    const auto thumbnail = working->thumbnail();
    // The reduction works on host pixels, so a picture resident on the device is no longer so
    // after this step.
    const HostFrame& host = *working->host();
    // The division drops a remainder, 4001 / 2 giving 2000, and the max keeps a very narrow
    // picture at one pixel.
    const std::uint64_t w = std::max<std::uint64_t>(host.width() / factor, 1);
    const std::uint64_t h = std::max<std::uint64_t>(host.height() / factor, 1);
    working = Develop::with_thumbnail(Develop::from_host(resized_to(host, w, h)), thumbnail);
  }
  out.develop = std::move(working);
  return out;
}

}  // namespace

Result<DevelopOutput> develop(const DecodePtr& decode, const DevelopOptions& options, ResolutionMode resolution,
                              const std::optional<DenoiseCache>& cache, const ProgressSender* progress,
                              const CancelFlag* cancel) {
  try {
    return develop_picture(decode, options, resolution, cache, progress, cancel);
  } catch (const std::bad_alloc&) {
    return fail(fmt::format("Failed to develop the picture: {}", kOutOfMemory));
  }
}

Result<DevelopOutput> load_and_develop(const std::filesystem::path& path, const LoadOptions& load,
                                       const DevelopOptions& options, const ProgressSender* progress,
                                       const CancelFlag* cancel) {
  const auto start = Clock::now();
  auto decode = load_image(path, load, progress, cancel);
  if (!decode) return fail(decode.error());
  const DecodePtr shared = std::move(*decode);
  const auto decoded = Clock::now();
  // The decode is new, so no earlier denoise can apply. The resolution must be the one the file
  // was loaded with, because it decided the decode's scale.
  auto out = develop(shared, options, load.resolution, std::nullopt, progress, cancel);
  if (!out) return out;
  log()->info("load: decode {} ms, develop {} ms", whole_ms(decoded - start), whole_ms(Clock::now() - decoded));
  // The message gets its own copy of the output because the caller is handed it as well.
  send_progress(progress, load_message::Done{*out});
  return out;
}

// The arguments are taken by value so that the thread owns them and does not depend on its
// starter's lifetime.
void load_thread(std::filesystem::path path, LoadOptions load, DevelopOptions options, ProgressSender progress,
                 std::shared_ptr<const CancelFlag> cancel) {
  auto out = load_and_develop(path, load, options, &progress, cancel.get());
  // Success was already announced by load_and_develop; sending Done here too would deliver it
  // twice. A cancelled load arrives as Failed.
  if (!out) send_progress(&progress, load_message::Failed{out.error()});
}

void develop_thread(DecodePtr decode, DevelopOptions options, ResolutionMode resolution,
                    std::optional<DenoiseCache> cache, ProgressSender progress,
                    std::shared_ptr<const CancelFlag> cancel) {
  auto out = develop(decode, options, resolution, cache, &progress, cancel.get());
  // develop sends no final message itself, so both outcomes are reported here, and the output can
  // be moved since nobody else receives it.
  if (out) send_progress(&progress, load_message::Done{std::move(*out)});
  else send_progress(&progress, load_message::Failed{out.error()});
}

DevelopPtr at_resolution(const DevelopPtr& develop, ResolutionMode source, ResolutionMode target) {
  const std::uint32_t source_factor = resolution_factor(source);
  const std::uint32_t target_factor = resolution_factor(target);
  if (const auto& image = develop->device()) {
    // The shift works because the enum value of a level is the power of two of its factor: from
    // Half, value 1, to Quarter, factor 4, gives 4 >> 1 = 2. A target no coarser than the source
    // gives less than 2, and the device image is then shared as it is.
    const std::uint32_t e = target_factor >> static_cast<unsigned>(source);
    if (e < 2) return Develop::from_device(image, develop->thumbnail());
    // Without a device, or after its failure, control runs on to the host route, which starts from
    // the same source.
    if (const auto device = develop_device(image->context())) {
      auto coarser = device->decimate(*image, e);
      if (coarser) return Develop::from_device(std::move(*coarser), develop->thumbnail());
      log()->warn("a coarser preview: on the host, the device failed: {}", coarser.error());
    }
  }

  const auto thumbnail = develop->thumbnail();
  const HostFrame& host = *develop->host();
  auto copy = [&] { return Develop::with_thumbnail(Develop::from_host(host.clone()), thumbnail); };
  if (target == source || target == ResolutionMode::Full) return copy();
  const std::uint32_t limit = target_factor - 1;  // Half 1, Quarter 3, Eighth 7, Sixteenth 15
  // True when the source is already as coarse as the target or coarser: from Eighth to Quarter, 8
  // is above 3. Pictures are never enlarged here.
  if (source_factor > limit) return copy();
  const std::uint32_t reduction = target_factor / source_factor;
  // Factors are powers of two, so the reduction is a shift: Quarter to Sixteenth is 16 / 4 = 4, k
  // is 2, and a width of 4000 becomes 1000.
  const unsigned k = static_cast<unsigned>(std::countr_zero(reduction));
  const std::uint64_t w = std::max<std::uint64_t>(host.width() >> k, 1);
  const std::uint64_t h = std::max<std::uint64_t>(host.height() >> k, 1);
  return Develop::with_thumbnail(Develop::from_host(resized_to(host, w, h)), thumbnail);
}

std::shared_ptr<const image_processing::Rgb8Image> decode_graded_jpeg(const Decode& decode) {
  // The outcome goes into the decode's slot even when it is null, so a missing or broken JPEG is
  // not looked for again.
  return decode.graded.get_or_fill([&]() -> std::shared_ptr<const image_processing::Rgb8Image> {
    // load_raw sets the source path; without one there is no file to read a JPEG from.
    if (!decode.source_path) return nullptr;
    const std::string path = decode.source_path->string();
    auto jpeg = librawload::read_embedded_jpeg(librawload::FileSource{*decode.source_path});
    if (!jpeg) {
      log()->warn("no graded JPEG for {}: {}: {}", path, "extracting", jpeg.error());
      return nullptr;
    }
    // Reading succeeded but the file embeds no JPEG, which is no failure and is not logged.
    if (!*jpeg) return nullptr;
    auto image = decode_jpeg_rgb8((*jpeg)->bytes);
    if (!image) {
      log()->warn("no graded JPEG for {}: {}: {}", path, "decoding", image.error());
      return nullptr;
    }
    const std::int32_t flip = (*jpeg)->flip;
    // Other flip values need no turn, and the decoded picture is handed over without copying its
    // pixels.
    if (flip != 3 && flip != 5 && flip != 6) return std::make_shared<const image_processing::Rgb8Image>(std::move(*image));
    const std::uint32_t w = image->width, h = image->height;
    const bool quarter = flip != 3;
    // A quarter turn swaps the sides. For flip 6, a 4x3 source gives a 3x4 output whose pixel (0,
    // 0) comes from source (0, 2): the bottom left corner moves to the top left.
    image_processing::Rgb8Image out{quarter ? h : w, quarter ? w : h,
                                    image_processing::PictureBytes(image->bytes.size())};
    for (std::uint32_t y = 0; y < out.height; ++y)
      for (std::uint32_t x = 0; x < out.width; ++x) {
        // The source pixel of output (x, y): a half turn, a quarter turn counter-clockwise
        // (flip 5) or clockwise (flip 6).
        std::uint32_t sx = 0, sy = 0;
        if (flip == 3) sx = w - 1 - x, sy = h - 1 - y;
        else if (flip == 5) sx = w - 1 - y, sy = x;
        else sx = y, sy = h - 1 - x;
        // Three bytes a pixel, rows without padding. The row index is widened before multiplying
        // so that the offset is not computed in 32 bits.
        std::copy_n(image->bytes.begin() + (std::size_t{sy} * w + sx) * 3, 3, out.bytes.begin() + (std::size_t{y} * out.width + x) * 3);
      }
    return std::make_shared<const image_processing::Rgb8Image>(std::move(out));
  });
}

}  // namespace talvane::imageload
