/*
 * Packs RGBA pixels into RGB by splitting them into ranges that tasks convert independently, four
 * pixels at a time where the processor has SSSE3 and byte by byte otherwise.
 */
#include "image_processing/bytes.hpp"

#include <cstring>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "util/assert.hpp"

namespace talvane::image_processing {

namespace {

#if defined(__x86_64__)
// Four RGBA pixels as twelve RGB bytes, with SSSE3.
__attribute__((target("ssse3"))) void drop_alpha_four(const std::uint8_t* in, std::uint8_t* out) {
  const __m128i rgba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i rgb = _mm_shuffle_epi8(rgba, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
  // Exactly twelve bytes are written, eight here and four below: a sixteen-byte store would spill
  // into pixels another task may be writing, or past the end of the buffer.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rgb);
  const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(rgb, 8)));
  std::memcpy(out + 8, &last, sizeof last);
}
#endif

}  // namespace

Rgb8Image rgba_to_rgb8(const Rgba8Image& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // Comes before the size check so that pixels * 4 cannot wrap there and let a short buffer pass.
  TALVANE_ASSERT(pixels <= std::numeric_limits<std::size_t>::max() / 4, "an RGBA picture fits the address range");
  TALVANE_ASSERT(image.bytes.size() >= pixels * 4, "an RGBA picture holds four bytes a pixel");
  Rgb8Image out{image.width, image.height, PictureBytes(pixels * 3)};
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
#else
  [[maybe_unused]] constexpr bool ssse3 = false;
#endif
  tbb::parallel_for(tbb::blocked_range<std::uint64_t>(0, pixels, 1 << 16), [&](const auto& r) {
    std::uint64_t i = r.begin();
#if defined(__x86_64__)
    // A range of ten pixels takes two groups of four here and leaves the last two to the loop
    // below.
    if (ssse3)
      for (; i + 4 <= r.end(); i += 4) drop_alpha_four(image.bytes.data() + i * 4, out.bytes.data() + i * 3);
#endif
    for (; i != r.end(); ++i)
      for (int c = 0; c < 3; ++c) out.bytes[i * 3 + c] = image.bytes[i * 4 + c];
  });
  return out;
}

}  // namespace talvane::image_processing
