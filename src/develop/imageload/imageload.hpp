#pragma once
// Loading a file into a `Decode` and developing it into the picture the pipeline takes.
//
// Ordinary images go through their decoder; raw files through the program's own RCD
// development of the Bayer mosaic, or through LibRaw's complete development when the
// own path declines. `develop` then applies the input corrections that change without
// decoding again (chroma denoise, capture sharpening, working resolution).
//
// Every load and development takes an optional cancel flag, checked between steps; a
// cancelled run ends with kCancelled.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "imageload/decode.hpp"
#include "imageload/load_message.hpp"
#include "imageload/load_options.hpp"
#include "raw_decode/mosaic.hpp"
#include "util/result.hpp"

namespace talvane::imageload {

using CancelFlag = std::atomic<bool>;

inline constexpr std::string_view kCancelled = "the load was cancelled";

Result<std::shared_ptr<Decode>> load_image(const std::filesystem::path& path, const LoadOptions& options,
                                           const ProgressSender* progress, const CancelFlag* cancel = nullptr);

Result<DevelopOutput> develop(const DecodePtr& decode, const DevelopOptions& options, ResolutionMode resolution,
                              const std::optional<DenoiseCache>& cache, const ProgressSender* progress,
                              const CancelFlag* cancel = nullptr);

// load_image, then develop at the load's resolution; sends Done with the output.
Result<DevelopOutput> load_and_develop(const std::filesystem::path& path, const LoadOptions& load,
                                       const DevelopOptions& options, const ProgressSender* progress,
                                       const CancelFlag* cancel = nullptr);

// The loader thread's body: load_and_develop, a failure sent as Failed.
void load_thread(std::filesystem::path path, LoadOptions load, DevelopOptions options, ProgressSender progress,
                 std::shared_ptr<const CancelFlag> cancel = nullptr);

// The develop thread's body: develop the loaded decode again and send the output as
// Done (or a cancellation as Failed).
void develop_thread(DecodePtr decode, DevelopOptions options, ResolutionMode resolution,
                    std::optional<DenoiseCache> cache, ProgressSender progress,
                    std::shared_ptr<const CancelFlag> cancel = nullptr);

// A coarser copy of a develop for previews; `source` is the level it was made at.
DevelopPtr at_resolution(const DevelopPtr& develop, ResolutionMode source, ResolutionMode target);

// The camera's embedded JPEG of a raw decode, read and decoded once, turned upright;
// null when there is none (failures are logged).
std::shared_ptr<const image_processing::Rgb8Image> decode_graded_jpeg(const Decode& decode);

// Why the own raw path does not take a file with these controls: none, or the reason.
std::optional<std::string> declined_by_controls(const DemosaicParams& params);

// Why the own path does not take this mosaic: none, or the reason. A mosaic narrower or
// lower than 2 photosites has no whole 2 x 2 cell and goes to LibRaw at any size.
std::optional<std::string> declined_by_mosaic(const raw_decode::BayerMosaic& mosaic, std::uint8_t facts_pattern);

}  // namespace talvane::imageload
