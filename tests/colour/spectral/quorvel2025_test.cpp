/*
 * Checks the path from working-space RGB to the exposures of a film's three layers. A request is
 * built from a library profile, spectral_exposure fills a buffer with one value per input value,
 * and the tests compare such runs with each other: grey against one, a pixel against its double, a
 * frame against single pixels. Further down, the sensitivities and the finished tables behind that
 * call are tested on their own. The table cache and the table store folder are shared by the whole
 * process, so tests that look at them clear the cache first, and the store test detaches its
 * folder at the end.
 */
#include "spectral/quorvel2025.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "film_data/profile_loader.hpp"
#include "film_data/stock_catalogue.hpp"
#include "spectral/color_matching.hpp"
#include "spectral/illuminant.hpp"
#include "support/library_profile.hpp"
#include "support/temp_dir.hpp"
#include "util/table_store.hpp"

namespace talvane::spectral {
namespace {

const film_data::Profile& film(std::string_view id) { return *talvane::testing::library_profile(id); }

// The view refers to the array's own values, so the profile must outlive any request made from it.
SensitivityView view(const film_data::Array2D& a) { return {a.values, a.rows, a.cols}; }

// Window and surface are not set here; a test that needs an adaptation adds it to the returned
// request.
SpectralRequest request_for(const film_data::Profile& p, std::string space = "ProPhoto RGB",
                            std::uint8_t compression = INPUT_COMPRESSION_OFF) {
  SpectralRequest r;
  r.log_sensitivity = view(p.data.log_sensitivity);
  r.wavelengths = p.data.wavelengths;
  r.working_space = std::move(space);
  r.illuminant = p.info.reference_illuminant;
  r.input_compression = compression;
  return r;
}

// Interleaves the pixels in order, so channel c of pixel p ends up at p * 3 + c, the index the
// tests use to read the exposures back.
std::vector<float> values_of(const std::vector<Vec3>& pixels) {
  std::vector<float> values;
  for (const Vec3& p : pixels) values.insert(values.end(), p.begin(), p.end());
  return values;
}

// The exposures of interleaved RGB values, or the error.
Result<std::vector<float>> exposures_of(const std::vector<float>& rgb, const SpectralRequest& r) {
  // Prefilled with -1 so that a slot left unwritten stands out; zero would pass for the exposure
  // of black.
  std::vector<float> out(rgb.size(), -1.0f);
  if (auto done = spectral_exposure(rgb, out, r); !done) return fail(done.error());
  return out;
}

// Runs one pixel on its own, which gives the reference that pixels inside larger buffers are
// compared with.
Vec3 exposure_of(const Vec3& rgb, const SpectralRequest& r) {
  auto out = exposures_of(values_of({rgb}), r);
  EXPECT_TRUE(out) << (out ? "" : out.error());
  return {(*out)[0], (*out)[1], (*out)[2]};
}

// The table's norm is the exposure its green layer gets from the grey spectrum of the chosen space
// and light. Equal RGB at GREY_LEVEL must therefore give 1 in channel 1 whatever the stock, the
// space or the compression.
TEST(SpectralExposure, MidGreyExposesTheGreenLayerToOne) {
  struct Case {
    std::string_view stock;
    std::string space;
    std::uint8_t compression;
  };
  const Case cases[] = {
      {"kodak_gold_200", "ProPhoto RGB", INPUT_COMPRESSION_OFF},
      {"kodak_gold_200", "ITU-R BT.2020", INPUT_COMPRESSION_OFF},
      {"kodak_gold_200", "ProPhoto RGB", INPUT_COMPRESSION_TOWARD_LOCUS},  // grey is far inside the threshold
      {"kodak_vision3_500t", "ProPhoto RGB", INPUT_COMPRESSION_OFF},      // a tungsten-balanced film
      {"fujifilm_velvia_100", "sRGB", INPUT_COMPRESSION_OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stock) + " in " + c.space);
    const Vec3 e = exposure_of({GREY_LEVEL, GREY_LEVEL, GREY_LEVEL}, request_for(film(c.stock), c.space, c.compression));
    EXPECT_NEAR(e[1], 1.0f, 2e-5f);
    // The film's grey balance under its own light: near, but not at, green.
    for (std::size_t ch : {0u, 2u}) {
      EXPECT_GT(e[ch], 0.2f);
      EXPECT_LT(e[ch], 5.0f);
    }
  }
}

// Doubling RGB leaves the chromaticity as it is, so both runs read the same place in the table and
// only the brightness factor differs.
TEST(SpectralExposure, ScalesWithTheBrightnessOfEachPixel) {
  const std::vector<Vec3> pixels = {
      {0.184f, 0.184f, 0.184f}, {0.9f, 0.2f, 0.05f}, {0.02f, 0.6f, 0.1f}, {0.1f, 0.1f, 0.8f},
      {1.0f, 0.0f, 0.0f},       {4.0f, 3.0f, 2.5f},  {0.001f, 0.002f, 0.003f},
      {-0.1f, -0.1f, -0.1f},  // negative X + Y + Z: chromaticity (0, 0), exposures below 0
  };
  std::vector<Vec3> doubled;
  for (const Vec3& p : pixels) doubled.push_back({2 * p[0], 2 * p[1], 2 * p[2]});
  const SpectralRequest r = request_for(film("kodak_portra_400"), "ProPhoto RGB", INPUT_COMPRESSION_TOWARD_LOCUS);
  auto once = exposures_of(values_of(pixels), r);
  auto twice = exposures_of(values_of(doubled), r);
  ASSERT_TRUE(once && twice);
  for (std::size_t p = 0; p < pixels.size(); ++p)
    for (std::size_t c = 0; c < 3; ++c) {
      const float e = (*once)[p * 3 + c];
      // The tolerance is relative and uses the absolute value because the last pixel has negative
      // exposures, and a negative tolerance could never be met.
      EXPECT_NEAR((*twice)[p * 3 + c], 2 * e, 2e-6f * std::abs(e)) << "pixel " << p << " channel " << c;
      if (p + 1 == pixels.size()) {
        EXPECT_LT(e, 0.0f);
      }
    }

  // Black has X + Y + Z = 0, so its chromaticity cannot come from a plain division. The result
  // must be exactly zero, not NaN.
  const Vec3 black = exposure_of({0.0f, 0.0f, 0.0f}, r);
  EXPECT_EQ(black, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(SpectralExposure, LargeFramesGiveEveryPixelItsOwnExposure) {
  // More pixels than one strip of the per-pixel pass, each compared with its exposure alone.
  const std::size_t width = 301, height = 250;
  std::vector<float> values;
  // Red rises with x and green falls with y, so no two pixels share a colour and a value taken
  // from the wrong pixel shows up. Green is still 0.1265 in the last row, so the inputs stay
  // positive.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      values.insert(values.end(), {0.01f + 0.003f * float(x), 0.5f - 0.0015f * float(y), 0.05f + 0.001f * float(x + y)});
  const SpectralRequest r = request_for(film("kodak_ektar_100"));
  auto out = exposures_of(values, r);
  ASSERT_TRUE(out);
  // Samples are given as row, then column. For {217, 183} the pixel number is 217 * 301 + 183 =
  // 65500 and its values start at 196500; the next sample is its right-hand neighbour.
  const std::size_t samples[][2] = {{0, 0}, {0, 300}, {217, 183}, {217, 184}, {100, 150}, {249, 300}};
  for (const auto& [y, x] : samples) {
    const std::size_t at = (y * width + x) * 3;
    const Vec3 alone = exposure_of({values[at], values[at + 1], values[at + 2]}, r);
    // Compared for exact equality: the place of a pixel in the frame must not change even the
    // rounding of its exposure.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ((*out)[at + c], alone[c]) << y << ", " << x << ", " << c;
  }
}

TEST(SpectralExposure, ReturnsTheParsingErrorOfAnUnknownLight) {
  for (const char* name : {"D3000", "BB900", "tungsten", ""}) {
    SpectralRequest r = request_for(film("kodak_gold_200"));
    r.illuminant = name;
    const std::vector<float> rgb{0.2f, 0.2f, 0.2f};
    std::vector<float> out(3, -1.0f);
    // Called directly and not through exposures_of, which drops its buffer on an error; here the
    // buffer has to be looked at afterwards.
    auto done = spectral_exposure(rgb, out, r);
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error(), spectral::Illuminant::parse(name).error());
    EXPECT_EQ(out, std::vector<float>(3, -1.0f)) << "nothing is written on an error";
  }
}

TEST(SpectralExposure, WindowKeepsTheGreyExposureAndSurfaceVanishesAtTheWhite) {
  // Library stocks carry no adaptation, so one is attached here.
  const film_data::Profile& p = film("kodak_portra_160");
  const SpectralRequest plain = request_for(p);
  SpectralRequest adapted = plain;
  adapted.window = AdaptationWindow{430.0f, 12.0f, 610.0f, 15.0f};
  AdaptationSurface surface{};
  // Coefficients alternate in sign and shrink with k: 3, -1.25, 1 and so on. Index 0 stays zero,
  // as the surface does not use it.
  for (auto& row : surface)
    for (std::size_t k = 1; k < row.size(); ++k) row[k] = (k % 2 ? 3.0f : -2.5f) / float(k);
  adapted.surface = surface;

  // Grey's chromaticity is the light's white: the window keeps its exposure by design, and
  // the surface is 1 there and nearly 1 on the nodes the read touches.
  const Vec3 g0 = exposure_of({GREY_LEVEL, GREY_LEVEL, GREY_LEVEL}, plain);
  const Vec3 g1 = exposure_of({GREY_LEVEL, GREY_LEVEL, GREY_LEVEL}, adapted);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(g1[c], g0[c], 0.02f * g0[c]) << c;

  // Away from the white the adaptation changes the exposures, by at most 4 per layer from
  // the surface (the window changes shapes, so compare with the window alone).
  SpectralRequest window_only = adapted;
  // With the window left in both requests, the ratio a / w shows the effect of the surface alone.
  window_only.surface.reset();
  bool changed = false;
  for (const Vec3 rgb : {Vec3{0.8f, 0.05f, 0.05f}, Vec3{0.05f, 0.7f, 0.1f}, Vec3{0.05f, 0.1f, 0.9f}, Vec3{0.6f, 0.6f, 0.02f}}) {
    const Vec3 w = exposure_of(rgb, window_only);
    const Vec3 a = exposure_of(rgb, adapted);
    for (std::size_t c = 0; c < 3; ++c) {
      // One percent of slack on the bounds of 1/4 and 4: for w = 2 the exposure may lie between
      // 0.495 and 8.08.
      EXPECT_LE(a[c], 4.0f * w[c] * 1.01f);
      EXPECT_GE(a[c], 0.25f * w[c] * 0.99f);
      // Without this check a surface that is ignored altogether would pass, since a ratio of 1
      // lies within both bounds.
      changed = changed || std::abs(a[c] / w[c] - 1.0f) > 0.05f;
    }
  }
  EXPECT_TRUE(changed);
}

TEST(SpectralExposure, CompressionLeavesInnerColoursAndPullsInSaturatedOnes) {
  const film_data::Profile& p = film("kodak_gold_200");
  const SpectralRequest off = request_for(p, "ProPhoto RGB", INPUT_COMPRESSION_OFF);
  const SpectralRequest on = request_for(p, "ProPhoto RGB", INPUT_COMPRESSION_TOWARD_LOCUS);
  // These are weakly saturated colours, inside the threshold below which compression returns a
  // chromaticity unchanged, so both requests should agree apart from rounding.
  for (const Vec3 rgb : {Vec3{0.2f, 0.18f, 0.15f}, Vec3{0.3f, 0.35f, 0.4f}, Vec3{0.5f, 0.45f, 0.42f}}) {
    const Vec3 a = exposure_of(rgb, off), b = exposure_of(rgb, on);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(b[c], a[c], 1e-4f * a[c]) << rgb[0] << " " << c;
  }
  // ProPhoto's green primary lies outside the spectral locus, where the table holds filler.
  const Vec3 a = exposure_of({0.0f, 1.0f, 0.0f}, off), b = exposure_of({0.0f, 1.0f, 0.0f}, on);
  // Taken over the three layers, because it is enough that one of them responds clearly to the
  // moved chromaticity.
  float largest_change = 0.0f;
  for (std::size_t c = 0; c < 3; ++c) largest_change = std::max(largest_change, std::abs(b[c] / a[c] - 1.0f));
  EXPECT_GT(largest_change, 0.05f);
}

TEST(EffectiveSensitivity, WindowReshapesEachLayerAroundItsCentres) {
  // Flat sensitivities under a flat grey: each layer becomes the window divided by its mean.
  const std::vector<float> flat(81 * 3, 0.0f);
  std::vector<float> wavelengths;
  for (std::size_t i = 0; i < 81; ++i) wavelengths.push_back(WAVELENGTHS[i]);
  BandArray grey;
  grey.fill(1.0f);
  // The window is given as centre and width of the rising edge, then of the falling edge. A log
  // sensitivity of 0 means 10^0 = 1, so the result shows the window's shape with nothing else in
  // it.
  const BandTable s = effective_sensitivity({flat, 81, 3}, wavelengths, AdaptationWindow{500, 10, 600, 10}, grey);
  // Bands are 5 nm apart starting at 380 nm: 500 nm is band 24, 550 is band 34 and 600 is band 44.
  const auto band = [](float nm) { return static_cast<std::size_t>((nm - 380.0f) / 5.0f); };
  struct Case {
    float nm;
    float relative;  // to the plateau at 550 nm
    float tolerance;
  };
  // The edges follow the cumulative normal curve. At its centre an edge is at one half; 510 and
  // 590 nm lie one width of 10 nm inside, where the curve reaches 0.8413. 450 nm is five widths
  // outside, which leaves about 3e-7, and 550 nm is five widths from both edges and so serves as
  // the plateau.
  const Case cases[] = {{500, 0.5f, 1e-4f}, {600, 0.5f, 1e-4f}, {510, 0.8413f, 1e-3f},
                        {590, 0.8413f, 1e-3f}, {450, 0.0f, 1e-5f}, {700, 0.0f, 1e-5f}};
  for (std::size_t c = 0; c < 3; ++c) {
    const float plateau = s[band(550)][c];
    float exposure = 0.0f;
    for (std::size_t i = 0; i < 81; ++i) exposure += s[i][c];
    EXPECT_NEAR(exposure, 81.0f, 1e-3f);  // the flat grey's exposure stays 81 x 1 x 1
    for (const Case& k : cases) EXPECT_NEAR(s[band(k.nm)][c] / plateau, k.relative, k.tolerance) << k.nm;
  }
}

TEST(EffectiveSensitivity, KeepsEachLayersGreyExposure) {
  const film_data::Profile& p = film("kodak_portra_400");
  const Chromaticity white =
      illuminant_white_point(*spectral::Illuminant::parse(p.info.reference_illuminant));
  const BandArray grey = grey_spectrum("ProPhoto RGB", white);
  // Without a window the layers are plain linear sensitivities, the baseline for the windowed
  // ones.
  const BandTable lin = effective_sensitivity(view(p.data.log_sensitivity), p.data.wavelengths, std::nullopt, grey);
  const BandTable windowed =
      effective_sensitivity(view(p.data.log_sensitivity), p.data.wavelengths, AdaptationWindow{420, 15, 590, 20}, grey);
  for (std::size_t c = 0; c < 3; ++c) {
    // Summed in double so that the rounding of 81 additions stays well below the relative
    // tolerance of 1e-5.
    double before = 0.0, after = 0.0;
    for (std::size_t i = 0; i < 81; ++i) {
      before += double(lin[i][c]) * grey[i];
      after += double(windowed[i][c]) * grey[i];
      // Unmeasured bands are NaN in the profile and must become 0; a single NaN would otherwise
      // spread through the layer's whole sum.
      EXPECT_EQ(lin[i][c], std::isnan(p.data.log_sensitivity(i, c)) ? 0.0f
                                                                     : std::pow(10.0f, p.data.log_sensitivity(i, c)));
    }
    EXPECT_NEAR(after, before, 1e-5 * before) << c;
  }
  // The shortest measured band of the blue layer lies below the rising edge.
  std::size_t first = 0;
  while (lin[first][2] == 0.0f) ++first;
  // Fewer than four bands skipped means 395 nm at the latest. That is at least 25 nm below the
  // edge centred on 420 nm with a width of 15, so the window leaves little of it.
  ASSERT_LT(first, 4u);
  EXPECT_LT(windowed[first][2] / lin[first][2], 0.05f);
}

// Keeping the grey exposure means rescaling by the ratio of two sums. For these layers both sums
// are zero and there is no ratio to take, so the layer has to come back as it was, without NaN or
// infinity.
TEST(EffectiveSensitivity, LayerUnseenByTheGreyIsLeftWithoutTheWindow) {
  // Layer 0 is sensitive only where the grey is dark; layer 1 is unmeasured everywhere.
  std::vector<float> log(81 * 3, 0.0f);
  BandArray grey;
  for (std::size_t i = 0; i < 81; ++i) {
    // Minus infinity is a measured sensitivity of zero, as 10 to that power is 0, whereas NaN
    // stands for no measurement. Both have to end up as 0.
    log[i * 3 + 0] = i < 20 ? -1.0f : -std::numeric_limits<float>::infinity();
    log[i * 3 + 1] = std::numeric_limits<float>::quiet_NaN();
    grey[i] = i < 20 ? 0.0f : 1.0f;
  }
  std::vector<float> wavelengths;
  for (std::size_t i = 0; i < 81; ++i) wavelengths.push_back(WAVELENGTHS[i]);
  const BandTable s = effective_sensitivity({log, 81, 3}, wavelengths, AdaptationWindow{500, 10, 600, 10}, grey);
  for (std::size_t i = 0; i < 81; ++i) {
    // The first 20 bands run from 380 to 475 nm, below the window's edge at 500 nm. Finding 0.1
    // there shows that the window was not applied.
    EXPECT_EQ(s[i][0], i < 20 ? std::pow(10.0f, -1.0f) : 0.0f) << i;
    EXPECT_EQ(s[i][1], 0.0f) << i;
  }
}

TEST(SpectralTableCache, KeepsTheTablesOfTheLastEightFilms) {
  // Nine films of distinct sensitivities (pushed variants share their stock's).
  std::vector<BandTable> sensitivities;
  for (const film_data::StockEntry& stock : film_data::FILM_STOCKS) {
    const film_data::Profile& p = film(stock.id);
    // With no window the grey has no part in the result, so an empty one will do.
    const BandTable s = effective_sensitivity(view(p.data.log_sensitivity), p.data.wavelengths, std::nullopt, {});
    if (std::find(sensitivities.begin(), sensitivities.end(), s) == sensitivities.end()) sensitivities.push_back(s);
    if (sensitivities.size() == 9) break;
  }
  ASSERT_EQ(sensitivities.size(), 9u);
  const Chromaticity white = illuminant_white_point(spectral::Illuminant::named(spectral::Illuminant::Kind::D55));
  const BandArray grey = grey_spectrum("ProPhoto RGB", white);
  // Grey and white are passed to the table but are not part of its key. They must follow from the
  // same space and light that the key names, or two different tables would share one key.
  const auto table = [&](std::size_t f) {
    return spectral_table(sensitivities[f], "ProPhoto RGB", "D55", grey, std::nullopt, INPUT_COMPRESSION_OFF, white);
  };
  const auto key = [&](std::size_t f) {
    return spectral_table_key(sensitivities[f], "ProPhoto RGB", "D55", std::nullopt, INPUT_COMPRESSION_OFF);
  };
  SpectralTableCache& cache = spectral_table_cache();
  // Earlier tests leave tables behind; the order of use below is only known when starting from an
  // empty cache.
  cache.clear();

  const auto first = table(0);
  for (std::size_t f = 1; f < 8; ++f) table(f);
  EXPECT_EQ(table(0), first);  // a hit, now the most recent
  // The ninth film needs a place. Film 0 was just read again, so film 1 is now the oldest.
  table(8);
  EXPECT_TRUE(cache.contains(key(0)));
  EXPECT_FALSE(cache.contains(key(1)));  // the least recently used went

  for (std::size_t f = 2; f < 9; ++f) table(f);  // eight newer uses than film 0's
  // Films 2 to 8 were still held, so the loop only renewed them and left film 0 as the oldest.
  // Film 1 has to be built again and takes its place.
  table(1);
  EXPECT_FALSE(cache.contains(key(0)));
  const auto rebuilt = table(0);
  // The pointer in first keeps the old table alive, so its address cannot be reused and a
  // different pointer proves a new object.
  EXPECT_NE(rebuilt, first);
  EXPECT_TRUE(std::equal(rebuilt->lut.values().begin(), rebuilt->lut.values().end(), first->lut.values().begin()));
  EXPECT_EQ(rebuilt->grey_norm, first->grey_norm);
  EXPECT_EQ(cache.size(), SPECTRAL_TABLE_CACHE_CAPACITY);
}

// The one file of a kind in a folder, and the key its name carries.
std::pair<std::filesystem::path, std::uint64_t> only_file(const std::filesystem::path& folder, std::string_view kind) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(std::string(kind) + "-")) found.push_back(e.path());
  EXPECT_EQ(found.size(), 1u) << kind;
  // A failed EXPECT does not stop the function, so without this return found[0] would read from an
  // empty vector.
  if (found.empty()) return {};
  const std::string name = found[0].stem().string();
  // The name is the kind, a dash and the key in hexadecimal, so the key starts one character after
  // the kind.
  return {found[0], std::stoull(name.substr(kind.size() + 1), nullptr, 16)};
}

TEST(SpectralExposure, TablesAreKeptInTheStoreAndTakenFromItWhenSound) {
  if (!program_fingerprint()) GTEST_SKIP() << "the test program carries no build ID";
  talvane::testing::TempDir dir;
  // A fresh folder ensures that the one file found later was written by this test.
  set_table_store_folder(dir.path());
  SpectralTableCache& cache = spectral_table_cache();
  // A table still in memory would be served from there and no file would be written.
  cache.clear();
  const SpectralRequest r = request_for(film("kodak_ektar_100"), "ProPhoto RGB", INPUT_COMPRESSION_TOWARD_LOCUS);
  const std::vector<float> rgb = values_of({{0.184f, 0.184f, 0.184f}, {0.6f, 0.2f, 0.05f}, {0.02f, 0.3f, 0.9f}});
  const std::vector<float> computed = *exposures_of(rgb, r);
  const auto [file, key] = only_file(dir.path(), "spectral-exposure");
  // The file holds 1 + 192 * 192 * 3 = 110593 values: the grey norm first, then three channels for
  // each node.
  const auto stored = read_stored_table(file, key, *program_fingerprint(), 1 + 192 * 192 * 3);
  ASSERT_TRUE(stored.has_value());

  // A sound file is taken as it is: one whose table is doubled (its grey norm kept)
  // doubles every exposure.
  std::vector<float> doubled = stored->values;
  for (std::size_t i = 1; i < doubled.size(); ++i) doubled[i] *= 2.0f;
  ASSERT_TRUE(write_stored_table(file, key, *program_fingerprint(), stored->tag, doubled));
  // Needed before each new read of the file, as the table in memory would otherwise hide what is
  // on disk.
  cache.clear();
  const std::vector<float> read = *exposures_of(rgb, r);
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(read[i], 2.0f * computed[i]) << i;

  // A damaged one is built again and replaced.
  std::vector<char> bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Flipping one bit keeps the file's length, so only a check of its contents can notice the
  // damage.
  bytes[bytes.size() / 2] ^= 0x10;
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // next exposure reads them.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  cache.clear();
  EXPECT_EQ(*exposures_of(rgb, r), computed);
  const auto again = read_stored_table(file, key, *program_fingerprint(), 1 + 192 * 192 * 3);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->values, stored->values);
  EXPECT_EQ(again->tag, stored->tag);

  // Detaches the store before dir goes out of scope, and drops tables that came from it so later
  // tests start without them.
  set_table_store_folder(std::nullopt);
  cache.clear();
}

// A wrong shape ends the process, unlike an unknown light, which comes back as an error.
// EXPECT_DEATH matches its text as a regular expression, hence the escaped brackets in the second
// message.
TEST(SpectralExposureDeathTest, RefusesSensitivityTablesOfTheWrongShape) {
  const std::vector<float> values(81 * 4, 0.0f);
  struct Case {
    SensitivityView sensitivity;
    const char* message;
  };
  const Case cases[] = {{{std::span(values).first(80 * 3), 80, 3}, "Sensitivity must have 81 wavelengths"},
                        {{std::span(values).first(81 * 4), 81, 4}, "Sensitivity must have 3 channels \\(RGB\\)"}};
  for (const Case& c : cases) {
    SpectralRequest r = request_for(film("kodak_gold_200"));
    r.log_sensitivity = c.sensitivity;
    EXPECT_DEATH((void)exposures_of({0.1f, 0.1f, 0.1f}, r), c.message);
  }
}

}  // namespace
}  // namespace talvane::spectral
