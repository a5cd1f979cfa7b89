#pragma once
// How much memory one picture may take, decoded and rendered. A file says how large its
// picture is before any of it is decoded; a picture that would not fit is declined then,
// with the sizes named, rather than failing later for want of memory.
#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace talvane {

// The largest frame the pipeline renders, in pixels.
inline constexpr std::uint64_t kMaxFramePixels = std::uint64_t{1} << 29;
// A decoded picture as the pipeline takes it holds three 32-bit floats a pixel.
inline constexpr std::uint64_t kDecodedBytesPerPixel = 12;

// A render holds, beside the decoded picture, two working frames of the same size at
// the host's working precision (three 32-bit floats a pixel): a host render of a still
// peaks at 36 to 37 bytes a pixel in all.
inline constexpr std::uint64_t kRenderFrames = 2;
inline constexpr std::uint64_t kRenderBytesPerPixel = kDecodedBytesPerPixel * (1 + kRenderFrames);

// The machine's physical memory in bytes; 0 when the system cannot tell.
std::uint64_t physical_memory_bytes();

// The process's address-space limit (RLIMIT_AS, `ulimit -v`) in bytes; 0 when none is set.
std::uint64_t address_space_limit_bytes();

// What one picture may take, decoded and rendered: a quarter of the memory the process
// can have (physical memory, or the address-space limit where that is smaller), never
// more than the render of the largest frame the pipeline renders (kMaxFramePixels x
// kRenderBytesPerPixel).
std::uint64_t picture_budget_bytes();

// No picture file is larger; bigger files are declined before they are read.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

// The largest picture file read under `budget`: kMaxFileBytes, and never more than the
// budget itself.
std::uint64_t file_limit_bytes(std::uint64_t budget = picture_budget_bytes());

// Fails when a file of `size` bytes is larger than `limit`: "the file holds 3000000000
// bytes (2.79 GiB), more than the 2147483648 bytes a picture file may have here".
Status check_file_size(std::uint64_t size, std::uint64_t limit);

// "512 bytes", "48.0 KiB", "5.91 GiB": three significant digits.
std::string memory_size_text(std::uint64_t bytes);

// Fails when a width x height picture of `bytes_per_pixel` would take more than `budget`
// bytes: "a 23000x23000 picture takes 5.91 GiB decoded, more than the 4.00 GiB a
// picture may take here".
Status check_decoded_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                          std::uint64_t budget);

// Fails when rendering a width x height picture (kRenderBytesPerPixel) would take more
// than `budget` bytes: "a 22000x22000 picture takes 16.2 GiB to render, more than the
// 5.75 GiB a picture may take here".
Status check_render_size(std::uint64_t width, std::uint64_t height, std::uint64_t budget);

}  // namespace talvane
