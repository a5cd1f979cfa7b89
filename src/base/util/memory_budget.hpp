#pragma once
// How much memory one decoded picture may take. A file says how large its picture is
// before any of it is decoded; a picture that would not fit is declined then, with the
// sizes named, rather than failing later for want of memory.
#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace talvane {

// The largest frame the pipeline renders, in pixels.
inline constexpr std::uint64_t kMaxFramePixels = std::uint64_t{1} << 29;
// A decoded picture as the pipeline takes it holds three 32-bit floats a pixel.
inline constexpr std::uint64_t kDecodedBytesPerPixel = 12;

// The machine's physical memory in bytes; 0 when the system cannot tell.
std::uint64_t physical_memory_bytes();

// What one decoded picture may take: a quarter of physical memory, never more than the
// largest frame the pipeline renders (kMaxFramePixels x kDecodedBytesPerPixel).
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

}  // namespace talvane
