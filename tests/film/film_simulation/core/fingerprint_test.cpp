/*
 * Pins the byte encoding behind the settings fingerprints and checks that each change of a setting
 * reaches the hash. The expected hashes come from Bytes, a second small writer that spells out the
 * byte string by hand and runs siphash13 over it. ChangeOne and check_record then walk through the
 * fields of each settings record, alter one at a time and compare fingerprint, cache key and
 * equality with the defaults. The last tests cover the key of the input picture and the hash of a
 * whole settings list, with and without the bands.
 */
#include "film_simulation/core/fingerprint.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "film_simulation/pipeline/pipeline.hpp"
#include "film_simulation/stages/colorize_stage.hpp"
#include "film_simulation/stages/density_stage.hpp"
#include "film_simulation/stages/enlarger_stage.hpp"
#include "film_simulation/stages/exposure_stage.hpp"
#include "film_simulation/stages/grain_stage.hpp"
#include "film_simulation/stages/hdr_stage.hpp"
#include "film_simulation/stages/optical_stage.hpp"
#include "film_simulation/stages/paper_stage.hpp"
#include "film_simulation/stages/scanner_stage.hpp"
#include "film_simulation/stages/selective_stage.hpp"
#include "film_simulation/stages/sharpen_stage.hpp"
#include "film_simulation/stages/spectral_stage.hpp"
#include "record/equality.hpp"
#include "util/siphash.hpp"

namespace talvane::film_simulation {
namespace {

using namespace stages;

TEST(FloatWord, PinnedWords) {
  struct Case {
    float x;
    std::uint64_t word;
  };
  // 1.0 is 0x800000 times 2 to the power -23: the low bits hold 0x800000, and -23 in eleven bits
  // is 0x7E9, which with the top bit set for a positive value gives 0xFE9 in front. For -1.0 the
  // top bit is clear. Both zeros share one word, as do the NaNs, whatever their sign or payload.
  const Case cases[] = {
      {1.0f, 0xFE90000000800000ULL},
      {0.0f, 0xF6A0000000000000ULL},
      {-0.0f, 0xF6A0000000000000ULL},
      {-1.0f, 0x7E90000000800000ULL},
      {0.5f, 0xFE80000000800000ULL},
      {std::numeric_limits<float>::quiet_NaN(), 0x7FF8000000000000ULL},
      {-std::numeric_limits<float>::quiet_NaN(), 0x7FF8000000000000ULL},
      {std::bit_cast<float>(0x7FA00001u), 0x7FF8000000000000ULL},  // a signalling payload
      {std::bit_cast<float>(0x00000001u), 0xF6A0000000000002ULL},  // the smallest subnormal
  };
  // The bits are printed on failure, since a printed NaN or zero would not tell which case it was.
  for (const auto& c : cases) EXPECT_EQ(float_word(c.x), c.word) << std::bit_cast<std::uint32_t>(c.x);
}

// The byte string of the encoding, written out independently of the writer.
struct Bytes {
  std::vector<std::uint8_t> b;
  // The writers return the object itself, so a record's encoding can be written as one chain in
  // field order.
  Bytes& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    // The low byte goes first whatever the machine's byte order, as in u64 below.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A float of an ordinary record takes eight bytes through float_word, which merges both zeros
  // and the NaNs. raw writes the four bytes as they are and is the form used inside bands.
  Bytes& f32(float v) { return u64(float_word(v)); }
  Bytes& raw(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Bytes& str(std::string_view s) {
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
    // The end byte 0xFF does not occur in UTF-8 text, so it marks where one string stops and the
    // next begins.
    return u8(0xFF);
  }
  // The length 3 comes first as a 64-bit count, ahead of the three values.
  Bytes& triple(float a, float c, float d) { return u64(3).f32(a).f32(c).f32(d); }
  std::uint64_t hash() const { return siphash13(b); }
};

TEST(Fingerprint, EncodingOfRecords) {
  // The order of these calls is the order in which the record's fields are hashed. Moving a field
  // or changing its default breaks the test, which shows that keys made before would no longer
  // match.
  EXPECT_EQ(fingerprint(ExposureSettings{}), Bytes().f32(0).f32(0).u8(1).u64(1).hash());
  EXPECT_EQ(fingerprint(LutParams{}), Bytes().u8(1).u64(1).u64(1).hash());
  EXPECT_EQ(fingerprint(HalationSettings{}), Bytes()
                                                 .f32(1)
                                                 .f32(1)
                                                 .f32(1)
                                                 .f32(1)
                                                 .triple(2.2f, 2.0f, 1.6f)
                                                 .triple(9.3f, 9.7f, 9.1f)
                                                 .triple(0.78f, 0.65f, 0.67f)
                                                 .f32(0)
                                                 .f32(0.3f)
                                                 .f32(4)
                                                 .f32(8)
                                                 .u32(3)
                                                 .f32(0.5f)
                                                 .u8(1)
                                                 .hash());
  EnlargerSettings enlarger;
  // Moved off its default together with the illuminant; it appears below as a 64-bit 2 and the
  // illuminant as a string.
  enlarger.route = NegativeOutput::ScanRaw;
  enlarger.enlarger_illuminant = "K75P";
  Bytes e;
  e.u64(2).str("K75P");
  // Seven floats in a row, zero except for the fourth.
  for (int i = 0; i < 7; ++i) e.f32(i == 3 ? 1.0f : 0.0f);
  e.u8(0).u64(1).f32(0.5f).f32(1).f32(0);
  for (int i = 0; i < 6; ++i) e.f32(1);
  e.u8(1).u8(1).u8(1).u64(1).u64(1);
  EXPECT_EQ(fingerprint(enlarger), e.hash());
}

TEST(Fingerprint, BandsHashRawBitsWithLightnessFirst) {
  SelectiveSettings s;
  s.enabled = true;
  s.bands.emplace_back();
  s.bands[0].lightness.v0 = 0.1f;
  // Writes one axis window: its axis number, four raw limits, two raw values of 1 and the enabled
  // byte.
  const auto window = [](Bytes& b, std::uint64_t axis, std::array<float, 4> h, bool enabled) {
    b.u64(axis);
    for (float v : h) b.raw(v);
    b.raw(1.0f).raw(1.0f).u8(enabled ? 1 : 0);
  };
  Bytes b;
  // The enabled flag, then the number of bands as 64 bits, then the first byte of the only band.
  b.u8(1).u64(1).u8(1);
  window(b, 0, {0, 0, 1, 1}, false);
  window(b, 1, {0.02f, 0.06f, 0.37f, 0.37f}, true);
  b.u8(1);
  window(b, 2, {80, 108, 172, 200}, true);
  // The four lines that follow run lightness, chroma, hue, each led by its axis number 0, 1 or 2.
  // The 0.1 set above shows up as the second value of the lightness line.
  b.u8(0).raw(1.0f);
  b.u64(0).raw(0).raw(0.1f).raw(1).raw(0);     // lightness
  b.u64(1).raw(0).raw(0).raw(0.37f).raw(0);    // chroma
  b.u64(2).raw(0).raw(0).raw(360).raw(0);      // hue
  EXPECT_EQ(fingerprint(s), b.hash());

  ColorizeSettings c;
  c.bands.emplace_back();
  Bytes d;
  // The record is left switched off here, and its band is hashed all the same.
  d.u8(0).u64(1).u8(1);
  window(d, 0, {0, 0, 1, 1}, false);
  window(d, 1, {0, 0, 0, 0.06f}, true);
  d.u8(0).u8(0).raw(1.0f).raw(250.0f).u64(0).raw(0).raw(0.05f).raw(1).raw(0.05f);
  EXPECT_EQ(fingerprint(c), d.hash());
}

TEST(Fingerprint, SignedZeroAndNaNPayloads) {
  ExposureSettings a, b;
  a.input_ev = 0.0f;
  b.input_ev = -0.0f;
  EXPECT_EQ(fingerprint(a), fingerprint(b));
  // Two NaNs that differ in sign and payload, and still give one fingerprint.
  a.input_ev = std::bit_cast<float>(0x7FC00001u);
  b.input_ev = std::bit_cast<float>(0xFFC12345u);
  EXPECT_EQ(fingerprint(a), fingerprint(b));
  // Inside a band list floats enter by their bits: -0.0 is another value there.
  SelectiveSettings p, q;
  p.bands.emplace_back();
  q.bands.emplace_back();
  // The bands p and q are equal under ==, yet they get different fingerprints because the sign bit
  // of the zero is hashed.
  q.bands[0].hue.d0 = -0.0f;
  EXPECT_NE(fingerprint(p), fingerprint(q));
}

TEST(Fingerprint, SpectralKeyCarriesItsWorkingSpace) {
  // The number passed in leads as eight bytes and the record follows. For the spectral settings
  // the name of the working space comes directly after that number.
  EXPECT_EQ(settings_cache_key(42, SpectralSettings{}),
            Bytes().u64(42).str("ProPhoto RGB").u64(1).u8(1).u8(0).u8(1).u64(2).u64(1).hash());
  // The same bytes as the plain fingerprint of ExposureSettings, with 42 in front.
  EXPECT_EQ(settings_cache_key(42, ExposureSettings{}), Bytes().u64(42).f32(0).f32(0).u8(1).u64(1).hash());
}

// Changes one field of any kind, so that every visited field can be changed in turn.
struct ChangeOne {
  // The position, in visiting order, of the field to change. index counts up during a visit and is
  // not set back, so one object serves for one visit.
  std::size_t target;
  std::size_t index = 0;

  template <class T>
  static void change(T& v) {
    // The order of the branches matters: a string also has push_back and a vector also has [0], so
    // the narrower test has to come first.
    if constexpr (std::is_same_v<T, bool>) {
      v = !v;
    } else if constexpr (std::is_same_v<T, float>) {
      v += 1.0f;
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      v += 1;
    } else if constexpr (std::is_enum_v<T>) {
      // Steps to the next enumerator and wraps from the last to the first, so the result stays in
      // range.
      v = static_cast<T>((record::enum_index(v) + 1) % record::EnumNames<T>::names.size());
    } else if constexpr (std::is_same_v<T, std::string>) {
      v += "x";
    } else if constexpr (requires { v.has_value(); }) {
      // An empty optional gets a default value and a full one is emptied, so it differs from
      // before either way.
      if (v)
        v.reset();
      else
        v.emplace();
    } else if constexpr (requires { v.push_back(typename T::value_type{}); }) {
      v.push_back(typename T::value_type{});
    } else if constexpr (requires { v[0]; }) {
      // For a fixed array it is enough to change the first element.
      change(v[0]);
    } else {
      // A nested record is changed in its first field, found by a second visitor with target 0.
      ChangeOne first{0};
      v.visit(first);
    }
  }

  template <class T>
  void operator()(const record::Field<T>& f) {
    if (index++ == target) change(f.value);
  }
};

template <class R>
void check_record(const char* name) {
  SCOPED_TRACE(name);
  const R defaults{};
  const std::size_t fields = record::visited_count(defaults);
  // Compares the fields that visit reaches with the members the type has. Without this a member
  // left out of visit would slip through, since the loop below tries only visited fields.
  EXPECT_EQ(fields, record::member_count<R>()) << "a member without a visit line";
  EXPECT_TRUE(record::equal(defaults, R{}));
  for (std::size_t i = 0; i < fields; ++i) {
    // A new record each time, so exactly one field differs from the defaults.
    R changed{};
    ChangeOne change{i};
    changed.visit(change);
    EXPECT_NE(fingerprint(changed), fingerprint(defaults)) << "field " << i;
    EXPECT_NE(settings_cache_key(7, changed), settings_cache_key(7, defaults)) << "field " << i;
    EXPECT_FALSE(record::equal(changed, defaults)) << "field " << i;
    // Resetting has to bring back the one changed field, which the line before proved to be
    // different.
    record::reset(changed);
    EXPECT_TRUE(record::equal(changed, defaults)) << "field " << i;
  }
}

TEST(Records, EveryFieldIsVisitedHashedComparedAndReset) {
  // A settings type is checked only if it is listed here, so a new one needs its own line. Nested
  // types such as Ramp are listed too, because a change inside a parent touches just their first
  // field.
  check_record<ExposureSettings>("ExposureSettings");
  check_record<SelectiveSettings>("SelectiveSettings");
  check_record<SelectiveBand>("SelectiveBand");
  check_record<Ramp>("Ramp");
  check_record<Qualifier>("Qualifier");
  check_record<AxisWindow>("AxisWindow");
  check_record<ColorizeSettings>("ColorizeSettings");
  check_record<ColorizeBand>("ColorizeBand");
  check_record<HdrSettings>("HdrSettings");
  check_record<SpectralSettings>("SpectralSettings");
  check_record<LutParams>("LutParams");
  check_record<OpticalSettings>("OpticalSettings");
  check_record<HalationSettings>("HalationSettings");
  check_record<DiffusionSettings>("DiffusionSettings");
  check_record<DensitySettings>("DensitySettings");
  check_record<Chemistry>("Chemistry");
  check_record<GrainSettings>("GrainSettings");
  check_record<EnlargerSettings>("EnlargerSettings");
  check_record<PrintExposureFactor>("PrintExposureFactor");
  check_record<PaperSettings>("PaperSettings");
  check_record<ScannerSettings>("ScannerSettings");
  check_record<GamutCompression>("GamutCompression");
  check_record<SharpenSettings>("SharpenSettings");
}

TEST(Records, SelectiveBandHashVisitsEveryField) {
  SelectiveBand band;
  std::size_t visited = 0;
  auto count = [&](const auto&) { ++visited; };
  // Bands have a visit of their own for hashing, in another order than the general one. A field
  // added to only one of the two makes the counts differ.
  band.visit_fingerprint(count);
  EXPECT_EQ(visited, record::visited_count(band));
}

TEST(InputKey, EveryFactNamesTheInput) {
  // A full picture of 6000 x 4000 placed at its origin; each case below changes one fact and must
  // get another key.
  const InputKeyFacts base{.height = 4000,
                           .width = 6000,
                           .placement = {6000, 4000, 0, 0},
                           .channel_gains = {1.0f, 1.0f, 1.0f},
                           .film_stock = "kodak_gold_200",
                           .paper_stock = "kodak_supra_endura",
                           .hdr_generation = 0,
                           .picture_identity = 1};
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(InputKeyFacts&);
  };
  const Case cases[] = {
      {"height", [](InputKeyFacts& f) { f.height = 3999; }},
      {"width", [](InputKeyFacts& f) { f.width = 5999; }},
      {"origin x", [](InputKeyFacts& f) { f.placement.x0 = 1; }},
      {"origin y", [](InputKeyFacts& f) { f.placement.y0 = 1; }},
      {"full width", [](InputKeyFacts& f) { f.placement.full_width = 6001; }},
      {"full height", [](InputKeyFacts& f) { f.placement.full_height = 4001; }},
      {"gains", [](InputKeyFacts& f) { f.channel_gains[2] = 0.5f; }},
      {"auto exposure", [](InputKeyFacts& f) { f.auto_exposure_ev = 0.25f; }},
      {"film", [](InputKeyFacts& f) { f.film_stock = "kodak_portra_400"; }},
      {"paper", [](InputKeyFacts& f) { f.paper_stock = "fujifilm_crystal_archive"; }},
      {"fusion model", [](InputKeyFacts& f) { f.hdr_generation = 1; }},
      {"picture", [](InputKeyFacts& f) { f.picture_identity = 2; }},
      {"scene light", [](InputKeyFacts& f) { f.scene_light = "BB3200"; }},
      {"neutral filter values", [](InputKeyFacts& f) { f.filter_values[1] = 0.5f; }},
      {"filter set", [](InputKeyFacts& f) { f.filter_set = 3; }},
  };
  for (const auto& c : cases) {
    InputKeyFacts changed = base;
    c.change(changed);
    EXPECT_NE(input_key(changed), input_key(base)) << c.what;
  }
  // Joined without a divider, both pairs of names would read "abc"; the keys must still differ.
  InputKeyFacts ab_c = base, a_bc = base;
  ab_c.film_stock = "ab";
  ab_c.paper_stock = "c";
  a_bc.film_stock = "a";
  a_bc.paper_stock = "bc";
  EXPECT_NE(input_key(ab_c), input_key(a_bc));
  InputKeyFacts zero = base;
  // Gains of -0.0 and 0.0 name the same input, so the sign of a zero does not split the key.
  zero.channel_gains[0] = -0.0f;
  InputKeyFacts plus = base;
  plus.channel_gains[0] = 0.0f;
  EXPECT_EQ(input_key(zero), input_key(plus));
}

TEST(SettingsHash, BandsCountOnlyInTheFullHash) {
  // The caller's own parameters enter through a function that writes them ahead of the settings.
  const auto params = [](FingerprintWriter& w) {
    w.write_u64(0);
    w.write_str("kodak_gold_200");
  };
  Pipeline pipeline = create_pipeline(1);
  // A reference, so the changes below reach the pipeline's own records and each hash sees the list
  // as it stands then.
  SettingsList& list = pipeline.settings;
  const std::uint64_t full = settings_hash(params, list);
  const std::uint64_t bandless = settings_hash_without_bands(params, list);
  EXPECT_NE(full, bandless);

  // An added selective band changes the full hash and leaves the bandless one as it was.
  find_settings<SelectiveSettings>(list)->bands.emplace_back();
  EXPECT_NE(settings_hash(params, list), full);
  EXPECT_EQ(settings_hash_without_bands(params, list), bandless);
  // Even the enabled switch of the colorize settings stays out of the bandless hash, not just its
  // list of bands.
  find_settings<ColorizeSettings>(list)->enabled = true;
  EXPECT_EQ(settings_hash_without_bands(params, list), bandless);

  // The bandless hash still has to follow the other settings; grain stands for them here.
  find_settings<GrainSettings>(list)->grain_mix = 0.5f;
  EXPECT_NE(settings_hash_without_bands(params, list), bandless);
  // Differs from params in its number only, while the settings list is the same.
  const auto other_params = [](FingerprintWriter& w) {
    w.write_u64(1);
    w.write_str("kodak_gold_200");
  };
  EXPECT_NE(settings_hash(other_params, list), settings_hash(params, list));

  // The parameters, then each record's fingerprint; the list's length is not written.
  Bytes expected;
  expected.u64(0).str("kodak_gold_200");
  // Each record adds its finished 64-bit fingerprint and not its fields, in list order, so
  // swapping two records with different fingerprints changes the bytes.
  for (const auto& r : list) expected.u64(r->fingerprint());
  EXPECT_EQ(settings_hash(params, list), expected.hash());
}

}  // namespace
}  // namespace talvane::film_simulation
