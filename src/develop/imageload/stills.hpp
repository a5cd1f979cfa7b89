#pragma once
// Ordinary images (JPEG, PNG, TIFF): decoding into code values and their reading as
// linear working RGB.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image_processing/bytes.hpp"
#include "image_processing/host_frame.hpp"
#include "image_processing/uninitialised.hpp"
#include "imageload/load_options.hpp"
#include "util/memory_budget.hpp"
#include "util/result.hpp"

namespace talvane::imageload {

enum class StillKind : std::uint8_t { Jpeg, Png, Tiff };

// The kind named by an extension in one case: "jpeg", "jpg", "png", "tiff", "tif", all
// lower or all upper case. Anything else (mixed case included) is no still.
std::optional<StillKind> still_kind(std::string_view extension);

// The most pixels a decoded picture may have; a file that declares more is declined
// before anything is allocated for it.
inline constexpr std::uint64_t kMaxPicturePixels = kMaxFramePixels;

// Code values of a decoded still, interleaved RGB: 32-bit float samples as they are,
// integer samples as 16-bit values / 65535 (an 8-bit v first becomes v x 257); grey is
// repeated into the three channels and alpha is dropped.
struct StillPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  image_processing::Plane values;  // every value written by the decoder
  std::uint8_t bits = 8;         // bits per sample in the file: 8 (or fewer), 16, or 32 for floats
  bool declares_srgb = false;    // an sRGB chunk, or an embedded ICC profile with sRGB's primaries
};

// Whether an ICC profile describes sRGB: RGB colorants within 0.002 of sRGB's (adapted
// to D50, as profiles store them), or a description that names sRGB.
bool icc_declares_srgb(std::span<const std::uint8_t> profile);

// How a still's code values are read, and why.
struct StillReading {
  InputSpace space;
  std::string reason;
};

// The user's chosen space when there is one. Otherwise the file decides: a picture of 8
// bits per sample, or one that declares sRGB, is sRGB (Rec.709 primaries, sRGB curve);
// a 16-bit or float picture that declares nothing keeps the default still encoding
// (DaVinci Wide Gamut / Intermediate), as graded frames are written.
StillReading still_reading(const StillPixels& still, StillKind kind, const std::optional<InputSpace>& chosen);

// Decodes the file with the decoder of `kind`; the error is the decoder's message, or
// "the file is not a PNG file" (JPEG, TIFF) when the file does not begin as one.
//
// Before anything is allocated for the picture, a file is declined whose picture would
// take more than `budget` bytes to render (check_render_size), or whose size cannot hold the coded data the
// picture needs (where the codec bounds it: every PNG, Huffman-coded JPEGs, TIFF strips
// stored plain or with PackBits, LZW or deflate); every strip or tile of a TIFF must lie
// within the file. The decoded rows are then taken as the file yields them. Throws
// std::bad_alloc when memory runs out all the same.
Result<StillPixels> decode_still(const std::filesystem::path& path, StillKind kind,
                                 std::uint64_t budget = picture_budget_bytes());

// A JPEG held in memory as 8-bit RGB (the camera's embedded preview).
Result<image_processing::Rgb8Image> decode_jpeg_rgb8(std::span<const std::uint8_t> bytes);
// The same, scaled down while decoding by an eighth at a time as long as the longer side
// stays at least `least_long_side` (never up): a large preview is never held whole.
Result<image_processing::Rgb8Image> decode_jpeg_rgb8_reduced(std::span<const std::uint8_t> bytes,
                                                             std::uint32_t least_long_side);

// Linear RGB in the working primaries from an encoded triple: the transfer curve of
// `gamma` decoded, then the primaries of `gamut` (D65) taken into the working space.
std::array<float, 3> still_to_linear(Gamut gamut, InputGamma gamma, const std::array<float, 3>& encoded);

// still_to_linear of every pixel of `still` into `linear` (three values a pixel), in
// parallel, with the same values: an integer still's code values are decoded once each.
// `linear` may be the still's own values.
void still_pixels_to_linear(Gamut gamut, InputGamma gamma, const StillPixels& still, std::span<float> linear);

// The still's pixels as still_to_linear gives them, converted in place in its values,
// which the frame then holds.
image_processing::HostFrame linear_frame(Gamut gamut, InputGamma gamma, StillPixels&& still);

// A still decoded into linear working RGB (three values a pixel), and how its code values
// were read.
struct LinearStill {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  image_processing::Plane values;
  StillReading reading;
};

// decode_still, still_reading with `chosen`, and the conversion of linear_frame, with the
// same values and errors; a JPEG's rows become light as they are decoded, so that no
// plane of code values is written and read again.
Result<LinearStill> decode_linear_still(const std::filesystem::path& path, StillKind kind,
                                        const std::optional<InputSpace>& chosen,
                                        std::uint64_t budget = picture_budget_bytes());

}  // namespace talvane::imageload
