#include "raw_processing/raw_processing.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "cfa/cfa.hpp"
#include "highlights/highlights.hpp"
#include "librawload/librawload.hpp"

namespace talvane::raw_processing {
namespace {

using cfa::Pattern;
using image_processing::Plane;

// A plane whose photosite (r, c) of colour k holds f(r, c, k).
Plane plane_of(std::int64_t w, std::int64_t h, std::uint8_t pattern,
               const std::function<float(std::int64_t, std::int64_t, unsigned)>& f) {
  Plane p(w * h);
  for (std::int64_t r = 0; r < h; ++r)
    for (std::int64_t c = 0; c < w; ++c) p[r * w + c] = f(r, c, Pattern::colour_at(pattern, r, c));
  return p;
}

constexpr float kFlat[3] = {0.2f, 0.45f, 0.7f};

TEST(Gains, NormalisedBySmallestWithoutHeadroomAndByLargestWithIt) {
  struct Case {
    const char* what;
    std::array<float, 4> pre;
    std::uint32_t colours;
    HighlightMode mode;
    std::array<float, 3> expected;
  };
  const Case cases[] = {
      {"clip mode", {2.0f, 1.0f, 1.5f, 1.0f}, 3, 0, {2.0f, 1.0f, 1.5f}},
      {"headroom", {2.0f, 1.0f, 1.5f, 1.0f}, 3, 1, {1.0f, 0.5f, 0.75f}},
      {"inpaint", {2.0f, 1.0f, 1.5f, 1.0f}, 3, 2, {1.0f, 0.5f, 0.75f}},
      {"green 0 counts as 1", {2.0f, 0.0f, 4.0f, 0.0f}, 3, 0, {2.0f, 1.0f, 4.0f}},
      // The second green counts in the normaliser: as the green on a three-colour raw,
      // as 1 on a four-colour one.
      {"second green of three colours", {4.0f, 2.0f, 3.0f, 0.0f}, 3, 0, {2.0f, 1.0f, 1.5f}},
      {"second green of four colours", {4.0f, 2.0f, 3.0f, 0.0f}, 4, 0, {4.0f, 2.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    WhiteBalanceFacts wb;
    wb.pre_mul = c.pre;
    wb.colours = c.colours;
    EXPECT_EQ(gains(wb, c.mode), c.expected) << c.what;
  }
}

TEST(Balanced, NormalisesWhiteBalancesAndClamps) {
  // A long row (read several photosites at a time where the processor can) takes each
  // site's own colour's levels, gain and ceiling.
  {
    raw_decode::BayerMosaic m;
    m.width = 21;
    m.height = 2;
    m.pattern = 1;
    m.cfa = {{100, 200, 300}, {1100, 1700, 4300}};
    for (std::uint64_t i = 0; i < m.width * m.height; ++i) m.samples.push_back(static_cast<std::uint16_t>(i * 211));
    WhiteBalanceFacts wb;
    wb.pre_mul = {2.0f, 1.0f, 1.5f, 1.0f};
    const auto gain = gains(wb, 0);
    const auto ceiling = plane_ceilings(wb, 0);
    const Plane p = balanced(m, wb, 0);
    for (std::uint64_t r = 0; r < m.height; ++r)
      for (std::uint64_t c = 0; c < m.width; ++c) {
        const unsigned k = Pattern::colour_at(m.pattern, r, c);
        const float v = (static_cast<float>(m.samples[r * m.width + c]) - m.cfa.black[k]) /
                        (m.cfa.white[k] - m.cfa.black[k]) * gain[k];
        ASSERT_EQ(p[r * m.width + c], std::clamp(v, 0.0f, ceiling[k])) << r << "," << c;
      }
  }

  raw_decode::BayerMosaic m;
  m.width = 2;
  m.height = 2;
  m.pattern = 0;
  m.cfa = {{100, 200, 100}, {1100, 1200, 4100}};
  m.samples = {600, 1300, 250, 50};  // red half way, green above white, green, blue below black
  WhiteBalanceFacts wb;
  wb.pre_mul = {2.0f, 1.0f, 1.0f, 1.0f};
  const Plane clip = balanced(m, wb, 0);  // gains 2, 1, 1
  EXPECT_EQ(clip, (Plane{1.0f, 1.0f, 0.05f, 0.0f}));
  const Plane room = balanced(m, wb, 1);  // gains 1, 0.5, 0.5: nothing clips early
  EXPECT_FLOAT_EQ(room[0], 0.5f);
  EXPECT_FLOAT_EQ(room[1], 0.55f);
  EXPECT_FLOAT_EQ(room[2], 0.025f);
}

TEST(Balanced, EachColourIsBlownFromOnePhotositeValueOn) {
  // Every photosite value of every colour balanced in mode 2: the values from the first
  // blown one on are blown, those below it not; a colour whose white is its black has no
  // such value and counts every one as possibly blown (0).
  struct Case {
    const char* what;
    cfa::Cfa levels;
    std::array<float, 4> pre_mul;
    int without_levels;  // the colour whose white is its black, or -1
  };
  const Case cases[] = {
      {"14-bit levels", {{512, 510, 515}, {16383, 16383, 16000}}, {2.1f, 1.0f, 1.6f, 1.0f}, -1},
      {"a white above every photosite", {{0, 0, 0}, {70000, 1000, 1000}}, {1.0f, 1.0f, 1.0f, 1.0f}, -1},
      {"a colour without levels", {{0, 100, 0}, {4095, 100, 4095}}, {1.0f, 1.0f, 1.2f, 1.0f}, 1},
  };
  for (const Case& c : cases) {
    raw_decode::BayerMosaic m;
    m.width = 2;
    m.height = 2 * 65536;  // RGGB: each value in every colour's site of a cell
    m.pattern = 0;
    m.cfa = c.levels;
    for (std::uint32_t s = 0; s < 65536; ++s)
      for (int i = 0; i < 4; ++i) m.samples.push_back(static_cast<std::uint16_t>(s));
    WhiteBalanceFacts wb;
    wb.pre_mul = c.pre_mul;
    // Mode 1 balances as mode 2 does before the inpainting.
    const Plane p = balanced(m, wb, 1);
    const auto clip = clip_levels(gains(wb, 2));
    const auto first = first_blown_photosites(m.cfa, wb);
    const std::int64_t site_of[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
      if (k == c.without_levels) {
        EXPECT_EQ(first[k], 0u) << c.what;
        continue;
      }
      for (std::uint32_t s = 0; s < 65536; ++s)
        ASSERT_EQ(p[s * 4 + site_of[k]] >= clip[k], s >= first[k]) << c.what << ", colour " << k << " at " << s;
    }
  }
}

TEST(Ceilings, TheAsShotWhiteWithoutHeadroomAndOneOtherwise) {
  // Daylight multipliers 2.5, 1, 1.4; the plane clamps each colour where the brightest
  // as-shot grey leaves it: the colour of the smallest as-shot multiplier at its own white
  // (its gain), the others at their gain times the as-shot multipliers' ratio.
  struct Case {
    const char* what;
    std::array<float, 4> cam;
    HighlightMode mode;
    std::array<float, 3> expected;
  };
  const Case cases[] = {
      {"tungsten", {1.4f, 1.0f, 2.8f, 1.0f}, 0, {2.5f / 1.4f, 1.0f, 1.4f / 2.8f}},
      {"as-shot equals daylight", {2.5f, 1.0f, 1.4f, 1.0f}, 0, {1.0f, 1.0f, 1.0f}},
      {"scaled as-shot multipliers", {5.0f, 2.0f, 2.8f, 0.0f}, 0, {1.0f, 1.0f, 1.0f}},
      {"no as-shot multipliers", {0.0f, 0.0f, 0.0f, 0.0f}, 0, {1.0f, 1.0f, 1.0f}},
      {"a NaN as-shot multiplier", {1.4f, NAN, 2.8f, 1.0f}, 0, {1.0f, 1.0f, 1.0f}},
      {"with headroom", {1.4f, 1.0f, 2.8f, 1.0f}, 1, {1.0f, 1.0f, 1.0f}},
      {"inpainting", {1.4f, 1.0f, 2.8f, 1.0f}, 2, {1.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    WhiteBalanceFacts wb;
    wb.pre_mul = {2.5f, 1.0f, 1.4f, 1.0f};
    wb.rgb_cam = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    wb.cam_mul = c.cam;
    const auto got = plane_ceilings(wb, c.mode);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], c.expected[k]) << c.what << " " << k;
    // The output clamps where the camera matrix takes the plane's ceilings, never below 1.
    const auto matrix = camera_matrix(wb);
    const auto out = output_ceilings(wb, c.mode);
    for (int k = 0; k < 3; ++k) {
      const float white = matrix[k][0] * c.expected[0] + matrix[k][1] * c.expected[1] + matrix[k][2] * c.expected[2];
      EXPECT_FLOAT_EQ(out[k], std::max(white, 1.0f)) << c.what << " " << k;
    }
  }
}

TEST(Bilinear, ExactOnFlatColoursForEveryLayoutUpToTheCorners) {
  for (std::uint8_t pattern = 0; pattern < 4; ++pattern) {
    const Plane p = plane_of(9, 7, pattern, [](auto, auto, unsigned k) { return kFlat[k]; });
    for (std::int64_t r = 0; r < 7; ++r)
      for (std::int64_t c = 0; c < 9; ++c) {
        const auto rgb = bilinear_at(p, 9, 7, pattern, r, c);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(rgb[k], kFlat[k]) << int(pattern) << " " << r << "," << c;
      }
  }
}

TEST(Demosaic, FlatColoursComeBackForEveryLayoutAndOddWidths) {
  for (std::uint8_t pattern = 0; pattern < 4; ++pattern)
    for (auto [w, h] : {std::pair<std::int64_t, std::int64_t>{40, 32}, {41, 33}}) {
      const Plane p = plane_of(w, h, pattern, [](auto, auto, unsigned k) { return kFlat[k]; });
      const Plane image = demosaic_full(p, w, h, pattern);
      for (std::int64_t i = 0; i < w * h; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(image[i * 3 + k], kFlat[k], 1e-4f) << int(pattern) << " " << w << " " << i;
    }
}

TEST(Demosaic, DetailSharedByTheColoursIsRecoveredBetterThanBilinear) {
  // A luminance pattern of about 30 photosites' period over three colour levels, the
  // case ratio-corrected demosaicing is made for; with an odd width the half-lattice
  // arrays are packed flat. A wrong phase or lattice index shows as errors near 0.1.
  auto scene = [](std::int64_t r, std::int64_t c, unsigned k) {
    return (0.3f + 0.1f * static_cast<float>(k)) * (1.0f + 0.5f * std::sin(0.21f * r + 0.17f * c));
  };
  for (std::uint8_t pattern = 0; pattern < 4; ++pattern) {
    const std::int64_t w = 61, h = 48;
    const Plane p = plane_of(w, h, pattern, scene);
    const Plane image = demosaic_full(p, w, h, pattern);
    float worst = 0.0f, worst_bilinear = 0.0f;
    for (std::int64_t r = 6; r < h - 6; ++r)
      for (std::int64_t c = 6; c < w - 6; ++c) {
        const auto b = bilinear_at(p, w, h, pattern, r, c);
        for (unsigned k = 0; k < 3; ++k) {
          worst = std::max(worst, std::fabs(image[(r * w + c) * 3 + k] - scene(r, c, k)));
          worst_bilinear = std::max(worst_bilinear, std::fabs(b[k] - scene(r, c, k)));
        }
      }
    EXPECT_LT(worst, 0.007f) << int(pattern);
    EXPECT_LT(worst, 0.75f * worst_bilinear) << int(pattern);
  }
}

TEST(Demosaic, SmallFramesAreBilinearAndLargeOnesOnlyAtTheRing) {
  auto texture = [](std::int64_t r, std::int64_t c, unsigned k) {
    return ((r * 7 + c * 13 + k * 5) % 11) / 11.0f;
  };
  // Below 25 photosites either way no RCD step runs.
  {
    const std::int64_t w = 24, h = 30;
    const Plane p = plane_of(w, h, 2, texture);
    const Plane image = demosaic_full(p, w, h, 2);
    for (std::int64_t r = 0; r < h; ++r)
      for (std::int64_t c = 0; c < w; ++c) {
        const auto rgb = bilinear_at(p, w, h, 2, r, c);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(image[(r * w + c) * 3 + k], rgb[k]) << r << "," << c;
      }
  }
  const std::int64_t w = 32, h = 30;
  const Plane p = plane_of(w, h, 1, texture);
  const Plane image = demosaic_full(p, w, h, 1);
  int inner_differs = 0;
  for (std::int64_t r = 0; r < h; ++r)
    for (std::int64_t c = 0; c < w; ++c) {
      const auto rgb = bilinear_at(p, w, h, 1, r, c);
      const bool ring = r < 6 || r + 6 >= h || c < 6 || c + 6 >= w;
      for (int k = 0; k < 3; ++k) {
        if (ring) ASSERT_EQ(image[(r * w + c) * 3 + k], rgb[k]) << r << "," << c;
        else inner_differs += image[(r * w + c) * 3 + k] != rgb[k];
        ASSERT_GE(image[(r * w + c) * 3 + k], 0.0f);
      }
    }
  EXPECT_GT(inner_differs, 100);
}

// Where the processor allows it, RCD's steps take several sites at a time; the result is
// that of every site alone, bit for bit, whatever the layout and width (sites left over
// at a row's end, flat and blown patches, zeros beside bright sites).
TEST(Demosaic, SitesTakenTogetherGiveWhatEachSiteAloneGives) {
  struct Case {
    std::int64_t w, h;
  };
  const Case cases[] = {{25, 25}, {44, 27}, {61, 33}, {100, 40}};
  auto rough = [](std::int64_t r, std::int64_t c, unsigned k) {
    const std::int64_t hash = (r * 7919 + c * 104729 + k * 31) % 1009;
    if (hash < 40) return 0.0f;
    if (hash < 90) return 1.0f;
    if (r % 9 < 3 && c % 11 < 4) return 0.3f + 0.1f * static_cast<float>(k);  // flat patches
    return static_cast<float>(hash) / 1009.0f;
  };
  for (const Case& c : cases)
    for (std::uint8_t pattern = 0; pattern < 4; ++pattern) {
      const Plane p = plane_of(c.w, c.h, pattern, rough);
      const Plane together = demosaic_full(p, c.w, c.h, pattern);
      const Plane alone = demosaic_full(p, c.w, c.h, pattern, false);
      ASSERT_EQ(together.size(), alone.size());
      std::size_t differ = 0;
      for (std::size_t i = 0; i < alone.size(); ++i)
        differ += std::memcmp(&together[i], &alone[i], sizeof(float)) != 0;
      EXPECT_EQ(differ, 0u) << c.w << "x" << c.h << " layout " << int(pattern);
    }
}

// RCD works a tall picture in bands of rows; the demosaic of a picture moved down by a
// whole Bayer cell is the same picture moved down, bit for bit, away from the edges, so
// no band edge shows (odd and even widths, several bands).
TEST(Demosaic, APictureMovedDownByACellIsTheSamePictureMovedDown) {
  auto rough = [](std::int64_t r, std::int64_t c, unsigned k) {
    const std::int64_t hash = (r * 7919 + c * 104729 + k * 31) % 1009;
    return hash < 30 ? 1.0f : static_cast<float>(hash) / 1009.0f;
  };
  for (const std::int64_t w : {37, 46})
    for (const std::int64_t shift : {2, 6}) {
      constexpr std::int64_t h = 300;
      const std::uint8_t pattern = 1;
      const Plane p = plane_of(w, h, pattern, rough);
      const Plane moved = plane_of(w, h, pattern, [&](std::int64_t r, std::int64_t c, unsigned k) {
        return rough(r >= shift ? r - shift : r, c, k);
      });
      const Plane a = demosaic_full(p, w, h, pattern);
      const Plane b = demosaic_full(moved, w, h, pattern);
      std::size_t differ = 0;
      for (std::int64_t r = 16; r + shift + 16 < h; ++r)
        differ += std::memcmp(&a[r * w * 3], &b[(r + shift) * w * 3], sizeof(float) * w * 3) != 0;
      EXPECT_EQ(differ, 0u) << w << " wide, moved " << shift;
    }
}

TEST(HalfSize, OneCellPerPixelAndRaggedEdgesRepeatTheLastWholeCell) {
  // A 5 x 7 mosaic gives 3 x 4 pixels; the last column and row repeat the last whole cells.
  const std::int64_t w = 5, h = 7;
  const Plane p = plane_of(w, h, 0, [](std::int64_t r, std::int64_t c, unsigned k) {
    return static_cast<float>(r * 10 + c) / 100.0f + static_cast<float>(k);
  });
  const Plane image = bin_half(p, w, h, 0);
  ASSERT_EQ(image.size(), 3u * 4u * 3u);
  auto px = [&](int row, int col, int k) { return image[(row * 3 + col) * 3 + k]; };
  // Cell (1, 1): red at (2, 2), greens at (2, 3) and (3, 2), blue at (3, 3).
  EXPECT_FLOAT_EQ(px(1, 1, 0), p[2 * w + 2]);
  EXPECT_FLOAT_EQ(px(1, 1, 1), 0.5f * p[2 * w + 3] + 0.5f * p[3 * w + 2]);
  EXPECT_FLOAT_EQ(px(1, 1, 2), p[3 * w + 3]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(px(1, 2, k), px(1, 1, k)) << "ragged column";
    EXPECT_EQ(px(3, 1, k), px(2, 1, k)) << "ragged row";
  }

  // Rows of many cells (read several at a time where the processor can), every layout:
  // each pixel its cell's red and blue and the mean of its greens.
  for (std::uint8_t pattern = 0; pattern < 4; ++pattern)
    for (const std::int64_t wide : {std::int64_t{32}, std::int64_t{37}}) {
      const Plane q = plane_of(wide, 4, pattern, [](std::int64_t r, std::int64_t c, unsigned k) {
        return static_cast<float>((r * 131 + c * 17 + k * 7) % 97) / 97.0f;
      });
      const Plane binned = bin_half(q, wide, 4, pattern);
      const std::int64_t grid = (wide + 1) / 2;
      ASSERT_EQ(binned.size(), static_cast<std::size_t>(grid * 2 * 3));
      for (std::int64_t row = 0; row < 2; ++row)
        for (std::int64_t col = 0; col < grid; ++col) {
          const std::int64_t r0 = 2 * row, c0 = 2 * std::min(col, wide / 2 - 1);
          float expected[3] = {0.0f, 0.0f, 0.0f};
          for (std::int64_t dr = 0; dr < 2; ++dr)
            for (std::int64_t dc = 0; dc < 2; ++dc) {
              const unsigned k = Pattern::colour_at(pattern, r0 + dr, c0 + dc);
              const float v = q[(r0 + dr) * wide + c0 + dc];
              expected[k] = k == 1 ? expected[k] + 0.5f * v : v;
            }
          for (int k = 0; k < 3; ++k)
            ASSERT_EQ(binned[(row * grid + col) * 3 + k], expected[k])
                << "layout " << int(pattern) << ", " << wide << " wide, at " << row << "," << col;
        }
    }
}

raw_decode::BayerMosaic mosaic_of(std::uint64_t w, std::uint64_t h, std::uint8_t pattern,
                                  const std::function<std::uint16_t(std::uint64_t, std::uint64_t, unsigned)>& f) {
  raw_decode::BayerMosaic m;
  m.width = w;
  m.height = h;
  m.pattern = pattern;
  m.cfa = {{0, 0, 0}, {1000, 1000, 1000}};
  m.samples.resize(w * h);
  for (std::uint64_t r = 0; r < h; ++r)
    for (std::uint64_t c = 0; c < w; ++c) m.samples[r * w + c] = f(r, c, Pattern::colour_at(pattern, r, c));
  return m;
}

WhiteBalanceFacts neutral_facts() {
  WhiteBalanceFacts wb;
  wb.pre_mul = {1.0f, 1.0f, 1.0f, 1.0f};
  wb.rgb_cam = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  return wb;
}

TEST(DevelopRawOnHost, OrientationMatchesTheSharedIndexRule) {
  const auto m = mosaic_of(40, 30, 3, [](auto r, auto c, unsigned k) {
    return static_cast<std::uint16_t>(100 + r * 9 + c * 5 + k * 40);
  });
  const RawFrame upright = develop_raw_on_host(m, neutral_facts(), DevelopMode::Full, 0, 0, 1.0f);
  for (std::int32_t flip : {1, 2, 3, 4, 5, 6, 7}) {
    const RawFrame turned = develop_raw_on_host(m, neutral_facts(), DevelopMode::Full, 0, flip, 1.0f);
    const librawload::Orientation o{flip};
    ASSERT_EQ(std::pair(std::uint64_t{turned.width}, std::uint64_t{turned.height}), o.output_size(40, 30)) << flip;
    for (std::uint64_t row = 0; row < turned.height; row += 3)
      for (std::uint64_t col = 0; col < turned.width; col += 4) {
        const auto [r, c] = o.index(row, col, 40, 30);
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(turned.pixels.at(row, col, k), upright.pixels.at(r, c, k)) << flip << " " << row << "," << col;
      }
  }
  const RawFrame half = develop_raw_on_host(m, neutral_facts(), DevelopMode::Half, 0, 6, 1.0f);
  EXPECT_EQ(half.width, 15u);
  EXPECT_EQ(half.height, 20u);
}

TEST(DevelopRawOnHost, AMovedMosaicGivesItsPhotositesBackAndDevelopsTheSame) {
  const auto m = mosaic_of(40, 30, 3, [](auto r, auto c, unsigned k) {
    return static_cast<std::uint16_t>(100 + r * 9 + c * 5 + k * 40);
  });
  const RawFrame kept = develop_raw_on_host(m, neutral_facts(), DevelopMode::Full, 0, 0, 1.0f);
  for (const DevelopMode mode : {DevelopMode::Full, DevelopMode::Half}) {
    auto spent = m;
    const RawFrame moved = develop_raw_on_host(std::move(spent), neutral_facts(), mode, 0, 0, 1.0f);
    // Its storage is let go, not merely emptied.
    EXPECT_EQ(spent.samples.capacity(), 0u);
    if (mode == DevelopMode::Full)
      EXPECT_TRUE(std::ranges::equal(moved.pixels.values(), kept.pixels.values()));
  }

  // Photosites borrowed from a wider frame (rows 45 apart, from row 2 column 3, junk
  // around them) develop as their copy does in every highlight mode, at full and at half
  // size; a moved development lets the frame go once it has used them, and owning them
  // copies them out.
  const std::uint64_t stride = 45;
  const auto lent = [&](std::weak_ptr<const void>* watch = nullptr) {
    auto frame = std::make_shared<std::vector<std::uint16_t>>(stride * 34, std::uint16_t{999});
    for (std::uint64_t r = 0; r < 30; ++r)
      std::copy_n(m.samples.begin() + static_cast<std::ptrdiff_t>(r * 40), 40,
                  frame->begin() + static_cast<std::ptrdiff_t>((r + 2) * stride + 3));
    if (watch) *watch = frame;
    raw_decode::BayerMosaic b = m;
    decltype(b.samples)().swap(b.samples);
    b.borrowed = frame->data() + 2 * stride + 3;
    b.stride = stride;
    b.lender = std::move(frame);
    return b;
  };
  WhiteBalanceFacts warm = neutral_facts();
  warm.pre_mul = {2.1f, 1.0f, 1.6f, 1.0f};
  std::weak_ptr<const void> watch;
  for (const DevelopMode mode : {DevelopMode::Full, DevelopMode::Half}) {
    for (HighlightMode highlights : {0, 1, 2}) {
      const RawFrame own = develop_raw_on_host(m, warm, mode, highlights, 0, 1.0f);
      const RawFrame borrowed = develop_raw_on_host(lent(), warm, mode, highlights, 0, 1.0f);
      EXPECT_TRUE(std::ranges::equal(borrowed.pixels.values(), own.pixels.values()))
          << (mode == DevelopMode::Half ? "half " : "full ") << int(highlights);
    }
    auto spent = lent(&watch);
    (void)develop_raw_on_host(std::move(spent), warm, mode, 2, 0, 2.05f);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(spent.is_borrowed());
  }
  auto owned = lent(&watch);
  owned.own();
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(std::ranges::equal(owned.samples, m.samples));
  EXPECT_EQ(owned.row(29), owned.samples.data() + 29 * 40);
}

TEST(DevelopRawOnHost, EqualsTheDemosaicedImageThroughTheOutputStep) {
  // Rough detail with blown sites, so that RCD overshoots below 0 and every highlight
  // mode has work; the output step is the matrix, clamp and boost over the source pixel
  // that the orientation names, after the blend in mode 1.
  struct Case {
    std::uint64_t w, h;
    std::uint8_t pattern;
    std::int32_t flip;
  };
  // Upright frames have their inside (a binned one every pixel) read eight pixels at a
  // time where the processor can: widths that leave some pixels over, one of several
  // groups to a row, and binned rows that the groups fill exactly.
  // A half-size development is made a band of rows at a time: frames taller than a band,
  // with no photosite blown from row 58 to 133 but one row of sites just at the white, so
  // that the inpainting's windows reach across the bands' edges.
  const Case cases[] = {{25, 25, 0, 0}, {26, 31, 1, 5}, {37, 29, 2, 6}, {40, 30, 3, 3}, {31, 40, 0, 4},
                        {61, 27, 1, 0}, {44, 33, 3, 0}, {32, 30, 2, 0}, {33, 27, 1, 0}, {37, 203, 0, 0},
                        {30, 131, 3, 6}, {45, 130, 1, 0}};
  WhiteBalanceFacts wb;
  wb.pre_mul = {2.1f, 1.0f, 1.6f, 1.0f};
  wb.rgb_cam = {{{1.6f, -0.5f, -0.1f, 0}, {-0.2f, 1.4f, -0.2f, 0}, {0.0f, -0.5f, 1.5f, 0}}};
  for (const Case& c : cases) {
    const auto m = mosaic_of(c.w, c.h, c.pattern, [](std::uint64_t r, std::uint64_t col, unsigned k) {
      const std::uint64_t hash = (r * 7919 + col * 104729 + k * 31) % 1009;
      const bool calm = r >= 58 && r < 134;
      if (calm && r == 96 && col % 9 == 4) return std::uint16_t{995};  // blown, and only just
      return static_cast<std::uint16_t>(hash < 60 && !calm ? 1000 - hash % 12 : hash < 500 ? 5 + hash % 20
                                                                                           : 300 + hash % 690);
    });
    // On one thread the bands of rows run one after the other, so that a band that wrote
    // its rows' output before its neighbour was done reading them would show.
    tbb::task_arena one_thread(1);
    for (const bool alone : {false, true})
      for (const DevelopMode size : {DevelopMode::Full, DevelopMode::Half})
        for (HighlightMode mode : {0, 1, 2}) {
          const bool half = size == DevelopMode::Half;
          const float boost = mode == 0 ? 1.0f : 2.05f;
          RawFrame f;
          if (alone) one_thread.execute([&] { f = develop_raw_on_host(m, wb, size, mode, c.flip, boost); });
          else f = develop_raw_on_host(m, wb, size, mode, c.flip, boost);
          const auto w = static_cast<std::int64_t>(c.w), h = static_cast<std::int64_t>(c.h);
          const Plane plane = balanced(m, wb, mode);
          const Plane image = half ? bin_half(plane, w, h, c.pattern) : demosaic_full(plane, w, h, c.pattern);
          const std::uint64_t grid_w = half ? (c.w + 1) / 2 : c.w, grid_h = half ? (c.h + 1) / 2 : c.h;
          const auto matrix = camera_matrix(wb);
          const float clip = blend_clip(wb);
          const librawload::Orientation o{c.flip};
          ASSERT_EQ(std::pair(std::uint64_t{f.width}, std::uint64_t{f.height}), o.output_size(grid_w, grid_h));
          for (std::uint64_t row = 0; row < f.height; ++row)
            for (std::uint64_t col = 0; col < f.width; ++col) {
              const auto [r, cc] = o.index(row, col, grid_w, grid_h);
              const float* v = image.data() + (r * grid_w + cc) * 3;
              highlights::Rgb p = {v[0], v[1], v[2]};
              if (mode == 1) p = highlights::blend(p, clip);
              for (int k = 0; k < 3; ++k) {
                const float x = matrix[k][0] * p[0] + matrix[k][1] * p[1] + matrix[k][2] * p[2];
                ASSERT_EQ(f.pixels.at(row, col, k), std::clamp(x, 0.0f, 1.0f) * boost)
                    << c.w << "x" << c.h << " flip " << c.flip << " mode " << int(mode) << (half ? " half" : "")
                    << (alone ? " on one thread" : "") << " at " << row << "," << col;
              }
            }
        }
  }
}

TEST(DevelopRawOnHost, HeadroomAndClipping) {
  // A bright patch: photosites at white in every colour, red multiplier twice the others.
  const auto m = mosaic_of(40, 40, 0, [](std::uint64_t r, std::uint64_t c, unsigned) {
    const bool patch = r >= 14 && r < 26 && c >= 14 && c < 26;
    return static_cast<std::uint16_t>(patch ? 1000 : 300);
  });
  WhiteBalanceFacts wb = neutral_facts();
  wb.pre_mul = {2.0f, 1.0f, 1.0f, 1.0f};
  const struct {
    HighlightMode mode;
    float boost;
  } cases[] = {{0, 1.0f}, {1, 2.05f}, {2, 2.05f}};
  for (const auto& c : cases) {
    const RawFrame f = develop_raw_on_host(m, wb, DevelopMode::Full, c.mode, 0, c.boost);
    float top = 0.0f;
    for (float v : f.pixels.values()) {
      ASSERT_GE(v, 0.0f);
      top = std::max(top, v);
    }
    EXPECT_LE(top, c.boost) << int(c.mode);
    EXPECT_GT(top, 0.9f * c.boost * 0.5f) << int(c.mode);
    // The dark surround is not clipped: in clip mode red is twice the 0.3 photosites.
    if (c.mode == 0) {
      EXPECT_NEAR(f.pixels.at(3, 3, 0), 0.529280f * 0.6f + 0.330153f * 0.3f + 0.140567f * 0.3f, 1e-4f);
    }
  }
}

TEST(DevelopRawOnHost, WithoutHeadroomAGreyUnderTheAsShotLightClipsNeutral) {
  // A ramp of greys under a warm light (red photosites 0.7 of green, blue 0.35) up to
  // beyond every colour's white. With the as-shot balance on top every grey stays
  // neutral, the white included.
  const std::array<float, 3> neutral = {0.7f, 1.0f, 0.35f};
  const auto m = mosaic_of(64, 30, 0, [&](std::uint64_t, std::uint64_t c, unsigned k) {
    return static_cast<std::uint16_t>(std::min(1000.0f, 1000.0f * 1.6f * neutral[k] * c / 63.0f));
  });
  WhiteBalanceFacts wb = neutral_facts();
  wb.pre_mul = {2.5f, 1.0f, 1.4f, 1.0f};
  wb.cam_mul = {1.0f / neutral[0], 1.0f, 1.0f / neutral[2], 1.0f};
  const RawFrame f = develop_raw_on_host(m, wb, DevelopMode::Full, 0, 0, 1.0f);
  cfa::CameraColour colour;
  colour.pre_mul = wb.pre_mul;
  colour.cam_mul = wb.cam_mul;
  colour.rgb_cam = wb.rgb_cam;
  const auto as_shot = cfa::camera_multipliers(colour, 3, false);
  // From where the whole photosites hold the tint to 1 %, to the ring along the edge.
  for (std::uint64_t col = 16; col + kRing < 64; ++col) {
    std::array<float, 3> px{};
    for (int k = 0; k < 3; ++k) px[k] = f.pixels.at(15, col, k) * as_shot[k];
    EXPECT_NEAR(px[0] / px[1], 1.0f, 0.01f) << col;
    EXPECT_NEAR(px[2] / px[1], 1.0f, 0.01f) << col;
    if (col > 45) EXPECT_NEAR(px[1], 1.0f, 1e-4f) << "the white, at " << col;
  }
}

TEST(DevelopRawOnHost, TinyMosaicsInBothModes) {
  // LibRaw opens no frame under 22 photosites a side; the development itself takes any
  // mosaic of at least one whole cell.
  struct Case {
    std::uint64_t w, h;
    DevelopMode mode;
    std::uint32_t out_w, out_h;
  };
  const Case cases[] = {{2, 2, DevelopMode::Full, 2, 2}, {3, 2, DevelopMode::Full, 3, 2}, {2, 5, DevelopMode::Half, 1, 3},
                        {5, 7, DevelopMode::Half, 3, 4}, {24, 1000, DevelopMode::Full, 24, 1000}};
  for (const Case& c : cases) {
    const auto m = mosaic_of(c.w, c.h, 2, [](auto r, auto col, unsigned k) {
      return static_cast<std::uint16_t>(200 + 10 * r + 20 * col + 100 * k);
    });
    for (HighlightMode highlights : {0, 1, 2}) {
      const RawFrame f = develop_raw_on_host(m, neutral_facts(), c.mode, highlights, 0, highlights ? 2.05f : 1.0f);
      ASSERT_EQ(f.width, c.out_w);
      ASSERT_EQ(f.height, c.out_h);
      for (float v : f.pixels.values()) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << c.w << "x" << c.h;
    }
  }
}

}  // namespace
}  // namespace talvane::raw_processing
