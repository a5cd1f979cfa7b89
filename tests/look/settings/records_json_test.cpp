// The reading rules of the settings records' JSON forms: the error texts of refused
// values and their positions in a text, missing keys, bands, the value form's order and
// widths, and non-finite numbers.
#include "records_json.hpp"

#include <fmt/format.h>

namespace talvane::settings {
namespace {

// Each row pairs a record's reader with a JSON text and the exact message it must fail with. The
// wording separates two failures: "invalid type" for the wrong kind of value, "invalid value" for
// the right kind outside its range. So 95.5 and even 95.0 are a wrong type for a u8, while 256 and
// -1 are whole numbers that do not fit.
TEST(SettingsJson, RefusalsNameTheValueAndWhatWasExpected) {
  // An enumeration is written as a string or as a map with one key whose value is null, so an
  // empty map, two keys or a 0 in place of null are refused. A record may also be an array read by
  // position: ["Huge"] fails on a boolean because the first element of LutParams is its switch.
  // ViewingParams has seven fields, so an eighth element is refused, though an unknown key in the
  // object form is skipped.
  const ErrorCase cases[] = {
      // Enumerations.
      {"ExportParams", error_of<ExportParams>(), R"({"resolution": "sixteenth"})",
       "unknown variant `sixteenth`, expected one of `Full`, `Half`, `Quarter`, `Eighth`, `Sixteenth`"},
      {"LutParams", error_of<st::LutParams>(), R"({"interpolation": {"Tetrahedral": 0}})",
       "invalid type: integer 0, expected unit"},
      {"LutParams", error_of<st::LutParams>(), R"({"interpolation": {}})",
       "invalid value: map, expected map with a single key"},
      {"ViewingParams", error_of<ViewingParams>(), R"({"fade": {"Slow": null, "Instant": null}})",
       "invalid value: map, expected map with a single key"},
      {"ViewingParams", error_of<ViewingParams>(), R"({"fade": 2})",
       "invalid type: integer 2, expected string or map"},
      {"ViewingParams", error_of<ViewingParams>(), R"({"fade": "slow"})",
       "unknown variant `slow`, expected one of `Instant`, `Smooth`, `Slow`"},
      {"LutParams", error_of<st::LutParams>(), R"({"interpolation": "Cubic"})",
       "unknown variant `Cubic`, expected `Trilinear` or `Tetrahedral`"},
      {"GrainSettings", error_of<st::GrainSettings>(), R"({"grain_statistics": "gaussian"})",
       "unknown variant `gaussian`, expected one of `Exact`, `Fast`, `Gaussian`"},
      {"DiffusionSettings", error_of<st::DiffusionSettings>(), R"({"family": {"ProMist": 1}})",
       "invalid type: integer 1, expected unit"},
      {"LutExportParams", error_of<LutExportParams>(), R"({"output_gamma": "Rec2020"})",
       "unknown variant `Rec2020`, expected `Rec709` or `Srgb`"},
      // Whole numbers.
      {"ExportParams", error_of<ExportParams>(), R"({"jpeg_quality": 95.5})",
       "invalid type: floating point 95.5, expected u8"},
      {"ExportParams", error_of<ExportParams>(), R"({"jpeg_quality": 95.0})",
       "invalid type: floating point 95.0, expected u8"},
      {"ExportParams", error_of<ExportParams>(), R"({"jpeg_quality": 256})",
       "invalid value: integer 256, expected u8"},
      {"ExportParams", error_of<ExportParams>(), R"({"jpeg_quality": -1})", "invalid value: integer -1, expected u8"},
      {"PerformanceParams", error_of<PerformanceParams>(), R"({"cache_entries_per_stage": -1})",
       "invalid value: integer -1, expected u64"},
      {"PerformanceParams", error_of<PerformanceParams>(), R"({"cache_entries_per_stage": 4.0})",
       "invalid type: floating point 4.0, expected u64"},
      {"HdrSettings", error_of<st::HdrSettings>(), R"({"levels": 6.5})",
       "invalid type: floating point 6.5, expected u32"},
      {"HalationSettings", error_of<st::HalationSettings>(), R"({"halation_n_bounces": -1})",
       "invalid value: integer -1, expected u32"},
      // Other kinds.
      {"PerformanceParams", error_of<PerformanceParams>(), R"({"enable_cache": 1})",
       "invalid type: integer 1, expected a boolean"},
      {"ViewingParams", error_of<ViewingParams>(), R"({"iso_border_percent": "5"})",
       "invalid type: string \"5\", expected f32"},
      {"EnlargerSettings", error_of<st::EnlargerSettings>(), R"({"enlarger_illuminant": 5})",
       "invalid type: integer 5, expected a string"},
      {"HalationSettings", error_of<st::HalationSettings>(), R"({"scatter_core_um": [2, 2]})",
       "invalid length 2, expected an array of length 3"},
      {"HalationSettings", error_of<st::HalationSettings>(), R"({"scatter_core_um": [2, 2, 2, 2]})",
       "invalid length 4, expected fewer elements in array"},
      {"AxisWindow", error_of<AxisWindow>(),
       R"({"axis": "Hue", "handles": 5, "gamma_lo": 1, "gamma_hi": 1, "enabled": true})",
       "invalid type: integer 5, expected an array of length 4"},
      // Record forms.
      {"ViewingParams", error_of<ViewingParams>(), "5", "invalid type: integer 5, expected struct ViewingParams"},
      {"Ramp", error_of<st::Ramp>(), "null", "invalid type: unit value, expected struct Wire"},
      {"SelectiveBand", error_of<st::SelectiveBand>(), "true", "invalid type: boolean true, expected struct Band"},
      {"ViewingParams", error_of<ViewingParams>(), "[false, 3, 0, false, \"Smooth\", true, true, 1]",
       "invalid length 8, expected fewer elements in array"},
      {"LutParams", error_of<st::LutParams>(), R"(["Huge"])", "invalid type: string \"Huge\", expected a boolean"},
      // Strict records.
      {"ExportWire", error_of<ExportWire>(), "{}", "missing field `params`"},
      {"ExportWire", error_of<ExportWire>(), R"({"params": {}})", "missing field `behaviour`"},
      {"ExportWire", error_of<ExportWire>(), "[{}]", "invalid length 1, expected struct Wire with 2 elements"},
      {"PrintExposureFactor", error_of<st::PrintExposureFactor>(), R"({"normalize": true})",
       "missing field `compensate`"},
      {"PrintExposureFactor", error_of<st::PrintExposureFactor>(), "[true]",
       "invalid length 1, expected struct PrintExposureFactor with 2 elements"},
      {"EnlargerSettings", error_of<st::EnlargerSettings>(), R"({"print_exposure_factor": {"normalize": false}})",
       "missing field `compensate`"},
      {"PaperStockWire", error_of<PaperStockWire>(), R"(["kodak_supra_endura"])",
       "invalid length 1, expected struct Wire with 2 elements"},
      {"PaperStockWire", error_of<PaperStockWire>(), R"({"stock": "kodak_supra_endura"})", "missing field `route`"},
      {"NegativeConversionWire", error_of<NegativeConversionWire>(),
       R"({"route": "ScanInverted", "exposure": 0.5, "contrast": 1.5, "shadow_ramp": true})",
       "missing field `flare`"},
      {"NegativeConversionWire", error_of<NegativeConversionWire>(), R"(["Print", 0, 1.5])",
       "invalid length 3, expected struct Wire with 5 elements"},
      {"AxisWindow", error_of<AxisWindow>(), R"(["Hue", [0, 0, 1, 1], 1])",
       "invalid length 3, expected struct AxisWindow with 5 elements"},
      {"Qualifier", error_of<Qualifier>(),
       R"({"lightness": ["Lightness", [0, 0, 1, 1], 1, 1, false],
           "chroma": ["Chroma", [0, 0, 1, 1], 1, 1, false], "invert": false})",
       "missing field `opacity`"},
      {"SelectiveBand", error_of<st::SelectiveBand>(), R"({"qualifier": {}})", "missing field `lightness`"},
      {"Ramp", error_of<st::Ramp>(), R"({"driver": "Hue", "d0": 0, "v0": 0, "d1": 1})", "missing field `v1`"},
      // The two order checks.
      {"AxisWindow", error_of<AxisWindow>(),
       R"({"axis": "Lightness", "handles": [0.2, 0.1, 0.5, 0.9], "gamma_lo": 1, "gamma_hi": 1, "enabled": true})",
       "handles out of order: 0.2 0.1 0.5 0.9"},
      {"AxisWindow", error_of<AxisWindow>(), R"(["Hue", [0.1, 0.05, 0.2, 0.3], 1, 1, true])",
       "handles out of order: 0.1 0.05 0.2 0.3"},
      {"SelectiveBand", error_of<st::SelectiveBand>(),
       R"({"hue": {"driver": "Hue", "d0": 200, "v0": 0, "d1": 100, "v1": 0}})", "ramp anchors out of order: 200 > 100"},
      {"ColorizeBand", error_of<st::ColorizeBand>(), R"({"amount": ["Lightness", 0.8, 0, 0.2, 0]})",
       "ramp anchors out of order: 0.8 > 0.2"},
      {"SelectiveSettings", error_of<st::SelectiveSettings>(),
       R"({"bands": [{}, {"chroma": {"driver": "Chroma", "d0": 0.3, "v0": 0, "d1": 0.1, "v1": 0}}]})",
       "ramp anchors out of order: 0.3 > 0.1"},
  };
  // The comparison is exact, so a changed word in a message fails here. EXPECT lets the remaining
  // rows run after a failure, and the record and text are printed because every row shares this
  // line.
  for (const ErrorCase& c : cases) EXPECT_EQ(c.read(c.json), c.error) << c.record << " " << c.json;
}

// Text read with positions: the same message, followed by where it was found.
TEST(SettingsJson, ErrorsInTextCarryTheirPosition) {
  // The line break is real, so the number stands on the second line. There it takes columns 19 to
  // 22, and the reported column is that of its last character, not its first.
  const auto r = json::from_text<ExportParams>("{\n  \"jpeg_quality\": 95.5\n}");
  // Stops the test if the text was accepted, since the next check needs an error to look at.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: floating point 95.5, expected u8 at line 2 column 22");
}

// Most checks here set a single key and then look at the others, so a gap filled with zero instead
// of the record's own default shows up.
TEST(SettingsJson, MissingKeysTakeTheRecordsDefaults) {
  {
    // An unknown key is skipped together with its whole nested value, and the known key beside it
    // still counts.
    const auto v = read<ViewingParams>(R"({"zoom_nearest": true, "written_by_a_later_version": [1, {}]})").value();
    ViewingParams expected;
    expected.zoom_nearest = true;
    EXPECT_TRUE(record::equal(v, expected));
  }
  {
    // A short array fills the leading fields by position and leaves the rest at their defaults.
    // The strict records of the first test refuse the same shape with "invalid length".
    const auto v = read<ViewingParams>("[true]").value();
    EXPECT_TRUE(v.enable_iso_viewing_conditions);
    EXPECT_EQ(v.fade, FadeMode::Smooth);
  }
  EXPECT_EQ(read<ViewingParams>(R"({"fade": {"Slow": null}})").value().fade, FadeMode::Slow);
  // A whole number is accepted for a float field. The reverse does not hold: 95.0 is refused for a
  // u8.
  EXPECT_EQ(read<ViewingParams>(R"({"iso_border_percent": 5})").value().iso_border_percent, 5.0f);
  // The largest value a u8 holds; 256 is refused in the first test.
  EXPECT_EQ(read<ExportParams>(R"({"jpeg_quality": 255})").value().jpeg_quality, 255);
  // Read as they are written, beyond what their controls offer too.
  EXPECT_EQ(read<PerformanceParams>(R"({"cache_entries_per_stage": 0})").value().cache_entries_per_stage, 0u);
  // Larger than 2^32, so the count has to stay 64 bits wide all the way through. Cut to 32 bits it
  // would come out as 410065408.
  EXPECT_EQ(read<PerformanceParams>(R"({"cache_entries_per_stage": 9000000000})").value().cache_entries_per_stage,
            9000000000u);
  // Far too large for a border, but within a float's range of about 3.4e38. Only the range of the
  // type is checked here, and 1e39 is refused for exceeding it.
  EXPECT_EQ(read<ViewingParams>(R"({"iso_border_percent": 1e20})").value().iso_border_percent, 1e20f);
  EXPECT_EQ(read<ViewingParams>(R"({"main_area_margin": -3})").value().main_area_margin, -3.0f);
  {
    // Defaults apply at each level: the demosaic record keeps its other fields, and the input
    // record keeps everything outside it.
    const auto input = read<InputParams>(R"({"demosaic": {"algorithm": "Rcd"}})").value();
    InputParams expected;
    expected.demosaic.algorithm = DemosaicAlgorithm::Rcd;
    EXPECT_TRUE(record::equal(input, expected));
  }
  // An empty array counts as every field missing, which this record allows.
  EXPECT_TRUE(record::equal(read<LutExportParams>("[]").value(), LutExportParams{}));
  // Strictness stops at the outer record. Both keys must be present, but each inner record may be
  // empty and then takes its defaults.
  EXPECT_TRUE(record::equal(read<ExportWire>(R"({"params": {}, "behaviour": {}})").value(), ExportWire{}));
  {
    const auto wb = read<WhiteBalanceParams>(R"({"temperature_k": 6500})").value();
    EXPECT_EQ(wb.temperature_k, 6500.0f);
    EXPECT_EQ(wb.tint, 16.0f);
  }
  // A nested record that is absent comes whole from the outer record; one that is
  // present fills its own gaps from its own defaults.
  EXPECT_EQ(read<st::SpectralSettings>("{}").value().lut.resolution, st::LutResolution::Large);
  {
    // Naming the nested record changes more than the key it holds. Without "lut" the resolution is
    // Large, from the outer record; with only "enabled" given it becomes Medium, from LutParams
    // itself.
    const auto s = read<st::SpectralSettings>(R"({"lut": {"enabled": false}})").value();
    EXPECT_FALSE(s.lut.enabled);
    EXPECT_EQ(s.lut.resolution, st::LutResolution::Medium);
    EXPECT_EQ(s.lut.interpolation, st::LutInterpolation::Tetrahedral);
  }
  {
    // Here the two sources of defaults agree: an empty halation record gives the same result as
    // the default OpticalSettings, unlike the lut above.
    const auto o = read<st::OpticalSettings>(R"({"halation": {"boost_ev": 1}})").value();
    st::HalationSettings expected;
    expected.boost_ev = 1.0f;
    EXPECT_TRUE(record::equal(o.halation, expected));
    EXPECT_TRUE(record::equal(read<st::OpticalSettings>(R"({"halation": []})").value(), st::OpticalSettings{}));
  }
  {
    const auto d = read<st::DensitySettings>(R"({"chemistry": {"developer_exhaustion": 0.2}})").value();
    EXPECT_EQ(d.chemistry.developer_exhaustion, 0.2f);
    EXPECT_EQ(d.chemistry.gamma_factor_blue, 1.0f);
  }
  {
    const auto s = read<st::ScannerSettings>(R"({"gamut": {"space": "Cam16Ucs"}})").value();
    EXPECT_TRUE(s.gamut.enabled);
    EXPECT_EQ(s.gamut.space, st::GamutSpace::Cam16Ucs);
    EXPECT_FALSE(s.gamut.roll_off_highlights);
  }
  // Exactly three elements are needed; the first test has two and four refused, each with its own
  // message.
  EXPECT_EQ(read<st::HalationSettings>(R"({"scatter_core_um": [2, 2, 2]})").value().scatter_core_um,
            (std::array<float, 3>{2.0f, 2.0f, 2.0f}));
  // A strict record with all five keys present. The map form of an enumeration works inside it as
  // well.
  EXPECT_EQ(read<NegativeConversionWire>(
                R"({"route": {"ScanInverted": null}, "exposure": 0, "contrast": 1, "shadow_ramp": true, "flare": 0})")
                .value()
                .route,
            st::NegativeOutput::ScanInverted);
  // Strict means that no key may be missing. An extra key is still skipped.
  EXPECT_EQ(read<PaperStockWire>(R"({"stock": "kodak_endura", "route": "Print", "extra": 1})").value().stock,
            "kodak_endura");
}

TEST(SettingsJson, BandsFillFromTheirKindsDefaultBand) {
  {
    // An empty band is a complete default band, and listing one does not switch the section on.
    const auto s = read<st::SelectiveSettings>(R"({"bands": [{}]})").value();
    EXPECT_FALSE(s.enabled);
    ASSERT_EQ(s.bands.size(), 1u);
    EXPECT_TRUE(record::equal(s.bands[0], st::SelectiveBand{}));
    EXPECT_TRUE(s.bands[0].qualifier.hue.has_value());
  }
  {
    // The default colorize qualifier comes from its own function. The default amount is a flat
    // ramp, 0.05 at both ends.
    const auto b = read<st::ColorizeBand>(R"({"target_hue_deg": 30})").value();
    EXPECT_EQ(b.target_hue_deg, 30.0f);
    EXPECT_TRUE(record::equal(b.qualifier, st::default_colorize_qualifier()));
    EXPECT_EQ(b.amount.v0, 0.05f);
    EXPECT_EQ(b.amount.v1, 0.05f);
  }
  // Equal anchors, equal handles and an extra key are all accepted.
  EXPECT_TRUE(read<st::Ramp>(R"({"driver": "Hue", "d0": 5, "v0": 0, "d1": 5, "v1": 1, "note": 0})"));
  // The order check refuses only a handle that is smaller than the one before it, so four equal
  // handles pass.
  EXPECT_TRUE(read<AxisWindow>(R"(["Chroma", [0.1, 0.1, 0.1, 0.1], 1, 1, true])"));
  {
    // Gammas outside their range are pulled to its nearest end instead of being refused: 10
    // becomes 3 and 0 becomes 0.5. Handles out of order are an error, by contrast.
    const auto w = read<AxisWindow>(R"(["Hue", [0, 0, 1, 1], 10, 0, true])").value();
    EXPECT_EQ(w.gamma_lo, 3.0f);
    EXPECT_EQ(w.gamma_hi, 0.5f);
  }
  // Without a hue window, written back with "hue": null.
  const char* windows = R"("lightness": ["Lightness", [0, 0, 1, 1], 1, 1, false],
                           "chroma": ["Chroma", [0, 0, 1, 1], 1, 1, true], "invert": false, "opacity": 1)";
  // A qualifier that is given without a hue window has none, whether the key is absent or null.
  // This differs from a band with no qualifier at all, whose default does have a hue window.
  for (const std::string& text : {std::string("{") + windows + "}", std::string("{\"hue\": null, ") + windows + "}"}) {
    const auto q = read<Qualifier>(text).value();
    EXPECT_FALSE(q.hue.has_value()) << text;
    const json::Value written = json::to_value(q);
    // The key must be present before its value is looked at; an absent window is written as null,
    // not left out.
    ASSERT_NE(written.if_object()->find("hue"), nullptr);
    EXPECT_TRUE(written.if_object()->find("hue")->is_null());
  }
}

// A band list holds at most st::kMaxBands bands wherever it is read (a look, a preset,
// a patch): each active band is one more bake pass over the field. A band's values are
// kept as given, however large, as long as they are floats.
TEST(SettingsJson, BandListsAreBoundedWhereTheyAreRead) {
  // Builds a list of empty bands, so that only their number can be at fault: a count of 2 gives
  // "bands": [{}, {}], and 0 gives an empty list.
  const auto list_of = [](std::size_t count) {
    std::string text = R"({"enabled": true, "bands": [)";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ", {}";
    return text + "]}";
  };
  // Both ends of the accepted range, for both kinds of band: no band at all, and exactly the
  // limit.
  for (std::size_t count : {std::size_t{0}, st::kMaxBands}) {
    EXPECT_EQ(read<st::SelectiveSettings>(list_of(count)).value().bands.size(), count);
    EXPECT_EQ(read<st::ColorizeSettings>(list_of(count)).value().bands.size(), count);
  }
  // One band too many, and far too many. The message gives the full count, 16000 and not the first
  // number over the limit. The expected text is built from the constant, so it follows a change of
  // the limit.
  for (std::size_t count : {st::kMaxBands + 1, std::size_t{16000}}) {
    const std::string expected = fmt::format("at most {} bands, not {}", st::kMaxBands, count);
    EXPECT_EQ(error_of<st::SelectiveSettings>()(list_of(count)), expected);
    EXPECT_EQ(error_of<st::ColorizeSettings>()(list_of(count)), expected);
  }
  // A ramp's values are not pulled into a range the way a window's gammas are. Only the anchors
  // are checked, and 0 to 360 is in order.
  const auto large = read<st::SelectiveBand>(R"({"hue": {"driver": "Hue", "d0": 0, "v0": 1e20, "d1": 360, "v1": 0}})");
  ASSERT_TRUE(large) << large.error();
  EXPECT_EQ(large->hue.v0, 1e20f);
}

TEST(SettingsJson, ValueFormSortsKeysAndWidensFloats) {
  // Keys come out in alphabetical order, whatever the order of the record's fields, and a whole
  // float keeps its ".0" so that it still reads as a floating point number.
  EXPECT_EQ(json::to_text(json::to_value(ViewingParams{}), json::Layout::compact).value(),
            R"({"enable_iso_viewing_conditions":false,"fade":"Smooth","iso_border_percent":3.0,)"
            R"("main_area_margin":0.0,"neutral_accent":true,"show_tone_curve":true,"zoom_nearest":false})");
  // Writing gives every field, including the interpolation that the text left out and the default
  // filled in.
  const auto lut = read<st::LutParams>(R"({"enabled": true, "resolution": "Huge"})").value();
  EXPECT_EQ(json::to_text(json::to_value(lut), json::Layout::compact).value(),
            R"({"enabled":true,"interpolation":"Tetrahedral","resolution":"Huge"})");
  st::DiffusionSettings d;
  d.strength = 0.7f;
  d.halo_warmth = 0.05f;
  // Floats are widened to double before they are printed, so the digits are those of the nearest
  // float to 0.7, not "0.7" itself. A comparison with the short form would fail.
  const std::string text = json::to_text(json::to_value(d), json::Layout::compact).value();
  EXPECT_NE(text.find(R"("strength":0.699999988079071)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("halo_warmth":0.05000000074505806)"), std::string::npos) << text;
  // Widening a float to double loses nothing, so narrowing it again gives exactly the same float.
  const auto back = json::from_text<st::DiffusionSettings>(text).value();
  EXPECT_EQ(back.strength, 0.7f);
  EXPECT_EQ(back.halo_warmth, 0.05f);
}

// A number that is not finite is written null. Reading it back fails, as does a number
// beyond a float, inside arrays and strict records too: a look or a patch that carried it
// would otherwise be applied with the field's default standing in for what it said.
TEST(SettingsJson, NonFiniteNumbersAreRefused) {
  st::DiffusionSettings d;
  // JSON has no way to write NaN. The other fields stay finite, so the refusal below can only come
  // from this one.
  d.strength = std::numeric_limits<float>::quiet_NaN();
  d.core_size = 2.0f;
  const json::Value written = json::to_value(d);
  EXPECT_TRUE(written.if_object()->find("strength")->is_null());
  // The key is present and holds null, which is not the same as a missing key: no default is
  // taken. Read from a value and not from a text, the message carries no position.
  const auto back = json::from_value<st::DiffusionSettings>(written);
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "invalid type: unit value, expected f32");

  // 1e39 fits a double but not a float, so it is refused instead of becoming infinity. The number
  // ends at column 50, which is the column reported.
  const auto text = json::from_text<ViewingParams>(R"({"main_area_margin": 2, "iso_border_percent": 1e39})");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "invalid value: floating point 1e39, expected f32 at line 1 column 50");
  EXPECT_EQ(error_of<ViewingParams>()(R"({"main_area_margin": 2, "iso_border_percent": 1e39})"),
            "invalid value: floating point 1e39, expected f32");
  // A null among good elements refuses the whole array.
  EXPECT_EQ(error_of<st::HalationSettings>()(R"({"scatter_tail_um": [1, null, 3]})"),
            "invalid type: unit value, expected f32");
  // The 9 for the upper gamma is not what fails, since gammas out of range are pulled back in; the
  // null handle is.
  EXPECT_EQ(error_of<AxisWindow>()(R"(["Hue", [0, null, 1, 1], null, 9, true])"),
            "invalid type: unit value, expected f32");
  // The handles are checked as soon as they are read, before the gammas. So 0.5 before 0.2 is
  // reported, and not the null that follows.
  EXPECT_EQ(error_of<AxisWindow>()(R"(["Hue", [0, 0.5, 0.2, 1], null, 1, true])"),
            "handles out of order: 0 0.5 0.2 1");
}

}  // namespace
}  // namespace talvane::settings
