#pragma once
// The colour check: the 24 patches of a colour checker and a grey ramp from 2 stops under
// to 6 stops over mid grey, each entered as the default still encoding (DaVinci Wide
// Gamut / DaVinci Intermediate) would carry it, decoded like a still picture, printed with
// the default look (automatic exposure off) and compared in Oklab with what went in.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/panel/set_assignment.hpp"
#include "util/result.hpp"

namespace talvane::colour_check {

using Rgb = std::array<float, 3>;

struct ChartPatch {
  std::string_view name;
  std::array<std::uint8_t, 3> srgb;  // the published 8-bit sRGB value
};

// The colour checker's patches in chart order, dark skin to black.
extern const std::array<ChartPatch, 24> COLOR_CHECKER;

// The ramp's exposures in stops about the 0.184 mid grey.
inline constexpr std::array<int, 9> RAMP_STOPS{-2, -1, 0, 1, 2, 3, 4, 5, 6};

// One linear value in DaVinci Intermediate (the inverse of the still decoding).
double davinci_intermediate_encode(double linear);

// Linear Rec.709 RGB as the default still encoding's code values.
Rgb rec709_to_default_still(const Rgb& linear);

struct PatchResult {
  std::string_view name;
  Rgb input{};   // sRGB-encoded, 0 to 1
  Rgb output{};  // sRGB-encoded, 0 to 1
  float delta_l = 0.0f;     // Oklab L, output less input, times 100
  float chroma_in = 0.0f;   // Oklab chroma times 100
  float chroma_out = 0.0f;
  float hue_shift = 0.0f;   // degrees, output less input, in (-180, 180]
  bool chromatic = false;   // input chroma of at least 2
};

struct RampStep {
  int stops = 0;
  Rgb output{};       // sRGB-encoded, 0 to 1
  float spread = 0.0f;  // largest less smallest channel, in 1/255
};

struct ChartReport {
  std::string film;
  std::string paper;
  std::vector<PatchResult> patches;
  std::vector<RampStep> ramp;
  float ramp_spread() const;        // the largest spread of the ramp
  float worst_hue_shift() const;    // the largest |hue shift| of the chromatic patches
};

// One step of the grey ramp as the profile generator's print road prints it, with the
// print filters its correction fits: `per_step` normalised by mid grey printed at the
// step's own offset (what the grey-ramp correction makes neutral), `fixed` at the
// mid-grey print exposure, as a print is made; `neutral` as `fixed`, through yellow and
// magenta filters that print mid grey neutral, as the default look's neutral filters do
// (solved from the built-in table, whose cyan they keep). All sRGB-encoded.
struct ModelRampStep {
  int stops = 0;
  Rgb per_step{};
  Rgb fixed{};
  Rgb neutral{};
};

// The generator's ramp of `film` on `paper`; with a trustability, of the film's curves
// corrected again at that trustability first.
Result<std::vector<ModelRampStep>> model_ramp(std::string_view film, std::string_view paper,
                                              std::optional<float> trustability = std::nullopt);

// The model ramp as the check tool prints it.
std::string format_model_ramp(std::string_view film, std::string_view paper, std::span<const ModelRampStep> ramp);

// Renders every patch and ramp step as its own flat picture, with the controls of `set`
// changed as `--set` changes them.
Result<ChartReport> check_colours(std::string_view film, std::string_view paper,
                                  std::span<const sidebar::panel::SetAssignment> set = {});

// The per-patch table and the ramp, as the check tool prints them.
std::string format_report(const ChartReport& report);

// How much steeper the couplers make a film's curves before inhibition, per layer: over
// the axis samples where the stock's curve moves (slope and density over 0.05), the
// stock's slope over that of the curve the second density pass reads, at the default
// coupler settings; and how many samples the shifted axis folds back at.
struct CouplerSteepening {
  float max_density = 0.0f;
  float mean = 0.0f;
  float largest = 0.0f;
  int folds = 0;
};
Result<std::array<CouplerSteepening, 3>> coupler_steepening(std::string_view film);

// The steepening table as the check tool prints it.
std::string format_coupler_steepening(std::string_view film, const std::array<CouplerSteepening, 3>& layers);

}  // namespace talvane::colour_check
