/*
 * Checks how the text of a profile document becomes a Profile. Most tests take the text of
 * tiny_negative.json, edit or rebuild it and pass it to parse_profile; the last one leaves the
 * text out and gives ProfileData::from_helper a helper built in memory. Missing measurements are
 * compared by their bits, because a NaN is unequal even to itself under ==. Refusals are compared
 * as whole messages with line and column, so those tests hang on the exact layout of the fixture,
 * and changing one of its lines can move many expected positions.
 */
#include "film_data/profile.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "embedded/profile_fixtures.hpp"
#include "film_data/profile_loader.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace talvane::film_data {
namespace {

// The fixture document with its NaN tokens turned into null, as the loader reads it.
std::string fixture_text(std::string_view name) {
  const auto file = embedded::PROFILE_FIXTURES.get(name);
  EXPECT_TRUE(file) << name;
  // The view is built from pointer and size, so the embedded bytes need no terminating zero.
  return nan_tokens_to_null({reinterpret_cast<const char*>(file->data.data()), file->data.size()});
}

// Comparing bits lets a NaN match itself and keeps 0.0 apart from -0.0, neither of which == on
// floats does.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// A quiet NaN with a clear sign and no payload. Tests that expect an unmeasured value require
// exactly this pattern, so a NaN of another sign or payload fails them.
constexpr std::uint32_t unmeasured_bits = 0x7FC00000u;

// Equal means the same length and the same bits in each place, so two lists with NaN in the same
// slot still match.
bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bits(a[i]) != bits(b[i])) return false;
  return true;
}

bool same_array(const Array2D& a, const Array2D& b) {
  // The shape is compared as well as the values, because 2 x 3 and 3 x 2 arrays can hold the same
  // six floats.
  return a.rows == b.rows && a.cols == b.cols && same_floats(a.values, b.values);
}

void expect_same_profile(const Profile& a, const Profile& b) {
  // The info block is compared through its written text, which avoids a list of its fields here.
  // The data block has no such shortcut and is compared member by member below, so a new data
  // member needs its own line.
  EXPECT_EQ(json::to_text(a.info, json::Layout::compact).value(), json::to_text(b.info, json::Layout::compact).value());
  const ProfileData& x = a.data;
  const ProfileData& y = b.data;
  // Both sides must agree before either adaptation is dereferenced. The ASSERT leaves only this
  // function on a mismatch; the calling test goes on.
  ASSERT_EQ(x.quorvel2025_adaptation.has_value(), y.quorvel2025_adaptation.has_value());
  if (x.quorvel2025_adaptation) {
    // Plain == is enough for the window values: a null among them is refused, as the 420.0 case
    // further down shows, so no NaN has to match here.
    EXPECT_EQ(x.quorvel2025_adaptation->window_params, y.quorvel2025_adaptation->window_params);
    EXPECT_EQ(x.quorvel2025_adaptation->surface_params, y.quorvel2025_adaptation->surface_params);
  }
  EXPECT_TRUE(same_floats(x.wavelengths, y.wavelengths));
  EXPECT_TRUE(same_array(x.log_sensitivity, y.log_sensitivity));
  EXPECT_TRUE(same_array(x.channel_density, y.channel_density));
  EXPECT_TRUE(same_floats(x.base_density, y.base_density));
  EXPECT_TRUE(same_floats(x.midscale_neutral_density, y.midscale_neutral_density));
  EXPECT_TRUE(same_floats(x.log_exposure, y.log_exposure));
  EXPECT_TRUE(same_array(x.density_curves, y.density_curves));
  // The three dimensions are checked one by one, since 27 values could as well be 3 x 3 x 3 as 1 x
  // 3 x 9.
  EXPECT_EQ(x.density_curves_layers.dim0, y.density_curves_layers.dim0);
  EXPECT_EQ(x.density_curves_layers.dim1, y.density_curves_layers.dim1);
  EXPECT_EQ(x.density_curves_layers.dim2, y.density_curves_layers.dim2);
  EXPECT_TRUE(same_floats(x.density_curves_layers.values, y.density_curves_layers.values));
  EXPECT_TRUE(same_array(x.density_curves_model.centers, y.density_curves_model.centers));
  EXPECT_TRUE(same_array(x.density_curves_model.amplitudes, y.density_curves_model.amplitudes));
  EXPECT_TRUE(same_array(x.density_curves_model.sigmas, y.density_curves_model.sigmas));
}

// The text with `from` (which must occur) replaced once by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // Only the first occurrence is edited, so `from` must be long enough to hit the intended place.
  // When it is absent the failure is recorded and the text comes back unchanged.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Lists the names in the order in which R visits its fields. The array form of a record relies on
// that same order, so the list can be used directly as the key order for as_array.
template <json::JsonRecord R>
std::vector<std::string> field_names() {
  R r;
  std::vector<std::string> names;
  auto collect = [&](const auto& f) { names.emplace_back(f.name); };
  r.visit(collect);
  return names;
}

// An object value turned into the array of its values in the given key order.
json::Value as_array(const json::Value& object, const std::vector<std::string>& keys) {
  json::Array out;
  // The result of find is dereferenced at once, so each key must be present in the object. Keys of
  // the object that are not listed are left out of the array.
  for (const auto& k : keys) out.push_back(*object.if_object()->find(k));
  return json::Value(std::move(out));
}

TEST(ProfileDocument, ReadsInfoAndDataBlocks) {
  const auto p = parse_profile(fixture_text("tiny_negative.json"));
  ASSERT_TRUE(p) << p.error();
  const ProfileInfo& info = p->info;
  EXPECT_EQ(info.stock, "tiny_negative");
  EXPECT_EQ(info.type, ProfileType::Negative);
  EXPECT_EQ(info.antihalation, Antihalation::Strong);
  EXPECT_EQ(info.target_print, "tiny_paper");
  EXPECT_EQ(info.densitometer, "status_M");
  EXPECT_EQ(info.log_sensitivity_density_over_min, 0.2f);
  EXPECT_EQ(info.viewing_illuminant, "D50");

  const ProfileData& d = p->data;
  // These are small whole numbers that a float holds exactly, so == on the vectors is enough.
  EXPECT_EQ(d.wavelengths, (std::vector<float>{380, 385, 390}));
  ASSERT_EQ(d.log_sensitivity.rows, 3u);
  ASSERT_EQ(d.log_sensitivity.cols, 3u);
  // Checked by bits, since comparing a NaN with == would fail even when the loader is right.
  EXPECT_EQ(bits(d.log_sensitivity(0, 0)), unmeasured_bits);  // null
  EXPECT_EQ(d.log_sensitivity(0, 2), -1.25f);
  EXPECT_EQ(bits(d.channel_density(0, 1)), unmeasured_bits);
  EXPECT_EQ(d.channel_density(2, 2), 0.7f);
  EXPECT_EQ(bits(d.base_density[0]), unmeasured_bits);  // a bare NaN token
  EXPECT_EQ(d.base_density[2], 0.12f);
  EXPECT_EQ(bits(d.midscale_neutral_density[1]), unmeasured_bits);
  ASSERT_TRUE(d.quorvel2025_adaptation);
  EXPECT_EQ(d.quorvel2025_adaptation->window_params, (std::array<float, 4>{420, 40, 600, 30}));
  // The last coefficient of the last row in a 3 x 15 table, so a lost row or a row cut short shows
  // up here.
  EXPECT_EQ(d.quorvel2025_adaptation->surface_params[2][14], 0.45f);
  EXPECT_EQ(d.log_exposure.size(), 4u);
  EXPECT_EQ(d.density_curves.rows, 4u);
  // The first layer dimension is the exposure step: 4 here, the same as the size of log_exposure
  // and the rows of density_curves.
  EXPECT_EQ(d.density_curves_layers.dim0, 4u);
  EXPECT_EQ(d.density_curves_layers.dim1, 3u);
  EXPECT_EQ(d.density_curves_layers.dim2, 3u);
  EXPECT_EQ(d.density_curves_model.centers(1, 2), 1.3f);
  EXPECT_EQ(d.density_curves_model.sigmas(2, 0), 0.5f);

  const auto slide = parse_profile(fixture_text("tiny_slide.json"));  // written in the array form
  ASSERT_TRUE(slide) << slide.error();
  EXPECT_EQ(slide->info.type, ProfileType::Positive);
  EXPECT_EQ(slide->info.antihalation, Antihalation::Weak);
  // The slide has neither a target print nor an adaptation, which covers the empty side of both
  // optionals.
  EXPECT_FALSE(slide->info.target_print);
  EXPECT_EQ(slide->info.log_sensitivity_density_over_min, 1.0f);
  EXPECT_FALSE(slide->data.quorvel2025_adaptation);
}

TEST(ProfileDocument, ArrayFormAndKeyOrderReadTheSame) {
  const std::string text = fixture_text("tiny_negative.json");
  const auto reference = parse_profile(text);
  ASSERT_TRUE(reference) << reference.error();
  // The generic value is the source for both rewritten forms below, so they carry the same content
  // as the reference and differ only in form.
  const json::Value document = json::parse(text).value();

  // Written back as a value, the top-level keys come in another order (data, info,
  // metadata) and every number passes through double precision.
  const auto reordered = parse_profile(json::to_text(document).value());
  ASSERT_TRUE(reordered) << reordered.error();
  expect_same_profile(*reordered, *reference);

  // A copy, so that the model inside it can be replaced while the document stays whole. The inner
  // model has to become an array first: once the data block itself is an array, its entries can no
  // longer be found by key.
  json::Value data = *document.if_object()->find("data");
  *data.if_object()->find("density_curves_model") = as_array(*data.if_object()->find("density_curves_model"),
                                                              field_names<DensityCurvesModelParts>());
  const json::Value info = as_array(*document.if_object()->find("info"), field_names<ProfileInfo>());
  // The outer array holds info and then data, two elements. The metadata block has no place in
  // this form.
  const json::Value arrays(json::Array{info, as_array(data, field_names<ProfileDataHelper>())});
  const auto from_arrays = parse_profile(json::to_text(arrays).value());
  ASSERT_TRUE(from_arrays) << from_arrays.error();
  expect_same_profile(*from_arrays, *reference);

  json::Array short_info = *info.if_array();
  short_info.pop_back();
  EXPECT_EQ(parse_profile(json::to_text(json::Value(json::Array{json::Value(short_info), data}),
                                        json::Layout::compact)
                              .value())
                .error(),
            "invalid length 12, expected struct ProfileInfo with 13 elements at line 1 column 127");
  // An outer array with info alone has one element where two are needed, so a missing data block
  // is refused as a wrong length and not as a missing field.
  EXPECT_EQ(parse_profile(json::to_text(json::Value(json::Array{info}), json::Layout::compact).value()).error(),
            "invalid length 1, expected struct Profile with 2 elements at line 1 column 134");
}

TEST(ProfileDocument, AcceptsTheFormsTheFormatAllows) {
  struct Case {
    // Must match the fixture's text exactly, line breaks and indentation included, because the
    // edit is a plain search and replace.
    const char* from;
    const char* to;
    std::function<void(const Profile&)> check;
  };
  // The first cases show that target_print reads as absent both when it is null and when its key
  // is missing. An enum may also be written as a map from its variant name to null, and a whole
  // number is accepted where a float is expected.
  const Case cases[] = {
      {R"("target_print": "tiny_paper")", R"("target_print": null)",
       [](const Profile& p) { EXPECT_FALSE(p.info.target_print); }},
      {R"("target_print": "tiny_paper",)", "", [](const Profile& p) { EXPECT_FALSE(p.info.target_print); }},
      {R"("target_print": "tiny_paper")", R"("target_print": "")",
       [](const Profile& p) { EXPECT_EQ(p.info.target_print, ""); }},
      {R"("antihalation": "strong")", R"("antihalation": {"weak": null})",
       [](const Profile& p) { EXPECT_EQ(p.info.antihalation, Antihalation::Weak); }},
      {R"("log_sensitivity_density_over_min": 0.2)", R"("log_sensitivity_density_over_min": 1)",
       [](const Profile& p) { EXPECT_EQ(p.info.log_sensitivity_density_over_min, 1.0f); }},
      {R"("density_curves": [
            [
                0.06723)",
       R"("density_curves": [
            [
                null)",
       [](const Profile& p) {
         // A null keeps its place in the row, so there are still 3 columns. Here it turns into the
         // unmeasured NaN, whereas the same edit in density_curves_layers gives a plain zero.
         EXPECT_EQ(p.data.density_curves.cols, 3u);
         EXPECT_EQ(bits(p.data.density_curves(0, 0)), unmeasured_bits);
       }},
      {R"("density_curves_layers": [
            [
                [
                    0.06339)",
       R"("density_curves_layers": [
            [
                [
                    null)",
       [](const Profile& p) { EXPECT_EQ(bits(p.data.density_curves_layers(0, 0, 0)), 0u); }},
      // Keys the format does not define are skipped anywhere, and may repeat.
      {R"("density_curves_model": {)", R"("density_curves_model": {"note": [1, {"x": null}], "note": 2,)",
       [](const Profile& p) { EXPECT_EQ(p.data.density_curves_model.centers.rows, 3u); }},
      {R"("wavelengths": [)", R"("extra": true, "extra": false, "wavelengths": [)",
       [](const Profile& p) { EXPECT_EQ(p.data.wavelengths.size(), 3u); }},
      {"\"metadata\": {", "\"metadata\": 5, \"skipped\": {",
       [](const Profile& p) { EXPECT_EQ(p.info.stock, "tiny_negative"); }},
  };
  const std::string base = fixture_text("tiny_negative.json");
  for (const auto& c : cases) {
    // replaced works on its own copy, so each case edits the untouched fixture and the edits do
    // not pile up.
    const auto p = parse_profile(replaced(base, c.from, c.to));
    // Stops at the first refusal, since check needs a profile to look at.
    ASSERT_TRUE(p) << c.to << ": " << p.error();
    c.check(*p);
  }
  // Spaces, tabs and line breaks after the closing brace are accepted; the next test shows that a
  // further value there is not.
  EXPECT_TRUE(parse_profile(base + "  \n\t\n"));
}

TEST(ProfileDocument, RefusesMalformedDocumentsWithPositions) {
  struct Case {
    const char* from;
    const char* to;
    // The whole message including the position. An edit that added or removed lines would shift
    // the line numbers of what follows it.
    const char* error;
  };
  const Case cases[] = {
      {R"("type": "negative")", R"("type": "Negative")",
       "unknown variant `Negative`, expected `negative` or `positive` at line 13 column 26"},
      {R"("antihalation": "strong")", R"("antihalation": "medium")",
       "unknown variant `medium`, expected one of `strong`, `weak`, `no` at line 17 column 32"},
      {R"("antihalation": "strong")", R"("antihalation": {"weak": 0})",
       "invalid type: integer 0, expected unit at line 17 column 34"},
      {R"("type": "negative")", R"("type": 1)", "invalid type: integer 1, expected string or map at line 13 column 17"},
      {R"("model_type": "cdfs")", R"("model_type": "CDFS")",
       "unknown variant `CDFS`, expected `cdfs` at line 233 column 32"},
      {R"("log_sensitivity_density_over_min": 0.2)", R"("log_sensitivity_density_over_min": "0.2")",
       "invalid type: string \"0.2\", expected f32 at line 21 column 49"},
      {R"("stock": "tiny_negative")", R"("stock": null)", "invalid type: unit value, expected a string at line 11 column 21"},
      {R"("target_print": "tiny_paper")", R"("target_print": 5)",
       "invalid type: integer 5, expected a string at line 18 column 25"},
      {R"("wavelengths": [
            380)",
       R"("wavelengths": [
            null)",
       "invalid type: unit value, expected f32 at line 27 column 16"},
      {R"("log_exposure": [
            -1.0)",
       R"("log_exposure": [
            null)",
       "invalid type: unit value, expected f32 at line 135 column 16"},
      {"420.0", "null", "invalid type: unit value, expected f32 at line 49 column 16"},
      {R"("sigmas": [
                [
                    0.4)",
       R"("sigmas": [
                [
                    null)",
       "invalid type: unit value, expected f32 at line 270 column 24"},
      {R"("density_curves_layers")", R"("density_curves_layer")",
       "missing field `density_curves_layers` at line 286 column 5"},
      {R"("sigmas")", R"("sigma")", "missing field `sigmas` at line 285 column 9"},
      {R"("name": "Tiny nullo Negative")", R"("stock": "again")", "duplicate field `stock` at line 12 column 15"},
      {R"("info")", R"("inf")", "missing field `info` at line 287 column 1"},
      {R"("data": {)", R"("data": "none", "rest": {)",
       "invalid type: string \"none\", expected struct ProfileDataHelper at line 25 column 18"},
      {R"("density_curves_model": {)", R"("density_curves_model": 3, "rest": {)",
       "invalid type: integer 3, expected struct DensityCurvesModelParts at line 232 column 33"},
      // A refused data block is reported just after its value.
      {"420.0,", "420.0, 1.0,",
       "quorvel2025 adaptation is half fitted: 5 window params and 3 surface rows, expected 4 and 3, or none of either "
       "at line 286 column 5"},
      {"\n}\n", "\n}\n{}", "trailing characters at line 288 column 1"},
      {"\n}\n", "\n", "EOF while parsing an object at line 287 column 0"},
  };
  const std::string base = fixture_text("tiny_negative.json");
  for (const auto& c : cases) {
    const auto p = parse_profile(replaced(base, c.from, c.to));
    // A document that is accepted by mistake yields "read", which fails with a legible difference.
    // EXPECT lets the remaining cases run.
    EXPECT_EQ(p ? "read" : p.error(), c.error) << c.to;
  }
  EXPECT_EQ(parse_profile("5").error(), "invalid type: integer 5, expected struct Profile at line 1 column 1");
  // With both blocks missing, info is the one reported.
  EXPECT_EQ(parse_profile(replaced(replaced(base, R"("data")", R"("dat")"), R"("info")", R"("inf")")).error(),
            "missing field `info` at line 287 column 1");
}

// The conversion of a data block, apart from the document around it.
TEST(ProfileDataConversion, ChecksAdaptationModelAndArrays) {
  // Builds a helper that converts without error, so each case has exactly the faults its change
  // puts in. The two wavelengths give two rows in the spectral arrays, and the three exposures
  // give three rows in the curves.
  const auto base = [] {
    ProfileDataHelper h;
    h.wavelengths = {380, 385};
    h.log_sensitivity = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
    h.quorvel2025_adaptation_window_params = {420, 40, 600, 30};
    h.quorvel2025_adaptation_surface_params = Matrix(3, std::vector<float>(15, 0.5f));
    h.channel_density = {{0.5f, 0.6f, 0.7f}, {0.6f, 0.7f, 0.8f}};
    h.base_density = {0.1f, 0.2f};
    h.midscale_neutral_density = {0.8f, 0.9f};
    h.log_exposure = {-1, 0, 1};
    h.density_curves = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    // 3 x 3 x 3 makes 27 values. The case that removes one row of three from the middle step
    // leaves 24, the count named in its message.
    h.density_curves_layers = std::vector<NullableMatrix>(3, NullableMatrix(3, NullableList(3, 0.25f)));
    h.density_curves_model.centers = Matrix(3, std::vector<float>(3, 0.0f));
    h.density_curves_model.amplitudes = Matrix(3, std::vector<float>(3, 1.0f));
    h.density_curves_model.sigmas = Matrix(3, std::vector<float>(3, 0.5f));
    return h;
  };
  struct Case {
    const char* what;
    // Edits the good helper in place before it is converted.
    std::function<void(ProfileDataHelper&)> change;
    const char* error;  // null: converts, then `check` holds
    std::function<void(const ProfileData&)> check;
  };
  const std::string half = "quorvel2025 adaptation is half fitted: {} window params and {} surface rows, expected 4 "
                           "and 3, or none of either";
  // The format text is an ordinary string, not a compile-time constant, so it has to be wrapped in
  // fmt::runtime to get past the format check at compile time.
  const auto half_fitted = [&](int w, int s) { return fmt::format(fmt::runtime(half), w, s); };
  // The cases keep only pointers from c_str(), so these strings need names and must outlive the
  // table.
  const std::string half_4_0 = half_fitted(4, 0), half_0_3 = half_fitted(0, 3), half_5_3 = half_fitted(5, 3);
  const Case cases[] = {
      {"no adaptation",
       [](auto& h) {
         // Both parts go together: 0 window values and 0 surface rows count as no adaptation,
         // while clearing just one of them is an error.
         h.quorvel2025_adaptation_window_params.clear();
         h.quorvel2025_adaptation_surface_params.clear();
       },
       nullptr, [](const ProfileData& d) { EXPECT_FALSE(d.quorvel2025_adaptation); }},
      {"window only", [](auto& h) { h.quorvel2025_adaptation_surface_params.clear(); }, half_4_0.c_str(), nullptr},
      {"surface only", [](auto& h) { h.quorvel2025_adaptation_window_params.clear(); }, half_0_3.c_str(), nullptr},
      {"five window values", [](auto& h) { h.quorvel2025_adaptation_window_params.push_back(1); }, half_5_3.c_str(),
       nullptr},
      {"short surface row", [](auto& h) { h.quorvel2025_adaptation_surface_params[1].pop_back(); },
       "adaptation surface channel 1 has 14 coefficients, expected 15", nullptr},
      {"half adaptation before a broken model",
       [](auto& h) {
         // Two faults at once. The expected message is the adaptation's, which fixes that check as
         // coming before the model's.
         h.quorvel2025_adaptation_surface_params.clear();
         h.density_curves_model.centers.clear();
       },
       half_4_0.c_str(), nullptr},
      {"a dye unmeasured where the base is measured absorbs nothing there",
       [](auto& h) {
         // In row 0 the base is measured (0.1), so the missing first dye becomes 0. In row 1 the
         // base is missing too, so the missing second dye stays NaN.
         h.channel_density = {{std::nullopt, 0.6f, 0.7f}, {0.6f, std::nullopt, 0.8f}};
         h.base_density = {0.1f, std::nullopt};
       },
       nullptr,
       [](const ProfileData& d) {
         EXPECT_EQ(d.channel_density(0, 0), 0.0f);
         EXPECT_EQ(d.channel_density(0, 1), 0.6f);
         EXPECT_TRUE(std::isnan(d.channel_density(1, 1)));  // the band itself was not measured
       }},
      {"no centers", [](auto& h) { h.density_curves_model.centers.clear(); },
       "density_curves_model.centers is not rectangular", nullptr},
      {"ragged amplitudes", [](auto& h) { h.density_curves_model.amplitudes[1].pop_back(); },
       "density_curves_model.amplitudes is not rectangular", nullptr},
      {"narrow sigmas",
       [](auto& h) {
         // Each row loses one value, so the matrix is still rectangular at 3 x 2. Only the
         // comparison with the other two matrices can refuse it.
         for (auto& row : h.density_curves_model.sigmas) row.pop_back();
       },
       "density_curves_model shapes disagree: centers (3, 3), amplitudes (3, 3), sigmas (3, 2)", nullptr},
      {"a 2 x 4 model",
       [](auto& h) {
         // The model is not bound to 3 x 3; it is enough that the three matrices share one shape.
         h.density_curves_model.centers = h.density_curves_model.amplitudes = h.density_curves_model.sigmas =
             Matrix(2, std::vector<float>(4, 1.0f));
       },
       nullptr,
       [](const ProfileData& d) {
         EXPECT_EQ(d.density_curves_model.sigmas.rows, 2u);
         EXPECT_EQ(d.density_curves_model.sigmas.cols, 4u);
       }},
      {"empty sensitivities", [](auto& h) { h.log_sensitivity.clear(); }, nullptr,
       [](const ProfileData& d) {
         EXPECT_EQ(d.log_sensitivity.rows, 0u);
         EXPECT_EQ(d.log_sensitivity.cols, 0u);
       }},
      {"sensitivity rows of 3, 3 and 2",
       [](auto& h) { h.log_sensitivity = {{1, 2, 3}, {4, 5, 6}, {7, 8}}; }, "Invalid array dimensions", nullptr},
      {"sensitivity rows of 2, 3 and 1", [](auto& h) { h.log_sensitivity = {{1, 2}, {3, 4, 5}, {6}}; }, nullptr,
       [](const ProfileData& d) {
         // The width comes from the first row and only the total is checked: 2 + 3 + 1 = 6 values
         // fill 3 x 2, though the rows differ. The case before has 3 + 3 + 2 = 8 values for 3 x 3
         // and is refused.
         EXPECT_EQ(d.log_sensitivity.rows, 3u);
         EXPECT_EQ(d.log_sensitivity.cols, 2u);
         // The values are laid end to end, so (1, 1) is index 1 * 2 + 1 = 3, which holds 4.
         EXPECT_EQ(d.log_sensitivity(1, 1), 4.0f);
       }},
      {"ragged dye densities", [](auto& h) { h.channel_density[0].push_back(1); }, "Invalid array dimensions", nullptr},
      {"nulls", [](auto& h) {
         h.density_curves[1][2] = std::nullopt;
         h.density_curves_layers[2][1][0] = std::nullopt;
         h.base_density[1] = std::nullopt;
       },
       nullptr,
       [](const ProfileData& d) {
         // The three nulls do not end alike: curves and base density take the NaN, a layer value
         // takes zero.
         EXPECT_EQ(bits(d.density_curves(1, 2)), unmeasured_bits);
         EXPECT_EQ(bits(d.density_curves_layers(2, 1, 0)), 0u);
         EXPECT_EQ(bits(d.base_density[1]), unmeasured_bits);
       }},
      {"a layer step of 2 rows", [](auto& h) { h.density_curves_layers[1].pop_back(); },
       "density_curves_layers is not rectangular: 24 values do not fill 3 x 3 x 3", nullptr},
      {"no layer steps", [](auto& h) { h.density_curves_layers.clear(); }, nullptr,
       [](const ProfileData& d) {
         // An empty outer list leaves no row to measure, so the inner dimensions are 0 as well.
         EXPECT_EQ(d.density_curves_layers.dim0, 0u);
         EXPECT_EQ(d.density_curves_layers.dim1, 0u);
         EXPECT_EQ(d.density_curves_layers.dim2, 0u);
       }},
  };
  for (const auto& c : cases) {
    // A fresh helper for each case, because from_helper is handed the old one by move.
    ProfileDataHelper h = base();
    c.change(h);
    const auto d = ProfileData::from_helper(std::move(h));
    // A null error selects the success branch, where the conversion must hold before check may
    // look at the result.
    if (c.error) {
      EXPECT_EQ(d ? "converted" : d.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(d) << c.what << ": " << d.error();
      c.check(*d);
    }
  }
}

}  // namespace
}  // namespace talvane::film_data
