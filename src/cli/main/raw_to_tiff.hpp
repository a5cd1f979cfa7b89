#pragma once
// The raw-conversion mode: one camera raw file developed into a little-endian TIFF of
// 32-bit float linear RGB, uncompressed, in strips of about a million bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace talvane::main {

// Where every piece of a float TIFF goes. Pieces outside the directory follow the
// header in this order: the two resolution rationals, the strips, BitsPerSample,
// SampleFormat, then the strip offsets and byte counts when there is more than one
// strip; the directory comes last.
struct FloatTiffLayout {
  std::uint32_t rows_per_strip = 0;
  std::vector<std::uint32_t> strip_offsets;
  std::vector<std::uint32_t> strip_bytes;
  std::uint32_t bits_at = 0;
  std::uint32_t format_at = 0;
  std::uint32_t offsets_at = 0;  // 0 when the single strip's values sit in the directory
  std::uint32_t counts_at = 0;
  std::uint32_t directory_at = 0;
  std::uint64_t file_bytes = 0;
};

// The layout of a width x height picture; fails for an empty picture and for one whose
// file would need offsets beyond 32 bits.
Result<FloatTiffLayout> float_tiff_layout(std::uint64_t width, std::uint64_t height);

// Writes the TIFF of `samples` (height x width x 3, interleaved) to `out`.
Status write_float_tiff(std::FILE* out, std::uint32_t width, std::uint32_t height, std::span<const float> samples);

// The mode's body; returns the exit status (0, or 1 on failure).
int convert_raw_to_tiff(const std::filesystem::path& input, const std::filesystem::path& output, std::ostream& out,
                        std::ostream& err);

}  // namespace talvane::main
